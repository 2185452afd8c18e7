"""Shared fixtures: the CommonMark examples, the benchmark corpus, and the
native library (the CMake build's libskrib.so, through ctypes) as the oracle
the module's output must match byte for byte."""

import ctypes
import json
import os
import re

import pytest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SHARED = os.path.abspath(os.environ.get("SKRIB_SHARED_DIR") or os.path.join(REPO, "..", "shared"))
NATIVE_LIB = os.environ.get("SKRIB_NATIVE_LIB") or os.path.join(
    REPO, "build", "default", "libskrib.so"
)

# The C names of the module's option keywords.
OPTION_MACROS = {
    "sourcepos": "SKRIB_OPT_SOURCEPOS",
    "hard_breaks": "SKRIB_OPT_HARD_BREAKS",
    "no_breaks": "SKRIB_OPT_NO_BREAKS",
    "smart": "SKRIB_OPT_SMART_PUNCT",
    "unsafe": "SKRIB_OPT_RAW_HTML",
    "validate_utf8": "SKRIB_OPT_CHECK_UTF8",
    "table": "SKRIB_OPT_TABLE",
    "tasklist": "SKRIB_OPT_TASKLIST",
    "autolink": "SKRIB_OPT_AUTOLINK",
    "tagfilter": "SKRIB_OPT_TAGFILTER",
    "gfm": "SKRIB_OPT_GFM",
    "front_matter": "SKRIB_OPT_FRONT_MATTER",
    "heading_ids": "SKRIB_OPT_HEADING_IDS",
    "math": "SKRIB_OPT_MATH",
    "footnotes": "SKRIB_OPT_FOOTNOTES",
}


def macro_bits(header, macro):
    """A macro of skrib.h: (1 << N), or (A | B | ...) of others, over lines."""
    found = re.search(r"#define %s[\s\\]+\(([^)]*)\)" % macro, header)
    assert found, f"{macro} is not in skrib.h"
    shift = re.fullmatch(r"1 << (\d+)", found.group(1).strip())
    if shift:
        return 1 << int(shift.group(1))
    bits = 0
    for part in found.group(1).split("|"):
        assert re.fullmatch(r"SKRIB_OPT_\w+", part.strip()), f"{macro}: {part!r}"
        bits |= macro_bits(header, part.strip())
    return bits


def option_bits():
    with open(os.path.join(REPO, "include", "skrib.h"), encoding="utf-8") as f:
        header = f.read()
    return {name: macro_bits(header, macro) for name, macro in OPTION_MACROS.items()}


OPTION_BITS = option_bits()


EXAMPLE_FILE = os.path.join(REPO, "tests", "data", "commonmark", "spec-0.31.2.json")


def load_examples():
    if not os.path.isfile(EXAMPLE_FILE):
        return []
    with open(EXAMPLE_FILE, encoding="utf-8") as f:
        return json.load(f)


EXAMPLES = load_examples()
EXAMPLES_MISSING = f"the CommonMark examples are missing: {EXAMPLE_FILE}"


EXTENSION_FILE = os.path.join(REPO, "tests", "data", "extensions", "examples.json")


def extension_params():
    if not os.path.isfile(EXTENSION_FILE):
        return [pytest.param(None, id="extension-examples-missing")]
    with open(EXTENSION_FILE, encoding="utf-8") as f:
        examples = json.load(f)
    return [pytest.param(ex, id=f"{i}-{ex['section']}") for i, ex in enumerate(examples)]


def example_params():
    """One parameter per example, or a single failing one when there are none."""
    if not EXAMPLES:
        return [pytest.param(None, id="examples-missing")]
    return [pytest.param(ex, id=str(ex["example"])) for ex in EXAMPLES]


def require_example(ex):
    if ex is None:
        pytest.fail(EXAMPLES_MISSING)
    return ex


@pytest.fixture(scope="session")
def corpus():
    path = os.path.join(SHARED, "bench", "corpus.md")
    if not os.path.isfile(path):
        pytest.fail(f"the benchmark corpus is missing: {path}")
    with open(path, "rb") as f:
        return f.read()


class Native:
    """The native library, called as a C program would call it."""

    FORMATS = ("html", "xml", "commonmark", "man", "latex", "plaintext")

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        vp, i, s = ctypes.c_void_p, ctypes.c_int, ctypes.c_size_t
        for name, restype, argtypes in [
            ("skrib_markdown_to_html", vp, [ctypes.c_char_p, s, i]),
            ("skrib_parse_document", vp, [ctypes.c_char_p, s, i]),
            ("skrib_render_html", vp, [vp, i]),
            ("skrib_render_xml", vp, [vp, i]),
            ("skrib_render_commonmark", vp, [vp, i, i]),
            ("skrib_render_man", vp, [vp, i, i]),
            ("skrib_render_latex", vp, [vp, i, i]),
            ("skrib_render_plaintext", vp, [vp, i, i]),
            ("skrib_node_free", None, [vp]),
            ("skrib_iter_new", vp, [vp]),
            ("skrib_iter_next", i, [vp]),
            ("skrib_iter_get_node", vp, [vp]),
            ("skrib_iter_free", None, [vp]),
            ("skrib_node_get_type_string", ctypes.c_char_p, [vp]),
            ("skrib_node_get_literal", ctypes.c_char_p, [vp]),
            ("skrib_node_get_start_line", i, [vp]),
            ("skrib_node_get_start_column", i, [vp]),
            ("skrib_node_get_end_line", i, [vp]),
            ("skrib_node_get_end_column", i, [vp]),
        ]:
            fn = getattr(lib, name)
            fn.restype, fn.argtypes = restype, argtypes
        self.lib = lib
        # Rendered strings of the default allocator are released with free().
        self.free = ctypes.CDLL(None).free
        self.free.argtypes = [vp]

    @staticmethod
    def bits(options):
        mask = 0
        for name, on in options.items():
            mask = mask | OPTION_BITS[name] if on else mask & ~OPTION_BITS[name]
        return mask

    def take(self, pointer):
        text = ctypes.string_at(pointer)
        self.free(pointer)
        return text.decode("utf-8")

    def markdown_to_html(self, data, **options):
        return self.take(self.lib.skrib_markdown_to_html(data, len(data), self.bits(options)))

    def render(self, data, format="html", width=0, **options):
        bits = self.bits(options)
        doc = self.lib.skrib_parse_document(data, len(data), bits)
        try:
            if format in ("html", "xml"):
                out = getattr(self.lib, "skrib_render_" + format)(doc, bits)
            else:
                out = getattr(self.lib, "skrib_render_" + format)(doc, bits, width)
            return self.take(out)
        finally:
            self.lib.skrib_node_free(doc)

    def events(self, data, **options):
        """(event, type, literal, sourcepos) for every step of the C iterator."""
        lib = self.lib
        doc = lib.skrib_parse_document(data, len(data), self.bits(options))
        it = lib.skrib_iter_new(doc)
        steps = []
        try:
            while True:
                event = lib.skrib_iter_next(it)
                if event == 1:  # done
                    break
                node = lib.skrib_iter_get_node(it)
                literal = lib.skrib_node_get_literal(node)
                steps.append((
                    "enter" if event == 2 else "exit",
                    lib.skrib_node_get_type_string(node).decode(),
                    None if literal is None else literal.decode("utf-8"),
                    ((lib.skrib_node_get_start_line(node), lib.skrib_node_get_start_column(node)),
                     (lib.skrib_node_get_end_line(node), lib.skrib_node_get_end_column(node))),
                ))
        finally:
            lib.skrib_iter_free(it)
            lib.skrib_node_free(doc)
        return steps


@pytest.fixture(scope="session")
def native():
    if not os.path.isfile(NATIVE_LIB):
        pytest.fail(
            f"the native library is missing: {NATIVE_LIB}; build it with "
            "'cmake --preset default && cmake --build --preset default --target skrib' "
            "or point SKRIB_NATIVE_LIB at a libskrib.so"
        )
    return Native(NATIVE_LIB)
