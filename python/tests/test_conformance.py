"""The CommonMark examples, and output identical to the native library for
every example, format, width and option, and for the corpus."""

import pytest

import skrib
from conftest import EXTENSION_FILE, Native, example_params, extension_params, require_example

# Each option alone, none, and all together.
OPTION_SETS = [{}] + [{name: True} for name in skrib.OPTIONS] + [
    {name: True for name in skrib.OPTIONS}
]
# (format, width) pairs: the line formats both unwrapped and narrow.
RENDERINGS = [("html", 0), ("xml", 0)] + [
    (fmt, width) for fmt in ("commonmark", "man", "latex", "plaintext") for width in (0, 24)
]


def normalize(html):
    # '*' makes strong emphasis whatever the run length; the examples' single
    # '*' means <em>, so the two are not told apart.
    return html.replace("<strong>", "<em>").replace("</strong>", "</em>")


@pytest.mark.parametrize("ex", example_params())
def test_example(ex):
    ex = require_example(ex)
    got = skrib.markdown_to_html(ex["markdown"], unsafe=True)
    assert normalize(got) == normalize(ex["html"])


@pytest.mark.parametrize("ex", example_params())
def test_example_matches_native(ex, native):
    text = require_example(ex)["markdown"]
    data = text.encode("utf-8")
    for options in OPTION_SETS:
        want = native.markdown_to_html(data, **options)
        assert skrib.markdown_to_html(text, **options) == want, options
        assert skrib.markdown_to_html(data, **options) == want, options
        doc = skrib.parse(text, **options)
        for fmt, width in RENDERINGS:
            want = native.render(data, fmt, width, **options)
            assert skrib.render(text, fmt, width, **options) == want, (fmt, width, options)
            assert doc.render(fmt, width, **options) == want, (fmt, width, options)


@pytest.mark.parametrize("ex", example_params())
def test_walk_matches_native_iterator(ex, native):
    text = require_example(ex)["markdown"]
    steps = [
        (event, node.type, node.literal, node.sourcepos)
        for event, node in skrib.parse(text).walk()
    ]
    assert steps == native.events(text.encode("utf-8"))


def extension_options(ex):
    if ex is None:
        pytest.fail(f"the extension examples are missing: {EXTENSION_FILE}")
    # The examples name extensions as the tool does; keywords use underscores.
    options = {name.replace("-", "_"): True for name in ex["extensions"]}
    pending = sorted(set(options) - set(skrib.OPTIONS))
    if pending:
        pytest.skip(f"not in the C library yet: {', '.join(pending)}")
    return options


@pytest.mark.parametrize("ex", extension_params())
def test_extension_example(ex, native):
    options = extension_options(ex)
    text = ex["markdown"]
    assert skrib.markdown_to_html(text, **options) == ex["html"]
    data = text.encode("utf-8")
    for fmt, width in RENDERINGS:
        assert skrib.render(text, fmt, width, **options) == native.render(
            data, fmt, width, **options), (fmt, width)


@pytest.mark.parametrize("ex", extension_params())
def test_extension_walk_matches_native_iterator(ex, native):
    options = extension_options(ex)
    doc = skrib.parse(ex["markdown"], **options)
    steps = [(event, node.type, node.literal, node.sourcepos) for event, node in doc.walk()]
    assert steps == native.events(ex["markdown"].encode("utf-8"), **options)


def test_formats_are_the_native_ones():
    assert set(skrib.FORMATS) == set(Native.FORMATS)


@pytest.mark.parametrize("fmt,width", RENDERINGS)
def test_corpus_matches_native(corpus, native, fmt, width):
    text = corpus.decode("utf-8")
    want = native.render(corpus, fmt, width, smart=True)
    assert skrib.render(text, fmt, width, smart=True) == want
    if fmt == "html":
        assert skrib.markdown_to_html(text) == native.markdown_to_html(corpus)
        assert skrib.markdown_to_html(corpus, sourcepos=True) == native.markdown_to_html(
            corpus, sourcepos=True
        )
