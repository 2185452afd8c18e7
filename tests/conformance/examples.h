// The example files of tests/data, read once per test program. The data is
// part of the repository: a missing or damaged file is a failure, never a
// reason to skip.
#pragma once

#include <gtest/gtest.h>

#include "example_reader.h"

namespace skrib_test {

// The CommonMark examples, numbered, with their sections and lines.
inline const ExampleFile &commonmark_examples() {
  static const ExampleFile file =
      read_example_file(SKRIB_SOURCE_DIR "/tests/data/commonmark/spec-0.31.2.json");
  return file;
}

// The extension examples, each with the extensions it switches on.
inline const ExampleFile &extension_examples() {
  static const ExampleFile file =
      read_example_file(SKRIB_SOURCE_DIR "/tests/data/extensions/examples.json");
  return file;
}

inline testing::AssertionResult examples_ready(const ExampleFile &file) {
  const std::string problem = file.problem();
  if (problem.empty())
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << problem;
}

} // namespace skrib_test
