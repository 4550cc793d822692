// What a running test case reports: messages, bug references, skips, failures,
// performance results, and its random numbers.
#include "ylem/internal/testing/test_report.h"
#include "ylem/internal/testing/test_state.h"

#include "ylem/internal/strings.h"

using namespace ylem;
using namespace ylem::testing;

namespace {

// Lets a running test case report messages and results, set its outcome and draw random numbers.
// The outcome functions only set flags on the current case in the shared test state and return, so
// the test body goes on after them. Random draws use the case's own generator while a case is
// active and a separate one otherwise, so draws made outside do not shift a case's sequence.
TestRandom &current_random() {
  TestState &st = test_state();
  return st.current.active ? st.current.random : st.outside_random;
}

std::string join_note(const char *word, const char *msg) {
  // A null or empty message gives the word alone, without a colon.
  return msg && *msg ? std::string(word) + ": " + msg : std::string(word);
}

} // namespace

extern "C" void y_test_message(const char *format, ...) {
  y_return_if_fail(format != nullptr);
  va_list ap;
  va_start(ap, format);
  std::string text = vstrprintf(format, ap);
  va_end(ap);
  report_message(text);
}

extern "C" void y_test_bug_base(const char *uri_pattern) {
  // Null resets the base to empty, and y_test_bug then reports the snippet by itself.
  test_state().bug_base = uri_pattern ? uri_pattern : "";
}

extern "C" void y_test_bug(const char *bug_uri_snippet) {
  y_return_if_fail(bug_uri_snippet != nullptr);
  // The base is plain text with one "%s" slot, never a format: other '%' stay as they are.
  const std::string &base = test_state().bug_base;
  std::string uri;
  // Only the first slot is filled: base "bug/%s/view" with "12" gives "bug/12/view". Without a
  // slot the snippet is appended.
  size_t slot = base.find("%s");
  if (slot == std::string::npos)
    uri = base + bug_uri_snippet;
  else
    uri = base.substr(0, slot) + bug_uri_snippet + base.substr(slot + 2);
  report_message("Bug Reference: " + uri);
}

extern "C" void y_test_skip(const char *msg) {
  TestState &st = test_state();
  y_return_if_fail(st.current.active);
  st.current.skipped = true;
  st.current.skip_note = msg ? msg : "";
  report_message(join_note("Skipped", msg));
}

extern "C" void y_test_incomplete(const char *msg) {
  TestState &st = test_state();
  y_return_if_fail(st.current.active);
  st.current.incomplete = true;
  st.current.skip_note = msg ? msg : "";
  report_message(join_note("Incomplete", msg));
}

extern "C" void y_test_fail(void) {
  TestState &st = test_state();
  y_return_if_fail(st.current.active);
  // Unlike a failed assertion, this neither prints a message nor leaves the test case.
  st.current.failed = true;
}

extern "C" yboolean y_test_failed(void) {
  return test_state().current.failed;
}

extern "C" void y_test_minimized_result(double minimized_quantity, const char *format, ...) {
  y_return_if_fail(format != nullptr);
  va_list ap;
  va_start(ap, format);
  std::string text = vstrprintf(format, ap);
  va_end(ap);
  report_result(true, minimized_quantity, text);
}

extern "C" void y_test_maximized_result(double maximized_quantity, const char *format, ...) {
  y_return_if_fail(format != nullptr);
  va_list ap;
  va_start(ap, format);
  std::string text = vstrprintf(format, ap);
  va_end(ap);
  report_result(false, maximized_quantity, text);
}

extern "C" yint32 y_test_rand_int(void) {
  // Takes the upper 32 bits of the draw and reinterprets them as signed, so negative values are as
  // likely as the rest.
  return static_cast<yint32>(static_cast<uint32_t>(current_random().next() >> 32));
}

extern "C" yint32 y_test_rand_int_range(yint32 begin, yint32 end) {
  // An empty or reversed range is refused and returns begin without using up a draw.
  y_return_val_if_fail(end > begin, begin);
  return current_random().int_range(begin, end);
}

extern "C" double y_test_rand_double(void) {
  return current_random().unit();
}

extern "C" double y_test_rand_double_range(double range_start, double range_end) {
  // Scales a draw from [0, 1) to the range: 0.5 between 2 and 6 gives 4.
  return range_start + (range_end - range_start) * current_random().unit();
}
