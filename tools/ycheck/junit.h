// The JUnit XML report of a run (--junit=FILE): a testsuite per test program, a
// testcase per test path, built as the log streams arrive and written when the run
// ends, also when a failure ends it early.
#pragma once

#include <string>

namespace ycheck {

// All do nothing unless --junit was given.
void junit_suite_begin(const std::string &program);
// SUCCESS false with no test case run: the program itself failed (counted as an error).
void junit_suite_end(double duration, bool success, unsigned n_cases);
void junit_case_begin(const std::string &path);
void junit_case_skipped(const std::string &path);
void junit_case_error_text(const std::string &text);
void junit_case_message(const std::string &text);
// EXIT_STATUS -256: the program died inside the test case.
void junit_case_end(double duration, int exit_status);
// Replaces the report file; false (with a warning) when that failed.
bool junit_write();

// The XML text of the report so far.
std::string junit_document();

} // namespace ycheck
