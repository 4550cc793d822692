/* A test program whose paths, messages and results hold XML special characters, with
 * performance results and a skipped-by-name test case. */
#include "ylem/ytest.h"

static void test_message(void) {
  y_test_message("x & y < z > w \"quoted\" 'single'");
  y_test_message("two\nlines");
}

static void test_perf(void) {
  y_test_minimized_result(1.0 / 3.0, "time & <space>");
  y_test_maximized_result(12345.678, "rate \"per\" second");
}

static void test_other(void) {}

int main(int argc, char **argv) {
  y_test_init(&argc, &argv, NULL);
  y_test_add_func("/special/a&b<c\"d'e", test_message);
  y_test_add_func("/special/perf", test_perf);
  y_test_add_func("/special/other", test_other);
  return y_test_run();
}
