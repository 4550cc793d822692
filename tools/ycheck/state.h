// Run state of ycheck shared by its option handling, the program launcher and the
// report writer.
#pragma once

#include <string>
#include <vector>

namespace ycheck {

extern bool ycheck_quiet;
extern bool ycheck_verbose;
extern bool ycheck_list_tests;
extern bool ycheck_selftest;
extern bool subtest_mode_fatal;
extern bool subtest_mode_perf;
extern bool subtest_mode_quick;
extern bool subtest_mode_undefined;
extern const char *subtest_seedstr;
// Newest first, pointing into the argument vector.
extern std::vector<const char *> subtest_paths;
extern std::vector<const char *> skipped_paths;
extern std::vector<const char *> subtest_args;
extern const char *output_filename;
extern int log_fd;
extern unsigned log_indent;

extern int testcase_open;
extern unsigned testcase_count;
extern unsigned testcase_fail_count;
extern std::string *subtest_last_seed;

extern bool subtest_running;
extern bool subtest_io_pending;
extern int subtest_exitstatus;

// Parses the runner's options in place (ycheck's own rules, no option parser).
void parse_args(int *argc_p, char ***argv_p);
void print_usage();

// Runs one test program to its end, restarting it after a crash in keep-going mode.
void launch_test(const char *binary);

} // namespace ycheck
