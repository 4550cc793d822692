/* A test program whose paths, messages, skip reason, result description and failure
 * text hold terminal escapes, other control characters and bytes that are not UTF-8.
 * With YCHECK_SLEEP_PIDFILE set it instead writes its process id there and sleeps
 * inside a test case, for a runner stopped by a signal. */
#include "ylem/ytest.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void test_colours(void) {
  y_test_message("\x1b[31mred\x1b[0m, a bell\x07, a form feed\x0c and bad bytes \xff\xfe\xc3");
  y_test_minimized_result(1.0, "time \x1b[1mbold\x1b[0m \xed\xa0\x80");
}

static void test_skipped(void) {
  y_test_skip("\x1b[33mno terminal\x1b[0m \x01\x02 \xef\xbf\xbe");
}

static void test_fails(void) {
  const char *got = "\x1b[32mgreen\x1b[0m\x80";
  y_assert_cmpstr(got, ==, "plain");
}

static void test_sleeps(void) {
  FILE *f = fopen(getenv("YCHECK_SLEEP_PIDFILE"), "w");
  if (f) {
    fprintf(f, "%ld\n", (long)getpid());
    fclose(f);
  }
  sleep(30);
}

int main(int argc, char **argv) {
  y_test_init(&argc, &argv, NULL);
  if (getenv("YCHECK_SLEEP_PIDFILE")) {
    y_test_add_func("/hostile/sleeps", test_sleeps);
    return y_test_run();
  }
  y_test_add_func("/hostile/\x1b[1mcolours\x1b[0m", test_colours);
  y_test_add_func("/hostile/skipped\x7f\xc2\x85", test_skipped);
  y_test_add_func("/hostile/fails\xff", test_fails);
  return y_test_run();
}
