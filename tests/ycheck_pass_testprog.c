/* A test program whose test cases all pass: plain, with data and with a fixture. */
#include "ylem/ytest.h"

#include "ycheck_testprog.h"

/* Records the argument vector, then registers and runs three passing cases: one without data, one
   given a string pointer and one whose setup function stores the value that the test function
   reads back. */
typedef struct {
  int value;
} Fixture;

static void test_plain(void) {
  y_assert_cmpint(1 + 1, ==, 2);
}

static void test_data(yconstpointer data) {
  y_assert_cmpstr((const char *)data, ==, "payload");
}

static void fixture_setup(Fixture *f, yconstpointer data) {
  (void)data;
  f->value = 7;
}

static void fixture_test(Fixture *f, yconstpointer data) {
  (void)data;
  y_assert_cmpint(f->value, ==, 7);
}

int main(int argc, char **argv) {
  /* This comes before y_test_init, which gets the addresses of argc and argv and so can change
     both. */
  ycheck_testprog_record_argv(argc, argv);
  y_test_init(&argc, &argv, NULL);
  y_test_add_func("/pass/plain", test_plain);
  y_test_add_data_func("/pass/data", "payload", test_data);
  y_test_add("/pass/fixture", Fixture, NULL, fixture_setup, fixture_test, NULL);
  return y_test_run();
}
