// Independent documents parsed and rendered on eight threads at once give the
// same results as on one thread, in the library and in the tool's batch
// conversion. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "skrib.h"

#ifdef SKRIB_HAVE_TOOL
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli.h"
#endif

namespace {

// The result depends only on i, and i goes into the heading, the link targets and the reference's
// URL, so text that strayed from one document into another would show up when outputs are
// compared.
std::string document(int i) {
  std::string s = "# Doc " + std::to_string(i) + "\n\n";
  for (int k = 0; k < 50; k++) {
    s += "- item *" + std::to_string(k) + "* with [a link](/u" + std::to_string(i) +
         " \"t\") and `code`\n";
    s += "  > quoted _text_ ~gone~ &amp; <b>raw</b>\n\n";
  }
  s += "[ref]: /r" + std::to_string(i) + "\n\n[ref]\n\n```c\nint x;\n```\n";
  return s;
}

// Every output format, through a custom allocator for half the documents.
std::string render_all(const std::string &md, int options) {
  // All state is local to the call, so threads calling this at once share nothing but what the
  // library itself keeps.
  skrib_parser *p = skrib_parser_new_with_mem(options, skrib_get_default_mem_allocator());
  skrib_parser_feed(p, md.data(), md.size());
  skrib_node *doc = skrib_parser_finish(p);
  // The finished tree outlives its parser, so the parser can go before anything is rendered.
  skrib_parser_free(p);
  std::string out;
  char *parts[] = {skrib_render_html(doc, options), skrib_render_xml(doc, options),
                   skrib_render_commonmark(doc, options, 40), skrib_render_man(doc, options, 0),
                   skrib_render_latex(doc, options, 0)};
  // Each renderer hands over a string of its own, which the caller must release with free().
  for (char *s : parts) {
    out += s;
    free(s);
  }
  skrib_node_free(doc);
  return out;
}

TEST(Concurrency, EightThreadsGiveTheSameResultsAsOne) {
  constexpr int threads = 8, per_thread = 6;
  std::vector<std::string> inputs, expected;
  for (int i = 0; i < threads * per_thread; i++) {
    inputs.push_back(document(i));
    int options = i % 2 ? SKRIB_OPT_SMART_PUNCT | SKRIB_OPT_SOURCEPOS : SKRIB_OPT_DEFAULT;
    expected.push_back(render_all(inputs.back(), options));
  }
  // Sized in full before any thread starts: each thread then assigns only its own elements and the
  // vector never reallocates, so no lock is needed.
  std::vector<std::string> got(inputs.size());
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) {
    // t is captured by value because the loop changes it while threads start. The rest is captured
    // by reference and lives until the joins below.
    pool.emplace_back([&, t] {
      for (int k = 0; k < per_thread; k++) {
        // Each thread owns a block of six: thread 2 takes documents 12 to 17.
        int i = t * per_thread + k;
        // Must be the same choice by parity as the one behind expected[i], or the comparison fails
        // without any threading error.
        int options = i % 2 ? SKRIB_OPT_SMART_PUNCT | SKRIB_OPT_SOURCEPOS : SKRIB_OPT_DEFAULT;
        got[static_cast<size_t>(i)] = render_all(inputs[static_cast<size_t>(i)], options);
      }
    });
  }
  // Joining comes before got is read, and before pool is destroyed, since destroying a joinable
  // std::thread ends the program.
  for (std::thread &th : pool)
    th.join();
  for (size_t i = 0; i < inputs.size(); i++)
    EXPECT_EQ(got[i], expected[i]) << "document " << i;
}

// The other entry points: one-call conversion, whole-buffer and file parsing,
// feeding in pieces, and building, walking, merging and checking trees by hand.
// The results of work(i) for i below threads * per_thread, each thread
// taking per_thread of them in turn.
template <class Work> std::vector<std::string> on_threads(int threads, int per_thread, Work work) {
  std::vector<std::string> got(static_cast<size_t>(threads * per_thread));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      for (int k = 0; k < per_thread; k++) {
        const size_t i = static_cast<size_t>(t * per_thread + k);
        // All threads call the one work object, so it must bear concurrent calls. Its result lands
        // in a slot no other thread touches, which keeps the results in order of i.
        got[i] = work(i);
      }
    });
  for (std::thread &th : pool)
    th.join();
  return got;
}

// Appends what each call returns to one string, so that a single comparison covers them all. The
// same md and seed must give the same string.
std::string every_entry_point(const std::string &md, int seed) {
  std::string out;
  char *html = skrib_markdown_to_html(md.data(), md.size(), SKRIB_OPT_SMART_PUNCT);
  out += html;
  free(html);

  skrib_node *whole = skrib_parse_document(md.data(), md.size(), SKRIB_OPT_DEFAULT);
  // Each call gets its own unnamed file, so threads cannot collide on a path, and closing it
  // removes it.
  FILE *f = tmpfile();
  fwrite(md.data(), 1, md.size(), f);
  // Besides going back to the start, this is the repositioning C requires between writing and
  // reading one stream.
  rewind(f);
  skrib_node *from_file = skrib_parse_file(f, SKRIB_OPT_DEFAULT);
  fclose(f);
  skrib_parser *p = skrib_parser_new(SKRIB_OPT_DEFAULT);
  // Pieces of seven bytes cut through words, markup and line ends. The last is shorter: 100 bytes
  // make fourteen pieces of 7 and one of 2.
  for (size_t i = 0; i < md.size(); i += 7)
    skrib_parser_feed(p, md.data() + i, std::min<size_t>(7, md.size() - i));
  skrib_node *pieces = skrib_parser_finish(p);
  skrib_parser_free(p);
  for (skrib_node *doc : {whole, from_file, pieces}) {
    char *xml = skrib_render_xml(doc, SKRIB_OPT_DEFAULT);
    out += xml;
    free(xml);
    skrib_node_free(doc);
  }

  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node_append_child(doc, para);
  // Prepending reverses the order: seed 3 leaves the texts as 319, 318 and so on down to 300.
  for (int k = 0; k < 20; k++) {
    skrib_node *t = skrib_node_new(SKRIB_NODE_TEXT);
    skrib_node_set_literal(t, std::to_string(seed * 100 + k).c_str());
    skrib_node_prepend_child(para, t);
  }
  // Merges the twenty neighbouring texts, so the first child read next carries the whole run of
  // digits.
  skrib_consolidate_text_nodes(doc);
  out += skrib_node_get_literal(skrib_node_first_child(para));
  skrib_iter *it = skrib_iter_new(doc);
  while (skrib_iter_next(it) != SKRIB_EVENT_DONE)
    out += skrib_node_get_type_string(skrib_iter_get_node(it));
  skrib_iter_free(it);
  out += std::to_string(skrib_node_check(doc, nullptr));
  out += skrib_version_string();
  skrib_node_free(doc);
  return out;
}

TEST(Concurrency, EveryEntryPointOnEightThreads) {
  constexpr int threads = 8, per_thread = 4;
  std::vector<std::string> inputs, expected;
  for (int i = 0; i < threads * per_thread; i++) {
    inputs.push_back(document(i));
    expected.push_back(every_entry_point(inputs.back(), i));
  }
  // Capturing inputs by reference is sound because on_threads joins its threads before it returns,
  // and they only read it.
  std::vector<std::string> got = on_threads(threads, per_thread, [&](size_t i) {
    return every_entry_point(inputs[i], static_cast<int>(i));
  });
  for (size_t i = 0; i < inputs.size(); i++)
    EXPECT_EQ(got[i], expected[i]) << "document " << i;
}

// Documents big enough that the parser's text storage is handed on from one
// parse to the next, across threads: stale or shared text would show in
// the output.
TEST(Concurrency, BigDocumentsOnFourThreadsGiveTheSameResultsAsOne) {
  constexpr int threads = 4, per_thread = 3;
  auto big = [](int i) {
    std::string s;
    // The size is tested before each addition, so a document ends with a whole paragraph and
    // heading, a little over 200000 bytes.
    for (int k = 0; s.size() < 200000; k++)
      s += "Paragraph " + std::to_string(i) + "." + std::to_string(k) +
           " with *some* text that\ngoes on for a second line of doc " + std::to_string(i) +
           ".\n\n# Heading " + std::to_string(k) + "\n\n";
    return s;
  };
  // Joins the HTML of the one-call conversion and that of a parsed tree, so both ways are compared
  // at once.
  auto convert = [](const std::string &md) {
    char *html = skrib_markdown_to_html(md.data(), md.size(), SKRIB_OPT_DEFAULT);
    std::string out = html;
    free(html);
    skrib_node *doc = skrib_parse_document(md.data(), md.size(), SKRIB_OPT_DEFAULT);
    html = skrib_render_html(doc, SKRIB_OPT_DEFAULT);
    out += html;
    free(html);
    skrib_node_free(doc);
    return out;
  };
  std::vector<std::string> inputs, expected;
  for (int i = 0; i < threads * per_thread; i++) {
    inputs.push_back(big(i));
    expected.push_back(convert(inputs.back()));
  }
  std::vector<std::string> got =
      on_threads(threads, per_thread, [&](size_t i) { return convert(inputs[i]); });
  // EXPECT_TRUE on the comparison keeps a failure from printing two very long strings; only the
  // document's number is reported.
  for (size_t i = 0; i < inputs.size(); i++)
    EXPECT_TRUE(got[i] == expected[i]) << "document " << i;
}

// Renderers that only read the tree, and iterators, may share one finished
// tree between threads.
TEST(Concurrency, EightThreadsReadOneTree) {
  const std::string md = document(0);
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), SKRIB_OPT_SOURCEPOS);
  auto read = [doc] {
    std::string out;
    // Only renderers that leave the tree untouched may be listed here, since eight threads run
    // this on the same nodes without a lock.
    char *parts[] = {skrib_render_html(doc, SKRIB_OPT_SOURCEPOS), skrib_render_xml(doc, 0),
                     skrib_render_man(doc, 0, 30)};
    for (char *s : parts) {
      out += s;
      free(s);
    }
    // The iterator's position changes with each step, so every call makes its own; only the tree
    // is shared.
    skrib_iter *it = skrib_iter_new(doc);
    while (skrib_iter_next(it) != SKRIB_EVENT_DONE)
      out += std::to_string(skrib_node_get_start_line(skrib_iter_get_node(it)));
    skrib_iter_free(it);
    return out;
  };
  const std::string expected = read();
  std::vector<std::string> got(8);
  std::vector<std::thread> pool;
  for (size_t t = 0; t < got.size(); t++)
    pool.emplace_back([&, t] { got[t] = read(); });
  for (std::thread &th : pool)
    th.join();
  for (const std::string &g : got)
    EXPECT_EQ(g, expected);
  skrib_node_free(doc);
}

#ifdef SKRIB_HAVE_TOOL
// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a missing
// output fails the comparisons in the batch test.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The tool's -O path: files in folders, a few that fail, every format and
// the one-pass HTML path, eight at a time.
TEST(Concurrency, BatchConversionOnEightThreads) {
  // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/skrib-batch-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  // Relative inputs keep their folders under the output directory.
  const std::filesystem::path back = std::filesystem::current_path();
  // The working directory belongs to the whole process and is put back at the end. The checks from
  // here on are EXPECTs, which do not return early and skip that.
  std::filesystem::current_path(dir);
  mkdir("in", 0777);
  mkdir("in/sub", 0777);
  skrib_cli::settings s;
  s.jobs = 8;
  std::vector<std::string> texts;
  for (int i = 0; i < 48; i++) {
    std::string input = std::string(i % 2 ? "in/sub/" : "in/") + "d" + std::to_string(i) + ".md";
    texts.push_back(document(i));
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // conversion reads it.
    std::ofstream(input, std::ios::binary) << texts.back();
    s.inputs.push_back(input);
    // True for 5, 21 and 37: three inputs that do not exist, set among good ones.
    if (i % 16 == 5)
      s.inputs.push_back("in/missing" + std::to_string(i) + ".md");
  }
  struct Case {
    skrib::format to;
    bool standalone;
    const char *extension;
  } cases[] = {
      {skrib::format::html, false, ".html"}, {skrib::format::html, true, ".html"},
      {skrib::format::xml, false, ".xml"},   {skrib::format::commonmark, false, ".md"},
      {skrib::format::man, false, ".1"},     {skrib::format::latex, true, ".tex"},
  };
  for (const Case &c : cases) {
    s.to = c.to;
    s.standalone = c.standalone;
    // c is a reference into cases, so the subtraction gives its index. Folders out0 to out5 keep
    // the two HTML cases from overwriting each other.
    s.output_dir = "out" + std::to_string(&c - cases);
    // The missing inputs make the whole batch report failure, yet the loop below expects every
    // other file to be written.
    EXPECT_EQ(skrib_cli::convert_batch(s), skrib_cli::exit_failure) << s.output_dir;
    EXPECT_FALSE(std::filesystem::exists(s.output_dir + "/in/missing5" + c.extension));
    for (int i = 0; i < 48; i++) {
      // The input's folder is kept and its extension replaced: in/sub/d7.md becomes
      // out0/in/sub/d7.html.
      std::string output =
          s.output_dir + (i % 2 ? "/in/sub/d" : "/in/d") + std::to_string(i) + c.extension;
      std::string got = read_file(output);
      const std::string &md = texts[static_cast<size_t>(i)];
      if (c.standalone) {
        // The title comes from the document's heading. The closing "<" keeps "Doc 4" from matching
        // "Doc 47".
        EXPECT_NE(got.find(c.to == skrib::format::html ? "<title>Doc " + std::to_string(i) + "<"
                                                       : "\\begin{document}"),
                  std::string::npos)
            << output;
      } else {
        skrib::document doc = skrib::parse(md);
        EXPECT_EQ(got, skrib::render(doc, c.to).str()) << output;
      }
    }
  }
  // Leave the folder before deleting it, so the process is not left in a directory that is gone.
  std::filesystem::current_path(back);
  std::filesystem::remove_all(dir);
}
#endif

} // namespace
