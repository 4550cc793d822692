// Assertion failures: the message naming the expression, file, line, function and log
// domain, and the end of the running test case.
#include "ylem/internal/testing/test_report.h"
#include "ylem/internal/testing/test_state.h"

#include "ylem/internal/strings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace ylem;
using namespace ylem::testing;

namespace {

// Turns a failed check into one line of text, records it and leaves the running test case. Each of
// the extern "C" reporters puts a common prefix before its own description of the failure and
// hands the result to record_failure, which marks the active case as failed and reports the text.
// They then call end_failed_case, which jumps back to the buffer stored in the test state, or
// aborts when there is none. None of them returns to its caller.
std::string failure_prefix(const char *domain, const char *file, int line, const char *func) {
  std::string out;
  if (domain && *domain) {
    out += domain;
    out += ':';
  }
  out += strprintf("ERROR:%s:%d:%s: ", file ? file : "?", line, func && *func ? func : "?");
  return out;
}

std::string format_number(long double v, char numtype) {
  switch (numtype) {
  case 'x': {
    // A negative value goes through the signed type first, since converting a negative floating
    // value straight to unsigned is undefined. So -1 prints as 0xffffffffffffffff.
    unsigned long long u = v < 0 ? static_cast<unsigned long long>(static_cast<long long>(v))
                                 : static_cast<unsigned long long>(v);
    return strprintf("0x%08llx", u);
  }
  case 'f':
    return strprintf("%.9Lg", v);
  default:
    // Integers arrive as long double and print without a fraction, so 3 gives "3". Infinities and
    // NaN take the other format.
    if (std::isfinite(v))
      return strprintf("%.0Lf", v);
    return strprintf("%Lg", v);
  }
}

std::string quote_string(const char *s) {
  if (!s)
    return "NULL";
  std::string out = "\"";
  for (const char *p = s; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (const char *escaped = backslash_escape(*p))
      out += escaped;
    else if (c == '"')
      out += "\\\"";
    else if (c < 0x20 || c == 0x7f)
      out += strprintf("\\%03o", c);
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

// Reports MESSAGE as the failure of the running test case.
void record_failure(const std::string &message) {
  TestState &st = test_state();
  if (st.current.active) {
    st.current.failed = true;
    st.current.failures.push_back(message);
  }
  report_error(message);
}

// Leaves the failed test case. Called with no live C++ objects on this frame, since
// it jumps over it.
[[noreturn]] void end_failed_case() {
  std::jmp_buf *jump = test_state().current.abort_jump;
  if (jump)
    std::longjmp(*jump, 1);
  // An assertion outside any test case: nothing to return to.
  std::abort();
}

} // namespace

extern "C" int y_strcmp0(const char *str1, const char *str2) {
  // Two nulls compare equal and give 0; null against any string gives -1.
  if (!str1)
    return -(str1 != str2);
  if (!str2)
    return 1;
  return std::strcmp(str1, str2);
}

extern "C" void y_assertion_message_expr(const char *domain, const char *file, int line,
                                         const char *func, const char *expr) {
  {
    // The inner block destroys the string before end_failed_case runs, because longjmp would skip
    // its destructor.
    std::string message = failure_prefix(domain, file, line, func);
    // A null expression stands for a point that should not have been reached.
    message += expr ? strprintf("assertion failed: (%s)", expr) : "code should not be reached";
    record_failure(message);
  }
  end_failed_case();
}

extern "C" void y_assertion_message_cmpnum(const char *domain, const char *file, int line,
                                           const char *func, const char *expr, long double arg1,
                                           const char *cmp, long double arg2, char numtype) {
  {
    std::string message = failure_prefix(domain, file, line, func);
    message += strprintf("assertion failed (%s): (%s %s %s)", expr ? expr : "?",
                         format_number(arg1, numtype).c_str(), cmp ? cmp : "?",
                         format_number(arg2, numtype).c_str());
    record_failure(message);
  }
  end_failed_case();
}

extern "C" void y_assertion_message_cmpstr(const char *domain, const char *file, int line,
                                           const char *func, const char *expr, const char *arg1,
                                           const char *cmp, const char *arg2) {
  {
    std::string message = failure_prefix(domain, file, line, func);
    message += strprintf("assertion failed (%s): (%s %s %s)", expr ? expr : "?",
                         quote_string(arg1).c_str(), cmp ? cmp : "?", quote_string(arg2).c_str());
    record_failure(message);
  }
  end_failed_case();
}
