// ycheck: runs test programs built on the test framework and writes an XML report of
// their log streams. Options, the run over the programs, and the self test.
#include "junit.h"
#include "report.h"
#include "state.h"

#include "ylem/internal/files.h"
#include "ylem/internal/print.h"
#include "ylem/ylog.h"
#include "ylem/ytest.h"
#include "ylem/yversion.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ycheck {

namespace {

// An option with a value: "WORD VALUE" or "WORD=VALUE". The option and a consumed value
// are blanked out. *VALUE stays null when WORD is the last argument.
bool option_value(int argc, char **argv, int i, const char *word, const char **value) {
  const char *arg = argv[i];
  size_t n = std::strlen(word);
  *value = nullptr;
  if (std::strcmp(arg, word) == 0) {
    argv[i] = nullptr;
    if (i + 1 < argc) {
      *value = argv[i + 1];
      // The null also makes the loop in parse_args skip this slot, so the value is not read again
      // as an option or a program.
      argv[i + 1] = nullptr;
    }
    return true;
  }
  // Requiring '=' right after the word keeps "-p" from matching "-print". "-p=" gives an empty
  // value, not a null one.
  if (std::strncmp(arg, word, n) == 0 && arg[n] == '=') {
    *value = arg + n + 1;
    argv[i] = nullptr;
    return true;
  }
  return false;
}

// Modes combine in command-line order. quick clears perf, but perf leaves quick alone, so "-m
// quick -m perf" sets both while the reverse order ends with quick only. An unknown word, the
// empty one included, goes to y_error.
void set_mode(Invocation &inv, const char *mode) {
  if (std::strcmp(mode, "perf") == 0)
    inv.subtest_mode_perf = true;
  else if (std::strcmp(mode, "slow") == 0 || std::strcmp(mode, "thorough") == 0)
    inv.subtest_mode_quick = false;
  else if (std::strcmp(mode, "quick") == 0) {
    inv.subtest_mode_quick = true;
    inv.subtest_mode_perf = false;
  } else if (std::strcmp(mode, "undefined") == 0)
    inv.subtest_mode_undefined = true;
  else if (std::strcmp(mode, "no-undefined") == 0)
    inv.subtest_mode_undefined = false;
  else
    y_error("unknown test mode: -m %s", mode);
}

// The self test checks the framework as the runner relies on it: a zero-filled fixture,
// hexadecimal numeric assertions, messages and bug references.
#define ycheck_assert_hex(expr, a, b)                                                              \
  do {                                                                                             \
    if (!((a) == (b)))                                                                             \
      y_assertion_message_cmpnum("Ylem", "ycheck", __LINE__, __func__, expr, (long double)(a),     \
                                 "==", (long double)(b), 'x');                                     \
  } while (0)

// Fixture functions take the framework's own signature: calling through a cast function
// pointer type would be undefined.
void fixture_setup(ypointer data, yconstpointer) {
  auto *fix = static_cast<yuint32 *>(data);
  // The fixture must arrive zeroed. The marker stored next is checked by the test and again by the
  // teardown, which shows that all three functions get the same memory.
  ycheck_assert_hex("*fix == 0", *fix, 0u);
  *fix = 0xdeadbeef;
}

void fixture_test(ypointer data, yconstpointer) {
  auto *fix = static_cast<yuint32 *>(data);
  ycheck_assert_hex("*fix == 0xdeadbeef", *fix, 0xdeadbeefu);
  y_test_message("This is a test message API test message.");
  // The two bases cover both forms, one without and one with a %s place for the bug number.
  y_test_bug_base("http://www.example.org/bugtracker/");
  y_test_bug("123");
  y_test_bug_base("http://www.example.org/bugtracker/?bug=%s&action=show");
  y_test_bug("456");
}

void fixture_teardown(ypointer data, yconstpointer) {
  auto *fix = static_cast<yuint32 *>(data);
  ycheck_assert_hex("*fix == 0xdeadbeef", *fix, 0xdeadbeefu);
}

int main_selftest(int argc, char **argv) {
  y_test_init(&argc, &argv, nullptr);
  // The size must match the yuint32 that the fixture functions cast their data to. The null is the
  // test data, which they ignore.
  y_test_add_vtable("/ycheck/fixture-test", sizeof(yuint32), nullptr, fixture_setup, fixture_test,
                    fixture_teardown);
  return y_test_run();
}

} // namespace

// Serves both --help, which exits with 0, and a call without programs, which exits with 1.
void print_usage() {
  static const char *const lines[] = {
      "Usage:\n",
      "ycheck [OPTIONS] testprogram...\n\n",
      "Help Options:\n",
      "  -h, --help                    Show this help message\n\n",
      "Utility Options:\n",
      "  -v, --version                 Print version informations\n",
      "  --y-fatal-warnings            Make warnings fatal (abort)\n",
      "  -k, --keep-going              Continue running after tests failed\n",
      "  -l                            List paths of available test cases\n",
      "  -m {perf|slow|thorough|quick} Run test cases according to mode\n",
      "  -m {undefined|no-undefined}   Run test cases according to mode\n",
      "  -p=TESTPATH                   Only start test cases matching TESTPATH\n",
      "  -s=TESTPATH                   Skip test cases matching TESTPATH\n",
      "  --seed=SEEDSTRING             Start tests with random seed SEEDSTRING\n",
      "  -o=LOGFILE                    Write the test log to LOGFILE\n",
      "  -q, --quiet                   Suppress per test binary output\n",
      "  --verbose                     Report success per testcase\n",
  };
  for (const char *line : lines)
    std::fputs(line, stdout);
}

std::optional<int> parse_args(int *argc_p, char ***argv_p, Invocation &inv) {
  int argc = *argc_p;
  char **argv = *argv_p;
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    if (!arg)
      continue;
    const char *value = nullptr;
    if (std::strcmp(arg, "--y-fatal-warnings") == 0) {
      y_log_set_fatal_warnings(TRUE);
      argv[i] = nullptr;
    } else if (std::strcmp(arg, "--ycheck-selftest") == 0) {
      inv.ycheck_selftest = true;
      argv[i] = nullptr;
      break;
    } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      print_usage();
      return 0;
    } else if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--version") == 0) {
      std::printf("ycheck version %d.%d.%d\n", YLEM_MAJOR_VERSION, YLEM_MINOR_VERSION,
                  YLEM_MICRO_VERSION);
      return 0;
    } else if (std::strcmp(arg, "--keep-going") == 0 || std::strcmp(arg, "-k") == 0) {
      inv.subtest_mode_fatal = false;
      argv[i] = nullptr;
    } else if (option_value(argc, argv, i, "-p", &value)) {
      if (value)
        inv.subtest_paths.insert(inv.subtest_paths.begin(), value);
    } else if (option_value(argc, argv, i, "-s", &value)) {
      if (value)
        inv.skipped_paths.insert(inv.skipped_paths.begin(), value);
    } else if (option_value(argc, argv, i, "--test-arg", &value)) {
      if (value)
        inv.subtest_args.insert(inv.subtest_args.begin(), value);
    } else if (option_value(argc, argv, i, "-o", &value)) {
      if (value)
        inv.output_filename = value;
    } else if (option_value(argc, argv, i, "--junit", &value)) {
      if (value)
        inv.junit_filename = value;
    } else if (option_value(argc, argv, i, "-m", &value)) {
      set_mode(inv, value ? value : "");
    } else if (std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0) {
      inv.ycheck_quiet = true;
      inv.ycheck_verbose = false;
      argv[i] = nullptr;
    } else if (std::strcmp(arg, "--verbose") == 0) {
      inv.ycheck_quiet = false;
      inv.ycheck_verbose = true;
      argv[i] = nullptr;
    } else if (std::strcmp(arg, "-l") == 0) {
      inv.ycheck_list_tests = true;
      argv[i] = nullptr;
    } else if (option_value(argc, argv, i, "--seed", &value)) {
      if (value)
        inv.subtest_seedstr = value;
    }
  }
  int kept = 1;
  for (int i = 1; i < argc; i++)
    if (argv[i])
      argv[kept++] = argv[i];
  for (int i = kept; i < argc; i++)
    argv[i] = nullptr;
  *argc_p = kept;
  return std::nullopt;
}

namespace {

// The run over the test programs ARGV[1..ARGC-1] as YC's invocation asks; returns the
// exit status.
int run_programs(Ycheck &yc, int argc, char **argv) {
  const Invocation &inv = yc.invocation;
  if (inv.output_filename) {
    yc.run.log_fd = open(inv.output_filename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (yc.run.log_fd < 0)
      y_error("Failed to open log file '%s': %s", inv.output_filename, std::strerror(errno));
  }
  test_log_printfe(yc, "<?xml version=\"1.0\"?>\n");
  test_log_printfe(yc, "%s<ycheck>\n", sindent(yc.run.log_indent).c_str());
  yc.run.log_indent += 2;
  for (int i = 1; i < argc; i++)
    launch_test(yc, argv[i]);
  yc.run.log_indent -= 2;
  test_log_printfe(yc, "%s</ycheck>\n", sindent(yc.run.log_indent).c_str());
  if (yc.run.log_fd >= 0 && close(yc.run.log_fd) < 0)
    report_write_failed(yc, errno);
  bool junit_written = yc.junit.write();
  return yc.run.testcase_fail_count || yc.run.log_write_error || !junit_written ? 1 : 0;
}

} // namespace

} // namespace ycheck

using namespace ycheck;

int main(int argc, char **argv) {
  // A report cut short by a file size limit is a write error like any other.
  ylem::fail_writes_past_size_limit();
  ylem::check_output_at_exit("ycheck");
  Ycheck yc;
  if (std::optional<int> status = parse_args(&argc, &argv, yc.invocation))
    return *status;
  if (yc.invocation.ycheck_selftest)
    return main_selftest(argc, argv);
  if (argc <= 1) {
    print_usage();
    return 1;
  }
  yc.junit.set_file(yc.invocation.junit_filename);
  return run_programs(yc, argc, argv);
}
