// The XML report and the per-test-case terminal lines, built from decoded log messages.
#pragma once

#include "ylem/testing/log_stream.h"

#include <string>

namespace ycheck {

// Formats with every argument XML-escaped and writes the text to the report in one piece.
void test_log_printfe(const char *format, ...) __attribute__((format(printf, 1, 2)));
// N spaces, at most 100.
std::string sindent(unsigned n);
void test_log_msg(const ylem::testing::LogMsg &msg);
void testcase_close(long double duration, int exit_status, unsigned n_forks);
// Ends the runner at once (SIGTERM to itself, then abort).
[[noreturn]] void terminate();

} // namespace ycheck
