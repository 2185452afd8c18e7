"""Wrong arguments raise the right exception with a message that says what."""

import random

import pytest

import skrib

DOC = skrib.parse("x\n")
CALLS = {
    "markdown_to_html": lambda *a, **k: skrib.markdown_to_html(*a, **k),
    "render": lambda *a, **k: skrib.render(*a, **k),
    "parse": lambda *a, **k: skrib.parse(*a, **k),
}


@pytest.mark.parametrize("name", sorted(CALLS))
@pytest.mark.parametrize("text", [None, 3, bytearray(b"x"), memoryview(b"x"), ["x"]])
def test_text_must_be_str_or_bytes(name, text):
    with pytest.raises(TypeError, match="must be str or bytes"):
        CALLS[name](text)


@pytest.mark.parametrize("name", sorted(CALLS))
def test_unknown_option_is_named(name):
    with pytest.raises(TypeError, match=r"^%s\(\) got an unexpected keyword argument 'tables'" % name):
        CALLS[name]("x", tables=True)


def test_unknown_option_in_node_render():
    with pytest.raises(TypeError, match="unexpected keyword argument 'endnotes'"):
        DOC.render(endnotes=True)
    with pytest.raises(TypeError, match="unexpected keyword argument 'colour'"):
        skrib.Node("text", literal="a", colour="red")


@pytest.mark.parametrize("value", [1, "yes", None])
def test_option_value_must_be_bool(value):
    with pytest.raises(TypeError, match="option 'smart' must be a bool"):
        skrib.markdown_to_html("x", smart=value)


def test_argument_shape():
    with pytest.raises(TypeError, match="missing required argument 'text'"):
        skrib.markdown_to_html()
    with pytest.raises(TypeError, match="missing required argument 'text'"):
        skrib.render(format="xml")
    with pytest.raises(TypeError, match="at most 1 positional argument"):
        skrib.markdown_to_html("x", "y")
    with pytest.raises(TypeError, match="multiple values for argument 'text'"):
        skrib.render("x", text="y")
    assert skrib.markdown_to_html(text="*x*") == "<p><strong>x</strong></p>\n"
    assert skrib.render(text="x", format="man", width=3) == ".PP\nx\n"


@pytest.mark.parametrize("target", ["text", "node"])
def test_format_and_width(target):
    subject = "x\n" if target == "text" else DOC
    with pytest.raises(ValueError, match="unknown format 'pdf'"):
        skrib.render(subject, "pdf")
    with pytest.raises(TypeError, match="'format' must be str"):
        skrib.render(subject, 1)
    with pytest.raises(TypeError, match="'width' must be int"):
        skrib.render(subject, "man", "80")
    with pytest.raises(TypeError, match="'width' must be int"):
        skrib.render(subject, "man", True)
    with pytest.raises(ValueError, match="'width' must be from 0"):
        skrib.render(subject, "man", -1)
    with pytest.raises((ValueError, OverflowError)):
        skrib.render(subject, "man", 1 << 40)


def test_invalid_utf8_bytes_raise_a_decode_error_at_the_bad_byte():
    with pytest.raises(UnicodeDecodeError) as err:
        skrib.markdown_to_html(b"caf\xc3\xa9 \xe9t\xe9")
    assert err.value.start == 6 and err.value.encoding == "utf-8"
    with pytest.raises(UnicodeDecodeError):
        skrib.parse(b"\xed\xa0\x80")  # a surrogate
    with pytest.raises(UnicodeDecodeError):
        skrib.render(b"\xf4\x90\x80\x80", "xml")  # past U+10FFFF


def test_str_that_cannot_be_utf8():
    with pytest.raises(UnicodeEncodeError):
        skrib.markdown_to_html("a\ud800b")


def test_bytes_are_read_exactly_as_python_reads_utf8():
    # The module checks bytes itself; it must accept and refuse exactly what
    # Python's strict decoder does, including every kind of bad sequence.
    rng = random.Random(21)
    pieces = [b"a", b"*", b"\n", b"\x80", b"\xbf", b"\xc0", b"\xc1", b"\xc2", b"\xdf", b"\xe0",
              b"\xa0", b"\xed", b"\x9f", b"\xef", b"\xf0", b"\x90", b"\xf4", b"\x8f", b"\xf5",
              b"\xff", "\u00e9".encode(), "\u20ac".encode(), "\U0001f600".encode()]
    for _ in range(20000):
        data = b"".join(rng.choice(pieces) for _ in range(rng.randrange(1, 12)))
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as expected:
            with pytest.raises(UnicodeDecodeError) as got:
                skrib.markdown_to_html(data)
            assert got.value.start == expected.start, data
        else:
            assert skrib.markdown_to_html(data) == skrib.markdown_to_html(text), data


@pytest.mark.parametrize("size", [10, 40_000])
@pytest.mark.parametrize("widest", ["a", "\u00e9", "\u0100", "\u20ac", "\U0001f600"])
def test_text_crosses_in_every_str_kind(native, size, widest):
    # Input and output each in the narrowest kind that holds them, whatever
    # the other's; equality with Python's own decoding checks the kind too.
    line = f"*{widest}* q \"x\" y{widest} {widest}{widest}\n"
    text = line * size
    data = text.encode("utf-8")
    for options in ({}, {"smart": True}):
        got = skrib.markdown_to_html(text, **options)
        assert got == native.markdown_to_html(data, **options)
        assert got == skrib.markdown_to_html(data, **options)
    wider_output = skrib.markdown_to_html("'a'\n" * size, smart=True)  # ASCII in, UCS2 out
    assert wider_output == "<p>" + "\u2018a\u2019\n" * (size - 1) + "\u2018a\u2019</p>\n"
    narrower = skrib.markdown_to_html("<div>\U0001f600</div>\n\n" * size)  # UCS4 in, ASCII out
    assert narrower == "<!-- raw HTML omitted -->\n" * size


@pytest.mark.parametrize("text", ["a\ud800", "\u00e9\udfff", "\u20ac\udbff", "\U0001f600\udc00"])
@pytest.mark.parametrize("repeat", [1, 30_000])
def test_lone_surrogates_raise_python_error(text, repeat):
    source = "x" * (repeat - 1) + text
    with pytest.raises(UnicodeEncodeError) as err:
        skrib.render(source, "xml")
    assert err.value.start == len(source) - 1
    with pytest.raises(UnicodeEncodeError):
        skrib.parse(source)
