# Test runner (sourced by scripts/demo): a small test program built against the installed
# headers and library, run alone and under ycheck, and the XML report it leaves.
echo
echo "== Test runner (ycheck)"
cat >"$work/demo_tests.c" <<'C'
#include <ylem/ytest.h>
#include <string.h>

typedef struct { char name[16]; } Fixture;

static void setup(Fixture *f, const void *data) { strcpy(f->name, (const char *)data); }
static void test_name(Fixture *f, const void *data) { y_assert_cmpstr(f->name, ==, data); }
static void test_sum(void) { y_assert_cmpint(2 + 2, ==, 4); }
static void test_perf(void) { y_test_maximized_result(1234.5, "widgets per second"); }
static void test_broken(void) {
  y_test_message("this one fails on purpose");
  y_assert_cmphex(0xbeef, ==, 0xcafe);
}

int main(int argc, char **argv) {
  y_test_init(&argc, &argv, NULL);
  y_test_add("/demo/fixture", Fixture, "widget", setup, test_name, NULL);
  y_test_add_func("/demo/sum", test_sum);
  y_test_add_func("/demo/perf", test_perf);
  y_test_add_func("/demo/broken", test_broken);
  return y_test_run();
}
C
ylem_libdir=$(dirname "$(find "$prefix" -name 'libylem.so' | head -n 1)")
step cc -o "$work/demo_tests" "$work/demo_tests.c" -I"$prefix/include/ylem-2.0" \
  -L"$ylem_libdir" -Wl,-rpath,"$ylem_libdir" -lylem
step "$work/demo_tests" -k || true
step "$work/demo_tests" -l
step ycheck --version
step ycheck --verbose -k -s=/demo/perf -o "$work/report.xml" "$work/demo_tests" || true
step cat "$work/report.xml"
step xmllint --noout "$work/report.xml"
step ycheck -q --ycheck-selftest
