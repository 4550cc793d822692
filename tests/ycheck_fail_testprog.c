/* A test program with one failing assertion between two passing test cases. */
#include "ylem/ytest.h"

static void test_before(void) {}

static void test_fails(void) {
  int answer = 41;
  y_assert_cmpint(answer, ==, 42);
}

static void test_after(void) {}

int main(int argc, char **argv) {
  y_test_init(&argc, &argv, NULL);
  y_test_add_func("/fail/before", test_before);
  y_test_add_func("/fail/fails", test_fails);
  y_test_add_func("/fail/after", test_after);
  return y_test_run();
}
