// Reader for the CommonMark example file: records of one header line
// "#example N SECTION LINE MDLEN HTMLLEN" followed by exactly MDLEN bytes of
// Markdown and HTMLLEN bytes of HTML.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace skrib_test {

struct Example {
  int number = 0;
  std::string section; // spaces written as '_'
  int line = 0;
  std::string markdown;
  std::string html;
};

struct ExampleFile {
  std::string path;
  bool found = false;
  std::string error; // empty when every record read cleanly
  std::vector<Example> examples;
};

inline ExampleFile read_example_file(const std::string &path) {
  ExampleFile file;
  file.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return file;
  file.found = true;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  while (pos < data.size()) {
    size_t eol = data.find('\n', pos);
    if (eol == std::string::npos || data.compare(pos, 9, "#example ") != 0) {
      file.error = "malformed header at byte " + std::to_string(pos);
      return file;
    }
    std::istringstream header(data.substr(pos + 9, eol - pos - 9));
    Example ex;
    size_t md_length = 0, html_length = 0;
    if (!(header >> ex.number >> ex.section >> ex.line >> md_length >> html_length)) {
      file.error = "unreadable header at byte " + std::to_string(pos);
      return file;
    }
    pos = eol + 1;
    if (data.size() - pos < md_length + html_length) {
      file.error = "example " + std::to_string(ex.number) + " is truncated";
      return file;
    }
    ex.markdown = data.substr(pos, md_length);
    ex.html = data.substr(pos + md_length, html_length);
    pos += md_length + html_length;
    file.examples.push_back(std::move(ex));
  }
  return file;
}

// Read once per test program.
inline const ExampleFile &commonmark_examples() {
  static const ExampleFile file =
      read_example_file(SKRIB_SOURCE_DIR "/tests/data/commonmark/spec-0.31.2.examples");
  return file;
}

// The data is part of the repository: a missing or damaged file is a
// failure, never a reason to skip.
inline testing::AssertionResult examples_ready(const ExampleFile &file) {
  if (!file.found)
    return testing::AssertionFailure() << "CommonMark examples not found at " << file.path;
  if (!file.error.empty())
    return testing::AssertionFailure() << file.path << ": " << file.error;
  if (file.examples.empty())
    return testing::AssertionFailure() << file.path << " holds no examples";
  return testing::AssertionSuccess();
}

} // namespace skrib_test
