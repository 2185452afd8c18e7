"""Conversions run without the GIL: threads at once get what one thread gets."""

import threading

import skrib
from conftest import EXAMPLES

THREADS = 8


def run_together(work):
    """Runs work(i) in THREADS threads started at once; returns their results."""
    start = threading.Barrier(THREADS)
    results = [None] * THREADS
    errors = []

    def body(i):
        try:
            start.wait()
            results[i] = work(i)
        except BaseException as e:  # reported below, in the main thread
            errors.append(e)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    return results


def inputs(corpus):
    texts = [ex["markdown"] for ex in EXAMPLES]
    assert texts, "the CommonMark examples are missing"
    chunk = len(corpus) // THREADS
    return [
        # Each thread gets its own mix: a slice of the corpus and every
        # THREADS-th example, as str for some threads and bytes for others.
        corpus[i * chunk:(i + 1) * chunk].decode("utf-8", "ignore") + "\n\n" +
        "\n\n".join(texts[i::THREADS])
        for i in range(THREADS)
    ]


def convert_all(text, i):
    source = text if i % 2 else text.encode("utf-8")
    return (
        skrib.markdown_to_html(source, smart=True),
        skrib.render(source, "latex", 60),
        skrib.parse(source, sourcepos=True).render("xml", sourcepos=True),
    )


def test_threads_convert_in_parallel_correctly(corpus):
    texts = inputs(corpus)
    expected = [convert_all(t, i) for i, t in enumerate(texts)]
    for _ in range(3):
        assert run_together(lambda i: convert_all(texts[i], i)) == expected


def test_renders_of_one_tree_and_edits_of_it_do_not_interleave(corpus):
    doc = skrib.parse(corpus[:400_000])
    extra = skrib.parse("the moving paragraph\n").first_child
    without = doc.render()
    doc.append_child(extra)
    with_it = doc.render()
    assert with_it != without
    stop = threading.Event()

    def editor():
        while not stop.is_set():
            extra.unlink()
            doc.append_child(extra)

    def renderer(i):
        return {doc.render() for _ in range(10)}

    t = threading.Thread(target=editor)
    t.start()
    try:
        seen = set().union(*run_together(renderer))
    finally:
        stop.set()
        t.join()
    assert seen <= {with_it, without}
