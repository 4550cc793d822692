/* A test program that dies in its third test case: by abort() or a segmentation fault
 * ($YCHECK_CRASH = "abort" or "segv"). */
#include "ylem/ytest.h"

#include "ycheck_testprog.h"

#include <signal.h>
#include <string.h>

static void test_ok(void) {}

static void test_crash(void) {
  const char *how = getenv("YCHECK_CRASH");
  if (how && strcmp(how, "segv") == 0)
    raise(SIGSEGV);
  abort();
}

int main(int argc, char **argv) {
  ycheck_testprog_record_argv(argc, argv);
  y_test_init(&argc, &argv, NULL);
  y_test_add_func("/crash/one", test_ok);
  y_test_add_func("/crash/two", test_ok);
  y_test_add_func("/crash/three", test_crash);
  y_test_add_func("/crash/four", test_ok);
  y_test_add_func("/crash/five", test_ok);
  return y_test_run();
}
