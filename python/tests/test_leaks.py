"""Nothing leaks over many conversions: not references, not Python memory,
not C heap."""

import ctypes
import gc
import sys
import tracemalloc

import pytest

import skrib

TEXT = "# Title\n\nSome *text* with a [link](/u) and `code`, \u00e9 \U0001f600.\n\n- a\n- b\n"
GFM_TEXT = "| a | b |\n|:-|-:|\n| 1 | www.x.org |\n\n- [x] done\n"
EXTENDED_TEXT = "---\nk: v\n---\n# A \u00e9 $x$\n\n$$y$$ z\n"
NOTES_TEXT = "a[^n] b[^n]\n\n[^n]: *note* [^n]\n"


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


_mallinfo2 = ctypes.CDLL(None).mallinfo2
_mallinfo2.restype = MallInfo2


def heap_in_use():
    info = _mallinfo2()
    return info.uordblks + info.hblkhd


def conversions(count):
    data = TEXT.encode("utf-8")
    for i in range(count):
        skrib.markdown_to_html(TEXT if i % 2 else data, smart=bool(i % 3))


def tree_rounds(count):
    for i in range(count):
        doc = skrib.parse(TEXT)
        for _, node in doc.walk():
            node.literal
        para = doc.children[1]
        para.unlink()
        doc.append_child(para)
        doc.render(skrib.FORMATS[i % len(skrib.FORMATS)], 20)
        skrib.render(TEXT, "man")
        table, tasks = skrib.parse(GFM_TEXT, gfm=True).children
        table.table_alignments = list(reversed(table.table_alignments))
        tasks.first_child.task_state = tasks.first_child.task_state and None
        _, heading, para = skrib.parse(EXTENDED_TEXT, front_matter=True, heading_ids=True,
                                       math=True).children
        heading.heading_id = heading.heading_id * 2 if i % 2 else None
        para.first_child.math_display = not para.first_child.math_display
        skrib.markdown_to_html(EXTENDED_TEXT, heading_ids=True, math=True)
        para, note = skrib.parse(NOTES_TEXT, footnotes=True).children
        note.footnote_label = para.last_child.footnote_label = note.footnote_label * 2
        note.footnote_number += 1
        skrib.render(NOTES_TEXT, skrib.FORMATS[i % len(skrib.FORMATS)], footnotes=True)


def failures(count):
    for _ in range(count):
        for call in (lambda: skrib.markdown_to_html(TEXT, tables=True),
                     lambda: skrib.markdown_to_html(b"\xff" + TEXT.encode()),
                     lambda: skrib.render(TEXT, "pdf"),
                     lambda: skrib.Node("heading").__setattr__("level", 9),
                     lambda: skrib.Node("table").__setattr__("table_alignments", ["left", 0]),
                     lambda: skrib.Node("table").__setattr__("table_alignments", []),
                     lambda: skrib.Node("paragraph").__setattr__("heading_id", "x" * 100)):
            try:
                call()
            except (TypeError, ValueError):
                pass


WORKLOADS = [(conversions, 100_000), (tree_rounds, 5_000), (failures, 10_000)]


@pytest.mark.parametrize("work,count", WORKLOADS, ids=[w.__name__ for w, _ in WORKLOADS])
def test_no_reference_or_memory_growth(work, count):
    work(count // 10)  # warm caches, pools and free lists
    gc.collect()
    refs = sys.getrefcount(TEXT)
    heap = heap_in_use()
    work(count)
    gc.collect()
    assert sys.getrefcount(TEXT) == refs
    # A leak of even one small string per call would be megabytes here.
    assert heap_in_use() - heap < 256 * 1024

    tracemalloc.start()
    try:
        work(count // 10)
        gc.collect()
        before = tracemalloc.get_traced_memory()[0]
        work(count // 2)
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert grown < 64 * 1024
