// Tests of ycheck's command line: usage, version, option rules, the argument vector
// handed to test programs, and the self test.
#include "ycheck_support.h"

#include "ylem/internal/testing/log_stream.h"

namespace {

using namespace ycheck_test;

// Runs ycheck with many different command lines and compares its exit status, its output and the
// argument vector recorded by the test program it started. The usage text is compared in full, so
// a change to ycheck's help has to be repeated here. Process ids and descriptor numbers differ
// between runs, so such texts pass through normalised() on both sides and are written with N in
// the expected strings. The self test is read both as plain output and as a binary log.
const char usage[] = "Usage:\n"
                     "ycheck [OPTIONS] testprogram...\n\n"
                     "Help Options:\n"
                     "  -h, --help                    Show this help message\n\n"
                     "Utility Options:\n"
                     "  -v, --version                 Print version informations\n"
                     "  --y-fatal-warnings            Make warnings fatal (abort)\n"
                     "  -k, --keep-going              Continue running after tests failed\n"
                     "  -l                            List paths of available test cases\n"
                     "  -m {perf|slow|thorough|quick} Run test cases according to mode\n"
                     "  -m {undefined|no-undefined}   Run test cases according to mode\n"
                     "  -p=TESTPATH                   Only start test cases matching TESTPATH\n"
                     "  -s=TESTPATH                   Skip test cases matching TESTPATH\n"
                     "  --seed=SEEDSTRING             Start tests with random seed SEEDSTRING\n"
                     "  -o=LOGFILE                    Write the test log to LOGFILE\n"
                     "  -q, --quiet                   Suppress per test binary output\n"
                     "  --verbose                     Report success per testcase\n";

TEST(YcheckOptions, UsageVersionAndNoProgram) {
  // Help succeeds wherever it stands, even beside a program that does not exist, while options
  // without a program print the same usage with status 1. Of version and help, the one given first
  // wins.
  struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"-h"}, 0, usage},
      {{"-k", "--help", "nonexistent"}, 0, usage},
      {{}, 1, usage},
      {{"-k", "-q", "-m=slow", "-p", "/x"}, 1, usage},
      {{"-v"}, 0, "ycheck version 2.0.0\n"},
      {{"--version", "-h"}, 0, "ycheck version 2.0.0\n"},
  };
  for (const auto &c : cases) {
    CheckRun r = run_ycheck(c.args, {}, false);
    EXPECT_EQ(r.run.status, c.status) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(r.run.out, c.out);
    // The usage goes to standard output even when the status is 1.
    EXPECT_EQ(r.run.err, "");
  }
}

TEST(YcheckOptions, HelpAfterReportOptionCreatesNoReport) {
  CheckRun r = run_ycheck({"-h", testprog("pass")});
  EXPECT_EQ(r.run.status, 0);
  // Help ends the run before a report is created, although a program was named.
  EXPECT_FALSE(r.report_exists);
}

TEST(YcheckOptions, FatalErrors) {
  // The name "prog" need not exist, since the bad option ends the run first. The third row shows
  // that options after the program are still parsed and that a missing mode counts as an empty
  // one.
  struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-m=fast", "prog"}, "unknown test mode: -m fast\n"},
      {{"-m", "bogus", "prog"}, "unknown test mode: -m bogus\n"},
      {{"prog", "-m"}, "unknown test mode: -m \n"},
      {{"-o", "/nonexistent-dir/report.xml", "prog"},
       "Failed to open log file '/nonexistent-dir/report.xml': No such file or directory\n"},
  };
  for (const auto &c : cases) {
    CheckRun r = run_ycheck(c.args, {}, false);
    // A fatal error ends ycheck by abort(), so the signal is checked and not an exit status.
    EXPECT_EQ(r.run.signal, SIGABRT) << c.message;
    EXPECT_NE(r.run.err.find(c.message), std::string::npos) << r.run.err;
    EXPECT_EQ(r.run.err.rfind("Ylem-ERROR", 0), 0u) << r.run.err;
  }
}

// Options reach the program in the fixed order; repeated ones newest first.
TEST(YcheckOptions, ArgumentVectorOfTheTestProgram) {
  std::string p = testprog("pass");
  // In the long row -p=/p1 comes before /p2 on the command line, yet the program receives /p2
  // first; -s and --test-arg behave the same way. Modes keep a fixed order instead: quick then
  // perf stays "-m=quick -m=perf", while perf then quick leaves quick alone. Thorough is handed on
  // as slow, and undefined adds nothing because it is the default. The program gets --quiet even
  // when ycheck runs with --verbose.
  struct {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{p}, p + "\t--quiet\t-m=quick\t--YTestLogFD=N\n"},
      {{"-s", "/s2", "-p=/p1", "--seed", "S", "-m=no-undefined", "-l", "--test-arg=A", "-m=perf",
        "-p", "/p2", "-s=/s1", "--test-arg", "B", "-m=slow", "-k", "-q", p},
       p + "\tB\tA\t--quiet\t--keep-going\t-m=slow\t-m=perf\t-m=no-undefined\t-l\t--seed=S\t"
           "--YTestLogFD=N\t-p=/p2\t-p=/p1\t-s=/s1\t-s=/s2\n"},
      // "-p" as the last argument is dropped; "-p=" gives the empty path.
      {{p, "-p=", "-p"}, p + "\t--quiet\t-m=quick\t--YTestLogFD=N\t-p=\n"},
      {{"-m=perf", "-m=quick", p}, p + "\t--quiet\t-m=quick\t--YTestLogFD=N\n"},
      {{"-m=quick", "-m=perf", "--verbose", p},
       p + "\t--quiet\t-m=quick\t-m=perf\t--YTestLogFD=N\n"},
      {{"-m=thorough", "-m=undefined", p}, p + "\t--quiet\t-m=slow\t--YTestLogFD=N\n"},
  };
  for (const auto &c : cases) {
    CheckRun r = run_ycheck(c.args);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(normalised(r.argv_log), normalised(c.want));
    expect_complete_report(r);
  }
}

TEST(YcheckOptions, UnknownOptionsAreRunAsPrograms) {
  // "-pfoo" is neither "-p" nor "-p=...", so it is taken for a program name. With -k the second
  // name is tried after the first has failed.
  CheckRun r = run_ycheck({"-k", "-pfoo", "-x"});
  EXPECT_EQ(r.run.status, 1);
  // The pid is 0 because no program could be started.
  EXPECT_EQ(r.run.out, "TEST: -pfoo... (pid=0)\nFAIL: -pfoo\nTEST: -x... (pid=0)\nFAIL: -x\n");
  EXPECT_NE(r.run.err.find("Failed to execute test binary: -pfoo: "), std::string::npos);
  EXPECT_NE(r.run.err.find("Failed to execute test binary: -x: "), std::string::npos);
  // The report must be complete even though neither program ran.
  expect_complete_report(r);
}

TEST(YcheckOptions, QuietAndVerboseLastOneWins) {
  std::string p = testprog("pass");
  CheckRun verbose = run_ycheck({"-q", "--verbose", p});
  // The case path followed by a colon appears in the line printed for a test case in verbose mode.
  EXPECT_NE(verbose.run.out.find("/pass/plain:"), std::string::npos);
  EXPECT_NE(verbose.run.out.find("TEST: "), std::string::npos);
  CheckRun quiet = run_ycheck({"--verbose", "-q", p});
  // With nothing failing, quiet mode leaves standard output empty.
  EXPECT_EQ(quiet.run.out, "");
  EXPECT_EQ(quiet.run.status, 0);
}

TEST(YcheckOptions, VerboseLinePerTestCase) {
  std::string p = testprog("pass");
  CheckRun r = run_ycheck({"--verbose", p});
  std::string want = "TEST: " + p + "... (pid=N)\n";
  for (const char *path : {"/pass/plain", "/pass/data", "/pass/fixture"}) {
    std::string padded = std::string(path) + ":";
    // The path and its colon fill 68 columns: "/pass/plain:" has 12 characters, so 56 spaces
    // follow before " OK".
    padded.resize(68, ' ');
    want += "  " + padded + " OK\n";
  }
  want += "PASS: " + p + "\n";
  EXPECT_EQ(normalised(r.run.out), normalised(want));
}

// The runner's self test; arguments after --ycheck-selftest belong to the framework.
TEST(YcheckOptions, SelfTest) {
  CheckRun plain = run_ycheck({"--ycheck-selftest"}, {}, false);
  EXPECT_EQ(plain.run.status, 0) << plain.run.err;
  // Options before --ycheck-selftest are still accepted. Those after it reach the framework, so -l
  // lists the self test's own case and "-h=x" does not bring up ycheck's usage.
  CheckRun listed = run_ycheck({"-q", "--ycheck-selftest", "-l", "-h=x"}, {}, false);
  EXPECT_EQ(listed.run.status, 0);
  EXPECT_EQ(listed.run.out, "/ycheck/fixture-test\n");

  TempDir dir;
  RunOptions options;
  options.env["YLOG"] = dir / "log";
  // exec lets ycheck take the place of the shell with descriptor 3 already open on the log, so the
  // status below is ycheck's own.
  RunResult r = run({"/bin/sh", "-c", "exec \"$0\" --ycheck-selftest --YTestLogFD=3 3>\"$YLOG\"",
                     program("ycheck")},
                    options);
  EXPECT_EQ(r.status, 0);
  ylem::testing::LogBuffer buffer;
  buffer.push(read_file(dir / "log"));
  std::vector<std::string> messages;
  std::vector<int> statuses;
  while (std::optional<ylem::testing::LogMsg> m = buffer.pop()) {
    if (m->log_type == Y_TEST_LOG_MESSAGE)
      messages.push_back(m->strings.at(0));
    if (m->log_type == Y_TEST_LOG_STOP_CASE)
      statuses.push_back(static_cast<int>(m->nums.at(0)));
  }
  // The self test consists of a single case, which must pass.
  EXPECT_EQ(statuses, std::vector<int>{0});
  // An ASSERT, because the lines below index the list.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "This is a test message API test message.");
  // The two references cover an id at the end of the address and one in the middle, with text kept
  // after it.
  EXPECT_EQ(messages[1], "Bug Reference: http://www.example.org/bugtracker/123");
  EXPECT_EQ(messages[2], "Bug Reference: http://www.example.org/bugtracker/?bug=456&action=show");
}

} // namespace
