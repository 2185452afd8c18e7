"""Fast CommonMark for Python, with a safe default.

    import skrib
    skrib.markdown_to_html("Hello *world*")     # '<p>Hello <strong>world</strong></p>\\n'
    skrib.render(text, "latex", width=72)     # or "xml", "commonmark", "man", "plaintext"
    doc = skrib.parse(text)
    for event, node in doc.walk(): ...

`*` makes strong emphasis and `_` plain emphasis whatever their number, and
`~text~` is strikethrough. HTML output leaves raw HTML and unsafe link
destinations out unless unsafe=True.

Option keywords (all bool, all False by default), accepted by
markdown_to_html(), render(), parse() and Node.render(); skrib.OPTIONS
lists them:

    sourcepos      write source positions (HTML data-sourcepos, XML attributes)
    hard_breaks    soft line breaks render as hard breaks
    no_breaks      soft line breaks render as spaces, nothing is wrapped
    smart          straight quotes, --, --- and ... become typographic characters
    unsafe         pass raw HTML and javascript:, vbscript:, file: and data:
                   destinations through the HTML renderer (trusted input only)
    validate_utf8  bytes input that is not UTF-8 has its bad sequences replaced
                   by U+FFFD instead of raising UnicodeDecodeError
    table          pipe tables (table, table_row and table_cell nodes)
    tasklist       list items starting with [ ], [x] or [X] are task items
    autolink       bare www., http://, https:// and email addresses become links
    tagfilter      with unsafe, the < of script, style, textarea, title, xmp,
                   iframe, noembed, noframes and plaintext tags is written &lt;
    gfm            the four extensions above
    front_matter   lines between a first line --- and a later --- or ... are a
                   front_matter node, the document's first child
    heading_ids    every heading gets an identifier made from its text, unique
                   in the document (Node.heading_id; HTML id attributes)
    math           $...$ is inline math and $$...$$ display math (math nodes,
                   Node.math_display)
    footnotes      [^label] references notes defined by [^label]: blocks, which
                   the parser moves to the document's end (Node.footnote_label,
                   Node.footnote_number)

Keywords apply in the order given: gfm=True, table=False is gfm without tables.
"""

from ._skrib import (
    FORMATS,
    NODE_TYPES,
    OPTIONS,
    Document,
    Node,
    __version__,
    markdown_to_html,
    parse,
    render,
)

__all__ = [
    "FORMATS",
    "NODE_TYPES",
    "OPTIONS",
    "Document",
    "Node",
    "markdown_to_html",
    "parse",
    "render",
]
