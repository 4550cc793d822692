// Logging: formatting, capture, fatal levels and the precondition macros.
#include "ylem/internal/log.h"

#include <gtest/gtest.h>

namespace {

// The macro returns from the function it stands in, so the test needs a function of its own; its
// name appears in the logged text.
int checked_half(int x) {
  y_return_val_if_fail(x % 2 == 0, -1);
  return x / 2;
}

TEST(Log, PreconditionLogsCriticalQuotingTheConditionAndReturns) {
  ylem::LogCapture capture;
  EXPECT_EQ(checked_half(4), 2);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(checked_half(3), -1);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "Ylem-CRITICAL **: checked_half: assertion 'x % 2 == 0' failed");
}

// EXPECT_DEATH runs its statement in a child process, so the fatal-warnings setting doesn't reach
// the other tests. The asterisks are escaped because the expected text is a regular expression.
TEST(Log, FatalWarningsAbort) {
  EXPECT_DEATH(
      {
        y_log_set_fatal_warnings(TRUE);
        y_log("Test", Y_LOG_LEVEL_WARNING, "boom %d", 1);
      },
      "Test-WARNING \\*\\*: boom 1");
  EXPECT_DEATH(y_log("Test", Y_LOG_LEVEL_ERROR, "always fatal"), "always fatal");
}

TEST(Log, MessagesAreNotFatalByDefault) {
  ylem::LogCapture capture;
  y_log("D", Y_LOG_LEVEL_WARNING, "w");
  y_log("D", Y_LOG_LEVEL_MESSAGE, "m");
  EXPECT_EQ(capture.text(), "D-WARNING **: w\nD-Message: m");
}

} // namespace
