// Footnotes: definitions as containers, references, numbering, the one-pass
// and the tree paths, every renderer's form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "blocks/parser.h"
#include "skrib.h"
#include "test_support.h"

namespace {

constexpr int fn = SKRIB_OPT_FOOTNOTES;

std::string take(char *s) {
  std::string out = s ? s : "";
  free(s);
  return out;
}

std::string one_pass(const std::string &md, int options = fn) {
  return take(skrib_markdown_to_html(md.data(), md.size(), options));
}

std::string via_tree(const std::string &md, int options = fn) {
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), options);
  std::string out = take(skrib_render_html(doc, options));
  skrib_node_free(doc);
  return out;
}

// "sup N.K" per reference and "note N: back-links" per note, from the HTML.
std::string summary(const std::string &html) {
  std::string out;
  for (size_t at = html.find("id=\"fnref-"); at != std::string::npos;
       at = html.find("id=\"fnref-", at + 1))
    out += "ref " + html.substr(at + 10, html.find('"', at + 10) - at - 10) + "; ";
  for (size_t at = html.find("<li id=\"fn-"); at != std::string::npos;
       at = html.find("<li id=\"fn-", at + 1)) {
    size_t end = html.find("</li>", at);
    int backs = 0;
    for (size_t b = html.find("footnote-backref", at); b < end;
         b = html.find("footnote-backref", b + 1))
      backs++;
    out += "note " + html.substr(at + 11, html.find('"', at + 11) - at - 11) + " x" +
           std::to_string(backs) + "; ";
  }
  return out;
}

TEST(Footnotes, NumberingAndReferences) {
  struct Case {
    const char *md;
    const char *summary;
  } cases[] = {
      // Body references in source order, then those found only in notes.
      {"a[^x] b[^y] c[^x]\n\n[^y]: Y\n[^x]: X\n", "ref 1; ref 2; ref 1-2; note 1 x2; note 2 x1; "},
      {"a[^x]\n\n[^x]: see [^z]\n[^z]: Z [^x]\n", "ref 1; ref 2; ref 1-2; note 1 x2; note 2 x1; "},
      // A note that references itself.
      {"a[^s]\n\n[^s]: me [^s]\n", "ref 1; ref 1-2; note 1 x2; "},
      // Labels match case-folded with blanks collapsed; the first wins.
      {"a[^Big  NOTE]\n\n[^big note]: one\n[^BIG NOTE]: two\n", "ref 1; note 1 x1; "},
      // Definitions before use, and unused ones, which are not written.
      {"[^u]: unused\n[^d]: D\n\na[^d]\n", "ref 1; note 1 x1; "},
      // Undefined, blank or bracketed labels stay text.
      {"a[^nope] [^ ] [^a[b]]\n\n[^a]: x\n", ""},
      // Inside a link's text, emphasis and nested containers.
      {"[see[^n]](/u) *b[^n]*\n\n> - c[^m]\n>\n>   [^m]: in a list item\n\n[^n]: N\n",
       "ref 1; ref 1-2; ref 2; note 1 x2; note 2 x1; "},
  };
  for (const Case &c : cases) {
    const std::string html = one_pass(c.md);
    EXPECT_EQ(summary(html), c.summary) << c.md << html;
    EXPECT_EQ(via_tree(c.md), html) << c.md;
  }
}

TEST(Footnotes, DefinitionBlocks) {
  struct Case {
    const char *md;
    const char *html;
  } cases[] = {
      // Consecutive definitions are separate notes: each interrupts the last.
      {"x[^a][^b]\n\n[^a]: A\n[^b]: B\n",
       "<p>x<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\">1</a></sup><sup "
       "class=\"footnote-ref\"><a href=\"#fn-2\" id=\"fnref-2\">2</a></sup></p>\n"
       "<section class=\"footnotes\">\n<ol>\n"
       "<li id=\"fn-1\">\n<p>A <a href=\"#fnref-1\" class=\"footnote-backref\">↩</a></p>\n</li>\n"
       "<li id=\"fn-2\">\n<p>B <a href=\"#fnref-2\" class=\"footnote-backref\">↩</a></p>\n</li>\n"
       "</ol>\n</section>\n"},
      // A definition interrupts a paragraph; an unindented line after a
      // blank line ends it; an empty note gets a paragraph of back-links.
      {"x[^a]\n[^a]:\n\ny\n",
       "<p>x<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\">1</a></sup></p>\n"
       "<p>y</p>\n<section class=\"footnotes\">\n<ol>\n<li id=\"fn-1\">\n"
       "<p><a href=\"#fnref-1\" class=\"footnote-backref\">↩</a></p>\n</li>\n</ol>\n</section>\n"},
      // Indented four, or more for code.
      {"x[^a]\n\n[^a]: > q\n\n        code\n",
       "<p>x<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\">1</a></sup></p>\n"
       "<section class=\"footnotes\">\n<ol>\n<li id=\"fn-1\">\n<blockquote>\n<p>q</p>\n"
       "</blockquote>\n<pre><code>code\n</code></pre>\n"
       "<p><a href=\"#fnref-1\" class=\"footnote-backref\">↩</a></p>\n</li>\n</ol>\n</section>\n"},
      // Four spaces of indent make no definition; a defined label is no link.
      {"    [^a]: x\n", "<pre><code>[^a]: x\n</code></pre>\n"},
      {"[^a]\n\n[^a]: /url\n",
       "<p><sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\">1</a></sup></p>\n"
       "<section class=\"footnotes\">\n<ol>\n<li id=\"fn-1\">\n"
       "<p>/url <a href=\"#fnref-1\" class=\"footnote-backref\">↩</a></p>\n</li>\n</ol>\n"
       "</section>\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(one_pass(c.md), c.html) << c.md;
    EXPECT_EQ(via_tree(c.md), c.html) << c.md;
  }
  // In a table cell.
  EXPECT_NE(one_pass("| a |\n| - |\n| b[^n] |\n\n[^n]: N\n", fn | SKRIB_OPT_TABLE)
                .find("<td>b<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\">"),
            std::string::npos);
  // Without the option nothing changes.
  EXPECT_EQ(one_pass("a[^x]\n\n[^x]: /u\n", 0), "<p>a<a href=\"/u\">^x</a></p>\n");
}

// Definitions spread over top-level blocks, between blocks that hold none,
// nested in items, quotes and other notes, and in a losing duplicate: each
// note is the first definition of its label, and none is left in the body.
TEST(Footnotes, DefinitionsAcrossBlocks) {
  const std::string md = "x[^a] y[^b] z[^c] w[^d]\n\n- item\n\n  [^a]: note-a\n\n"
                         "    [^c]: note-c\n\nbetween\n\n> [^b]: note-b\n>\n"
                         "> [^a]: dup-a\n>     [^d]: note-d\n\npara\n\n[^b]: dup-b\n\n"
                         "- [^e]: unused\n\n[^d]: dup-d\n";
  const std::string html = one_pass(md);
  EXPECT_EQ(via_tree(md), html);
  const std::string notes = html.substr(html.find("<section"));
  size_t at = 0;
  for (const char *text : {"<li id=\"fn-1\">\n<p>note-a ", "<li id=\"fn-2\">\n<p>note-b ",
                           "<li id=\"fn-3\">\n<p>note-c ", "<li id=\"fn-4\">\n<p>note-d "}) {
    at = notes.find(text, at);
    EXPECT_NE(at, std::string::npos) << text << html;
  }
  for (const char *gone : {"dup-", "unused"})
    EXPECT_EQ(html.find(gone), std::string::npos) << gone << html;
  EXPECT_EQ(html.substr(0, html.find("<section")),
            "<p>x<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\">1</a></sup> "
            "y<sup class=\"footnote-ref\"><a href=\"#fn-2\" id=\"fnref-2\">2</a></sup> "
            "z<sup class=\"footnote-ref\"><a href=\"#fn-3\" id=\"fnref-3\">3</a></sup> "
            "w<sup class=\"footnote-ref\"><a href=\"#fn-4\" id=\"fnref-4\">4</a></sup></p>\n"
            "<ul>\n<li>\n<p>item</p>\n</li>\n</ul>\n<p>between</p>\n<blockquote>\n"
            "</blockquote>\n<p>para</p>\n<ul>\n<li></li>\n</ul>\n");
}

TEST(Footnotes, TreeKeepsLabelsAndNumbers) {
  const std::string md = "[^b]: B\n\na[^A] b[^b]\n\n[^a]: A\n[^a]: again\n[^c]: C\n";
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), fn);
  // The body, then the notes: numbered ones in order, then the unused one;
  // the second definition of a label is gone.
  skrib_node *para = skrib_node_first_child(doc);
  ASSERT_EQ(skrib_node_get_type(para), SKRIB_NODE_PARAGRAPH);
  skrib_node *ref = skrib_node_next(skrib_node_first_child(para));
  ASSERT_EQ(skrib_node_get_type(ref), SKRIB_NODE_FOOTNOTE_REFERENCE);
  EXPECT_STREQ(skrib_node_get_footnote_label(ref), "A");
  EXPECT_EQ(skrib_node_get_footnote_number(ref), 1);
  std::string notes;
  for (skrib_node *n = skrib_node_next(para); n; n = skrib_node_next(n)) {
    EXPECT_EQ(skrib_node_get_type(n), SKRIB_NODE_FOOTNOTE_DEFINITION);
    notes += std::string(skrib_node_get_footnote_label(n)) + "=" +
             std::to_string(skrib_node_get_footnote_number(n)) + " ";
  }
  EXPECT_EQ(notes, "a=1 b=2 c=0 ");
  EXPECT_EQ(skrib_node_get_footnote_label(para), nullptr);
  EXPECT_EQ(skrib_node_get_footnote_number(nullptr), 0);
  EXPECT_EQ(skrib_node_set_footnote_number(para, 1), 0);
  skrib_node_free(doc);
}

TEST(Footnotes, EveryRendererForm) {
  const std::string md = "A[^n] and[^m] again[^n].\n\n[^n]: First *note*.\n\n    Second.\n"
                         "[^m]: Other.\n[^z]: Unused.\n";
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), fn);
  EXPECT_EQ(take(skrib_render_man(doc, 0, 0)),
            ".PP\nA[1] and[2] again[1].\n.SH NOTES\n.IP \"[1]\" 4\nFirst \\f[B]note\\f[].\n.RS\n"
            ".PP\nSecond.\n.RE\n.IP \"[2]\" 4\nOther.\n");
  EXPECT_EQ(take(skrib_render_latex(doc, 0, 0)),
            "A\\footnote[1]{First \\textbf{note}.\n\nSecond.} and\\footnote[2]{Other.} "
            "again\\footnotemark[1].\n");
  EXPECT_EQ(take(skrib_render_plaintext(doc, 0, 0)),
            "A[1] and[2] again[1].\n\n[1] First note.\n\nSecond.\n\n[2] Other.\n");
  const std::string xml = take(skrib_render_xml(doc, 0));
  EXPECT_NE(xml.find("<footnote_reference label=\"n\" number=\"1\" />"), std::string::npos);
  EXPECT_NE(xml.find("<footnote_definition label=\"z\" number=\"0\">"), std::string::npos);
  const std::string cm = take(skrib_render_commonmark(doc, 0, 0));
  EXPECT_EQ(cm, "A[^n] and[^m] again[^n].\n\n[^n]: First *note*.\n    \n    Second.\n\n"
                "[^m]: Other.\n\n[^z]: Unused.\n");
  EXPECT_EQ(one_pass(cm), take(skrib_render_html(doc, 0)));
  skrib_node_free(doc);
}

// Renderers count the references they write, so an edited tree needs only
// its numbers right, and a reference in an image's description (which is
// written as plain text) is no reference to link back to.
skrib_node *new_reference(const char *label, int number) {
  skrib_node *ref = skrib_node_new(SKRIB_NODE_FOOTNOTE_REFERENCE);
  skrib_node_set_footnote_label(ref, label);
  skrib_node_set_footnote_number(ref, number);
  return ref;
}

TEST(Footnotes, EditedTreesRenderConsistently) {
  // A second reference added by hand to a parsed note.
  {
    const std::string md = "Body[^a].\n\n[^a]: The note.\n";
    skrib_node *doc = skrib_parse_document(md.data(), md.size(), fn);
    skrib_node_append_child(skrib_node_first_child(doc), new_reference("a", 1));
    const std::string html = take(skrib_render_html(doc, fn));
    EXPECT_EQ(summary(html), "ref 1; ref 1-2; note 1 x2; ") << html;
    EXPECT_NE(html.find("href=\"#fnref-1-2\""), std::string::npos) << html;
    EXPECT_EQ(take(skrib_render_latex(doc, fn, 0)),
              "Body\\footnote[1]{The note.}.\\footnotemark[1]\n");
    skrib_node_free(doc);
  }
  // A note and its reference made wholly by hand.
  {
    skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
    skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
    skrib_node *text = skrib_node_new(SKRIB_NODE_TEXT);
    skrib_node_set_literal(text, "Hand");
    skrib_node_append_child(para, text);
    skrib_node_append_child(para, new_reference("x", 1));
    skrib_node_append_child(doc, para);
    skrib_node *note = skrib_node_new(SKRIB_NODE_FOOTNOTE_DEFINITION);
    skrib_node_set_footnote_label(note, "x");
    skrib_node_set_footnote_number(note, 1);
    skrib_node *body = skrib_node_new(SKRIB_NODE_PARAGRAPH);
    text = skrib_node_new(SKRIB_NODE_TEXT);
    skrib_node_set_literal(text, "Made.");
    skrib_node_append_child(body, text);
    skrib_node_append_child(note, body);
    skrib_node_append_child(doc, note);
    const std::string html = take(skrib_render_html(doc, fn));
    EXPECT_NE(html.find("<p>Made. <a href=\"#fnref-1\" class=\"footnote-backref\">"),
              std::string::npos)
        << html;
    EXPECT_EQ(take(skrib_render_latex(doc, fn, 0)), "Hand\\footnote[1]{Made.}\n");
    // Written alone, the note still closes its section.
    const std::string alone = take(skrib_render_html(note, fn));
    EXPECT_NE(alone.find("</ol>\n</section>\n"), std::string::npos) << alone;
    // A numbered note nothing refers to has no back-links, and no space for them.
    skrib_node *ref = skrib_node_last_child(para);
    skrib_node_unlink(ref);
    skrib_node_free(ref);
    const std::string unreferenced = take(skrib_render_html(doc, fn));
    EXPECT_NE(unreferenced.find("<p>Made.</p>"), std::string::npos) << unreferenced;
    skrib_node_free(doc);
  }
}

// A program may set any number on a note: LaTeX, which keeps each note's
// text, sizes what it keeps by the notes there are, not by their numbers.
TEST(Footnotes, LatexMemoryFollowsTheNotesNotTheirNumbers) {
  const std::string md = "a[^x] b[^y] c[^z]\n\n[^x]: X[^y].\n[^y]: Y.\n[^z]: Z.\n";
  skrib_test::CountingAllocator counting;
  skrib_parser *parser = skrib_parser_new_with_mem(fn, &counting.mem);
  skrib_parser_feed(parser, md.data(), md.size());
  skrib_node *doc = skrib_parser_finish(parser);
  skrib_parser_free(parser);
  // The references and the notes in the order the parser numbered them.
  skrib_node *refs[3], *notes[3];
  skrib_node *para = skrib_node_first_child(doc);
  refs[0] = skrib_node_next(skrib_node_first_child(para));
  refs[1] = skrib_node_next(skrib_node_next(refs[0]));
  refs[2] = skrib_node_next(skrib_node_next(refs[1]));
  notes[0] = skrib_node_next(para);
  notes[1] = skrib_node_next(notes[0]);
  notes[2] = skrib_node_next(notes[1]);
  skrib_node *inner = skrib_node_next(skrib_node_first_child(skrib_node_first_child(notes[0])));
  const int numbers[] = {2000000000, 7, 2147483647};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(skrib_node_get_footnote_number(refs[i]), i + 1);
    ASSERT_EQ(skrib_node_get_footnote_number(notes[i]), i + 1);
    skrib_node_set_footnote_number(refs[i], numbers[i]);
    skrib_node_set_footnote_number(notes[i], numbers[i]);
  }
  skrib_node_set_footnote_number(inner, numbers[1]);
  auto render = [&] {
    char *out = skrib_render_latex(doc, fn, 0);
    std::string text = out ? out : "";
    counting.mem.free(out);
    return text;
  };
  const long long before = counting.live_bytes;
  counting.peak_bytes = before;
  const std::string latex = render();
  EXPECT_LT(counting.peak_bytes - before, 64 * 1024);
  // Note 7 is first cited in the body, after note 2000000000 cites it.
  EXPECT_EQ(latex, "a\\footnote[2000000000]{X\\footnotemark[7].} b\\footnote[7]{Y.} "
                   "c\\footnote[2147483647]{Z.}\n");
  // A number no note has is only a mark.
  skrib_node_set_footnote_number(refs[2], 1999999999);
  EXPECT_EQ(render(), "a\\footnote[2000000000]{X\\footnotemark[7].} b\\footnote[7]{Y.} "
                      "c\\footnotemark[1999999999]\n");
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
}

TEST(Footnotes, ReferenceInAnImageDescriptionIsNotCounted) {
  const std::string md = "![pic [^a]](u) and [^a]\n\n[^a]: N.\n";
  EXPECT_EQ(summary(one_pass(md)), "ref 1; note 1 x1; ");
  EXPECT_EQ(summary(via_tree(md)), "ref 1; note 1 x1; ");
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), fn);
  // The note's text goes with the first reference that is written.
  const std::string latex = take(skrib_render_latex(doc, fn, 0));
  EXPECT_NE(latex.find("and \\footnote[1]{N.}"), std::string::npos) << latex;
  skrib_node_free(doc);
}

TEST(Footnotes, StreamedAndOnePassAgree) {
  std::string md;
  // Appended piece by piece: g++ 12 warns falsely on chained temporaries.
  for (int i = 0; i < 50; i++)
    md.append("p")
        .append(std::to_string(i))
        .append("[^n")
        .append(std::to_string(49 - i))
        .append("]\n\n");
  for (int i = 0; i < 50; i++)
    md.append("[^n")
        .append(std::to_string(i))
        .append("]: note ")
        .append(std::to_string(i))
        .append(" [^n")
        .append(std::to_string((i + 7) % 50))
        .append("]\n");
  const std::string want = one_pass(md);
  EXPECT_EQ(via_tree(md), want);
  for (size_t piece : {1, 3, 17}) {
    skrib_parser *parser = skrib_parser_new(fn);
    for (size_t at = 0; at < md.size(); at += piece)
      skrib_parser_feed(parser, md.data() + at, std::min(piece, md.size() - at));
    skrib_node *doc = skrib_parser_finish(parser);
    skrib_parser_free(parser);
    EXPECT_EQ(take(skrib_render_html(doc, fn)), want) << piece;
    skrib_node_free(doc);
  }
}

TEST(Footnotes, TenThousandNotesReleaseEverything) {
  std::string md;
  for (int i = 0; i < 10000; i++)
    md += "r[^" + std::to_string(i) + "] ";
  md += "\n\n";
  for (int i = 0; i < 10000; i++)
    md += "[^" + std::to_string(i) + "]: n" + std::to_string(i) + "\n";
  const std::string html = one_pass(md);
  EXPECT_NE(html.find("<li id=\"fn-10000\">\n<p>n9999 "), std::string::npos);
  EXPECT_EQ(via_tree(md), html);
  skrib_test::CountingAllocator counting;
  skrib_parser *parser = skrib_parser_new_with_mem(fn, &counting.mem);
  skrib_parser_feed(parser, md.data(), md.size());
  skrib_node *doc = skrib_parser_finish(parser);
  skrib_parser_free(parser);
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
  // Unfinished, the held notes are released with the parser.
  parser = skrib_parser_new_with_mem(fn, &counting.mem);
  skrib_parser_feed(parser, md.data(), md.size());
  skrib_parser_free(parser);
  EXPECT_EQ(counting.live_blocks, 0);
}

// Written block by block, a body gives its memory back as it goes, whether
// the notes it holds to the end were defined all through it or after it.
TEST(Footnotes, HeldNotesLetTheBodyGoAsItIsWritten) {
  constexpr int groups = 12, blocks_per_group = 600, notes_per_group = 20;
  std::string spread, at_end, notes;
  for (int g = 0; g < groups; g++) {
    std::string body;
    for (int i = 0; i < blocks_per_group; i++)
      body.append("Body ").append(std::to_string(i)).append(" with *em* and `code`.\n\n");
    body.append("Cites");
    std::string defined;
    for (int i = 0; i < notes_per_group; i++) {
      const std::string label = std::to_string(g * notes_per_group + i);
      body.append(" [^").append(label).append("]");
      defined.append("[^").append(label).append("]: Note ").append(label).append(".\n\n");
      // Blocks of every kind that carries memory of its own, in one note.
      if (i == 0)
        defined.append("    ```c\n    code\n    ```\n\n    <div>x</div>\n\n"
                       "    # H\n\n    | a | b |\n    |:-|-:|\n    | 1 | 2 |\n\n");
    }
    body.append(".\n\n");
    spread += body + defined;
    at_end += body;
    notes += defined;
  }
  at_end += notes;
  const int options = fn | SKRIB_OPT_TABLE | SKRIB_OPT_HEADING_IDS;
  struct Live {
    long long after_reading, after_body;
  };
  auto block_by_block = [options](const std::string &md) {
    skrib_test::CountingAllocator counting;
    skrib_parser *parser = skrib_parser_new_with_mem(options, &counting.mem);
    skrib_parser_will_free_blocks(parser);
    skrib_parser_feed_last(parser, md.data(), md.size());
    skrib_parser_close_blocks(parser);
    Live live{counting.live_bytes, -1};
    while (skrib_node *block = skrib_parser_next_parsed_block(parser)) {
      if (live.after_body < 0 && block->type == SKRIB_NODE_FOOTNOTE_DEFINITION)
        live.after_body = counting.live_bytes;
      skrib_node_free(block);
    }
    skrib_parser_free(parser);
    EXPECT_EQ(counting.live_blocks, 0);
    return live;
  };
  const Live with_spread = block_by_block(spread), with_end = block_by_block(at_end);
  EXPECT_EQ(one_pass(spread, options), via_tree(spread, options));
  ASSERT_GT(with_end.after_body, 0);
  // Notes that kept the regions they were read into would keep most of the
  // body's blocks with them.
  EXPECT_LT(with_spread.after_body - with_end.after_body, with_end.after_reading / 10)
      << with_spread.after_body << " bytes live after the body with notes all through it, "
      << with_end.after_body << " with them after it";
}

} // namespace
