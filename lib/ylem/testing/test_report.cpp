// Test results to the log descriptor or to the terminal.
#include "ylem/internal/testing/test_report.h"

#include "ylem/internal/testing/tap_output.h"
#include "ylem/internal/testing/test_state.h"

#include "ylem/internal/strings.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace ylem::testing {
namespace {

bool to_log() {
  return test_state().config.log_fd >= 0;
}
bool tap() {
  return test_state().config.tap && !test_state().config.list;
}
bool readable() {
  return !to_log() && !tap() && !test_state().config.quiet;
}

// Encoded messages not yet written (at most the stop of the last test case).
std::string held;

void write_held() {
  const std::string &bytes = held;
  // The runner reads whole messages: finish partial writes, retry interruptions.
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(test_state().config.log_fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
}

// Writes a message at once, or with HOLD keeps it for the next write: the stop of a test
// case goes out together with whatever follows it, before any test code runs again,
// which halves the writes and the runner's wake-ups.
void send(uint32_t kind, std::vector<std::string> strings, std::vector<long double> nums = {},
          bool hold = false) {
  if (!to_log())
    return;
  LogMsg msg;
  msg.log_type = kind;
  msg.strings = std::move(strings);
  msg.nums = std::move(nums);
  held += encode_log_msg(msg);
  if (!hold) {
    write_held();
    held.clear();
  }
}

} // namespace

void report_start_binary(const std::string &program_name, const std::string &seed) {
  send(Y_TEST_LOG_START_BINARY, {program_name, seed});
  if (tap())
    tap_header(seed);
  if (readable() && test_state().config.verbose)
    std::printf("# random seed: %s\n", seed.c_str());
}

void report_list_case(const std::string &path) {
  send(Y_TEST_LOG_LIST_CASE, {path});
  if (!to_log())
    std::printf("%s\n", path.c_str());
}

void report_skip_case(const std::string &path) {
  send(Y_TEST_LOG_SKIP_CASE, {path});
  if (tap())
    tap_point(true, path, "SKIP", "", {});
  if (readable() && test_state().config.verbose)
    std::printf("%s: SKIP\n", path.c_str());
}

void report_start_case(const std::string &path) {
  send(Y_TEST_LOG_START_CASE, {path});
  std::fflush(stdout);
}

void report_stop_case(const std::string &path, int status, double duration, const char *verdict,
                      const std::string &note) {
  send(Y_TEST_LOG_STOP_CASE, {}, {static_cast<long double>(status), 0.0L, duration}, true);
  if (tap()) {
    const RunningCase &cur = test_state().current;
    const char *directive = status != 0 ? "" : cur.skipped ? "SKIP" : cur.incomplete ? "TODO" : "";
    tap_point(status == 0 && !cur.incomplete, path, directive, cur.skip_note, cur.failures);
  } else if (!to_log() && (!test_state().config.quiet || status != 0)) {
    if (note.empty())
      std::printf("%s: %s\n", path.c_str(), verdict);
    else
      std::printf("%s: %s (%s)\n", path.c_str(), verdict, note.c_str());
  }
  std::fflush(stdout);
}

void report_message(const std::string &text) {
  send(Y_TEST_LOG_MESSAGE, {text});
  if (tap())
    tap_comment(text);
  if (readable())
    std::printf("# %s\n", text.c_str());
}

void report_error(const std::string &text) {
  send(Y_TEST_LOG_ERROR, {text});
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void report_result(bool minimized, double value, const std::string &description) {
  send(minimized ? Y_TEST_LOG_MIN_RESULT : Y_TEST_LOG_MAX_RESULT, {description},
       {static_cast<long double>(value)});
  if (tap())
    tap_comment(strprintf("%s result: %.16g %s", minimized ? "minimum" : "maximum", value,
                          description.c_str()));
  if (readable())
    std::printf("# %s result: %.16g %s\n", minimized ? "minimum" : "maximum", value,
                description.c_str());
}

void report_flush() {
  if (to_log() && !held.empty()) {
    write_held();
    held.clear();
  }
}

void report_summary(unsigned passed, unsigned failed, unsigned skipped) {
  report_flush();
  if (tap())
    tap_plan();
  if (readable())
    std::printf("%u passed, %u failed, %u skipped\n", passed, failed, skipped);
  // A failure may depend on the random numbers: say how to get them again.
  if (!to_log() && !tap() && failed)
    std::printf("# random seed: %s\n", test_state().seed_string.c_str());
  std::fflush(stdout);
}

} // namespace ylem::testing
