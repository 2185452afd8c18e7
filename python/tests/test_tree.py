"""The document tree: properties, walking, editing, and who keeps what alive."""

import gc

import pytest

import skrib

SAMPLE = """\
# Title

3) first
4) second [link](/u "t") ![img](/i.png)

```py
code
```

> quote
"""


def types(nodes):
    return [n.type for n in nodes]


def test_properties_of_a_parsed_document():
    doc = skrib.parse(SAMPLE)
    assert isinstance(doc, skrib.Document) and isinstance(doc, skrib.Node)
    heading, lst, code, quote = doc.children
    assert types(doc.children) == ["heading", "list", "code_block", "block_quote"]
    assert heading.level == 1 and heading.first_child.literal == "Title"
    assert heading.is_block and not heading.is_inline and not heading.is_leaf
    assert (lst.list_type, lst.list_delim, lst.list_start, lst.list_tight) == (
        "ordered", "paren", 3, True)
    assert code.fence_info == "py" and code.literal == "code\n" and code.is_leaf
    para = lst.last_child.first_child
    link = next(n for n in para.children if n.type == "link")
    image = next(n for n in para.children if n.type == "image")
    assert (link.url, link.title, image.url, image.title) == ("/u", "t", "/i.png", "")
    assert link.is_inline and link.first_child.literal == "link"
    assert heading.sourcepos == ((1, 1), (1, 7))
    assert (code.start_line, code.start_column, code.end_line, code.end_column) == (6, 1, 8, 3)
    # Properties a type does not carry read as None.
    assert (para.literal, para.url, para.level, para.list_type, para.list_start,
            para.list_tight, para.fence_info, para.on_enter) == (None,) * 8
    assert doc.parent is None and doc.next is None and doc.previous is None
    assert heading.next is lst and lst.previous is heading and doc.last_child is quote
    assert repr(heading) == "<skrib.Node heading 1:1-1:7>"


def test_one_object_per_node():
    doc = skrib.parse(SAMPLE)
    first = doc.first_child
    assert doc.children[0] is first and first.parent is doc
    assert [n for _, n in doc.walk()][1] is first


def test_walk_events():
    doc = skrib.parse("*a*\n\n<div>\n")
    assert [(e, n.type) for e, n in doc.walk()] == [
        ("enter", "document"), ("enter", "paragraph"), ("enter", "strong"),
        ("enter", "text"), ("exit", "strong"), ("exit", "paragraph"),
        ("enter", "html_block"), ("exit", "document"),
    ]
    strong = doc.first_child.first_child
    assert [(e, n.type) for e, n in strong.walk()] == [
        ("enter", "strong"), ("enter", "text"), ("exit", "strong")]
    leaf = strong.first_child
    assert [(e, n.type) for e, n in leaf.walk()] == [("enter", "text")]
    assert [(e, n.type) for e, n in skrib.Node("emph").walk()] == [
        ("enter", "emph"), ("exit", "emph")]


def test_walk_may_unlink_what_it_visits():
    doc = skrib.parse("a ![x](/x) b ![y](/y) c\n\n![z](/z)\n")
    removed = []
    for event, node in doc.walk():
        if event == "exit" and node.type == "image":
            node.unlink()
            removed.append(node)
    assert [n.url for n in removed] == ["/x", "/y", "/z"]
    assert doc.render() == "<p>a  b  c</p>\n<p></p>\n"
    del doc
    gc.collect()
    assert [n.render() for n in removed] == [f'<img src="/{c}" alt="{c}" />' for c in "xyz"]


def test_walk_keeps_its_tree():
    walk = skrib.parse("a *b*\n").walk()
    gc.collect()
    assert [n.type for _, n in walk][-2:] == ["paragraph", "document"]


def test_build_and_render_by_hand():
    doc = skrib.Document()
    heading = skrib.Node("heading", level=2)
    heading.append_child(skrib.Node("text", literal="Hi"))
    doc.append_child(heading)
    para = skrib.Node("paragraph")
    para.append_child(skrib.Node("text", literal="see "))
    link = skrib.Node("link", url="https://e.org", title="T")
    link.append_child(skrib.Node("text", literal="this"))
    para.append_child(link)
    doc.append_child(para)
    assert doc.render() == '<h2>Hi</h2>\n<p>see <a href="https://e.org" title="T">this</a></p>\n'
    assert link.render("commonmark") == '[this](https://e.org "T")'
    assert skrib.render(para, "latex") == "see \\href{https://e.org}{this}\n"
    assert skrib.Node("document").__class__ is skrib.Document
    assert skrib.Node("thematic_break").render() == "<hr />\n"


def test_edits_move_nodes():
    doc = skrib.parse("- a\n- b\n- c\n")
    a, b, c = doc.first_child.children
    c.insert_before(a)
    assert doc.render("commonmark") == "  - b\n  - a\n  - c\n"
    b.insert_after(c)
    a.prepend_child(skrib.Node("paragraph"))
    b.replace(a)
    assert types(doc.first_child.children) == ["item", "item"]
    assert doc.first_child.children == (a, c) and b.parent is None
    assert b.render() == "<li>\n<p>b</p>\n</li>\n"  # no list around it: not tight
    other = skrib.parse("x\n")
    other.append_child(doc.first_child)
    assert other.render() == "<p>x</p>\n<ul>\n<li>a</li>\n<li>c</li>\n</ul>\n"
    assert doc.render() == ""


@pytest.mark.parametrize("edit,args", [
    ("append_child", ("paragraph", "list")),        # a list takes items only
    ("append_child", ("text", "text")),             # a leaf takes nothing
    ("append_child", ("document", "document")),     # a document goes nowhere
    ("insert_before", ("paragraph", "paragraph")),  # no parent to insert beside
    ("replace", ("paragraph", "paragraph")),
])
def test_refused_edits_raise_and_change_nothing(edit, args):
    target, other = (skrib.Node(t) for t in args)
    with pytest.raises(ValueError, match=edit):
        getattr(target, edit)(other)
    assert target.parent is None and other.parent is None and not target.children


def test_a_node_cannot_go_under_itself():
    doc = skrib.parse("> > a\n")
    outer = doc.first_child
    inner = outer.first_child
    before = doc.render()
    with pytest.raises(ValueError):
        inner.append_child(outer)
    with pytest.raises(ValueError):
        outer.append_child(outer)
    assert doc.render() == before


def test_setters():
    doc = skrib.parse("# t\n\n1. a\n\n2. b\n\n[l](/x)\n\n    code\n")
    heading, lst, para, code = doc.children
    heading.level = 3
    lst.list_type, lst.list_delim, lst.list_start, lst.list_tight = "ordered", "paren", 7, True
    link = para.first_child
    link.url, link.title = "/y", "new"
    link.first_child.literal = "\u00e9\U0001f600"
    code.fence_info = "c"
    assert doc.render() == (
        '<h3>t</h3>\n<ol start="7">\n<li>a</li>\n<li>b</li>\n</ol>\n'
        '<p><a href="/y" title="new">\u00e9\U0001f600</a></p>\n'
        '<pre><code class="language-c">code\n</code></pre>\n')
    link.title = None
    code.literal = ""
    assert link.title == "" and code.literal == ""
    lst.list_type = "bullet"
    assert lst.list_type == "bullet"
    custom = skrib.Node("custom_block", on_enter="<x>", on_exit="</x>")
    assert (custom.on_enter, custom.on_exit) == ("<x>", "</x>")


@pytest.mark.parametrize("node_type,prop,value,error", [
    ("heading", "level", 7, ValueError),
    ("heading", "level", 0, ValueError),
    ("heading", "level", "2", TypeError),
    ("heading", "level", True, TypeError),
    ("paragraph", "url", "/x", ValueError),
    ("paragraph", "level", 1, ValueError),
    ("text", "literal", 5, TypeError),
    ("text", "literal", "a\0b", ValueError),
    ("list", "list_type", "numbered", ValueError),
    ("list", "list_delim", "dash", ValueError),
    ("list", "list_start", -1, ValueError),
    ("list", "list_tight", 1, TypeError),
    ("item", "list_start", 2, ValueError),
    ("table", "table_columns", 0, ValueError),
    ("table", "table_columns", 1048577, ValueError),
    ("table", "table_columns", 2.0, TypeError),
    ("list", "table_columns", 2, ValueError),
    ("table", "table_alignments", [], ValueError),
    ("table", "table_alignments", ["left", "middle"], ValueError),
    ("table", "table_alignments", "left", TypeError),
    ("table", "table_alignments", 3, TypeError),
    ("table_row", "table_alignments", ["left"], ValueError),
    ("table", "table_row_header", True, ValueError),
    ("table_row", "table_row_header", 1, TypeError),
    ("item", "task_state", "done", ValueError),
    ("item", "task_state", True, ValueError),
    ("list", "task_state", "checked", ValueError),
    ("paragraph", "heading_id", "p", ValueError),
    ("math", "heading_id", "m", ValueError),
    ("heading", "heading_id", 3, TypeError),
    ("heading", "heading_id", b"id", TypeError),
    ("heading", "heading_id", "a\0b", ValueError),
    ("math", "math_display", 1, TypeError),
    ("text", "math_display", True, ValueError),
    ("heading", "math_display", False, ValueError),
    ("paragraph", "footnote_label", "p", ValueError),
    ("footnote_reference", "footnote_label", 1, TypeError),
    ("footnote_definition", "footnote_label", "a\0", ValueError),
    ("footnote_reference", "footnote_number", -1, ValueError),
    ("footnote_definition", "footnote_number", 1.0, TypeError),
    ("footnote_definition", "footnote_number", True, TypeError),
    ("footnote_definition", "footnote_number", 1 << 40, (ValueError, OverflowError)),
    ("text", "footnote_number", 1, ValueError),
    ("text", "type", "emph", AttributeError),
    ("text", "children", (), AttributeError),
])
def test_refused_properties(node_type, prop, value, error):
    node = skrib.Node(node_type)
    before = getattr(node, prop)
    with pytest.raises(error):
        setattr(node, prop, value)
    assert getattr(node, prop) == before


def test_table_and_task_properties_of_a_parsed_document():
    doc = skrib.parse("| a | b | c |\n|:-|:-:|---|\n| 1 |\n\n- [ ] open\n- [x] done\n- plain\n",
                      gfm=True)
    table, lst = doc.children
    assert (table.type, table.table_columns, table.table_alignments) == (
        "table", 3, ("left", "center", None))
    head, body = table.children
    assert [(r.type, r.table_row_header) for r in (head, body)] == [
        ("table_row", True), ("table_row", False)]
    cells = body.children
    assert types(cells) == ["table_cell"] * 3 and cells[0].first_child.literal == "1"
    assert cells[1].first_child is None
    assert all(n.is_block and not n.is_inline and not n.is_leaf for n in (table, head, cells[0]))
    assert [i.task_state for i in lst.children] == ["unchecked", "checked", None]
    # Properties a type does not carry read as None.
    assert (lst.table_columns, lst.table_alignments, table.table_row_header, head.table_columns,
            table.task_state, lst.task_state) == (None,) * 6


def test_table_and_task_setters():
    doc = skrib.parse("| a | b |\n|---|---|\n| 1 | 2 |\n\n- [ ] x\n- y\n", gfm=True)
    table, lst = doc.children
    first, second = lst.children
    table.table_alignments = ("right", "center")
    table.last_child.table_row_header = True
    first.task_state, second.task_state = "checked", "unchecked"
    assert doc.render("commonmark") == (
        "| a | b |\n| --: | :-: |\n| 1 | 2 |\n\n  - [x] x\n  - [ ] y\n")
    first.task_state = None
    table.table_columns = 3
    assert table.table_alignments == ("right", "center", None)
    made = skrib.Node("table", table_alignments=[None, "left"])
    row = skrib.Node("table_row", table_row_header=True)
    for text in ("h1", "h2"):
        cell = skrib.Node("table_cell")
        cell.append_child(skrib.Node("text", literal=text))
        row.append_child(cell)
    made.append_child(row)
    doc.append_child(made)
    assert doc.render() == (
        '<table>\n<thead>\n<tr>\n<th align="right">a</th>\n<th align="center">b</th>\n</tr>\n'
        '<tr>\n<th align="right">1</th>\n<th align="center">2</th>\n</tr>\n</thead>\n</table>\n'
        '<ul>\n<li>x</li>\n<li><input type="checkbox" disabled="" /> y</li>\n</ul>\n'
        '<table>\n<thead>\n<tr>\n<th>h1</th>\n<th align="left">h2</th>\n</tr>\n</thead>\n</table>\n')
    assert skrib.Node("table").table_alignments == ()


def test_refused_alignments_leave_a_parsed_table_as_it_was():
    doc = skrib.parse("| a | b |\n|:-|-:|\n", table=True)
    table = doc.first_child
    before = doc.render("xml")
    for value in (["center", "middle", "left"], ["center", 1], [], [None] * 1048577):
        with pytest.raises(ValueError):
            table.table_alignments = value
    assert doc.render("xml") == before


EXTENDED = {"front_matter": True, "heading_ids": True, "math": True}


def test_front_matter_heading_id_and_math_of_a_parsed_document():
    doc = skrib.parse("---\ntitle: x\n---\n# Sum $\\sum$\n\n## Sum $\\sum$\n\n"
                      "text $$a\nb$$ and $c$\n", **EXTENDED)
    assert [(e, n.type) for e, n in doc.walk()] == [
        ("enter", "document"), ("enter", "front_matter"), ("enter", "heading"), ("enter", "text"),
        ("enter", "math"), ("exit", "heading"), ("enter", "heading"), ("enter", "text"),
        ("enter", "math"), ("exit", "heading"), ("enter", "paragraph"), ("enter", "text"),
        ("enter", "math"), ("enter", "text"), ("enter", "math"), ("exit", "paragraph"),
        ("exit", "document")]
    front, h1, h2, para = doc.children
    assert (front.literal, front.is_block, front.is_inline, front.is_leaf) == (
        "title: x\n", True, False, True)
    assert (h1.heading_id, h2.heading_id) == ("sum-sum", "sum-sum-1")
    maths = [h1.last_child] + [n for n in para.children if n.type == "math"]
    assert [(m.literal, m.math_display, m.is_inline, m.is_leaf) for m in maths] == [
        ("\\sum", False, True, True), ("a\nb", True, True, True), ("c", False, True, True)]
    # Properties a type does not carry read as None.
    assert (para.heading_id, front.heading_id, h1.math_display, para.first_child.math_display) == (
        None,) * 4
    plain = skrib.parse("# a $b$\n")
    assert plain.first_child.heading_id == ""
    assert "math" not in [n.type for _, n in plain.walk()]


def test_heading_id_math_display_and_front_matter_setters():
    doc = skrib.parse("# One\n\n$x$\n", **EXTENDED)
    heading, para = doc.children
    heading.heading_id = "intro"
    para.first_child.math_display = True
    # Renderers write the identifier a heading holds, whatever the options.
    assert doc.render(heading_ids=False) == (
        '<h1 id="intro">One</h1>\n<p><span class="math display">\\[x\\]</span></p>\n')
    heading.heading_id = ""
    assert heading.heading_id == ""
    heading.heading_id = "back"
    heading.heading_id = None
    assert heading.heading_id == ""
    made = skrib.Node("heading", heading_id='a "q" & <b>')
    made.append_child(skrib.Node("math", literal="y<z"))
    assert made.first_child.math_display is False
    doc.append_child(made)
    doc.prepend_child(skrib.Node("front_matter", literal="k: v\n"))
    assert doc.render() == (
        '<h1>One</h1>\n<p><span class="math display">\\[x\\]</span></p>\n'
        '<h1 id="a &quot;q&quot; &amp; &lt;b&gt;"><span class="math inline">\\(y&lt;z\\)</span></h1>\n')
    assert doc.render("commonmark") == "---\nk: v\n---\n\n# One\n\n$$x$$\n\n# $y<z$\n"
    xml = doc.render("xml")
    assert '<front_matter xml:space="preserve">k: v\n</front_matter>' in xml
    assert '<heading level="1" id="a &quot;q&quot; &amp; &lt;b&gt;">' in xml
    heading.heading_id = "\u00e9t\u00e9-\U0001f600"
    assert heading.heading_id == "\u00e9t\u00e9-\U0001f600"
    assert '<h1 id="\u00e9t\u00e9-\U0001f600">' in doc.render()


NOTES = ("A[^x] and [link [^y]](/u) and[^x].\n\n"
         "[^y]: Y refers[^z].\n[^X]: Note X.\n[^z]: Z.\n[^unused]: U.\n")


def test_footnote_labels_and_numbers_of_a_parsed_document():
    doc = skrib.parse(NOTES, footnotes=True)
    para, *notes = doc.children
    # Definitions leave their place for the document's end, numbered ones first.
    assert [(n.type, n.footnote_label, n.footnote_number, n.is_block, n.is_leaf)
            for n in notes] == [
        ("footnote_definition", "X", 1, True, False), ("footnote_definition", "y", 2, True, False),
        ("footnote_definition", "z", 3, True, False),
        ("footnote_definition", "unused", 0, True, False)]
    refs = [(e, n.footnote_label, n.footnote_number, n.is_inline, n.is_leaf, n.parent.type)
            for e, n in doc.walk() if n.type == "footnote_reference"]
    assert refs == [("enter", "x", 1, True, True, "paragraph"),
                    ("enter", "y", 2, True, True, "link"),
                    ("enter", "x", 1, True, True, "paragraph"),
                    ("enter", "z", 3, True, True, "paragraph")]
    assert [(e, n.type) for e, n in notes[0].walk()] == [
        ("enter", "footnote_definition"), ("enter", "paragraph"), ("enter", "text"),
        ("exit", "paragraph"), ("exit", "footnote_definition")]
    assert (para.footnote_label, para.footnote_number, para.first_child.footnote_number) == (
        None, None, None)


def test_footnote_setters():
    doc = skrib.parse("A[^x] B[^y].\n\n[^x]: X.\n[^y]: Y.\n", footnotes=True)
    para, note_x, note_y = doc.children
    ref_x, ref_y = [n for n in para.children if n.type == "footnote_reference"]
    # Renumbered by hand: the renderers follow the numbers and the order of the notes.
    ref_x.footnote_number, ref_y.footnote_number = 2, 1
    note_x.footnote_number, note_y.footnote_number = 2, 1
    note_x.insert_before(note_y)
    assert doc.render() == (
        '<p>A<sup class="footnote-ref"><a href="#fn-2" id="fnref-2">2</a></sup> '
        'B<sup class="footnote-ref"><a href="#fn-1" id="fnref-1">1</a></sup>.</p>\n'
        '<section class="footnotes">\n<ol>\n'
        '<li id="fn-1">\n<p>Y. <a href="#fnref-1" class="footnote-backref">\u21a9</a></p>\n</li>\n'
        '<li id="fn-2">\n<p>X. <a href="#fnref-2" class="footnote-backref">\u21a9</a></p>\n</li>\n'
        '</ol>\n</section>\n')
    assert doc.render("plaintext") == "A[2] B[1].\n\n[1] Y.\n\n[2] X.\n"
    ref_y.footnote_label = note_y.footnote_label = "why \u00e9"
    assert doc.render("commonmark") == "A[^x] B[^why \u00e9].\n\n[^why \u00e9]: Y.\n\n[^x]: X.\n"
    # A note left at 0 is not written.
    note_x.footnote_number = 0
    assert '<li id="fn-2"' not in doc.render() and "X." not in doc.render()
    made = skrib.Node("footnote_definition")
    assert (made.footnote_label, made.footnote_number) == ("", 0)
    made.footnote_label, made.footnote_number = 'a "b"', 7
    doc.append_child(made)
    assert '<footnote_definition label="a &quot;b&quot;" number="7" />' in doc.render("xml")
    made.footnote_label = None
    assert made.footnote_label == ""


def test_properties_cannot_be_deleted():
    with pytest.raises(AttributeError):
        del skrib.Node("text").literal


def test_constructor_errors():
    with pytest.raises(ValueError, match="unknown node type 'para'"):
        skrib.Node("para")
    with pytest.raises(TypeError):
        skrib.Node(5)
    with pytest.raises(TypeError):
        skrib.Document("document")
    assert sorted(skrib.NODE_TYPES) == sorted(skrib.Node(t).type for t in skrib.NODE_TYPES)


# ---- lifetimes ----------------------------------------------------------

def collect():
    for _ in range(3):
        gc.collect()


def test_node_outlives_its_document_object():
    node = skrib.parse("para *em*\n\nnext\n").first_child.last_child
    collect()
    assert node.type == "strong" and node.first_child.literal == "em"
    doc = node.parent.parent
    assert isinstance(doc, skrib.Document)
    assert doc.render() == "<p>para <strong>em</strong></p>\n<p>next</p>\n"


def test_unlinked_subtree_outlives_the_document():
    doc = skrib.parse("> a *b* c\n\nd\n")
    quote = doc.first_child
    strong_text = quote.first_child.children[1].first_child
    quote.unlink()
    del doc, quote
    collect()
    # Only the innermost node is held; it keeps the unlinked subtree alive.
    top = strong_text
    while top.parent is not None:
        top = top.parent
    assert top.type == "block_quote"
    assert top.render() == "<blockquote>\n<p>a <strong>b</strong> c</p>\n</blockquote>\n"


def test_moved_subtree_belongs_to_its_new_tree():
    src = skrib.parse("a\n\nb\n")
    dst = skrib.parse("x\n")
    held = src.last_child.first_child
    dst.append_child(src.last_child)
    del src
    collect()
    assert held.literal == "b" and dst.render() == "<p>x</p>\n<p>b</p>\n"
    # A node made on its own and then inserted is owned by its new tree only.
    para = skrib.Node("paragraph")
    text = skrib.Node("text", literal="made")
    para.append_child(text)
    dst.prepend_child(para)
    del para, text
    collect()
    assert dst.render() == "<p>made</p>\n<p>x</p>\n<p>b</p>\n"


def test_replaced_node_keeps_its_subtree():
    doc = skrib.parse("- a *b*\n")
    item = doc.first_child.first_child
    inner = item.first_child.last_child.first_child
    item.replace(skrib.Node("item"))
    del item
    collect()
    assert inner.literal == "b" and inner.parent.parent.parent.type == "item"
    assert doc.render() == "<ul>\n<li></li>\n</ul>\n"


def test_many_held_nodes_follow_a_move():
    # Past a few wrappers the module walks the moved subtree instead.
    doc = skrib.parse("".join(f"- {i} *x*\n" for i in range(100)) + "\nend\n")
    held = [n for _, n in doc.walk()]
    target = skrib.parse("t\n")
    target.append_child(doc.first_child)
    del doc
    collect()
    assert target.render().startswith("<p>t</p>\n<ul>\n<li>0 <strong>x</strong></li>")
    assert held[-2].first_child.literal == "end"  # the document's last paragraph, kept alive
    assert held[1].parent is target
    for node in held:
        node.render("xml")


def test_render_releases_text_nodes_it_merges(native):
    # The CommonMark and LaTeX renderers merge adjacent text under a link;
    # a handle on a text that may be merged away is released, not left dangling.
    for fmt in ("commonmark", "latex"):
        doc = skrib.Document()
        para = skrib.Node("paragraph")
        link = skrib.Node("link", url="https://e.org")
        first = skrib.Node("text", literal="https://")
        second = skrib.Node("text", literal="e.org")
        link.append_child(first)
        link.append_child(second)
        para.append_child(link)
        doc.append_child(para)
        out = doc.render(fmt)
        assert out == skrib.render("<https://e.org>\n", fmt)
        assert first.literal in ("https://", "https://e.org")
        with pytest.raises(RuntimeError, match="released"):
            second.literal
        with pytest.raises(RuntimeError):
            second.unlink()
        with pytest.raises(RuntimeError):
            link.append_child(second)
        assert repr(second) == "<skrib.Node (released)>"
        assert doc.render("html") == '<p><a href="https://e.org">https://e.org</a></p>\n'
        del doc, para, link, first
        collect()
        assert second.__class__ is skrib.Node


def test_rendering_a_text_node_alone_keeps_it():
    link = skrib.Node("link", url="https://e.org")
    a, b = skrib.Node("text", literal="a"), skrib.Node("text", literal="b")
    link.append_child(a)
    link.append_child(b)
    assert b.render("latex") == "b" and b.literal == "b"
