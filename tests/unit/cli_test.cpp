// The skrib command-line tool, run as a separate process: statuses, messages,
// formats and options, inputs, and the safety of its output.
#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "skrib.h"

namespace fs = std::filesystem;

namespace {

// The macro must be a string literal, since it is joined to the suffix at compile time. The child
// changes directory before execv, so a relative path here would be looked up under Spawn::cwd.
const char *const tool = SKRIB_BINARY_DIR "/tools/skrib";

// What one run left behind. The status stays -1 when run gives up before forking, a value no test
// expects; otherwise it is the exit status, or 128 plus the signal number.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// How to start the tool. With all fields empty it sees end of file on standard input at once, runs
// in the test's own directory and has its standard output captured.
struct Spawn {
  std::string input;
  std::string cwd;
  // The child opens this without O_CREAT, so the path must exist already; Outcome::out then stays
  // empty.
  std::string stdout_path; // instead of capturing standard output
  std::string stdin_path;  // instead of feeding input
};

Spawn with_input(std::string input) {
  Spawn s;
  s.input = std::move(input);
  return s;
}

Spawn in_dir(const fs::path &d) {
  Spawn s;
  s.cwd = d.string();
  return s;
}

// Runs the tool with args, feeding input on standard input and collecting
// both output streams at once so that neither pipe can fill up and stall.
Outcome run(const std::vector<std::string> &args, const Spawn &how = {}) {
  // In each pair index 0 is the read end and 1 the write end: the parent writes in[1] and reads
  // out[0] and err[0], and the child holds the opposite ends.
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  // A tool that exits without reading its input closes the pipe under our
  // write; that must be an error return here, not a signal that kills the
  // test program.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across execv, so without this the tool would run with a
    // SIGPIPE setting its users do not have.
    signal(SIGPIPE, SIG_DFL);
    // Both redirections are opened before the chdir below, so a relative stdin_path or stdout_path
    // is resolved against the test's directory, not against cwd.
    if (how.stdin_path.empty())
      dup2(in[0], 0);
    else
      dup2(open(how.stdin_path.c_str(), O_RDONLY), 0);
    if (how.stdout_path.empty()) {
      dup2(out[1], 1);
    } else {
      int fd = open(how.stdout_path.c_str(), O_WRONLY);
      dup2(fd, 1);
    }
    dup2(err[1], 2);
    // The copies on 0, 1 and 2 stay open. If the child kept in[1], it would itself be a writer on
    // its own standard input and never see end of file there.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      close(fd);
    // 126 here and 127 after a failed execv lie outside the 0, 1 and 2 the tests expect from the
    // tool, so a broken setup is not taken for a result. _exit skips the exit handlers and stream
    // buffers copied from the test program.
    if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0)
      _exit(126);
    // The pointers refer to the strings in args, which nothing changes before execv copies them
    // into the new process image.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(tool));
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    execv(tool, argv.data());
    _exit(127);
  }
  // The parent must drop the child's ends. While it held out[1] or err[1], the reads below would
  // never report end of file and the loop would not finish.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Outcome r;
  size_t written = 0;
  int to_child = in[1];
  // Closing now gives the tool an immediate end of file. The -1 also makes poll pass over the
  // third slot.
  if (how.input.empty()) {
    close(to_child);
    to_child = -1;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  // The loop ends when both output streams reach end of file, whether or not the input was taken
  // completely, since the tool may exit without reading it.
  while (out_open || err_open) {
    // The array is built anew on each turn: poll ignores a negative descriptor and reports no
    // events for it, which is how finished streams drop out.
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0},
                     {to_child, POLLOUT, 0}};
    // An interrupted poll falls through with no events set, so nothing is read or written and the
    // loop polls again.
    if (poll(fds, 3, -1) < 0 && errno != EINTR)
      break;
    // When the tool has closed its standard input, poll reports POLLERR; the write is then tried
    // anyway, fails, and leads to the close below.
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      ssize_t n = write(to_child, how.input.data() + written, how.input.size() - written);
      if (n > 0)
        written += static_cast<size_t>(n);
      // Closing the write end is what tells the tool its input is complete. A failed write ends
      // the feeding too and is not counted as a test failure, because a tool that stops at a usage
      // error need not read its input.
      if (n < 0 || written == how.input.size()) {
        close(to_child);
        to_child = -1;
      }
    }
    // Slot 0 is standard output and slot 1 standard error; the third slot was handled above.
    for (int i = 0; i < 2; i++) {
      // A hang-up can arrive without POLLIN, and it still needs a read, because the read returning
      // 0 is what clears the open flag.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        (i == 0 ? out_open : err_open) = false;
        continue;
      }
      (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
    }
  }
  // This is reached with the pipe open if the tool closed both outputs early. It has to come
  // before waitpid, or a tool still waiting for input and a parent waiting for the tool would
  // block each other.
  if (to_child >= 0)
    close(to_child);
  close(out[0]);
  close(err[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A tool killed by a signal gets a status no test accepts: an abort, signal 6, gives 134.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return r;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers
// compare with text that is not empty.
std::string read_file(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Creates the file or truncates an existing one. The stream is flushed when it goes out of scope,
// so the text is in place before the tool is started.
void write_file(const fs::path &p, const std::string &text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// What the library itself makes of the input, to compare the tool with.
std::string library_render(const std::string &markdown, const char *format, int options,
                           int width = 0) {
  // The same option bits go to the parser and the renderer, since some act on parsing and others
  // on output.
  skrib_node *doc = skrib_parse_document(markdown.data(), markdown.size(), options);
  char *text = nullptr;
  // The copy makes the comparisons below compare text, not pointers. Names must be in lower case
  // here; width is not used for html and xml.
  std::string f = format;
  if (f == "html")
    text = skrib_render_html(doc, options);
  else if (f == "xml")
    text = skrib_render_xml(doc, options);
  else if (f == "commonmark")
    text = skrib_render_commonmark(doc, options, width);
  else if (f == "man")
    text = skrib_render_man(doc, options, width);
  else if (f == "latex")
    text = skrib_render_latex(doc, options, width);
  else if (f == "plaintext")
    text = skrib_render_plaintext(doc, options, width);
  // An unknown format leaves text null and gives an empty string. The text is copied before the
  // renderer's buffer is released with free and the tree with skrib_node_free.
  std::string result = text ? text : "";
  free(text);
  skrib_node_free(doc);
  return result;
}

// Gives each test its own new directory under /tmp, so leftovers of one test cannot change the
// listing another one checks.
class CliTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(tool)) << tool << " was not built";
    // mkdtemp overwrites the X characters in place, so this must be a writable array, and dir can
    // be set only after the call.
    char name[] = "/tmp/skrib-cli-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    // TearDown runs even when an assertion ended SetUp early; dir is then still empty and there is
    // nothing to remove.
    if (!dir.empty())
      fs::remove_all(dir);
  }
  // Names in the directory, to prove that nothing was left behind.
  std::vector<std::string> listing() const {
    // Takes the top level only, with subdirectories, links and FIFOs listed by name. Directory
    // order is unspecified, so the names are sorted, and expected lists must be in byte order.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir;
};

// Holds something for each rendering option to change: a seven-character heading for source
// positions, straight quotes for smart punctuation, a soft break after "and a", and raw HTML and a
// javascript: link for the unsafe mode. Changing it can break the markers in the tests below.
const std::string sample = "# Title\n\nSome *text* with \"quotes\" -- and a\n"
                           "soft break, [a link](http://example.com) and `code`.\n\n"
                           "- one\n- two\n\n<b>raw</b> and [bad](javascript:alert(1))\n";

// Long options may be shortened to an unambiguous prefix, and bundled short options act from left
// to right: "-vh" prints the version while "-hv" prints the help.
TEST_F(CliTest, VersionAndHelp) {
  for (const char *flag : {"--version", "-v", "-V", "--vers", "-vh"}) {
    Outcome v = run({flag});
    EXPECT_EQ(v.status, 0) << flag;
    EXPECT_EQ(v.out, std::string("skrib ") + skrib_version_string() + "\n") << flag;
    EXPECT_EQ(v.err, "") << flag;
  }

  // Help wins over whatever follows it, also within one bundle.
  for (const char *flag : {"--help", "-h", "-hx", "-hv", "--he"}) {
    // The unknown option would give status 2 by itself; status 0 shows that the arguments after
    // help are not judged. The x in "-hx" checks the same inside a bundle.
    Outcome h = run({flag, "--bogus"});
    EXPECT_EQ(h.status, 0) << flag;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(h.out.rfind("Usage: skrib [OPTIONS] [FILE...]\n", 0), 0u) << h.out;
    // The short options are sought with their comma, because a bare "-h" would also be found
    // inside "--hardbreaks".
    for (const char *option :
         {"--to", "--width", "--sourcepos", "--hardbreaks", "--nobreaks", "--smart", "--unsafe",
          "--validate-utf8", "--output", "--version", "-v,", "-o,", "-t,", "-h,"})
      EXPECT_NE(h.out.find(option), std::string::npos) << option;
    EXPECT_EQ(h.err, "");
  }
}

const std::string try_help = "Try 'skrib --help' for more information.\n";

TEST_F(CliTest, UsageErrorsAreAMessageAndAPointerToHelpWithStatusTwo) {
  // This and the next string begin with the quote that closes the bad value: "invalid width 'abc"
  // plus this gives the complete message.
  const std::string width_error = "': expected a whole number from 0 to 2147483647";
  const std::string formats = "': expected html, xml, commonmark, man, latex or plaintext";
  // The cases fix how arguments are split as well as the wording. "--width -3" takes the next
  // argument as the value despite its dash, "-xv" stops at the x, "--s" fits three options and
  // names them all, and 2147483648 is one more than the largest width. The two break options
  // conflict in either order, even with an input between them.
  struct Case {
    std::vector<std::string> args;
    std::string err; // the first line, without "skrib: "
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-xv"}, "unknown option '-x'"},
      {{"--s"}, "option '--s' is ambiguous: --sourcepos, --smart, --standalone"},
      {{"--t=html"}, "option '--t' is ambiguous: --to, --title"},
      {{"--width", "abc"}, "invalid width 'abc" + width_error},
      {{"--width", "-3"}, "invalid width '-3" + width_error},
      {{"--width=12x"}, "invalid width '12x" + width_error},
      {{"--width="}, "invalid width '" + width_error},
      {{"--width", "2147483648"}, "invalid width '2147483648" + width_error},
      {{"--to", "pdf"}, "unknown format 'pdf" + formats},
      {{"-tpdf"}, "unknown format 'pdf" + formats},
      {{"-t", ""}, "unknown format '" + formats},
      {{"--to"}, "option '--to' needs a value"},
      {{"-t"}, "option '-t' needs a value"},
      {{"--width"}, "option '--width' needs a value"},
      {{"-o"}, "option '-o' needs a value"},
      {{"-o", ""}, "the output file name is empty (use '-o -' for standard output)"},
      {{"--output="}, "the output file name is empty (use '-o -' for standard output)"},
      {{"--output", ""}, "the output file name is empty (use '-o -' for standard output)"},
      {{"--smart=yes"}, "option '--smart' takes no value"},
      {{"--version=2"}, "option '--version' takes no value"},
      {{"--hardbreaks", "--nobreaks"}, "--hardbreaks and --nobreaks cannot be used together"},
      {{"--nobreaks", "-", "--hardbreaks"}, "--hardbreaks and --nobreaks cannot be used together"},
      {{"--man-section", "x"},
       "invalid man section 'x': expected a digit from 1 to 9, "
       "perhaps followed by lower-case letters"},
      {{"--title"}, "option '--title' needs a value"},
  };
  // A usage error must leave standard output empty and end with the pointer to help; comparing all
  // of standard error also rules out further messages.
  for (const Case &c : cases) {
    Outcome r = run(c.args, with_input("input\n"));
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, "skrib: " + c.err + "\n" + try_help) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
  EXPECT_EQ(listing(), std::vector<std::string>{}) << "a usage error wrote a file";
}

// Format names are accepted in any letter case, and a value may be attached to a short option,
// follow "=" or be the next argument. "-o-" is the attached form of "-o -", and "--wid=0" is a
// shortened name with the width that library_render uses by default.
TEST_F(CliTest, ShortOptionsAndFormatNamesAsUsersWriteThem) {
  write_file(dir / "in.md", sample);
  struct Case {
    std::vector<std::string> args;
    const char *format;
  } cases[] = {
      {{"-txml"}, "xml"},        {{"-t", "XML"}, "xml"},
      {{"--to=LaTeX"}, "latex"}, {{"--to", "CommonMark"}, "commonmark"},
      {{"-tMan"}, "man"},        {{"--to=html"}, "html"},
      {{"-o-", "-txml"}, "xml"}, {{"--wid=0", "-tlatex"}, "latex"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back((dir / "in.md").string());
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, library_render(sample, c.format, SKRIB_OPT_DEFAULT)) << c.args[0];
  }
}

// The suffix is matched without regard to case, and one digit from 1 to 9 means a man page. "v1.0"
// falls back to html because 0 is no section, and ".md" does too because a name that only starts
// with a dot has no suffix.
TEST_F(CliTest, OutputNameChoosesTheFormatUnlessToIsGiven) {
  write_file(dir / "in.md", sample);
  struct Case {
    std::vector<std::string> args;
    const char *file;
    const char *format;
  } cases[] = {
      {{}, "page.html", "html"},
      {{}, "page.XML", "xml"},
      {{}, "notes.md", "commonmark"},
      {{}, "skrib.1", "man"},
      {{}, "tool.9", "man"},
      {{}, "paper.tex", "latex"},
      {{}, "plain.txt", "plaintext"},
      {{}, "noextension", "html"},
      {{}, "v1.0", "html"},
      {{}, ".md", "html"},
      {{"-t", "xml"}, "notes.md", "xml"},
      {{"--to=html"}, "skrib.1", "html"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    // The names are relative, so this works only because the tool runs in dir.
    for (const std::string &a : {std::string("-o"), std::string(c.file), std::string("in.md")})
      args.push_back(a);
    Outcome r = run(args, in_dir(dir));
    EXPECT_EQ(r.status, 0) << c.file << r.err;
    EXPECT_EQ(read_file(dir / c.file), library_render(sample, c.format, SKRIB_OPT_DEFAULT))
        << c.file;
    // notes.md and skrib.1 each occur in two cases; removing the file makes the next case create
    // its own.
    fs::remove(dir / c.file);
  }
}

TEST_F(CliTest, EveryFormatMatchesTheLibrary) {
  write_file(dir / "in.md", sample);
  struct Case {
    std::vector<std::string> args;
    const char *format;
    // Equality alone would also hold if the tool and the library both gave nothing, as
    // library_render returns an empty string for a null result.
    const char *marker; // shows the format was really chosen
  } cases[] = {
      {{}, "html", "<h1>Title</h1>"},
      {{"-t", "html"}, "html", "<h1>Title</h1>"},
      {{"--to=xml"}, "xml", "<?xml"},
      {{"--to", "commonmark"}, "commonmark", "# Title"},
      {{"-tman"}, "man", ".SH"},
      {{"-t", "latex"}, "latex", "\\section"},
      {{"-t", "plaintext"}, "plaintext", "Title\n"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back((dir / "in.md").string());
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << c.format << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, library_render(sample, c.format, SKRIB_OPT_DEFAULT)) << c.format;
    EXPECT_NE(r.out.find(c.marker), std::string::npos) << c.format << ": " << r.out;
  }
}

TEST_F(CliTest, OptionsReachParserAndRenderer) {
  // At width 20 the first line is "alpha beta gamma", 16 characters; " delta" would make it 22, so
  // the break comes after gamma, which is what the markers look for.
  const std::string long_line = "alpha beta gamma delta epsilon zeta eta theta iota kappa\n";
  // The byte 0xff never occurs in UTF-8 and is replaced by U+FFFD, the bytes ef bf bd. The space
  // after it also ends the hex escape, which would otherwise take in the b.
  const std::string bad_utf8 = "a\xff b\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    const char *format;
    int options;
    int width;
    const char *marker; // present in the output with the option
  } cases[] = {
      {{"--sourcepos"}, sample, "html", SKRIB_OPT_SOURCEPOS, 0, "data-sourcepos=\"1:1-1:7\""},
      {{"--hardbreaks"}, sample, "html", SKRIB_OPT_HARD_BREAKS, 0, "<br />"},
      {{"--nobreaks"}, sample, "html", SKRIB_OPT_NO_BREAKS, 0, "a soft break"},
      {{"--smart"}, sample, "html", SKRIB_OPT_SMART_PUNCT, 0, "\xe2\x80\x9cquotes\xe2\x80\x9d"},
      {{"--unsafe"}, sample, "html", SKRIB_OPT_RAW_HTML, 0, "<b>raw</b>"},
      {{"--unsafe"}, sample, "html", SKRIB_OPT_RAW_HTML, 0, "href=\"javascript:alert(1)\""},
      {{"--validate-utf8"}, bad_utf8, "html", SKRIB_OPT_CHECK_UTF8, 0, "a\xef\xbf\xbd b"},
      {{"--width", "20", "-t", "commonmark"}, long_line, "commonmark", 0, 20, "gamma\n"},
      {{"--width=20", "--to=man"}, long_line, "man", 0, 20, "gamma\n"},
      {{"-t", "latex", "--width", "20"}, long_line, "latex", 0, 20, "gamma\n"},
      {{"--smart", "--sourcepos", "--unsafe"},
       sample,
       "html",
       SKRIB_OPT_SMART_PUNCT | SKRIB_OPT_SOURCEPOS | SKRIB_OPT_RAW_HTML,
       0,
       "<b>raw</b>"},
  };
  for (const Case &c : cases) {
    Outcome r = run(c.args, with_input(c.input));
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, library_render(c.input, c.format, c.options, c.width)) << c.args[0];
    EXPECT_NE(r.out.find(c.marker), std::string::npos) << c.args[0] << ": " << r.out;
  }
  // Safe by default: raw HTML and the javascript: destination are dropped.
  Outcome safe = run({}, with_input(sample));
  EXPECT_EQ(safe.out.find("<b>"), std::string::npos) << safe.out;
  EXPECT_EQ(safe.out.find("javascript:"), std::string::npos) << safe.out;
}

TEST_F(CliTest, ExtensionsByNameCommaListOrGfm) {
  // Has one construct for each GFM extension tested: a table, a task item, a bare www address and
  // a title tag. The tag filter case also needs --unsafe, because raw HTML is otherwise dropped
  // before the filter could matter.
  const std::string input = "| a |\n| - |\n\n- [x] www.x.org\n\n<title>\n";
  struct Case {
    std::vector<std::string> args;
    int options;
  } cases[] = {
      {{"-e", "table"}, SKRIB_OPT_TABLE},
      {{"--extension=tasklist", "-eautolink"}, SKRIB_OPT_TASKLIST | SKRIB_OPT_AUTOLINK},
      {{"-e", "table,TaskList", "-e", "tagfilter", "--unsafe"},
       SKRIB_OPT_TABLE | SKRIB_OPT_TASKLIST | SKRIB_OPT_TAGFILTER | SKRIB_OPT_RAW_HTML},
      {{"--gfm"}, SKRIB_OPT_GFM},
  };
  // Repeated -e options add up, and one value may hold a comma-separated list in any letter case;
  // the expected side is the union of the option bits.
  for (const Case &c : cases) {
    Outcome r = run(c.args, with_input(input));
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, library_render(input, "html", c.options)) << c.args[0];
  }
  const std::string known = "': expected table, tasklist, autolink, tagfilter, front-matter, "
                            "heading-ids, math, footnotes\n";
  for (const char *bad : {"tables", "table,", "table,bogus", ""}) {
    Outcome r = run({"-e", bad}, with_input(input));
    EXPECT_EQ(r.status, 2) << bad;
    // The message names the element after the last comma: "table,bogus" gives "bogus". Without a
    // comma rfind returns npos, and adding 1 wraps to 0, so the whole string is taken.
    std::string name = std::string(bad).substr(std::string(bad).rfind(',') + 1);
    if (std::string(bad) == "table,")
      name = "";
    EXPECT_EQ(r.err, "skrib: unknown extension '" + name + known + try_help) << bad;
    EXPECT_EQ(r.out, "") << bad;
  }
  Outcome help = run({"--help"});
  for (const char *word : {"--extension NAME", "tasklist", "--gfm"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST_F(CliTest, StandaloneDocuments) {
  // The date on a man page, fixed as reproducible builds fix it.
  setenv("SOURCE_DATE_EPOCH", "1234567890", 1);
  write_file(dir / "tool.1.md", "# NAME\n\ntool - does it\n");
  // The title comes from the first heading although it is of level two and follows a paragraph,
  // and its emphasis marks are dropped: "Page *title*" becomes "Page title".
  write_file(dir / "page.md", "Intro\n\n## Page *title*\n\ntext\n");
  // SOURCE_DATE_EPOCH reaches the tool through the inherited environment, and 1234567890 falls on
  // 2009-02-13 in UTC. From "tool.1.md" come both the page name "tool" and section 1, while
  // --man-section sets the section for a file name without one.
  struct Case {
    std::vector<std::string> args;
    std::string head; // what the document starts with
    std::string has;  // and holds
  } cases[] = {
      {{"--standalone", "page.md"},
       "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Page title</title>\n",
       "<body>\n<p>Intro</p>\n"},
      {{"--standalone", "--title", "T", "--css", "s.css", "page.md"},
       "<!DOCTYPE html>",
       "<title>T</title>\n<link rel=\"stylesheet\" href=\"s.css\">\n"},
      // A man page's NAME heading is no title: the file name is.
      {{"-t", "man", "--standalone", "tool.1.md"},
       ".TH \"tool\" \"1\" \"2009-02-13\"\n",
       ".SH\nNAME\n"},
      {{"-t", "man", "--standalone", "--man-section", "8", "page.md"},
       ".TH \"Page title\" \"8\" \"2009-02-13\"\n",
       ".SS\n"},
      {{"-t", "latex", "--standalone", "page.md"}, "% Written by skrib", "\\begin{document}"},
      // Formats that are whole documents already stay as they are.
      {{"-t", "xml", "--standalone", "page.md"}, "<?xml", "<document"},
  };
  for (const Case &c : cases) {
    Spawn how = in_dir(dir);
    Outcome r = run(c.args, how);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    // If the output is shorter than the head, compare gives a nonzero result, so short output
    // fails the test without an exception.
    EXPECT_EQ(r.out.compare(0, c.head.size(), c.head), 0) << r.out;
    EXPECT_NE(r.out.find(c.has), std::string::npos) << r.out;
  }
  // Runs started later in this process would inherit the variable. The loop uses no fatal
  // assertions, so this line is reached even when a case fails.
  unsetenv("SOURCE_DATE_EPOCH");
  // Without --standalone, bodies as before.
  Outcome body = run({"page.md"}, in_dir(dir));
  EXPECT_EQ(body.out.rfind("<p>Intro</p>", 0), 0u) << body.out;
}

TEST_F(CliTest, InputsAreReadInOrderAsOneDocument) {
  // The reference is defined in a later input than its use, so it only
  // resolves when every input reaches the same parser.
  write_file(dir / "a.md", "See [the docs].\n");
  // The leading blank line matters: a link definition cannot interrupt a paragraph, and in the run
  // without standard input it follows the paragraph of a.md directly.
  write_file(dir / "c.md", "\n[the docs]: /manual\n");
  const std::string whole = "See [the docs].\n# From stdin\n\n[the docs]: /manual\n";
  const std::string want = library_render(whole, "html", 0);
  // If the library itself left the link unresolved, the tool could match it and prove nothing, so
  // the expected text is checked first.
  ASSERT_NE(want.find("href=\"/manual\""), std::string::npos) << want;

  Outcome r =
      run({(dir / "a.md").string(), "-", (dir / "c.md").string()}, with_input("# From stdin\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);

  // Options may follow files.
  Outcome x = run({(dir / "a.md").string(), "--to", "xml", (dir / "c.md").string()});
  EXPECT_EQ(x.out, library_render("See [the docs].\n\n[the docs]: /manual\n", "xml", 0));

  // No file argument at all must mean the same as a single "-".
  Outcome in = run({}, with_input("*stdin*\n"));
  EXPECT_EQ(in.status, 0);
  EXPECT_EQ(in.out, library_render("*stdin*\n", "html", 0));
  Outcome dash = run({"-"}, with_input("*stdin*\n"));
  EXPECT_EQ(dash.out, in.out);
}

TEST_F(CliTest, DoubleDashEndsOptions) {
  // Both files are named like options. Without "--", "--smart" would switch on smart punctuation
  // and "-t" would ask for a value.
  write_file(dir / "--smart", "\"q\"\n");
  write_file(dir / "-t", "*t*\n");
  Outcome r = run({"--", "--smart", "-t"}, in_dir(dir));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, library_render("\"q\"\n*t*\n", "html", 0));
  // Straight quotes in the output show that "--smart" was read as a file and not also applied as
  // an option.
  EXPECT_NE(r.out.find("&quot;q&quot;"), std::string::npos) << r.out;
}

TEST_F(CliTest, LargeInputsStreamInPieces) {
  // Several 64 KiB pieces, with lines and a link reference split across
  // piece boundaries.
  std::string big;
  // At least 300000 bytes is more than four pieces of 65536, which make 262144.
  for (int i = 0; big.size() < 300000; i++)
    big += "Paragraph " + std::to_string(i) + " with *emphasis* and [ref].\n\n";
  // The definition comes last, so the references in all the paragraphs before it resolve only if
  // the parser saw every piece.
  big += "[ref]: /target \"title\"\n";
  const std::string want = library_render(big, "html", 0);
  write_file(dir / "big.md", big);

  Outcome from_file = run({(dir / "big.md").string()});
  EXPECT_EQ(from_file.status, 0);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 300 KB.
  EXPECT_TRUE(from_file.out == want) << "file output differs";
  Outcome from_stdin = run({}, with_input(big));
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_TRUE(from_stdin.out == want) << "stdin output differs";
}

TEST_F(CliTest, UnreadableInputsFailWithoutOutput) {
  write_file(dir / "good.md", "# good\n");
  fs::create_directory(dir / "sub");
  const std::string missing = (dir / "missing.md").string();
  const std::string sub = (dir / "sub").string();
  // The cases with good.md first show that a later failure also suppresses the output of an input
  // that was read without error.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{missing}, "skrib: cannot open '" + missing + "': No such file or directory\n"},
      {{(dir / "good.md").string(), missing},
       "skrib: cannot open '" + missing + "': No such file or directory\n"},
      // Opening a directory succeeds; reading it is what fails.
      {{sub}, "skrib: cannot read '" + sub + "': Is a directory\n"},
      {{(dir / "good.md").string(), sub}, "skrib: cannot read '" + sub + "': Is a directory\n"},
  };
  for (const Case &c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << "a partial document was written";
  }
  Spawn from_dir;
  // The child can open a directory for reading and hand it over as standard input; the error
  // appears when the tool reads from it.
  from_dir.stdin_path = sub;
  Outcome r = run({(dir / "good.md").string(), "-"}, from_dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "skrib: cannot read standard input: Is a directory\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(CliTest, OutputFileIsReplacedOnlyOnSuccess) {
  write_file(dir / "in.md", "# new\n");
  write_file(dir / "out.html", "old contents\n");
  // 0640 differs from both the 0600 of a mkstemp file and the usual 0644 of a new one, so a mode
  // that was not carried over shows up below.
  ASSERT_EQ(chmod((dir / "out.html").c_str(), 0640), 0);

  // A failed run leaves the old output and no temporary file.
  Outcome fail = run(
      {(dir / "in.md").string(), (dir / "missing.md").string(), "-o", (dir / "out.html").string()});
  EXPECT_EQ(fail.status, 1);
  EXPECT_EQ(read_file(dir / "out.html"), "old contents\n");
  // The full listing would show a temporary file under whatever name it had.
  EXPECT_EQ(listing(), (std::vector<std::string>{"in.md", "out.html"}));

  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-o", (dir / "out.html").string(), (dir / "in.md").string()},
        std::vector<std::string>{"--output=" + (dir / "out.html").string(), "-t", "xml",
                                 (dir / "in.md").string()},
        std::vector<std::string>{"-oout.html", "in.md"}}) {
    Outcome ok = run(args, in_dir(dir));
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    // Depends on the order of the arguments above: "-t" stands second only in the "--output="
    // form.
    const char *format = args[1] == "-t" ? "xml" : "html";
    EXPECT_EQ(read_file(dir / "out.html"), library_render("# new\n", format, 0));
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.md", "out.html"}));
    struct stat st;
    ASSERT_EQ(stat((dir / "out.html").c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions and the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's mode is kept";
  }

  // Through a symbolic link the file it points to is replaced, not the link.
  fs::create_symlink("out.html", dir / "link.html");
  Outcome via_link = run({"-o", "link.html", "in.md"}, in_dir(dir));
  EXPECT_EQ(via_link.status, 0) << via_link.err;
  // is_symlink looks at the link itself, so it fails if the tool renamed a new file over it.
  EXPECT_TRUE(fs::is_symlink(dir / "link.html"));
  EXPECT_EQ(read_file(dir / "out.html"), library_render("# new\n", "html", 0));
  EXPECT_EQ(listing(), (std::vector<std::string>{"in.md", "link.html", "out.html"}));

  // "-o -" is standard output.
  Outcome dash = run({"-o", "-", (dir / "in.md").string()});
  EXPECT_EQ(dash.out, library_render("# new\n", "html", 0));
}

// Reads what is waiting in a FIFO opened without blocking.
std::string drain(int fd) {
  std::string got;
  char buf[4096];
  ssize_t n;
  // Stops at 0, when no writer is left, or at -1, when a writer exists but nothing is waiting. It
  // is called after the tool has exited, so all that was written is already in the FIFO.
  while ((n = read(fd, buf, sizeof buf)) > 0)
    got.append(buf, static_cast<size_t>(n));
  return got;
}

TEST_F(CliTest, OutputThatIsNotARegularFileIsWrittenNotReplaced) {
  write_file(dir / "in.md", "# new\n");
  const std::string want = library_render("# new\n", "html", 0);

  // A FIFO, named directly and through a link: the reader gets the text and
  // the FIFO stays. The read end is open first, so the tool never waits.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir / "fifo-link");
  for (const char *target : {"fifo", "fifo-link"}) {
    // Without O_NONBLOCK this open would wait for a writer that starts only afterwards. As nothing
    // reads until the tool is done, the text must fit in the FIFO's buffer.
    int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Outcome r = run({"-o", target, "in.md"}, in_dir(dir));
    EXPECT_EQ(r.status, 0) << target << ": " << r.err;
    EXPECT_EQ(drain(reader), want) << target;
    close(reader);
    // symlink_status does not follow links, so a regular file put in the FIFO's place would be
    // noticed.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "fifo"))) << target;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "fifo-link"));

  // A device node stays one. Only root can make a node of its own; anyone
  // else tries /dev/null, which they could not replace anyway.
  std::string device = (dir / "null").string();
  // Device 1, 3 is the null device on Linux, so the node made here behaves like /dev/null but lies
  // where a root user could replace it.
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    device = "/dev/null";
  Outcome dev = run({"-o", device, "in.md"}, in_dir(dir));
  EXPECT_EQ(dev.status, 0) << dev.err;
  EXPECT_EQ(dev.err, "");
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device))) << device;

  // What is already standard output (here a pipe) is written through it;
  // the link to /dev/stdout stays a link.
  fs::create_symlink("/dev/stdout", dir / "out-link");
  Outcome so = run({"-o", "out-link", "in.md"}, in_dir(dir));
  EXPECT_EQ(so.status, 0) << so.err;
  EXPECT_EQ(so.out, want);
  EXPECT_TRUE(fs::is_symlink(dir / "out-link"));

  // A dangling link names the file to create, relative to the link.
  fs::create_directory(dir / "sub");
  // Read relative to the link, this names made.html in dir; read relative to the working directory
  // it would land one level above dir.
  fs::create_symlink("../made.html", dir / "sub" / "dangling");
  Outcome made = run({"-o", (dir / "sub" / "dangling").string(), "in.md"}, in_dir(dir));
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(fs::is_symlink(dir / "sub" / "dangling"));
  EXPECT_EQ(read_file(dir / "made.html"), want);

  // No temporary file was left anywhere.
  std::vector<std::string> names = listing();
  // The node "null" exists only if mknod succeeded, so it is taken out to let one expected list
  // serve both cases.
  names.erase(std::remove(names.begin(), names.end(), "null"), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fifo", "fifo-link", "in.md", "made.html", "out-link",
                                             "sub"}));
  EXPECT_EQ(fs::directory_iterator(dir / "sub")->path().filename(), "dangling");
}

TEST_F(CliTest, OutputThatCannotBeWrittenIsReported) {
  write_file(dir / "in.md", "text\n");
  fs::create_directory(dir / "taken");
  const std::string taken = (dir / "taken").string();
  // The parent directory is missing, and the listing below shows that the tool does not create it.
  const std::string nodir = (dir / "nodir" / "out.html").string();
  struct Case {
    std::string target;
    std::string err;
  } cases[] = {
      {taken, "skrib: cannot write '" + taken + "': Is a directory\n"},
      {nodir, "skrib: cannot write '" + nodir + "': No such file or directory\n"},
  };
  for (const Case &c : cases) {
    Outcome r = run({"-o", c.target, (dir / "in.md").string()});
    EXPECT_EQ(r.status, 1) << c.target;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"in.md", "taken"}));
  // A temporary file prepared inside the target directory would be found here.
  EXPECT_TRUE(fs::is_empty(dir / "taken"));
}

TEST_F(CliTest, FullStandardOutputIsReported) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full here";
  write_file(dir / "in.md", "text\n");
  Spawn full;
  // /dev/full can be opened, but writes to it fail with "No space left on device", so the tool has
  // to notice an error that comes only with the write.
  full.stdout_path = "/dev/full";
  Outcome r = run({(dir / "in.md").string()}, full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "skrib: cannot write standard output: No space left on device\n");
  // The help text must go through the same check; otherwise it would be lost with status 0.
  Outcome help = run({"--help"}, full);
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.err, "skrib: cannot write standard output: No space left on device\n");
}

} // namespace
