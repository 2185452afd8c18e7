// The one reader of the example files in tests/data. Each is a JSON list of
// objects, an example each, with the strings "markdown" and "html" and, where
// the file has them, the number "example", the string "section", the number
// "line" and the list of strings "extensions"; other fields are skipped.
// Only the JSON those files need is read (objects, lists, strings, numbers,
// true, false, null); anything else is an error. It needs no test framework,
// so that the fuzz seed maker reads the files through it too.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace skrib_test {

struct Example {
  int number = 0; // 0 where the file does not number its examples
  std::string section;
  int line = 0;
  std::vector<std::string> extensions;
  std::string markdown;
  std::string html;
};

struct ExampleFile {
  std::string path;
  bool found = false;
  std::string error; // empty when the whole file read cleanly
  std::vector<Example> examples;

  // Empty when the file was there, read cleanly and holds examples.
  std::string problem() const {
    if (!found)
      return "examples not found at " + path;
    if (!error.empty())
      return path + ": " + error;
    if (examples.empty())
      return path + " holds no examples";
    return {};
  }
};

namespace detail {

class JsonReader {
public:
  explicit JsonReader(const std::string &text) : s_(text) {}

  bool failed() const { return !error_.empty(); }
  const std::string &error() const { return error_; }

  void skip_space() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r'))
      at_++;
  }
  bool at_end() {
    skip_space();
    return at_ == s_.size();
  }
  bool take(char c) {
    skip_space();
    if (at_ < s_.size() && s_[at_] == c) {
      at_++;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!failed() && !take(c))
      fail(std::string("expected '") + c + "'");
  }
  void fail(const std::string &why) {
    if (!failed())
      error_ = why + " at byte " + std::to_string(at_);
  }

  std::string string() {
    std::string out;
    expect('"');
    while (!failed()) {
      if (at_ >= s_.size())
        return fail("unterminated string"), out;
      char c = s_[at_++];
      if (c == '"')
        return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size())
        return fail("unterminated escape"), out;
      switch (char e = s_[at_++]) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u':
        append_utf8(out, code_point());
        break;
      default:
        if (e != '"' && e != '\\' && e != '/')
          fail("unknown escape");
        out += e;
      }
    }
    return out;
  }

  // A whole number that fits an int; the example files hold no others.
  int integer() {
    skip_space();
    const size_t start = at_;
    long long v = 0;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9' && v <= INT32_MAX)
      v = v * 10 + (s_[at_++] - '0');
    if (at_ == start || v > INT32_MAX)
      return fail("whole number expected"), 0;
    return static_cast<int>(v);
  }

  // Skips a value of a field this reader does not keep.
  void skip_value() {
    skip_space();
    if (at_ >= s_.size())
      return fail("value expected");
    char c = s_[at_];
    if (c == '"') {
      string();
    } else if (c == '[' || c == '{') {
      char close = c == '[' ? ']' : '}';
      at_++;
      if (take(close))
        return;
      do {
        if (close == '}') {
          string();
          expect(':');
        }
        skip_value();
      } while (!failed() && take(','));
      expect(close);
    } else {
      size_t start = at_;
      while (at_ < s_.size() &&
             std::string_view("-+.eE0123456789truefalsn").find(s_[at_]) != std::string_view::npos)
        at_++;
      if (at_ == start)
        fail("value expected");
    }
  }

private:
  uint32_t hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
      char c = at_ < s_.size() ? s_[at_++] : 0;
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0)
        return fail("bad \\u escape"), 0;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
  }
  uint32_t code_point() {
    uint32_t cp = hex4();
    if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(at_, 2, "\\u") == 0) {
      at_ += 2;
      uint32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF)
        return fail("unpaired surrogate"), 0;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    return cp;
  }
  static void append_utf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  const std::string &s_;
  size_t at_ = 0;
  std::string error_;
};

} // namespace detail

// Parses the text of an example file; `file.error` says where it broke off.
inline void parse_examples(const std::string &data, ExampleFile &file) {
  detail::JsonReader json(data);
  json.expect('[');
  while (!json.failed() && !json.take(']')) {
    if (!file.examples.empty())
      json.expect(',');
    json.expect('{');
    Example ex;
    bool first = true, has_markdown = false, has_html = false;
    while (!json.failed() && !json.take('}')) {
      if (!first)
        json.expect(',');
      first = false;
      std::string key = json.string();
      json.expect(':');
      if (key == "example") {
        ex.number = json.integer();
      } else if (key == "section") {
        ex.section = json.string();
      } else if (key == "line") {
        ex.line = json.integer();
      } else if (key == "markdown") {
        ex.markdown = json.string();
        has_markdown = true;
      } else if (key == "html") {
        ex.html = json.string();
        has_html = true;
      } else if (key == "extensions") {
        json.expect('[');
        while (!json.failed() && !json.take(']')) {
          if (!ex.extensions.empty())
            json.expect(',');
          ex.extensions.push_back(json.string());
        }
      } else {
        json.skip_value();
      }
    }
    if (!json.failed() && !(has_markdown && has_html))
      json.fail("example " + std::to_string(file.examples.size() + 1) +
                " lacks \"markdown\" or \"html\"");
    file.examples.push_back(std::move(ex));
  }
  if (!json.failed() && !json.at_end())
    json.fail("text after the list");
  file.error = json.error();
}

inline ExampleFile read_example_file(const std::string &path) {
  ExampleFile file;
  file.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return file;
  file.found = true;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  parse_examples(data, file);
  return file;
}

} // namespace skrib_test
