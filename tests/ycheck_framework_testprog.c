/* Exercises the test framework itself: fixtures, assertions, skips, bug references,
 * random numbers and modes. The test cases under /fw/fail fail on purpose. */
#include "ylem/ytest.h"

#include <string.h>

/* Supplies test cases with predictable outcomes for a driver that reads the log. Fixture cases
   pass a Block through set-up, test and tear-down along with the string given at registration,
   while plain cases make a few framework calls and return. main registers them in a fixed order,
   logs the arguments left over, and returns the result of y_test_run as exit status. */
typedef struct {
  unsigned char bytes[64];
} Block;

static void block_setup(Block *b, yconstpointer data) {
  /* This check has to precede the copy, which makes the first bytes nonzero. */
  for (size_t i = 0; i < sizeof b->bytes; i++)
    y_assert_cmpuint(b->bytes[i], ==, 0);
  /* The terminator is not copied; the zero fill supplies it. The string must therefore be shorter
     than 64 bytes. */
  memcpy(b->bytes, data, strlen(data));
}

static void block_test(Block *b, yconstpointer data) {
  y_assert_cmpstr((const char *)b->bytes, ==, (const char *)data);
}

static void block_teardown(Block *b, yconstpointer data) {
  (void)data;
  /* Leaves the block dirty, so memory reused without clearing fails the next set-up with 255 == 0. */
  memset(b->bytes, 0xff, sizeof b->bytes);
  y_test_message("teardown ran");
}

static void failing_setup(Block *b, yconstpointer data) {
  (void)b;
  (void)data;
  /* Fails before the test function is reached, so no "teardown ran" may follow. */
  y_assert_true(1 == 2);
}

static void test_fail_hex(void) {
  y_assert_cmphex(0x1f, ==, 0x20);
}
static void test_fail_str(void) {
  /* The inner quote and the NULL show how the failure text escapes strings and prints a missing
     one. */
  y_assert_cmpstr("a\"b", ==, NULL);
}
static void test_fail_float(void) {
  /* Both values are exact in binary, so they print without rounding. */
  y_assert_cmpfloat(0.5, >, 1.25);
}
static void test_fail_continue(void) {
  y_test_fail();
  /* Reached because y_test_fail returns, unlike a failed assertion. */
  y_test_message("still running");
}
static void failing_test(Block *b, yconstpointer data) {
  (void)data;
  /* The first byte is 'y' from the set-up, so this compares 121 with 0. */
  y_assert_cmpint(b->bytes[0], ==, 0);
}
static void test_skip(void) {
  y_test_skip("not today");
}
static void test_incomplete(void) {
  y_test_incomplete("todo");
}

static void test_bug(void) {
  y_test_bug_base("https://bugs.example.org/show?id=%s&x=%d");
  y_test_bug("17");
  /* This base has no "%s", so the id is appended: "%" and "18" give "%18". */
  y_test_bug_base("https://bugs.example.org/%");
  y_test_bug("18");
}

static void test_random(void) {
  yint32 a = y_test_rand_int();
  yint32 b = y_test_rand_int_range(10, 20);
  double d = y_test_rand_double_range(1.0, 2.0);
  y_assert_cmpint(b, >=, 10);
  y_assert_cmpint(b, <, 20);
  y_assert_true(d >= 1.0 && d < 2.0);
  /* Seventeen significant digits tell any two doubles apart, so equal text means equal numbers. */
  y_test_message("random %d %d %.17g", (int)a, (int)b, d);
}

static void test_modes(void) {
  y_test_message("quick=%d slow=%d perf=%d undefined=%d verbose=%d quiet=%d", y_test_quick(),
                 y_test_slow(), y_test_perf(), y_test_undefined(), y_test_verbose(),
                 y_test_quiet());
}

static void test_path(void) {
  y_test_message("path=%s", y_test_get_path());
}

int main(int argc, char **argv) {
  /* Receives the addresses of argc and argv so that it can remove the options it knows; the loop
     below sees the rest. */
  y_test_init(&argc, &argv, NULL);
  y_test_add("/fw/fixture/first", Block, "first", block_setup, block_test, block_teardown);
  y_test_add("/fw/fixture/second", Block, "second!", block_setup, block_test, block_teardown);
  y_test_add_func("/fw/skip", test_skip);
  y_test_add_func("/fw/incomplete", test_incomplete);
  y_test_add_func("/fw/bug", test_bug);
  y_test_add_func("/fw/random", test_random);
  y_test_add_func("/fw/modes", test_modes);
  y_test_add_func("/fw/path", test_path);
  y_test_add_func("/fw/fail/hex", test_fail_hex);
  y_test_add_func("/fw/fail/str", test_fail_str);
  y_test_add_func("/fw/fail/float", test_fail_float);
  y_test_add("/fw/fail/setup", Block, "x", failing_setup, block_test, block_teardown);
  y_test_add("/fw/fail/teardown", Block, "y", block_setup, failing_test, block_teardown);
  y_test_add_func("/fw/fail/continue", test_fail_continue);
  /* extra arguments stay for the program */
  for (int i = 1; i < argc; i++)
    y_test_message("left argument: %s", argv[i]);
  return y_test_run();
}
