// Every CommonMark example, and a few inputs full of bytes that XML forbids,
// rendered as XML and HTML: outputs stay valid UTF-8 when the input is, and
// an independent XML parser accepts every XML document.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "examples.h"
#include "skrib.h"

namespace {

using skrib_test::commonmark_examples;

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(const std::string &s) {
  // Read as unsigned, because with a signed char every byte from 0x80 up would be negative and
  // pass the ASCII test below.
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    // len counts the whole sequence with its lead byte, cp starts from the lead's payload bits,
    // and min is the smallest code point that needs that length.
    size_t len;
    uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      // A continuation byte in lead position (0x80 to 0xBF) or a byte from 0xF8 up ends here.
      return false;
    }
    // The loop keeps i below n, so the subtraction cannot wrap. A sequence cut off by the end is
    // refused before its missing bytes are read.
    if (n - i < len)
      return false;
    for (size_t k = 1; k < len; k++) {
      if ((p[i + k] & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the 0x80 that two bytes require, so it is overlong. ED A0 80
    // gives 0xD800, a surrogate, and F4 90 80 80 gives 0x110000, just past the limit.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

TEST(Utf8Check, RejectsWhatItShould) {
  // One valid sequence of each length from one to four bytes.
  EXPECT_TRUE(is_valid_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  for (const char *bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\x80"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

// Takes ownership of a malloc'd result: the text is copied before the buffer is freed, and null
// becomes an empty string.
std::string take(char *s) {
  std::string result = s ? s : "";
  free(s);
  return result;
}

struct Document {
  std::string label; // what to show when it is refused
  std::string xml;
};

// Inputs that put control bytes, U+FFFE, U+FFFF, NUL and broken UTF-8 into
// text, code, raw HTML, destinations, titles and info strings.
const char *const hostile_inputs[] = {
    "a\001b\x0B\x0C\x1F\x7F c\n",
    "\xEF\xBF\xBE \xEF\xBF\xBF `\xEF\xBF\xBF` *\xEF\xBF\xBE*\n",
    "[l\x02](</u\x03\xEF\xBF\xBF> \"t\x04\xEF\xBF\xBE\")\n",
    "```\x05\x06\xEF\xBF\xBF\nx\x07\n```\n",
    "<div a=\"\x08\">\n\n<i \x0E>\n",
    "\xFF\xFE bad \xC0\xAF utf8\n",
    "![a\x10](b\x11)\n",
};

// Makes control bytes visible in failure messages, so byte 0x01 is shown as the four characters
// \x01. Line feeds, 0x7F and bytes from 0x80 up pass through unchanged.
std::string label_markdown(const std::string &md) {
  std::string shown;
  for (unsigned char c : md) {
    char hex[8];
    if (c < 0x20 && c != '\n') {
      snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// Each tree is rendered to a string before it is freed, so the documents returned hold no pointers
// into a tree.
std::vector<Document> build_documents() {
  std::vector<Document> docs;
  for (const auto &ex : commonmark_examples().examples) {
    skrib_node *doc = skrib_parse_document(ex.markdown.data(), ex.markdown.size(), 0);
    docs.push_back({"example " + std::to_string(ex.number) + ":\n" + ex.markdown,
                    take(skrib_render_xml(doc, SKRIB_OPT_SOURCEPOS))});
    skrib_node_free(doc);
  }
  constexpr int options = SKRIB_OPT_SOURCEPOS | SKRIB_OPT_CHECK_UTF8;
  for (const char *md : hostile_inputs) {
    skrib_node *doc = skrib_parse_document(md, strlen(md), options);
    docs.push_back({"input:\n" + label_markdown(md), take(skrib_render_xml(doc, options))});
    skrib_node_free(doc);
  }
  // A NUL cannot sit in a C string literal.
  const std::string with_nul("a\0b\n", 4);
  // The length is passed explicitly as 4, since strlen would stop at the NUL and give 1.
  skrib_node *doc = skrib_parse_document(with_nul.data(), with_nul.size(), options);
  docs.push_back({"input: a NUL b", take(skrib_render_xml(doc, options))});
  skrib_node_free(doc);

  // Strings set through the API reach attributes unchecked.
  doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  // Once appended, the block belongs to the tree, so only doc is freed.
  skrib_node *custom = skrib_node_new(SKRIB_NODE_CUSTOM_BLOCK);
  skrib_node_set_on_enter(custom, "<x a=\"\x01\">&\xEF\xBF\xBE");
  skrib_node_set_on_exit(custom, "]]>\x1F");
  skrib_node_append_child(doc, custom);
  docs.push_back({"custom block with hostile strings", take(skrib_render_xml(doc, 0))});
  skrib_node_free(doc);
  return docs;
}

TEST(RenderedUtf8, ValidWhenInputIs) {
  const auto &file = commonmark_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  const int option_sets[] = {0, SKRIB_OPT_RAW_HTML, SKRIB_OPT_SOURCEPOS | SKRIB_OPT_HARD_BREAKS};
  for (const auto &ex : file.examples) {
    // The property is conditional: an example whose own bytes are invalid says nothing about the
    // renderer.
    if (!is_valid_utf8(ex.markdown))
      continue;
    for (int options : option_sets) {
      std::string html =
          take(skrib_markdown_to_html(ex.markdown.data(), ex.markdown.size(), options));
      EXPECT_TRUE(is_valid_utf8(html)) << "example " << ex.number << " options " << options;
    }
    skrib_node *doc = skrib_parse_document(ex.markdown.data(), ex.markdown.size(), 0);
    EXPECT_TRUE(is_valid_utf8(take(skrib_render_xml(doc, SKRIB_OPT_SOURCEPOS))))
        << "example " << ex.number;
    skrib_node_free(doc);
  }
}

TEST(RenderedUtf8, RepairedInputGivesValidOutput) {
  for (const char *md : hostile_inputs) {
    std::string html = take(skrib_markdown_to_html(md, strlen(md), SKRIB_OPT_CHECK_UTF8));
    EXPECT_TRUE(is_valid_utf8(html)) << label_markdown(md);
  }
}

// The shell's exit status is 0 only when it finds the command; its output is discarded.
bool have_xmllint() { return system("command -v xmllint >/dev/null 2>&1") == 0; }

// Runs the checker once over every file; returns its exit status and output.
int run_xmllint(const std::vector<std::string> &paths, std::string *output) {
  std::string command = "xmllint --noout --nonet";
  // The single quotes hold only while no path contains one itself.
  for (const auto &path : paths)
    command += " '" + path + "'";
  // xmllint reports errors on stderr, while popen captures only stdout; unmerged, the refusals
  // would never reach output.
  command += " 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return -1;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output->append(chunk, got);
  int status = pclose(pipe);
  // A checker killed by a signal has no exit status and gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RenderedXml, WellFormed) {
  const auto &file = commonmark_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  if (!have_xmllint())
    GTEST_SKIP() << "xmllint not found (package libxml2-utils)";

  std::vector<Document> docs = build_documents();
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char dir_template[] = "/tmp/skrib_xml_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;

  std::vector<std::string> paths;
  for (size_t i = 0; i < docs.size(); i++) {
    paths.push_back(dir + "/doc" + std::to_string(i) + ".xml");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // checker opens it.
    std::ofstream(paths.back(), std::ios::binary) << docs[i].xml;
  }
  // A document the checker must refuse, so a silent checker cannot pass.
  const std::string control = dir + "/control.xml";
  std::ofstream(control, std::ios::binary) << "<a><b></a>\n";
  paths.push_back(control);

  std::string output;
  int status = run_xmllint(paths, &output);
  // The control file makes a non-zero status the expected result. Since -1 would satisfy this too,
  // the next check looks for the control's path in the output as proof that the checker ran and
  // refused it.
  EXPECT_NE(status, 0) << output;
  EXPECT_NE(output.find(control), std::string::npos) << "the checker missed a broken document";
  for (size_t i = 0; i < docs.size(); i++) {
    // Diagnostics start with the path and a colon, so finding that prefix means document i was
    // refused. paths and docs share their indexes; the control comes after the last document and
    // is not looked up here.
    EXPECT_EQ(output.find(paths[i] + ":"), std::string::npos) << docs[i].label << "\n--- xml ---\n"
                                                              << docs[i].xml;
  }
  std::filesystem::remove_all(dir);
}

} // namespace
