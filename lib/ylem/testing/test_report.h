// Where test results go: the binary log stream when a log descriptor was given,
// readable lines on standard output otherwise; failures always go to standard error.
#pragma once

#include "ylem/internal/testing/log_stream.h"

#include <string>

namespace ylem::testing {

void report_start_binary(const std::string &program_name, const std::string &seed);
void report_list_case(const std::string &path);
void report_skip_case(const std::string &path);
void report_start_case(const std::string &path);
// STATUS is the test case's exit status (0 passed); VERDICT the readable word.
void report_stop_case(const std::string &path, int status, double duration, const char *verdict,
                      const std::string &note);
void report_message(const std::string &text);
void report_error(const std::string &text);
void report_result(bool minimized, double value, const std::string &description);
// Writes what is held back (the stop of the last test case).
void report_flush();
// Flushes, then prints the readable totals.
void report_summary(unsigned passed, unsigned failed, unsigned skipped);

} // namespace ylem::testing
