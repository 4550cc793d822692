// State of ycheck: the invocation (its options, named as the runner's text names them)
// and the run (report, test-case bookkeeping, the program being run), shared by the
// option handling, the program launcher and the report writer.
#pragma once

#include "junit.h"

#include <optional>
#include <string>
#include <vector>

namespace ycheck {

// What the command line asked for; filled by parse_args, read-only after it.
struct Invocation {
  bool ycheck_quiet = false;
  bool ycheck_verbose = false;
  bool ycheck_list_tests = false;
  bool ycheck_selftest = false;
  bool subtest_mode_fatal = true;
  bool subtest_mode_perf = false;
  bool subtest_mode_quick = true;
  bool subtest_mode_undefined = true;
  const char *subtest_seedstr = nullptr;
  // Newest first, pointing into the argument vector.
  std::vector<const char *> subtest_paths;
  std::vector<const char *> skipped_paths;
  std::vector<const char *> subtest_args;
  const char *output_filename = nullptr;
  const char *junit_filename = nullptr; // --junit
};

// Counters and report state of the whole run.
struct Run {
  int log_fd = -1;
  unsigned log_indent = 0;
  // The first failed report write (an errno value); nothing is written after it.
  int log_write_error = 0;

  int testcase_open = 0;
  unsigned testcase_count = 0;
  unsigned testcase_fail_count = 0;
  std::optional<std::string> subtest_last_seed;

  // The program being run.
  bool subtest_running = false;
  bool subtest_io_pending = false;
  int subtest_exitstatus = 0;
};

// One run of ycheck: what the command line asked for, the run's counters and reports.
// Made by main and passed to what uses it.
struct Ycheck {
  Invocation invocation;
  Run run;
  JunitReport junit;
};

// Parses the runner's options in place (ycheck's own rules, no option parser) into
// INVOCATION. Returns an exit status when an option ends the runner at once (-h, -v).
std::optional<int> parse_args(int *argc_p, char ***argv_p, Invocation &invocation);
void print_usage();

// Runs one test program to its end, restarting it after a crash in keep-going mode.
void launch_test(Ycheck &yc, const char *binary);

} // namespace ycheck
