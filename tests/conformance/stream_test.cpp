// Streamed output, written as each top-level block is finished, must be byte
// for byte what rendering the finished tree gives: for every format, from
// memory, from a regular file and from a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/convert.h"
#include "examples.h"
#include "render_format.h"
#include "skrib.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool under_sanitizer = true;
#else
constexpr bool under_sanitizer = false;
#endif

std::string take(char *s) {
  std::string out = s ? s : "";
  free(s);
  return out;
}

struct Format {
  const char *name;
  skrib_format format;
  bool wraps;
};

constexpr Format formats[] = {
    {"html", SKRIB_FORMAT_HTML, false},
    {"xml", SKRIB_FORMAT_XML, false},
    {"commonmark", SKRIB_FORMAT_COMMONMARK, true},
    {"man", SKRIB_FORMAT_MAN, true},
    {"latex", SKRIB_FORMAT_LATEX, true},
    {"plaintext", SKRIB_FORMAT_PLAINTEXT, true},
};

struct OptionSet {
  const char *name;
  int options;
  int width;
};

constexpr OptionSet option_sets[] = {
    {"default", SKRIB_OPT_DEFAULT, 0},
    {"sourcepos", SKRIB_OPT_SOURCEPOS, 0},
    {"raw_html", SKRIB_OPT_RAW_HTML, 0},
    {"smart_hard_breaks", SKRIB_OPT_SMART_PUNCT | SKRIB_OPT_HARD_BREAKS, 0},
    {"no_breaks_check_utf8", SKRIB_OPT_NO_BREAKS | SKRIB_OPT_CHECK_UTF8, 0},
    {"width_40", SKRIB_OPT_DEFAULT, 40},
};

std::string whole_tree(const std::string &md, skrib_format format, int options, int width) {
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), options);
  char *out = skrib_test::render_tree(doc, format, options, width);
  skrib_node_free(doc);
  return take(out);
}

int collect(const char *data, size_t len, void *user) {
  static_cast<std::string *>(user)->append(data, len);
  return 0;
}

std::string from_memory(const std::string &md, skrib_format format, int options, int width) {
  std::string out;
  EXPECT_EQ(skrib_markdown_to_stream(md.data(), md.size(), format, options, width, collect, &out),
            0);
  return out;
}

// A regular file that the conversion reads twice; it starts past a prefix
// that was read already, to show it is read from where it stands.
std::string from_file(const std::string &md, skrib_format format, int options, int width) {
  FILE *f = tmpfile();
  const std::string prefix = "[gone]: /read-before\n";
  fwrite(prefix.data(), 1, prefix.size(), f);
  fwrite(md.data(), 1, md.size(), f);
  fseek(f, static_cast<long>(prefix.size()), SEEK_SET);
  std::string out;
  EXPECT_EQ(skrib_file_to_stream(f, format, options, width, collect, &out), 0);
  fclose(f);
  return out;
}

// A pipe, written in small pieces by another thread (a little larger for
// long inputs, to spare the system calls).
std::string from_pipe(const std::string &md, skrib_format format, int options, int width) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return "";
  }
  const size_t piece = md.size() < 65536 ? 7 : 4093;
  std::thread writer([&md, piece, fd = fds[1]] {
    for (size_t at = 0; at < md.size();) {
      const size_t n = md.size() - at < piece ? md.size() - at : piece;
      const ssize_t k = write(fd, md.data() + at, n);
      if (k <= 0)
        break;
      at += static_cast<size_t>(k);
    }
    close(fd);
  });
  FILE *f = fdopen(fds[0], "rb");
  std::string out;
  EXPECT_EQ(skrib_file_to_stream(f, format, options, width, collect, &out), 0);
  fclose(f);
  writer.join();
  return out;
}

// Output handed on after every few bytes, so that each place where a
// renderer looks back at what it wrote meets a cut.
constexpr int32_t tiny_thresholds[] = {1, 2, 5, 64};
constexpr size_t long_input = 2 << 20;

std::string in_tiny_pieces(const std::string &md, skrib_format format, int options, int width,
                           int32_t threshold) {
  std::string out;
  EXPECT_EQ(skrib_markdown_to_stream_in_pieces(md.data(), md.size(), format, options, width,
                                               nullptr, threshold, collect, &out),
            0);
  return out;
}

// Every way in, against the whole tree; returns the number of mismatches.
int compare_all_ways(const std::string &md, const Format &f, const OptionSet &set,
                     const std::string &what, bool through_files) {
  const int width = f.wraps ? set.width : 0;
  const std::string want = whole_tree(md, f.format, set.options, width);
  int mismatches = 0;
  auto check = [&](const std::string &got, const char *way) {
    if (got == want)
      return;
    mismatches++;
    ADD_FAILURE() << what << ": " << f.name << ", " << set.name << ", " << way << "\n--- want\n"
                  << want << "--- got\n"
                  << got;
  };
  check(from_memory(md, f.format, set.options, width), "memory");
  if (f.format == SKRIB_FORMAT_HTML)
    check(take(skrib_markdown_to_html(md.data(), md.size(), set.options)), "one call");
  for (int32_t threshold : tiny_thresholds) {
    // A call for every byte of a long document proves nothing more than
    // the long blocks do; it only takes long.
    if (md.size() > long_input && threshold < 64)
      continue;
    const std::string way = "pieces of " + std::to_string(threshold);
    check(in_tiny_pieces(md, f.format, set.options, width, threshold), way.c_str());
  }
  if (through_files) {
    check(from_file(md, f.format, set.options, width), "regular file");
    check(from_pipe(md, f.format, set.options, width), "pipe");
  }
  return mismatches;
}

// Stops one case at its first mismatch in any way, so a fault shows once
// per input rather than a thousand times.
void compare_inputs(const std::vector<std::pair<std::string, std::string>> &inputs, int extra,
                    bool through_files) {
  for (const Format &f : formats)
    for (OptionSet set : option_sets) {
      set.options |= extra;
      int failures = 0;
      for (const auto &[what, md] : inputs) {
        failures += compare_all_ways(md, f, set, what, through_files);
        if (failures > 3)
          return;
      }
    }
}

TEST(Stream, MatchesWholeTreeOnEveryCommonMarkExample) {
  const auto &file = skrib_test::commonmark_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto &ex : file.examples)
    inputs.emplace_back("example " + std::to_string(ex.number), ex.markdown);
  compare_inputs(inputs, 0, true);
}

struct Extension {
  const char *name;
  int bit;
};
constexpr Extension extensions[] = {
    {"unsafe", SKRIB_OPT_RAW_HTML},         {"table", SKRIB_OPT_TABLE},
    {"tasklist", SKRIB_OPT_TASKLIST},       {"autolink", SKRIB_OPT_AUTOLINK},
    {"tagfilter", SKRIB_OPT_TAGFILTER},     {"front-matter", SKRIB_OPT_FRONT_MATTER},
    {"heading-ids", SKRIB_OPT_HEADING_IDS}, {"math", SKRIB_OPT_MATH},
    {"footnotes", SKRIB_OPT_FOOTNOTES},
};

// Each example with its own extensions on, under every option set.
TEST(Stream, MatchesWholeTreeOnEveryExtensionExample) {
  const auto &file = skrib_test::extension_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  int checked = 0;
  for (const auto &ex : file.examples) {
    int bits = 0;
    for (const std::string &name : ex.extensions)
      for (const Extension &e : extensions)
        if (name == e.name)
          bits |= e.bit;
    compare_inputs({{"extension example in " + ex.section, ex.markdown}}, bits, true);
    checked++;
  }
  EXPECT_GT(checked, 0);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Blocks longer than the output threshold are written in pieces, inside
// the block: long paragraphs wrapped and not, a long table, a long code
// block, a long run of one escaped character, long lists.
std::string long_blocks() {
  std::string md = "# Long blocks\n\n[later]: /u \"t\"\n\n";
  for (int i = 0; i < 12000; i++)
    md += "word" + std::to_string(i % 97) + (i % 13 == 0 ? " [later] *em* `c` " : " ") +
          (i % 50 == 49 ? "\n" : "");
  md += "\n\n| a | b |\n|:--|--:|\n";
  for (int i = 0; i < 4000; i++)
    md += "| cell \\| " + std::to_string(i) + " | 1. x <b> |\n";
  md += "\n```\n";
  for (int i = 0; i < 6000; i++)
    md += "code & <line> " + std::to_string(i) + "\n";
  md += "```\n\n" + std::string(150000, '"') + "\n\n" + std::string(90000, '<') + "\n\n";
  for (int i = 0; i < 3000; i++)
    md += "- item " + std::to_string(i) + "\n  > quoted 1) text\n";
  md += "\n1. next list\n2. two\n\n";
  return md;
}

TEST(Stream, MatchesWholeTreeOnLongBlocks) {
  compare_inputs({{"long blocks", long_blocks()}}, SKRIB_OPT_TABLE, true);
}

// Short blocks where what a renderer looks back at lies right before a cut.
TEST(Stream, MatchesWholeTreeWhereRenderersLookBack) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"wrapped digits", "aaaa bbbb 1. cccc dddd 2) eeee ffff gggg - hhhh iiii + jjjj kkkk\n"
                         "llll mmmm nnnn oooo pppp qqqq rrrr ssss tttt uuuu vvvv wwww xxxx\n"},
      {"cells with pipes", "| a \\| b | c |\n|---|---|\n| \\|x\\| | `|` |\n"},
      {"html at a line start", "<b>bold</b> and much more text that wraps here <i>x</i> y\n"},
      {"nested quotes and lists", "> - a\n>   > b\n>\n> 1. c\n\n- \n- x\n\n  y\n"},
      {"breaks", "a  \nb\\\nc\n\n1\\. x\n\n+ y\n"},
      {"code and fences", "```\n```\n\n    ind\n\n~~~ info\nx\n~~~\n"},
  };
  compare_inputs(cases, SKRIB_OPT_TABLE, false);
}

TEST(Stream, MatchesWholeTreeAcrossBlocks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"two lists", "- a\n- b\n\n\n1. c\n\n- d\n"},
      {"list then other", "- a\n\npara\n\n- b\n* c\n"},
      {"later definitions", "[a] ![b]\n\n> [a]\n\n[a]: /x\n[b]: /y 'z'\n"},
      {"empty", ""},
      {"blank lines", "\n\n\n"},
      {"only a definition", "[x]: /y\n"},
      {"notes", "a[^1] b[^2]\n\n[^2]: two\n\n- c[^1]\n\n[^1]: one\n\n[^3]: unused\n"},
      {"front matter", "---\ntitle: x\n---\n# h\n"},
  };
  compare_inputs(cases, SKRIB_OPT_FOOTNOTES | SKRIB_OPT_FRONT_MATTER | SKRIB_OPT_HEADING_IDS, true);
  compare_inputs(cases, 0, true);
}

// Notes are kept from the first pass and written after the body, in the
// order and with the numbers the finished tree gives them; LaTeX writes
// each at its first reference.
TEST(Stream, MatchesWholeTreeWithNotes) {
  std::string many;
  for (int i = 0; i < 3000; i++)
    many.append("Paragraph ")
        .append(std::to_string(i))
        .append(" cites[^n")
        .append(std::to_string(i % 700))
        .append("].\n\n")
        .append(i % 5 == 0 ? "[^n" + std::to_string(i / 5) + "]: Note with [^n" +
                                 std::to_string((i / 5 + 300) % 700) + "] and *text*.\n\n"
                           : "");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"notes citing notes",
       "Body[^a] and[^c].\n\n[^a]: A cites[^b] and[^a].\n[^b]: B cites[^c] and[^d].\n"
       "[^c]: C.\n[^d]: D, only in B, cites[^e].\n[^e]: E.\n"},
      {"unreferenced and duplicate", "x[^a] y[^A]\n\n[^a]: first\n\n[^a]: second[^u]\n\n"
                                     "[^u]: unused[^a]\n\n[^z]: also unused\n"},
      {"inside containers", "> q[^q]\n>\n> [^q]: in a quote[^l]\n\n- item\n\n  [^l]: in an "
                            "item\n\n    [^deep]: in a note\n\nlast[^deep]\n"},
      {"before and after use", "[^early]: defined first\n\n# Head[^early]\n\nlate[^late] "
                               "again[^early]\n\n[^late]: defined after\n"},
      {"written after an image", "![pic [^a]](u) then [^b] and [^a]\n\n[^a]: A.\n[^b]: B[^a].\n"},
      {"headings and links in notes",
       "# Top\n\nsee[^h] and [ref][]\n\n[^h]: ## Top\n\n    [ref]: /in-note\n\n    more[^h]\n"},
      {"a note that is the last block", "a[^1]\n\n[^1]: - one\n      - two\n\n      ```\n      "
                                        "code\n      ```\n"},
      {"no definition", "a[^missing] b\n\n[^]: not a label\n"},
      {"many notes", many},
      {"every kind of block in notes through the body",
       "a[^1] b[^2]\n\n[^1]: ```c\n    short\n    ```\n\n    <div>html</div>\n\n    # Head\n\n"
       "    | a | b |\n    |:-|-:|\n    | 1 | 2 |\n\n    > quote\n    > - [ ] item\n\n"
       "middle[^1]\n\n[^2]: ```\n" +
           std::string(700, 'x') + "\n    ```\n\n    ***\n\n    1. one\n    2. two[^1]\n\nend\n"},
  };
  compare_inputs(cases, SKRIB_OPT_FOOTNOTES | SKRIB_OPT_HEADING_IDS | SKRIB_OPT_TABLE, true);
}

// A second definition of a note's label is freed while the blocks are
// held; nothing may read it afterwards (the sanitizers watch this one).
TEST(Stream, HeldNotesSurviveASecondDefinitionOfALabel) {
  const std::string md =
      read_file(SKRIB_SOURCE_DIR "/tests/data/documents/held_second_note_definition.md");
  ASSERT_FALSE(md.empty());
  const int options = SKRIB_OPT_CHECK_UTF8 | SKRIB_OPT_SOURCEPOS | SKRIB_OPT_FRONT_MATTER |
                      SKRIB_OPT_HEADING_IDS | SKRIB_OPT_MATH | SKRIB_OPT_FOOTNOTES;
  EXPECT_EQ(take(skrib_markdown_to_html(md.data(), md.size(), options)),
            whole_tree(md, SKRIB_FORMAT_HTML, options, 0));
  const OptionSet set{"found by fuzzing", options, 0};
  for (const Format &f : formats)
    compare_all_ways(md, f, set, "held second definition", true);
}

// The corpus lives outside the repository; without it this part says so.
TEST(Stream, MatchesWholeTreeOnTheBenchmarkCorpus) {
#ifndef SKRIB_BENCH_CORPUS
  GTEST_SKIP() << "the benchmark corpus is absent (../shared/bench/corpus.md)";
#else
  const std::string md = read_file(SKRIB_BENCH_CORPUS);
  if (md.empty())
    GTEST_SKIP() << "the benchmark corpus is absent (" SKRIB_BENCH_CORPUS ")";
  // Sanitizers make the corpus slow; the examples and long blocks still
  // go through files and pipes there.
  compare_inputs({{"corpus", md}}, 0, !under_sanitizer);
#endif
}

std::string whole_standalone(const std::string &md, skrib_format format, int options,
                             const skrib_document_head &head) {
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), options);
  char *out = nullptr;
  if (format == SKRIB_FORMAT_HTML)
    out = skrib_render_html_standalone(doc, options, head.title, head.css_url);
  else if (format == SKRIB_FORMAT_MAN)
    out = skrib_render_man_standalone(doc, options, 0, head.title, head.man_section, head.date);
  else
    out = skrib_render_latex_standalone(doc, options, 0);
  skrib_node_free(doc);
  return take(out);
}

// The head comes first, whether the title is given or waits for the first
// heading, however late it comes.
TEST(Stream, StandaloneDocumentsMatchTheWholeTreeOnes) {
  const std::string late_heading = std::string("para\n\n") + long_blocks() + "## [Late] *one*\n";
  const std::string cases[] = {"# Title & <more>\n\ntext\n", "no heading\n", "",
                               "- > ### Deep\n\n# Second\n", late_heading};
  const skrib_document_head heads[] = {
      {nullptr, nullptr, nullptr, nullptr, nullptr},
      {"Given \"title\"", nullptr, "style.css", "7", "2024-05-31"},
  };
  for (skrib_format format : {SKRIB_FORMAT_HTML, SKRIB_FORMAT_MAN, SKRIB_FORMAT_LATEX})
    for (const skrib_document_head &head : heads)
      for (const std::string &md : cases) {
        std::string got;
        EXPECT_EQ(skrib_markdown_to_stream_standalone(md.data(), md.size(), format, 0, 0, &head,
                                                      collect, &got),
                  0);
        EXPECT_EQ(got, whole_standalone(md, format, 0, head)) << format << ": " << md.substr(0, 40);
      }
}

// The fallback stands in for a missing heading, and on a man page for one
// that reads NAME; any other heading wins over it.
TEST(Stream, FallbackTitleStandsInForAMissingHeading) {
  struct Case {
    const char *md;
    skrib_format format;
    const char *want;
  } cases[] = {
      {"text\n", SKRIB_FORMAT_HTML, "<title>stem</title>"},
      {"# Real\n", SKRIB_FORMAT_HTML, "<title>Real</title>"},
      {"# NAME\n", SKRIB_FORMAT_HTML, "<title>NAME</title>"},
      {"# NAME\n", SKRIB_FORMAT_MAN, ".TH \"stem\" \"1\""},
      {"text\n", SKRIB_FORMAT_MAN, ".TH \"stem\" \"1\""},
      {"# Page\n", SKRIB_FORMAT_MAN, ".TH \"Page\" \"1\""},
  };
  for (const Case &c : cases) {
    skrib_document_head head{};
    head.fallback_title = "stem";
    std::string got;
    ASSERT_EQ(skrib_markdown_to_stream_standalone(c.md, strlen(c.md), c.format, 0, 0, &head,
                                                  collect, &got),
              0);
    EXPECT_NE(got.find(c.want), std::string::npos) << c.md << " gives\n" << got;
  }
}

struct Stopper {
  int calls = 0;
  int stop_at;
  int value;
  std::string out;
};

int stop_after(const char *data, size_t len, void *user) {
  auto *s = static_cast<Stopper *>(user);
  s->out.append(data, len);
  return ++s->calls == s->stop_at ? s->value : 0;
}

// A non-zero return stops the conversion: no further call, that value back,
// and what came before is the start of the whole output.
TEST(Stream, CallbackStopsTheConversionWithItsValue) {
  const std::string md = long_blocks();
  for (const Format &f : formats)
    for (int stop_at : {1, 3}) {
      const std::string whole = whole_tree(md, f.format, 0, 0);
      Stopper memory{0, stop_at, 42, ""};
      EXPECT_EQ(skrib_markdown_to_stream(md.data(), md.size(), f.format, 0, 0, stop_after, &memory),
                42)
          << f.name;
      EXPECT_EQ(memory.calls, stop_at) << f.name;
      EXPECT_EQ(whole.compare(0, memory.out.size(), memory.out), 0) << f.name;

      FILE *file = tmpfile();
      fwrite(md.data(), 1, md.size(), file);
      rewind(file);
      Stopper from_file{0, stop_at, 7, ""};
      EXPECT_EQ(skrib_file_to_stream(file, f.format, 0, 0, stop_after, &from_file), 7) << f.name;
      EXPECT_EQ(from_file.calls, stop_at) << f.name;
      fclose(file);
    }
  // A standalone document stops in its head too.
  Stopper head_only{0, 1, 5, ""};
  skrib_document_head head{"t", nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(skrib_markdown_to_stream_standalone(md.data(), md.size(), SKRIB_FORMAT_HTML, 0, 0,
                                                &head, stop_after, &head_only),
            5);
  EXPECT_EQ(head_only.calls, 1);
}

TEST(Stream, UnknownFormatsAndMissingCallbacksAreRefused) {
  std::string out;
  for (int format : {0, 7, -1})
    EXPECT_EQ(skrib_markdown_to_stream("# a\n", 4, static_cast<skrib_format>(format), 0, 0, collect,
                                       &out),
              SKRIB_STREAM_USAGE_ERROR);
  EXPECT_EQ(skrib_markdown_to_stream("# a\n", 4, SKRIB_FORMAT_HTML, 0, 0, nullptr, nullptr),
            SKRIB_STREAM_USAGE_ERROR);
  EXPECT_EQ(skrib_file_to_stream(stdin, SKRIB_FORMAT_LATEX, 0, 0, nullptr, nullptr),
            SKRIB_STREAM_USAGE_ERROR);
  EXPECT_EQ(out, "");
}

// A stream that cannot be read is an error, never an empty success.
TEST(Stream, UnreadableStreamsAreReported) {
  std::string out;
  EXPECT_EQ(skrib_file_to_stream(nullptr, SKRIB_FORMAT_HTML, 0, 0, collect, &out),
            SKRIB_STREAM_READ_ERROR);
  char dir[] = "/tmp/skrib-stream-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  FILE *directory = fopen(dir, "rb");
  ASSERT_NE(directory, nullptr);
  for (int options : {0, SKRIB_OPT_FOOTNOTES}) {
    EXPECT_EQ(skrib_file_to_stream(directory, SKRIB_FORMAT_XML, options, 0, collect, &out),
              SKRIB_STREAM_READ_ERROR);
    clearerr(directory);
  }
  fclose(directory);
  // Open for writing only: a regular file whose reads fail.
  const std::string path = std::string(dir) + "/w.md";
  FILE *write_only = fopen(path.c_str(), "w");
  ASSERT_NE(write_only, nullptr);
  fputs("# text\n", write_only);
  fflush(write_only);
  EXPECT_EQ(skrib_file_to_stream(write_only, SKRIB_FORMAT_HTML, 0, 0, collect, &out),
            SKRIB_STREAM_READ_ERROR);
  fclose(write_only);
  unlink(path.c_str());
  rmdir(dir);
}

} // namespace
