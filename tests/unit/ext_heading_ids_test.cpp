// Heading identifiers: the character rules, collisions, every renderer's
// form, the tree accessors, and the generated table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "skrib.h"

namespace {

// Checks the identifiers generated for headings, from the text of one heading to uniqueness across
// a whole document. Most tests parse Markdown with the option on and gather the identifiers by
// walking the tree, while others compare rendered output or set identifiers by hand through the
// accessors. Numbering depends on the headings that came before, so the order of headings in each
// input matters. The last test runs the table generator and compares its result with the
// checked-in table, and is skipped where its inputs are not installed.
constexpr int ids = SKRIB_OPT_HEADING_IDS;

// The text is copied before the buffer is freed, and a null pointer is turned into an empty
// string.
std::string take(char *s) {
  std::string out = s ? s : "";
  free(s);
  return out;
}

// The identifiers of the document's headings, one per line.
std::string ids_of(const std::string &md, int options = ids) {
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), options);
  std::string out;
  skrib_iter *it = skrib_iter_new(doc);
  while (skrib_iter_next(it) != SKRIB_EVENT_DONE) {
    skrib_node *n = skrib_iter_get_node(it);
    // Container nodes are visited on entry and again on exit, so counting only entry lists a
    // heading once. A level of zero means that the node is not a heading.
    if (skrib_iter_get_event_type(it) == SKRIB_EVENT_ENTER && skrib_node_get_heading_level(n))
      out += std::string(skrib_node_get_heading_id(n)) + "\n";
  }
  skrib_iter_free(it);
  skrib_node_free(doc);
  return out;
}

TEST(HeadingIds, CharacterRules) {
  struct Case {
    const char *heading;
    const char *id;
  } cases[] = {
      {"Hello, World!", "hello-world"},
      {"a & b", "a--b"},        // runs are not collapsed
      {"a\tb", "ab"},           // tabs are dropped
      {"  padded  ", "padded"}, // the heading's own trimming
      {"snake_case-and-dash", "snake_case-and-dash"},
      {"Ünïcödé ÀÉÎ", "ünïcödé-àéî"},
      {"Ελληνικά Κείμενα", "ελληνικά-κείμενα"}, // final sigma stays as written
      {"ΣΑΣ", "σασ"},                           // simple mapping: no final form
      {"Русский Текст", "русский-текст"},
      {"日本語の見出し", "日本語の見出し"},
      {"عنوان عربي", "عنوان-عربي"},
      {"हिन्दी शीर्षक", "हिन्दी-शीर्षक"},               // combining vowel signs are marks
      {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"}, // combining acute kept
      {"İstanbul", "istanbul"},                     // U+0130 lowercases to plain i
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},                            // KELVIN SIGN
      {"Straße", "straße"},                  // lowercasing is not folding
      {"Rocket 🚀 launch", "rocket--launch"}, // emoji are symbols
      {"½ and ² and Ⅻ", "½-and-²-and-ⅻ"},    // numbers of every kind
      {"!!!", "section"},
      {"🚀", "section"},
      {"", "section"},
      {"*Strong* _emph_ ~gone~", "strong-emph-gone"},
      {"`Code_Span` [Link *text*](/u) ![Alt](/i)", "code_span-link-text-alt"},
      {"a <span>raw</span> b", "a-raw-b"}, // tags left out, text kept
      {"&amp; &copy; &#65;", "--a"},
      {"a\\*b", "ab"},
      {"Bad \xFF byte", "bad--byte"},
  };
  // Each character is mapped by itself. In "a & b" the ampersand is dropped and both spaces become
  // hyphens, giving "a--b". Entities are decoded first, so "&amp; &copy; &#65;" is treated as "& ©
  // A" and gives "--a". When nothing is left, the identifier is "section".
  for (const Case &c : cases) {
    const std::string md = std::string("# ") + c.heading + "\n";
    EXPECT_EQ(ids_of(md), std::string(c.id) + "\n") << c.heading;
  }
}

TEST(HeadingIds, CollisionsTakeTheSmallestFreeSuffix) {
  struct Case {
    const char *md;
    const char *ids;
  } cases[] = {
      {"# a\n# a-1\n# a\n", "a\na-1\na-2\n"},
      {"# a\n# a\n# a-1\n", "a\na-1\na-1-1\n"},
      {"# a-2\n# a\n# a\n# a\n", "a-2\na\na-1\na-3\n"},
      {"# !\n# section\n# ?\n", "section\nsection-1\nsection-2\n"},
      // Headings in containers and setext headings count in document order.
      {"> # X\n\n- X\n  ---\n\nX\n=\n", "x\nx-1\nx-2\n"},
  };
  // A suffix is tried against identifiers already given out, not just against a count of equal
  // headings. In the third row the last "a" finds "a", "a-1" and "a-2" taken and gets "a-3". In
  // the second row a heading whose own text is "a-1" arrives after that name was generated, so it
  // becomes "a-1-1".
  for (const Case &c : cases)
    EXPECT_EQ(ids_of(c.md), c.ids) << c.md;
}

TEST(HeadingIds, RenderersAndTheOnePassConversion) {
  const std::string md = "# A & `B`\n\ntext\n\n## A\n";
  // The heading text "A & B" gives "a--b", so the later "A" is not a collision and gets plain "a".
  // The id attribute comes before the position attribute.
  EXPECT_EQ(take(skrib_markdown_to_html(md.data(), md.size(), ids | SKRIB_OPT_SOURCEPOS)),
            "<h1 id=\"a--b\" data-sourcepos=\"1:1-1:9\">A &amp; <code>B</code></h1>\n"
            "<p data-sourcepos=\"3:1-3:4\">text</p>\n"
            "<h2 id=\"a\" data-sourcepos=\"5:1-5:4\">A</h2>\n");
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), ids);
  EXPECT_NE(take(skrib_render_xml(doc, 0)).find("<heading level=\"1\" id=\"a--b\">"),
            std::string::npos);
  // LaTeX writes each identifier twice, as a label and as a hypertarget, after the section
  // command.
  EXPECT_EQ(take(skrib_render_latex(doc, 0, 0)),
            "\\section{A \\& \\texttt{B}}\\label{a--b}\\hypertarget{a--b}{}\n\ntext\n\n"
            "\\subsection{A}\\label{a}\\hypertarget{a}{}\n");
  // The CommonMark form does not carry identifiers; parsing makes them again.
  const std::string cm = take(skrib_render_commonmark(doc, 0, 0));
  // The identifier must be absent from the CommonMark text itself, which shows that the match
  // below comes from generating it again from the heading.
  EXPECT_EQ(cm.find("a--b"), std::string::npos);
  EXPECT_EQ(ids_of(cm), "a--b\na\n");
  skrib_node_free(doc);
  // Without the option nothing changes.
  EXPECT_EQ(take(skrib_markdown_to_html(md.data(), md.size(), 0)),
            "<h1>A &amp; <code>B</code></h1>\n<p>text</p>\n<h2>A</h2>\n");
}

TEST(HeadingIds, Accessors) {
  // Null and non-heading nodes behave alike: the getter returns null and the setter returns 0. A
  // heading without an identifier returns an empty string instead, so callers can tell the two
  // cases apart.
  EXPECT_EQ(skrib_node_get_heading_id(nullptr), nullptr);
  EXPECT_EQ(skrib_node_set_heading_id(nullptr, "x"), 0);
  skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  EXPECT_EQ(skrib_node_get_heading_id(para), nullptr);
  EXPECT_EQ(skrib_node_set_heading_id(para, "x"), 0);
  skrib_node_free(para);
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *h = skrib_node_new(SKRIB_NODE_HEADING);
  skrib_node_append_child(doc, h);
  EXPECT_STREQ(skrib_node_get_heading_id(h), "");
  // An empty identifier produces no id attribute at all, not an empty one.
  EXPECT_EQ(take(skrib_render_html(doc, 0)), "<h1></h1>\n");
  // The setter stores the text as given, without applying the character rules or making it unique.
  // Escaping is left to each renderer, so the quotes come out as &quot; in HTML.
  EXPECT_EQ(skrib_node_set_heading_id(h, "made \"by\" hand"), 1);
  EXPECT_STREQ(skrib_node_get_heading_id(h), "made \"by\" hand");
  EXPECT_EQ(take(skrib_render_html(doc, 0)), "<h1 id=\"made &quot;by&quot; hand\"></h1>\n");
  // One made by hand cannot write TeX: bytes the parser never puts in an
  // identifier go out as hex.
  EXPECT_EQ(skrib_node_set_heading_id(h, "x}\\input{y} \xC3\xBC"), 1);
  EXPECT_EQ(take(skrib_render_latex(doc, 0, 0)),
            "\\section{}\\label{x:7D:5Cinput:7By:7D:20\xC3\xBC}"
            "\\hypertarget{x:7D:5Cinput:7By:7D:20\xC3\xBC}{}\n");
  // Passing null clears the identifier and counts as success, so the attribute disappears again.
  EXPECT_EQ(skrib_node_set_heading_id(h, nullptr), 1);
  EXPECT_EQ(take(skrib_render_html(doc, 0)), "<h1></h1>\n");
  skrib_node_free(doc);
}

TEST(HeadingIds, PiecesOfAnySizeGiveTheSameIds) {
  const std::string md = "# Tëst\n\n> ## Tëst\n\nSetext\n---\n# Tëst\n";
  const std::string want = ids_of(md);
  EXPECT_EQ(want, "tëst\ntëst-1\nsetext\ntëst-2\n");
  // These sizes split characters as well as lines. With pieces of 2, the first "ë" is cut in half:
  // its byte C3 arrives with the "T" and its byte AB with the "s".
  for (size_t piece = 1; piece <= 5; piece++) {
    skrib_parser *parser = skrib_parser_new(ids);
    for (size_t at = 0; at < md.size(); at += piece)
      skrib_parser_feed(parser, md.data() + at, std::min(piece, md.size() - at));
    skrib_node *doc = skrib_parser_finish(parser);
    // The parser is freed before the tree is rendered, so the identifiers must not depend on
    // memory that the parser owns.
    skrib_parser_free(parser);
    const std::string xml = take(skrib_render_xml(doc, 0));
    // Checking the last identifier is enough to cover the numbering, since "-2" is reached only if
    // both earlier "Tëst" headings were given theirs.
    EXPECT_NE(xml.find("id=\"tëst-2\""), std::string::npos) << piece;
    skrib_node_free(doc);
  }
}

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened yields an
// empty string, not an error.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(HeadingIds, GeneratedTableIsUpToDate) {
  const std::string data = "/usr/share/unicode/UnicodeData.txt";
  struct stat st;
  // The generator needs the system's Unicode data and python3. Without either one the test is
  // skipped, not failed.
  if (stat(data.c_str(), &st) != 0)
    GTEST_SKIP() << data << " is absent (package unicode-data)";
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is not available";
  // mkdtemp replaces the X characters in place, so this must be a writable array. The returned
  // pointer refers to the same array.
  char tmpl[] = "/tmp/skrib_heading_ids_XXXXXX";
  const char *dir = mkdtemp(tmpl);
  ASSERT_NE(dir, nullptr);
  const std::string out = std::string(dir) + "/heading_id_table.inc";
  const std::string cmd = std::string("python3 ") + SKRIB_SOURCE_DIR +
                          "/tools/gen_heading_id_table.py --out-dir " + dir;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string fresh = read_file(out);
  // Two unreadable files would both read as empty and compare equal, so the new output must first
  // be shown to have content.
  EXPECT_FALSE(fresh.empty());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both tables in full.
  EXPECT_TRUE(fresh == read_file(SKRIB_SOURCE_DIR "/src/foundation/heading_id_table.inc"))
      << "src/foundation/heading_id_table.inc is stale";
  // rmdir removes only an empty directory, so the generated file has to go first.
  unlink(out.c_str());
  rmdir(dir);
}

} // namespace
