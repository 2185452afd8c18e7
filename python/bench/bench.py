"""skrib's Python module against the Python Markdown libraries, in one process.

Contestants alternate within each round (skrib's several times per round,
the slow peers once), so that all see the machine in the same state; the
figures are medians. Measured on ../shared/bench/corpus.md:

  skrib end to end     skrib.markdown_to_html(str) -> str
  skrib conversion     the same conversion on UTF-8 bytes, no decoding (_convert_only)
  native conversion    skrib_markdown_to_html of the CMake build's libskrib.so (ctypes)
  string crossing      str.encode('utf-8') of the input + bytes.decode of the HTML
  markdown-it-py       MarkdownIt('commonmark').render(str)
  mistune              mistune.create_markdown()(str)
  Python-Markdown      markdown.Markdown().convert(str)

and the speed-up of 8 threads over one, converting 8 copies of the corpus.

    python bench.py [--rounds N] [--repeat K] [--corpus PATH] [--native PATH] [--smoke]

--smoke runs one short round on the first 64 KiB of the corpus and checks
that every contestant produced HTML; CI runs it.
"""

import argparse
import ctypes
import os
import statistics
import sys
import threading
import time

import skrib
from skrib import _skrib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
DEFAULT_CORPUS = os.path.join(REPO, "..", "shared", "bench", "corpus.md")
DEFAULT_NATIVE = os.path.join(REPO, "build", "default", "libskrib.so")
THREADS = 8


def timed(fn, *args):
    start = time.perf_counter()
    result = fn(*args)
    return time.perf_counter() - start, result


class NativeLibrary:
    def __init__(self, path):
        lib = ctypes.CDLL(path)
        lib.skrib_markdown_to_html.restype = ctypes.c_void_p
        lib.skrib_markdown_to_html.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int]
        libc = ctypes.CDLL(None)
        libc.free.argtypes = [ctypes.c_void_p]
        libc.strlen.argtypes = [ctypes.c_void_p]
        libc.strlen.restype = ctypes.c_size_t
        self.lib, self.libc = lib, libc

    def convert(self, data):
        """Like _convert_only: convert, measure the length, free."""
        out = self.lib.skrib_markdown_to_html(data, len(data), 0)
        length = self.libc.strlen(out)
        self.libc.free(out)
        return length

    def html_bytes(self, data):
        out = self.lib.skrib_markdown_to_html(data, len(data), 0)
        html = ctypes.string_at(out)
        self.libc.free(out)
        return html


def peers():
    """(name, convert) for each peer that is installed."""
    found = []
    try:
        import markdown_it

        md = markdown_it.MarkdownIt("commonmark")
        found.append((f"markdown-it-py {markdown_it.__version__} (commonmark)", md.render))
    except ImportError:
        print("markdown-it-py is not installed (apt-get install python3-markdown-it)")
    try:
        import mistune

        found.append((f"mistune {mistune.__version__}", mistune.create_markdown()))
    except ImportError:
        print("mistune is not installed (apt-get install python3-mistune)")
    try:
        import markdown

        found.append((f"Python-Markdown {markdown.__version__}",
                      lambda text: markdown.Markdown().convert(text)))
    except ImportError:
        print("Python-Markdown is not installed (apt-get install python3-markdown)")
    return found


def thread_speedup(work, item):
    """Time of THREADS runs of work(item) one after another, over the time of
    THREADS threads running it at once."""
    one, _ = timed(lambda: [work(item) for _ in range(THREADS)])
    barrier = threading.Barrier(THREADS + 1)

    def body():
        barrier.wait()
        work(item)

    threads = [threading.Thread(target=body) for _ in range(THREADS)]
    for t in threads:
        t.start()
    start = time.perf_counter()
    barrier.wait()
    for t in threads:
        t.join()
    return one / (time.perf_counter() - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repeat", type=int, default=5, help="skrib runs per round")
    parser.add_argument("--corpus", default=DEFAULT_CORPUS)
    parser.add_argument("--native", default=os.environ.get("SKRIB_NATIVE_LIB", DEFAULT_NATIVE))
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()

    if not os.path.isfile(args.corpus):
        print(f"the benchmark corpus is absent ({args.corpus}): nothing measured")
        return 0
    with open(args.corpus, "rb") as f:
        data = f.read()
    if args.smoke:
        data = data[:65536].decode("utf-8", "ignore").encode("utf-8")
        args.rounds, args.repeat = 1, 1
    text = data.decode("utf-8")
    native = None
    if os.path.isfile(args.native):
        native = NativeLibrary(args.native)
    else:
        print(f"the native library is absent ({args.native}): no native figure")

    html_bytes = native.html_bytes(data) if native else skrib.markdown_to_html(data).encode()

    def crossing():
        text.encode("utf-8")
        html_bytes.decode("utf-8")

    own = [("skrib end to end (str in, str out)", lambda: skrib.markdown_to_html(text)),
           ("skrib conversion in the module (bytes, no decoding)",
            lambda: _skrib._convert_only(data))]
    if native:
        own.append(("native conversion (libskrib.so)", lambda: native.convert(data)))
    own.append(("string crossing alone (encode + decode)", crossing))
    others = [(name, (lambda fn: lambda: fn(text))(fn)) for name, fn in peers()]

    times = {name: [] for name, _ in own + others}
    outputs = {}
    speedups = {"end to end": [], "conversion": []}
    for _ in range(args.rounds):
        for _ in range(args.repeat):
            for name, fn in own:
                seconds, outputs[name] = timed(fn)
                times[name].append(seconds)
        for name, fn in others:
            seconds, outputs[name] = timed(fn)
            times[name].append(seconds)
        if not args.smoke:
            speedups["end to end"].append(thread_speedup(skrib.markdown_to_html, text))
            speedups["conversion"].append(thread_speedup(_skrib._convert_only, data))

    megabytes = len(data) / 1e6
    median = {name: statistics.median(t) for name, t in times.items()}
    reference = own[0][0]
    print(f"input: {len(data):,} bytes; {args.rounds} rounds, skrib {args.repeat}x per round; "
          f"medians")
    print()
    print("| contestant | ms | MB/s | skrib end to end is faster by |")
    print("|---|---|---|---|")
    for name, _ in own + others:
        ms = median[name] * 1000
        ratio = median[name] / median[reference]
        shown = f"{ratio:.1f}x" if name in dict(others) else "—"
        print(f"| {name} | {ms:.1f} | {megabytes / median[name]:.1f} | {shown} |")
    print()
    conversion = median[own[1][0]]
    if native:
        native_time = median["native conversion (libskrib.so)"]
        print(f"conversion in the module / native: {conversion / native_time:.2f}x")
        print(f"string crossing / native conversion: "
              f"{median[own[-1][0]] / native_time:.2f}x")
    print(f"end to end / conversion in the module: {median[reference] / conversion:.2f}x")
    for kind, values in speedups.items():
        if values:
            print(f"{THREADS} threads over one ({kind}): {statistics.median(values):.2f}x "
                  f"(rounds: {', '.join(f'{v:.2f}' for v in values)})")

    if args.smoke:
        # Every contestant must have produced HTML of the input.
        for name, out in outputs.items():
            if isinstance(out, str) and "<h" not in out and "<p>" not in out:
                print(f"{name} produced no HTML")
                return 1
        if outputs[reference] != html_bytes.decode("utf-8"):
            print("skrib's module and the native library disagree")
            return 1
        print("smoke: every contestant ran")
    return 0


if __name__ == "__main__":
    sys.exit(main())
