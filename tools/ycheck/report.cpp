// The XML test report and the per-test-case terminal lines of ycheck.
#include "report.h"

#include "junit.h"

#include "state.h"

#include "ylem/internal/print.h"
#include "ylem/internal/strings.h"
#include "ylem/ylog.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unistd.h>

namespace ycheck {
namespace {

// A message field that a truncated or foreign message may lack.
const std::string &string_at(const ylem::testing::LogMsg &msg, size_t i) {
  static const std::string empty;
  return i < msg.strings.size() ? msg.strings[i] : empty;
}

// A missing number reads as 0, so a short message still yields a complete report entry.
long double num_at(const ylem::testing::LogMsg &msg, size_t i) {
  return i < msg.nums.size() ? msg.nums[i] : 0.0L;
}

// Converts like a C cast, but without undefined behaviour for values out of range.
template <class T> T clamp_to(long double v) {
  // NaN is the one value unequal to itself; it must go first, because both comparisons below are
  // false for it and the cast would be undefined.
  if (!(v == v))
    return 0;
  if (v <= static_cast<long double>(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  if (v >= static_cast<long double>(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  // Only values strictly between the limits get here and lose their fraction: 3.9 becomes 3, while
  // -1 as unsigned already returned 0 above.
  return static_cast<T>(v);
}

void test_case_start(Ycheck &yc, const std::string &path) {
  yc.run.testcase_count++;
  if (yc.invocation.ycheck_verbose) {
    std::string padded = ylem::strprintf("%-68s", (path + ":").c_str());
    std::printf("%70s ", padded.c_str());
    std::fflush(stdout);
  }
  const int testcase_open = yc.run.testcase_open; // named so in the precondition message
  y_return_if_fail(testcase_open == 0);
  yc.run.testcase_open = 1;
  test_log_printfe(yc, "%s<testcase path=\"%s\">\n", sindent(yc.run.log_indent).c_str(),
                   path.c_str());
  yc.run.log_indent += 2;
  yc.junit.case_begin(path);
}

} // namespace

void test_log_printfe(Ycheck &yc, const char *format, ...) {
  // Without a report every write would fail anyway; after a failed write the report
  // ends where it failed.
  if (yc.run.log_fd < 0 || yc.run.log_write_error)
    return;
  va_list ap;
  va_start(ap, format);
  std::string text = ylem::markup_vprintf_escaped(format, ap);
  va_end(ap);
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t r = write(yc.run.log_fd, rest.data(), rest.size());
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0) {
      report_write_failed(yc, r < 0 ? errno : EIO);
      return;
    }
    rest.remove_prefix(static_cast<size_t>(r));
  }
}

void report_write_failed(Ycheck &yc, int errnum) {
  if (yc.run.log_write_error)
    return;
  yc.run.log_write_error = errnum;
  y_warning("Failed to write log file '%s': %s", yc.invocation.output_filename,
            std::strerror(errnum));
}

// The cap applies to the text alone; run.log_indent keeps its real value, so additions and
// subtractions still balance.
std::string sindent(unsigned n) {
  return std::string(n > 100 ? 100 : n, ' ');
}

void testcase_close(Ycheck &yc, long double duration, int exit_status, unsigned n_forks) {
  const int testcase_open = yc.run.testcase_open; // named so in the precondition message
  y_return_if_fail(testcase_open > 0);
  std::string indent = sindent(yc.run.log_indent);
  test_log_printfe(yc, "%s<duration>%.6Lf</duration>\n", indent.c_str(), duration);
  test_log_printfe(yc, "%s<status exit-status=\"%d\" n-forks=\"%d\" result=\"%s\"/>\n",
                   indent.c_str(), exit_status, static_cast<int>(n_forks),
                   exit_status ? "failed" : "success");
  yc.run.log_indent -= 2;
  test_log_printfe(yc, "%s</testcase>\n", sindent(yc.run.log_indent).c_str());
  yc.run.testcase_open = 0;
  yc.junit.case_end(static_cast<double>(duration), exit_status);
  if (yc.invocation.ycheck_verbose)
    std::printf("%s\n", exit_status ? "FAIL" : "OK");
  if (exit_status) {
    if (yc.run.subtest_last_seed)
      std::printf("YCheck: last random seed: %s\n", yc.run.subtest_last_seed->c_str());
    yc.run.testcase_fail_count++;
    if (yc.invocation.subtest_mode_fatal)
      terminate(yc);
  }
}

void test_log_msg(Ycheck &yc, const ylem::testing::LogMsg &msg) {
  switch (msg.log_type) {
  case Y_TEST_LOG_ERROR: {
    const std::string &text = string_at(msg, 0);
    yc.junit.case_error_text(text);
    size_t from = 0;
    for (;;) {
      size_t nl = text.find('\n', from);
      std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
      test_log_printfe(yc, "%s<error>%s</error>\n", sindent(yc.run.log_indent).c_str(),
                       line.c_str());
      if (nl == std::string::npos)
        break;
      from = nl + 1;
    }
    break;
  }
  case Y_TEST_LOG_START_BINARY:
    test_log_printfe(yc, "%s<binary file=\"%s\"/>\n", sindent(yc.run.log_indent).c_str(),
                     string_at(msg, 0).c_str());
    yc.run.subtest_last_seed = string_at(msg, 1);
    test_log_printfe(yc, "%s<random-seed>%s</random-seed>\n", sindent(yc.run.log_indent).c_str(),
                     yc.run.subtest_last_seed->c_str());
    break;
  case Y_TEST_LOG_LIST_CASE:
    std::printf("%s\n", string_at(msg, 0).c_str());
    break;
  case Y_TEST_LOG_SKIP_CASE:
    test_log_printfe(yc, "%s<testcase path=\"%s\" skipped=\"1\"/>\n",
                     sindent(yc.run.log_indent).c_str(), string_at(msg, 0).c_str());
    yc.junit.case_skipped(string_at(msg, 0));
    break;
  case Y_TEST_LOG_START_CASE:
    test_case_start(yc, string_at(msg, 0));
    break;
  case Y_TEST_LOG_STOP_CASE:
    testcase_close(yc, num_at(msg, 2), clamp_to<int>(num_at(msg, 0)),
                   clamp_to<unsigned>(num_at(msg, 1)));
    break;
  case Y_TEST_LOG_MIN_RESULT:
  case Y_TEST_LOG_MAX_RESULT: {
    bool minimize = msg.log_type == Y_TEST_LOG_MIN_RESULT;
    test_log_printfe(yc, "%s<performance minimize=\"%d\" maximize=\"%d\" value=\"%.16Lg\">\n",
                     sindent(yc.run.log_indent).c_str(), minimize ? 1 : 0, minimize ? 0 : 1,
                     num_at(msg, 0));
    test_log_printfe(yc, "%s%s\n", sindent(yc.run.log_indent + 2).c_str(),
                     string_at(msg, 0).c_str());
    test_log_printfe(yc, "%s</performance>\n", sindent(yc.run.log_indent).c_str());
    break;
  }
  case Y_TEST_LOG_MESSAGE: {
    std::string indent = sindent(yc.run.log_indent);
    yc.junit.case_message(string_at(msg, 0));
    test_log_printfe(yc, "%s<message>\n%s\n%s</message>\n", indent.c_str(),
                     string_at(msg, 0).c_str(), indent.c_str());
    break;
  }
  default:
    break;
  }
}

void terminate(const Ycheck &yc) {
  // Output the process would otherwise lose with its buffers, and the JUnit report.
  std::fflush(stdout);
  yc.junit.write();
  kill(getpid(), SIGTERM);
  std::abort();
}

} // namespace ycheck
