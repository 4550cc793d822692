// The options a test program built on the framework understands, read from its
// command line (as the test runner passes them, or typed by hand).
#pragma once

#include "ylem/internal/error.h"

#include <optional>
#include <string>
#include <vector>

namespace ylem::testing {

struct TestConfig {
  bool quiet = false;
  bool verbose = false;
  bool keep_going = false;
  bool quick = true;
  bool perf = false;
  bool undefined = true;
  bool list = false;
  bool tap = false; // results as a TAP stream on standard output
  bool help = false;
  std::optional<std::string> seed;
  int log_fd = -1;
  unsigned skip_count = 0;
  std::vector<std::string> paths;      // -p, in command-line order
  std::vector<std::string> skip_paths; // -s, in command-line order
};

// Reads and removes the framework's options from ARGV (argv[0] stays); other arguments
// keep their order. Errors name the bad option.
Status parse_test_args(int *argc, char ***argv, TestConfig &config);

// The text --help prints.
std::string test_usage(const char *program_name);

// True when test path PATH lies under FILTER: equal to it, or below it as a path
// ("/a" matches "/a" and "/a/b", not "/ab").
bool test_path_matches(const std::string &path, const std::string &filter);

} // namespace ylem::testing
