/* A test program that passes all its test cases and then exits with status 3. */
#include "ylem/ytest.h"

static void test_ok(void) {}

int main(int argc, char **argv) {
  y_test_init(&argc, &argv, NULL);
  y_test_add_func("/exitfail/ok", test_ok);
  y_test_run();
  return 3;
}
