// Tests of the test framework through a real test program, read back from its binary
// log stream (and from its readable output when it has no log descriptor).
#include "ylem/internal/testing/log_stream.h"

#include "testutil.h"

#include <gtest/gtest.h>

namespace {

using ylem::testing::LogMsg;
using namespace ylem::test;

// Runs the framework test program as a child process, decodes the binary log it writes into LogMsg
// records, and compares records, exit status and output with fixed expectations. Log-based tests
// go through run_logged, which gives the run its own log file and returns a Logged; the helper
// methods then pick started paths, stop statuses or the messages of one case out of the records,
// in stream order. Where readable output or an early exit is the subject, the program is run
// directly without that log. The expected paths, values and order mirror what the test program
// registers, so the two have to change together.
struct Logged {
  RunResult run;
  std::vector<LogMsg> msgs;

  // Keeps stream order, so a comparison with a literal list also checks the order of the cases. A
  // record without strings makes at(0) throw, which fails the test.
  std::vector<std::string> strings_of(uint32_t kind) const {
    std::vector<std::string> out;
    for (const LogMsg &m : msgs)
      if (m.log_type == kind)
        out.push_back(m.strings.at(0));
    return out;
  }
  // The first number of a stop record is the status of the case: 0 for a pass and 1 for a failure.
  // A case that skips itself also stops with 0, so a skip has to be recognised by its message.
  std::vector<int> statuses() const {
    std::vector<int> out;
    for (const LogMsg &m : msgs)
      if (m.log_type == Y_TEST_LOG_STOP_CASE)
        out.push_back(static_cast<int>(m.nums.at(0)));
    return out;
  }
  // Messages and errors between the start and the stop of test case PATH.
  std::vector<std::string> inside(const std::string &path) const {
    std::vector<std::string> out;
    // Set while the records belong to the wanted case. Messages logged before the first start
    // record, such as those about left arguments, are therefore not collected.
    bool in = false;
    for (const LogMsg &m : msgs) {
      // The path must match exactly, and the start of another case clears the flag as well as a
      // stop does.
      if (m.log_type == Y_TEST_LOG_START_CASE)
        in = m.strings.at(0) == path;
      else if (m.log_type == Y_TEST_LOG_STOP_CASE)
        in = false;
      else if (in && (m.log_type == Y_TEST_LOG_MESSAGE || m.log_type == Y_TEST_LOG_ERROR))
        out.push_back(m.strings.at(0));
    }
    return out;
  }
};

// Runs the framework test program with its log on descriptor 3, redirected to a file.
Logged run_logged(std::vector<std::string> args) {
  TempDir dir;
  std::string log = dir / "log";
  // The shell takes the word after the script as $0, here the program, and the rest as "$@". exec
  // replaces the shell, so the status seen is the program's own, and descriptor 3 is inherited
  // already open on the log file.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 3>\"$YLOG\"",
                                   program("testprog:ycheck_framework"), "--YTestLogFD=3"};
  argv.insert(argv.end(), args.begin(), args.end());
  Logged out;
  RunOptions options;
  // The log path travels in the environment, so it needs no quoting inside the shell script.
  options.env["YLOG"] = log;
  out.run = run(argv, options);
  ylem::testing::LogBuffer buffer;
  buffer.push(read_file(log));
  while (std::optional<LogMsg> m = buffer.pop())
    out.msgs.push_back(std::move(*m));
  // Both counts must be zero: a record cut off at the end of the file or bytes the decoder
  // rejected would otherwise pass unnoticed, as missing records.
  EXPECT_EQ(buffer.pending(), 0u);
  EXPECT_EQ(buffer.discarded(), 0u);
  return out;
}

// The zero fill is asserted in the program's set-up function, so it shows here as status 0 for
// both cases.
TEST(TestFramework, FixturesAreZeroFilledAndTornDown) {
  Logged r = run_logged({"-p=/fw/fixture"});
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  ASSERT_FALSE(r.msgs.empty());
  EXPECT_EQ(r.msgs[0].log_type, Y_TEST_LOG_START_BINARY);
  // The second of these strings is the random seed of the run, which the seed test reads back.
  EXPECT_EQ(r.msgs[0].strings.size(), 2u);
  EXPECT_EQ(r.strings_of(Y_TEST_LOG_START_CASE),
            (std::vector<std::string>{"/fw/fixture/first", "/fw/fixture/second"}));
  EXPECT_EQ(r.statuses(), (std::vector<int>{0, 0}));
  // The whole list is compared, so a failed assertion in the second case would show up as an extra
  // entry.
  EXPECT_EQ(r.inside("/fw/fixture/second"), std::vector<std::string>{"teardown ran"});
  for (const LogMsg &m : r.msgs)
    if (m.log_type == Y_TEST_LOG_STOP_CASE) {
      EXPECT_EQ(m.nums.size(), 3u);
      EXPECT_GE(m.nums[2], 0.0L);
    }
}

TEST(TestFramework, FailedAssertionsEndTheCaseAndNameTheirSource) {
  // Without -k the run would end at the first of the six failures.
  Logged r = run_logged({"-k", "-p=/fw/fail"});
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.strings_of(Y_TEST_LOG_START_CASE).size(), 6u);
  EXPECT_EQ(r.statuses(), (std::vector<int>{1, 1, 1, 1, 1, 1}));
  // The text holds the expression as written in the source, then the values in the format of the
  // macro: 0x1f is padded to 0x0000001f, and a quote inside a string is escaped. In the tear-down
  // case 121 is the character 'y' that block_setup copied in.
  struct {
    const char *path, *function, *text;
  } cases[] = {
      {"/fw/fail/hex", "test_fail_hex",
       "assertion failed (0x1f == 0x20): (0x0000001f == 0x00000020)"},
      {"/fw/fail/str", "test_fail_str",
       "assertion failed (\"a\\\"b\" == NULL): (\"a\\\"b\" == NULL)"},
      {"/fw/fail/float", "test_fail_float", "assertion failed (0.5 > 1.25): (0.5 > 1.25)"},
      {"/fw/fail/setup", "failing_setup", "assertion failed: ('1 == 2' should be TRUE)"},
      {"/fw/fail/teardown", "failing_test", "assertion failed (b->bytes[0] == 0): (121 == 0)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> texts = r.inside(c.path);
    ASSERT_FALSE(texts.empty());
    const std::string &e = texts[0];
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(e.rfind("Ylem:ERROR:", 0), 0u) << e;
    EXPECT_NE(e.find("ycheck_framework_testprog.c:"), std::string::npos) << e;
    // Prefix, file name and tail are checked separately because a line number stands between file
    // and function, and it moves with every edit of the test program.
    std::string tail = std::string(":") + c.function + ": " + c.text;
    // The min keeps the start position from wrapping below zero when the message is shorter than
    // the expected tail.
    EXPECT_EQ(e.substr(e.size() - std::min(e.size(), tail.size())), tail);
    EXPECT_NE(r.run.err.find(e), std::string::npos) << "also on standard error";
  }
  // A failed set-up skips the test and the tear-down; a failed test still tears down.
  EXPECT_EQ(r.inside("/fw/fail/setup").size(), 1u);
  // The assertion error comes first in the list and the tear-down message last.
  EXPECT_EQ(r.inside("/fw/fail/teardown").back(), "teardown ran");
  // y_test_fail marks the case failed without ending it.
  EXPECT_EQ(r.inside("/fw/fail/continue"), std::vector<std::string>{"still running"});
}

TEST(TestFramework, WithoutKeepGoingTheFirstFailureEndsTheRun) {
  Logged r = run_logged({"-p=/fw/fail"});
  EXPECT_EQ(r.run.status, 1);
  // "/fw/fail/hex" is the first failing case registered; moving it in the test program breaks this
  // line.
  EXPECT_EQ(r.strings_of(Y_TEST_LOG_START_CASE), std::vector<std::string>{"/fw/fail/hex"});
  EXPECT_EQ(r.statuses(), std::vector<int>{1});
}

TEST(TestFramework, SkipCountSkipPathsAndFilters) {
  // Four cases match the -p options. The count uses up /fw/fixture/first and -s removes /fw/skip,
  // which leaves two to start. Both spellings, "-p=PATH" and "-p PATH", are used on purpose.
  Logged r = run_logged({"-p=/fw/fixture", "-p", "/fw/skip", "-p=/fw/incomplete",
                         "--YTestSkipCount=1", "-s=/fw/skip"});
  EXPECT_EQ(r.run.status, 0);
  // The skip count passes over started cases only; the named skip is reported.
  EXPECT_EQ(r.strings_of(Y_TEST_LOG_START_CASE),
            (std::vector<std::string>{"/fw/fixture/second", "/fw/incomplete"}));
  // The case passed over by the count leaves no skip record.
  EXPECT_EQ(r.strings_of(Y_TEST_LOG_SKIP_CASE), std::vector<std::string>{"/fw/skip"});
  // "/fw/fixture/f" is no path component: nothing matches.
  Logged none = run_logged({"-p=/fw/fixture/f"});
  EXPECT_TRUE(none.strings_of(Y_TEST_LOG_START_CASE).empty());
}

TEST(TestFramework, ListModeListsWithoutRunning) {
  Logged r = run_logged({"-l", "-p=/fw/fail", "-s=/fw/fail/str"});
  EXPECT_EQ(r.run.status, 0);
  // Listed in registration order, with the path given to -s left out.
  EXPECT_EQ(r.strings_of(Y_TEST_LOG_LIST_CASE),
            (std::vector<std::string>{"/fw/fail/hex", "/fw/fail/float", "/fw/fail/setup",
                                      "/fw/fail/teardown", "/fw/fail/continue"}));
  EXPECT_TRUE(r.strings_of(Y_TEST_LOG_START_CASE).empty());
  RunResult plain = run({program("testprog:ycheck_framework"), "-l", "-p=/fw/fixture"});
  // Without a log descriptor the paths go to standard output, one on a line, with no summary after
  // them.
  EXPECT_EQ(plain.out, "/fw/fixture/first\n/fw/fixture/second\n");
}

TEST(TestFramework, MessagesSkipsAndBugReferences) {
  Logged r = run_logged({"-p=/fw/skip", "-p=/fw/incomplete", "-p=/fw/bug", "-p=/fw/path"});
  EXPECT_EQ(r.run.status, 0);
  // Skipped and incomplete cases do not count as failures, neither in their status nor in the exit
  // status.
  EXPECT_EQ(r.statuses(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(r.inside("/fw/skip"), std::vector<std::string>{"Skipped: not today"});
  EXPECT_EQ(r.inside("/fw/incomplete"), std::vector<std::string>{"Incomplete: todo"});
  // The id goes into "%s"; any other '%' in the base is kept as text.
  EXPECT_EQ(r.inside("/fw/bug"),
            (std::vector<std::string>{"Bug Reference: https://bugs.example.org/show?id=17&x=%d",
                                      "Bug Reference: https://bugs.example.org/%18"}));
  EXPECT_EQ(r.inside("/fw/path"), std::vector<std::string>{"path=/fw/path"});
}

TEST(TestFramework, RandomNumbersRepeatWithTheReportedSeed) {
  Logged a = run_logged({"-p=/fw/random", "--seed=abc"});
  Logged b = run_logged({"-p=/fw/random", "--seed=abc"});
  ASSERT_EQ(a.msgs.at(0).strings.at(1), "abc");
  EXPECT_EQ(a.inside("/fw/random"), b.inside("/fw/random"));
  Logged fresh = run_logged({"-p=/fw/random"});
  // Without --seed the program chooses a seed itself and reports it in its first record. Passing
  // that string back must give the same numbers.
  std::string seed = fresh.msgs.at(0).strings.at(1);
  Logged again = run_logged({"-p=/fw/random", "--seed=" + seed});
  EXPECT_EQ(fresh.inside("/fw/random"), again.inside("/fw/random"));
  EXPECT_NE(fresh.inside("/fw/random"), a.inside("/fw/random"));
  // A test case's numbers do not depend on which other cases ran before it.
  Logged more = run_logged({"-p=/fw/bug", "-p=/fw/random", "--seed=abc"});
  EXPECT_EQ(more.inside("/fw/random"), a.inside("/fw/random"));
}

TEST(TestFramework, ModesFromTheCommandLine) {
  // Modes are applied from left to right. Slow and perf add up and switch quick off, a later quick
  // clears perf again, and thorough shows as slow=1. The undefined flag stays on until
  // no-undefined is given.
  struct {
    std::vector<std::string> args;
    const char *want;
  } cases[] = {
      {{}, "quick=1 slow=0 perf=0 undefined=1 verbose=0 quiet=0"},
      {{"-m=slow", "-m", "perf", "--verbose"},
       "quick=0 slow=1 perf=1 undefined=1 verbose=1 quiet=0"},
      {{"-m=perf", "-m=quick", "-q"}, "quick=1 slow=0 perf=0 undefined=1 verbose=0 quiet=1"},
      {{"-m=thorough", "-m=no-undefined"}, "quick=0 slow=1 perf=0 undefined=0 verbose=0 quiet=0"},
  };
  for (auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-p=/fw/modes");
    Logged r = run_logged(args);
    EXPECT_EQ(r.inside("/fw/modes"), std::vector<std::string>{c.want});
  }
}

TEST(TestFramework, ReadableOutputWithoutLogDescriptor) {
  RunResult ok = run({program("testprog:ycheck_framework"), "-p=/fw/fixture", "-p=/fw/skip"});
  EXPECT_EQ(ok.status, 0);
  // The result line is written when a case ends, so its messages stand above it. The case that
  // skipped itself prints SKIP but is counted as passed: two fixtures and one skip make 3.
  EXPECT_EQ(ok.out, "# teardown ran\n/fw/fixture/first: OK\n# teardown ran\n"
                    "/fw/fixture/second: OK\n# Skipped: not today\n/fw/skip: SKIP\n"
                    "3 passed, 0 failed, 0 skipped\n");
  RunResult quiet = run({program("testprog:ycheck_framework"), "-q", "-k", "-p=/fw/fail/hex",
                         "-p=/fw/fixture", "--seed=s1"});
  EXPECT_EQ(quiet.status, 1);
  // Quiet mode drops passing cases, messages and the summary. The failing case stays, and so does
  // the seed, which is needed to repeat the run.
  EXPECT_EQ(quiet.out, "/fw/fail/hex: FAIL\n# random seed: s1\n");
  EXPECT_NE(quiet.err.find("assertion failed (0x1f == 0x20)"), std::string::npos);
}

TEST(TestFramework, TapStreamNumbersPointsAndEndsWithThePlan) {
  RunResult r = run({program("testprog:ycheck_framework"), "--tap", "-k", "--seed=s1",
                     "-p=/fw/fixture", "-p=/fw/skip", "-p=/fw/incomplete", "-p=/fw/fail/str",
                     "-p=/fw/fail/continue", "-s=/fw/fixture/second"});
  EXPECT_EQ(r.status, 1);
  std::string expected_head = "TAP version 13\n"
                              "# random seed: s1\n"
                              "# teardown ran\n"
                              "ok 1 /fw/fixture/first\n"
                              "ok 2 /fw/fixture/second # SKIP\n"
                              "# Skipped: not today\n"
                              "ok 3 /fw/skip # SKIP not today\n"
                              "# Incomplete: todo\n"
                              "not ok 4 /fw/incomplete # TODO todo\n"
                              "not ok 5 /fw/fail/str\n"
                              "  ---\n"
                              "  message: \"";
  EXPECT_EQ(r.out.substr(0, expected_head.size()), expected_head) << r.out;
  // The assertion's own message as a YAML string: its quotes escaped.
  EXPECT_NE(r.out.find(R"(assertion failed (\"a\\\"b\" == NULL))"), std::string::npos) << r.out;
  std::string expected_tail = "  severity: fail\n"
                              "  ...\n"
                              "# still running\n"
                              "not ok 6 /fw/fail/continue\n"
                              "1..6\n";
  ASSERT_GE(r.out.size(), expected_tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - expected_tail.size()), expected_tail) << r.out;
}

// A TAP harness runs the program: passing, skipped and incomplete cases pass, a failed
// one fails the program.
TEST(TestFramework, TapHarnessRunsTheProgram) {
  TempDir dir;
  struct {
    const char *paths;
    int status;
    const char *out;
  } cases[] = {
      {"-p=/fw/fixture -p=/fw/skip -p=/fw/incomplete", 0, "All tests successful."},
      {"-k -p=/fw/fixture -p=/fw/fail/hex", 1, "Failed 1/3 subtests"},
  };
  for (auto &c : cases) {
    std::string script = dir / "fw.t";
    write_file(script,
               "exec \"" + program("testprog:ycheck_framework") + "\" --tap " + c.paths + "\n");
    RunResult r = run({"prove", "--exec", "/bin/sh", script});
    EXPECT_EQ(r.status, c.status) << c.paths << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
}

TEST(TestFramework, CommandLineErrorsAndLeftArguments) {
  // Each of these arguments must stop the program with status 1 and an explanation on standard
  // error.
  struct {
    std::vector<std::string> args;
    int status;
    const char *err;
  } cases[] = {
      {{"-m=bogus"}, 1, "Unknown test mode: -m bogus"},
      {{"--YTestLogFD=57"}, 1, "--YTestLogFD=57 is not an open descriptor"},
      {{"--YTestSkipCount=x"}, 1, "Invalid value for --YTestSkipCount: 'x'"},
  };
  for (auto &c : cases) {
    std::vector<std::string> argv = {program("testprog:ycheck_framework")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run(argv);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  RunResult help = run({program("testprog:ycheck_framework"), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--YTestSkipCount=N"), std::string::npos);
  Logged left = run_logged({"extra", "-p=/fw/path"});
  ASSERT_FALSE(left.msgs.empty());
  // The program logs its left arguments before the run begins, outside any test case, so inside()
  // could not find this message.
  EXPECT_EQ(left.strings_of(Y_TEST_LOG_MESSAGE).front(), "left argument: extra");
}

} // namespace
