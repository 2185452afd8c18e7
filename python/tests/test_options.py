"""Each option keyword changes what it should, in every entry point."""

import ast
import os

import pytest

import skrib
from conftest import OPTION_MACROS

# (option, markdown, format, output without the option, output with it)
CASES = [
    ("sourcepos", "a *b*\n", "html",
     "<p>a <strong>b</strong></p>\n", '<p data-sourcepos="1:1-1:5">a <strong>b</strong></p>\n'),
    ("sourcepos", "a\n", "xml", "<paragraph>", '<paragraph sourcepos="1:1-1:1">'),
    ("hard_breaks", "a\nb\n", "html", "<p>a\nb</p>\n", "<p>a<br />\nb</p>\n"),
    ("hard_breaks", "a\nb\n", "latex", "a\nb\n", "a\\\\\nb\n"),
    ("no_breaks", "a\nb\n", "html", "<p>a\nb</p>\n", "<p>a b</p>\n"),
    ("smart", '"a" -- b --- c...\n', "html",
     "<p>&quot;a&quot; -- b --- c...</p>\n", "<p>\u201ca\u201d \u2013 b \u2014 c\u2026</p>\n"),
    ("unsafe", "<b>x</b> [l](javascript:a)\n", "html",
     '<p><!-- raw HTML omitted -->x<!-- raw HTML omitted --> <a href="">l</a></p>\n',
     '<p><b>x</b> <a href="javascript:a">l</a></p>\n'),
    ("table", "| a | b |\n|:-|-:|\n| 1 |\n", "html",
     "<p>| a | b |\n|:-|-:|\n| 1 |</p>\n",
     '<table>\n<thead>\n<tr>\n<th align="left">a</th>\n<th align="right">b</th>\n</tr>\n</thead>\n'
     '<tbody>\n<tr>\n<td align="left">1</td>\n<td align="right"></td>\n</tr>\n</tbody>\n</table>\n'),
    ("table", "| a |\n|-|\n", "latex", "\\textbar{} a \\textbar{}\n\\textbar{}-\\textbar{}\n",
     "\\begin{tabular}{l}\na \\\\\n\\hline\n\\end{tabular}\n"),
    ("tasklist", "- [x] a\n- [ ]\n", "html", "<ul>\n<li>[x] a</li>\n<li>[ ]</li>\n</ul>\n",
     '<ul>\n<li><input type="checkbox" checked="" disabled="" /> a</li>\n'
     '<li><input type="checkbox" disabled="" /></li>\n</ul>\n'),
    ("autolink", "www.x.org/a_(b). a@b.co\n", "html", "<p>www.x.org/a_(b). a@b.co</p>\n",
     '<p><a href="http://www.x.org/a_(b)">www.x.org/a_(b)</a>. '
     '<a href="mailto:a@b.co">a@b.co</a></p>\n'),
    ("tagfilter", "a <title>t</TITLE> <b>\n", "html",
     "<p>a <title>t</TITLE> <b></p>\n", "<p>a &lt;title>t&lt;/TITLE> <b></p>\n"),
    ("gfm", "- [ ] www.x.org <xmp>\n\n| a |\n|-|\n", "html",
     "<ul>\n<li>[ ] www.x.org <xmp></li>\n</ul>\n<p>| a |\n|-|</p>\n",
     '<ul>\n<li><input type="checkbox" disabled="" /> <a href="http://www.x.org">www.x.org</a> '
     "&lt;xmp></li>\n</ul>\n<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n</table>\n"),
    ("front_matter", "---\ntitle: a\n---\nb\n", "html",
     "<hr />\n<h2>title: a</h2>\n<p>b</p>\n", "<p>b</p>\n"),
    ("front_matter", "---\ntitle: a\n...\nb\n", "xml", "<thematic_break />",
     '<front_matter xml:space="preserve">title: a\n</front_matter>\n  <paragraph>'),
    # Lower-cased by the simple mapping, raw HTML left out, a repeat numbered.
    ("heading_ids", "# A & b\n\n## A &amp; *b*\n\nc\n-\n\n# \u00c9t\u00e9 \u03a3 <i>x</i>\n", "html",
     "<h1>A &amp; b</h1>\n<h2>A &amp; <strong>b</strong></h2>\n<h2>c</h2>\n"
     "<h1>\u00c9t\u00e9 \u03a3 <!-- raw HTML omitted -->x<!-- raw HTML omitted --></h1>\n",
     '<h1 id="a--b">A &amp; b</h1>\n<h2 id="a--b-1">A &amp; <strong>b</strong></h2>\n<h2 id="c">c</h2>\n'
     '<h1 id="\u00e9t\u00e9-\u03c3-x">\u00c9t\u00e9 \u03a3 <!-- raw HTML omitted -->x'
     "<!-- raw HTML omitted --></h1>\n"),
    ("heading_ids", "# A b\n", "latex", "\\section{A b}\n", "\\section{A b}\\label{a-b}\\hypertarget{a-b}{}\n"),
    ("math", "$x<y$ and $$a\nb$$, $5 and $10\n", "html",
     "<p>$x&lt;y$ and $$a\nb$$, $5 and $10</p>\n",
     '<p><span class="math inline">\\(x&lt;y\\)</span> and '
     '<span class="math display">\\[a\nb\\]</span>, $5 and $10</p>\n'),
    ("math", "$a_1$ *b*\n", "latex", "\\$a\\_1\\$ \\textbf{b}\n", "$a_1$ \\textbf{b}\n"),
    ("footnotes", "a[^1]\n\n[^1]: n\n", "html", '<p>a<a href="n">^1</a></p>\n',
     '<p>a<sup class="footnote-ref"><a href="#fn-1" id="fnref-1">1</a></sup></p>\n'
     '<section class="footnotes">\n<ol>\n<li id="fn-1">\n'
     '<p>n <a href="#fnref-1" class="footnote-backref">\u21a9</a></p>\n</li>\n</ol>\n</section>\n'),
    ("footnotes", "a[^1] b[^1]\n\n[^1]: n\n", "man", ".PP\na^1 (n) b^1 (n)\n",
     '.PP\na[1] b[1]\n.SH NOTES\n.IP "[1]" 4\nn\n'),
]
# Options a case also sets, on and off alike: raw HTML is omitted without
# unsafe, so there would be nothing to filter.
BASE = {"tagfilter": {"unsafe": True}, "gfm": {"unsafe": True}}


def contains_or_equals(output, fmt, want):
    # An XML case names a piece of the document.
    return output == want or (fmt == "xml" and want in output)


@pytest.mark.parametrize("option,text,fmt,without,with_it", CASES)
def test_option_effect(option, text, fmt, without, with_it):
    for on, want in ((False, without), (True, with_it)):
        opts = {**BASE.get(option, {}), option: on}
        outputs = [
            skrib.render(text, fmt, **opts),
            skrib.parse(text, **opts).render(fmt, **opts),
            skrib.render(skrib.parse(text, **opts), fmt, **opts),
        ]
        if fmt == "html":
            outputs.append(skrib.markdown_to_html(text, **opts))
        for out in outputs:
            assert contains_or_equals(out, fmt, want), (option, on, out)


def test_keywords_apply_in_the_order_given():
    text = "- [ ] www.x.org\n\n| a |\n|-|\n"

    def html(**options):
        return skrib.markdown_to_html(text, **options)

    assert "<table>" in html(gfm=True) and "<table>" not in html(gfm=True, table=False)
    assert html(gfm=True) == html(table=True, tasklist=True, autolink=True, tagfilter=True)
    assert html(gfm=True, table=False) == html(tasklist=True, autolink=True)
    assert html(table=True, gfm=False) == html()
    assert html(gfm=False, table=True) == html(table=True)
    assert skrib.parse(text, gfm=True, table=False).render() == html(tasklist=True, autolink=True)


def test_no_breaks_stops_wrapping():
    text = "one two three four\nfive\n"
    assert skrib.render(text, "commonmark", 8) == "one two\nthree\nfour\nfive\n"
    assert skrib.render(text, "commonmark", 8, no_breaks=True) == "one two three four five\n"


def test_validate_utf8_replaces_instead_of_raising():
    data = b"a\xffb\n"
    with pytest.raises(UnicodeDecodeError):
        skrib.markdown_to_html(data)
    assert skrib.markdown_to_html(data, validate_utf8=True) == "<p>a\ufffdb</p>\n"
    assert skrib.parse(data, validate_utf8=True).first_child.first_child.literal == "a\ufffdb"
    assert skrib.render(data, "commonmark", validate_utf8=True) == "a\ufffdb\n"


def test_false_is_the_default():
    text = '"x"\n\n<i>y</i>\n'
    everything_off = {name: False for name in skrib.OPTIONS}
    assert skrib.markdown_to_html(text, **everything_off) == skrib.markdown_to_html(text)


def test_options_are_the_ones_of_the_c_interface():
    assert set(skrib.OPTIONS) == set(OPTION_MACROS)


def test_stub_lists_every_option():
    path = os.path.join(os.path.dirname(skrib.__file__), "__init__.pyi")
    tree = ast.parse(open(path, encoding="utf-8").read())
    typed = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Options")
    assert [s.target.id for s in typed.body] == list(skrib.OPTIONS)
    m2h = next(n for n in tree.body
               if isinstance(n, ast.FunctionDef) and n.name == "markdown_to_html")
    assert [a.arg for a in m2h.args.kwonlyargs] == list(skrib.OPTIONS)
    names = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    assert set(skrib.__all__) - {"FORMATS", "NODE_TYPES", "OPTIONS"} <= names
