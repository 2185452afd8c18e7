#!/usr/bin/env python3
"""Differential conformance run: skrib against md4c and markdown-it.

Generates short documents from a seed, has each engine convert all of them
in one process, normalises the HTML, and counts the documents by which
engines disagree. A document on which md4c and markdown-it agree with each
other but not with skrib is a failure unless a line of known_cases.txt
covers it. See README.md.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- generator

WORDS = ["a", "b", "foo", "bar", "x y", "é", "Ü", "1", "a.b", "_x_", "a*b"]

INLINE = [
    # delimiter runs of every flanking kind
    "*", "**", "***", "_", "__", "___", "~", "~~", "~~~", "*a*", "**a**", "_a_",
    "a*", "*a", "a_", "_a", "a**b", "a__b", "~a~", "~~a~~", "*(a)*", "_(a)_",
    "**(*a*)**", ".*", "*.", "!_", "_!",
    # brackets, links, images, references
    "[", "]", "![", "[a]", "[foo]", "[Foo]", "[foo][]", "[foo][bar]", "[foo][ ]",
    "[bar]", "[a](/u)", "[a](/u \"t\")", "[a](</u v>)", "[a](/u 't')", "[a](/u (t))",
    "[a]( /u )", "![i](/p.png)", "[a](", "](/u)", "(/u)", "[[a]](/u)", "[a [b](/c)](/d)",
    "[a](<b)c>)", "[a](\\(x\\))", "[a](/u \"t\\\\\" x\")", "[a](/u \"t\\\" x\")",
    "[a](b(c)d)", "[a](b(c)", "[a](\\&ouml;)", "[a](&ouml;)", "[*a*](/u)", "[`a`](/u)",
    "[a]\n(/u)", "[\\]]", "[foo\\]",
    # backtick runs
    "`", "``", "```", "`a`", "``a``", "`` ` ``", "`a``", "``a`", "` a `", "`  `",
    # entities
    "&amp;", "&ouml;", "&#65;", "&#x41;", "&#0;", "&bogus;", "&", "&#1234567;", "&quot;",
    "&nbsp;", "&copy", "&#X22;",
    # escapes
    "\\*", "\\_", "\\\\", "\\[", "\\]", "\\&", "\\`", "\\<", "\\a", "\\ ", "\\#",
    # autolinks and raw inline HTML
    "<http://a.b/c>", "<a@b.c>", "<http://a b>", "<mailto:x>", "<a>", "</a>",
    "<b c=\"d\">", "<b c='d' e=f>", "<b/>", "<b\nc>", "<!-- x -->", "<!-- x --->",
    "<!-->", "<!--->", "<?p x?>", "<?p ??>", "<!X y>", "<![CDATA[z]]>", "<![CDATA[x]]]>",
    "<!--", "-->", "<?", "?>", "<![CDATA[", "]]>", "<", ">", "<1a>", "<a b=`c`>",
    # punctuation and other text
    "!", "\"", "'", "(", ")", ".", "-", "#", "+", "1.", "=", ":", "é", "—", "“a”",
]

CONTAINER = [
    "> ", ">", ">\t", "> \t", "- ", "* ", "+ ", "-\t", "1. ", "2) ", "10. ", "1.\t",
    "-   ", "-     ", " ", "  ", "   ", "    ", "\t", " \t",
]

LEAF = [
    "# ", "## ", "###### ", "####### ", "#", "# #", "===", "---", "- - -", "***",
    "___", "* * *", "```", "~~~", "````", "``` info", "~~~ a`b", "``` a&amp;b\\*",
    "``` \\&ouml;", "```` `", "    ", "<div>", "</div>", "<div", "<table>", "<pre>",
    "</pre>", "<script>", "</script>", "<style>", "<textarea>", "</textarea>",
    "<!--", "-->", "<!-- a -->", "<?x", "?>", "<!DOCTYPE html>", "<![CDATA[", "]]>",
    "<x-y>", "<a href=\"u\">", "</span>", "<b>", "[foo]: /f", "[foo]: /f \"t\"",
    "[Foo]:\n/f", "[bar]: <a b> 'x'", "[foo]: /u\n\"t\" x", "[ ]: /x", "[bar]:",
    "[foo]: /u \"t\\\\\" x\"", "[bar]: /b (t)",
]

BREAKS = ["  ", "\\", "   ", " ", "\t"]


def gen_inline(rng):
    parts = []
    for _ in range(rng.randint(0, 5)):
        r = rng.random()
        if r < 0.35:
            parts.append(rng.choice(WORDS))
        else:
            parts.append(rng.choice(INLINE))
        parts.append(rng.choice(["", "", " ", " ", "  ", "\t"]))
    return "".join(parts)


def gen_line(rng):
    r = rng.random()
    if r < 0.12:
        return rng.choice(["", "", "  ", "\t", " \t "])
    line = "".join(rng.choice(CONTAINER) for _ in range(rng.choice([0, 0, 1, 1, 2, 3])))
    if rng.random() < 0.4:
        line += rng.choice(LEAF)
        if rng.random() < 0.6:
            line += rng.choice(["", " ", "  ", "\t"])
    line += gen_inline(rng)
    if rng.random() < 0.15:
        line += rng.choice(BREAKS)
    return line


def gen_document(rng):
    lines = [gen_line(rng) for _ in range(rng.randint(1, 7))]
    return "\n".join(lines) + rng.choice(["\n", "\n", ""])


CELL = [
    "a", "b c", "", " ", "*a*", "`a`", "`a|b`", "`a\\|b`", "a\\|b", "\\", "[a](/u)",
    "[a|b](/u)", "<b>", "&amp;", "é", "-", ":", "---", "# a", "> a", "~a~", "**",
]

DELIMITER = ["-", "--", "---", ":-", "-:", ":-:", ":---:", " - ", " :-- ", "", "=", "- -", "::"]


def gen_row(rng, cells, delimiter):
    pieces = [rng.choice(DELIMITER) if delimiter else rng.choice(CELL) for _ in range(cells)]
    row = rng.choice(["|", "| ", ""]) + "|".join(pieces)
    if rng.random() < 0.6 or cells == 1:
        row += rng.choice(["|", " |", "| "])
    return row


def gen_table_document(rng):
    """A header row, a delimiter row (mostly of the same width) and some
    body rows, among paragraphs, blank lines and container markers."""
    lines = []
    if rng.random() < 0.3:
        lines.append(gen_inline(rng))
    prefix = rng.choice(["", "", "", "> ", "- ", "1. ", "    ", "  "])
    cells = rng.randint(1, 4)
    lines.append(prefix + gen_row(rng, cells, False))
    width = cells if rng.random() < 0.8 else rng.randint(1, 4)
    lines.append(prefix + gen_row(rng, width, True))
    for _ in range(rng.randint(0, 3)):
        r = rng.random()
        if r < 0.6:
            lines.append(prefix + gen_row(rng, rng.randint(1, 5), False))
        elif r < 0.75:
            lines.append(prefix + gen_inline(rng))
        elif r < 0.85:
            lines.append(gen_line(rng))
        else:
            lines.append("")
    return "\n".join(lines) + rng.choice(["\n", "\n", ""])


LINK = [
    "www.a.com", "www.a.b", "http://a.b/c", "https://a.b", "a@b.c", "x.y@a.b.c", "mailto:a@b.c",
    "http://a", "www.a", "www.a_b.c", "www.a.b_c.d", "http://a.b/c(d)", "http://a.b/(c",
    "http://a.b/c)", "www.a.b/c?d=e&f", "www.a.b/&amp;", "www.a.b/&x;", "https://a.b/c_d_",
    "a-b@c.d", "a_b@c.d", "a+b@c.d", "-a@b.c", "+a@b.c", ".a@b.c", "a@b-.c", "a@b.c-",
    "a@b.c_", "http://a.b:80/c", "http://a.b/é", "a\\.b@c.d", "www\\.a.b",
]

# Bytes before a link: mostly word starts or bytes of a local part, some
# that start no word.
BEFORE = ["", "", "", "", "(", "*", "_", "~", "**", "a", "_a", "+", "-", ".", "\\", "\"", ">"]

# Bytes after one: trimmed punctuation, bytes of a local part or a domain,
# and others.
AFTER = ["", "", "", ".", ",", ":", ";", "!", "?", ")", "(", "*", "_", "~", "'", "\"", "<",
         ">", "..", ").", "&", "&amp;", "/", "-", "+", "=", "%", "a", "_a"]

# No brackets: a link is never read while one is open, and where peers
# read links inside link text they nest them.
LINK_INLINE = [p for p in INLINE if "[" not in p and "]" not in p]


def gen_link_document(rng):
    """Bare links among text and inline pieces, in a paragraph, a heading,
    a block quote or a list item."""
    parts = []
    for _ in range(rng.randint(1, 6)):
        r = rng.random()
        if r < 0.45:
            parts.append(rng.choice(BEFORE) + rng.choice(LINK) + rng.choice(AFTER)
                         + rng.choice(AFTER))
        elif r < 0.75:
            parts.append(rng.choice(WORDS))
        else:
            parts.append(rng.choice(LINK_INLINE))
        parts.append(rng.choice(["", " ", " ", " ", "\n", "  \n"]))
    return rng.choice(["", "", "", "> ", "- ", "# "]) + "".join(parts) + "\n"


def documents(seed, count, mode):
    rng = random.Random(seed)
    gen = {"tables": gen_table_document, "autolinks": gen_link_document}.get(mode, gen_document)
    for _ in range(count):
        yield gen(rng)


# ----------------------------------------------------------------- engines


def write_batch(path, docs):
    with open(path, "wb") as f:
        for d in docs:
            f.write(d.encode("utf-8") + b"\0")


def read_outputs(path, count):
    with open(path, "rb") as f:
        parts = f.read().split(b"\0")
    if len(parts) != count + 1:
        sys.exit("%s: %d outputs for %d documents" % (path, len(parts) - 1, count))
    return [p.decode("utf-8", "replace") for p in parts[:count]]


def run_engines(engines, work, docs, mode):
    batch = os.path.join(work, "batch")
    write_batch(batch, docs)
    out = os.path.join(work, "out")
    extra = [mode] if mode else []
    node = subprocess.Popen(["node", os.path.join(HERE, "markdown_it.js"), batch, out + ".mdit"]
                            + extra, cwd=HERE)
    subprocess.run([engines, batch, out] + extra, check=True)
    if node.wait() != 0:
        sys.exit("markdown-it failed")
    return (read_outputs(out + ".skrib", len(docs)), read_outputs(out + ".md4c", len(docs)),
            read_outputs(out + ".mdit", len(docs)))


# ------------------------------------------------------------- comparison

CODE = re.compile(r"(<code[^>]*>.*?</code>)", re.S)
STYLE_ALIGN = re.compile(r' style="text-align:(left|center|right)"')
NEXT_TO_TAG = re.compile(r"\s+(?=<)|(?<=>)\s+")


def normalise(html):
    """<strong> and <em> are one kind, and whitespace next to a tag or at
    the ends does not count, except inside code. That hides where each
    engine breaks lines between blocks, the blanks it keeps around raw HTML
    and at the edges of headings, and a tab left before a soft break.
    A cell's alignment counts however it is written."""
    html = STYLE_ALIGN.sub(r' align="\1"', html)
    html = html.replace("<strong>", "<em>").replace("</strong>", "</em>")
    parts = CODE.split(html)
    for i in range(0, len(parts), 2):
        parts[i] = NEXT_TO_TAG.sub("", parts[i])
    return "".join(parts).strip()


def load_known(path):
    """Lines "name<TAB>regex<TAB>CommonMark section<TAB>reason"; the regex is
    searched in the document's Markdown."""
    known = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 4 or not all(fields):
                sys.exit("%s:%d: want name, regex, section and reason, tab-separated"
                         % (path, number))
            known.append((fields[0], re.compile(fields[1]), fields[2], fields[3]))
    return known


def classify(s, m, k):
    if s == m == k:
        return "agree"
    if m == k:
        return "skrib-only"
    if s == k:
        return "md4c-only"
    if s == m:
        return "markdown-it-only"
    return "all-differ"


KINDS = ["agree", "skrib-only", "md4c-only", "markdown-it-only", "all-differ"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--engines", required=True, help="the differential_engines program")
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--chunk", type=int, default=200000,
                    help="documents per engine run (bounds memory)")
    ap.add_argument("--tables", action="store_true",
                    help="documents around tables, with the table extension on in every engine")
    ap.add_argument("--autolinks", action="store_true",
                    help="documents around bare links, with bare links on in every engine")
    ap.add_argument("--known", default=os.path.join(HERE, "known_cases.txt"))
    ap.add_argument("--known-tables", default=os.path.join(HERE, "known_table_cases.txt"),
                    help="more known cases, read with --tables")
    ap.add_argument("--known-autolinks", default=os.path.join(HERE, "known_autolink_cases.txt"),
                    help="more known cases, read with --autolinks")
    ap.add_argument("--show", type=int, default=10, help="unlisted cases to print")
    ap.add_argument("--dump", help="write every skrib-only document to this file")
    args = ap.parse_args()

    if args.tables and args.autolinks:
        sys.exit("--tables and --autolinks: one at a time")
    mode = "tables" if args.tables else "autolinks" if args.autolinks else ""
    known = load_known(args.known)
    if mode:
        known += load_known(args.known_tables if args.tables else args.known_autolinks)
    counts = dict.fromkeys(KINDS, 0)
    known_counts = {}
    unlisted = []
    dump = open(args.dump, "w", encoding="utf-8") if args.dump else None
    gen = documents(args.seed, args.count, mode)
    done = 0
    with tempfile.TemporaryDirectory() as work:
        while done < args.count:
            docs = [next(gen) for _ in range(min(args.chunk, args.count - done))]
            outs = run_engines(args.engines, work, docs, mode)
            for i, doc in enumerate(docs):
                s, m, k = (normalise(o[i]) for o in outs)
                kind = classify(s, m, k)
                counts[kind] += 1
                if kind != "skrib-only":
                    continue
                if dump:
                    dump.write(repr(doc) + "\n")
                hit = next((name for name, rx, _, _ in known if rx.search(doc)), None)
                if hit:
                    known_counts[hit] = known_counts.get(hit, 0) + 1
                else:
                    unlisted.append((doc, outs[0][i], outs[1][i]))
            done += len(docs)

    print("documents: %d (seed %d%s)" % (args.count, args.seed, ", " + mode if mode else ""))
    for kind in KINDS:
        print("  %-17s %d" % (kind, counts[kind]))
    for name, _, section, reason in known:
        if name in known_counts:
            print("  known skrib-only %-24s %6d  (%s: %s)" % (name, known_counts[name],
                                                              section, reason))
    print("  unlisted skrib-only: %d" % len(unlisted))
    for doc, s, m in unlisted[:args.show]:
        print("\n-- markdown: %r\n   skrib:  %r\n   peers:  %r" % (doc, s, m))
    return 1 if unlisted else 0


if __name__ == "__main__":
    sys.exit(main())
