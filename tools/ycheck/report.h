// The XML report and the per-test-case terminal lines, built from decoded log messages.
#pragma once

#include "state.h"
#include "ylem/internal/testing/log_stream.h"

#include <string>

namespace ycheck {

// Formats with every argument XML-escaped and appends the text to the report. A write
// that fails ends the report there (report_write_failed).
void test_log_printfe(Ycheck &yc, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Records the first failed write of the report and says so on standard error; the run
// goes on and ends with status 1.
void report_write_failed(Ycheck &yc, int errnum);
// N spaces, at most 100.
std::string sindent(unsigned n);
void test_log_msg(Ycheck &yc, const ylem::testing::LogMsg &msg);
void testcase_close(Ycheck &yc, long double duration, int exit_status, unsigned n_forks);
// Ends the runner at once (SIGTERM to itself, then abort).
[[noreturn]] void terminate(const Ycheck &yc);

} // namespace ycheck
