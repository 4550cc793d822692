// Tests of test registration errors and of assertions outside a test case.
#include "ylem/internal/log.h"
#include "ylem/ytest.h"

#include <gtest/gtest.h>

namespace {

// Checks what registration logs for bad paths, how y_strcmp0 orders nulls, and that a failed
// assertion with no running test case ends the process. The small functions at the top serve as
// test bodies and as the failing calls.
void nothing(void) {}
void fail_int(void) {
  y_assert_cmpint(1, ==, 2);
}
void fail_str(void) {
  y_assert_cmpstr("x", ==, "y");
}

TEST(TestRegistration, BadAndDuplicatePathsAreRefused) {
  struct {
    const char *path;
    const char *complaint;
  } cases[] = {
      {"/registration/once", nullptr},
      {"/registration/once", "test path \"/registration/once\" is registered twice"},
      {"no-slash", "test path \"no-slash\" does not start with '/'"},
      {"", "test path \"\" does not start with '/'"},
  };
  for (const auto &c : cases) {
    // A new capture for each row keeps earlier complaints out of the comparison. The rows depend
    // on their order: the second repeats the path the first registered.
    ylem::LogCapture capture;
    y_test_add_func(c.path, nothing);
    if (c.complaint)
      EXPECT_NE(capture.text().find(c.complaint), std::string::npos) << capture.text();
    else
      EXPECT_EQ(capture.text(), "");
  }
  ylem::LogCapture capture;
  y_test_add_func(nullptr, nothing);
  EXPECT_NE(capture.text().find("assertion 'testpath != nullptr' failed"), std::string::npos);
}

TEST(TestRegistration, Strcmp0OrdersNullFirst) {
  EXPECT_EQ(y_strcmp0(nullptr, nullptr), 0);
  EXPECT_LT(y_strcmp0(nullptr, ""), 0);
  EXPECT_GT(y_strcmp0("", nullptr), 0);
  EXPECT_LT(y_strcmp0("a", "b"), 0);
  EXPECT_EQ(y_strcmp0("a", "a"), 0);
}

TEST(TestRegistrationDeathTest, AssertionOutsideATestCaseAborts) {
  // The pattern is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(fail_int(), "assertion failed \\(1 == 2\\): \\(1 == 2\\)");
  EXPECT_DEATH(fail_str(), "assertion failed .*\\(\"x\" == \"y\"\\)");
}

} // namespace
