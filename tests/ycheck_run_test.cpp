// Tests of ycheck running real test programs: reports, terminal lines, restarts after
// crashes, exit statuses, programs that cannot start, and a lingering grandchild.
#include "ycheck_support.h"

#include "ylem/internal/strings.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ycheck_test;

// Starts the runner as a separate process over small test programs and checks its exit status or
// signal, its terminal lines, the report and the argument vectors the programs recorded.
// run_ycheck gives a run its own directory and collects these results; normalised then replaces
// what differs between runs, so that text can be compared exactly. A failing program under -k is
// expected to leave a finished report. Without -k it ends the runner by a signal and the report
// stays cut off, so those tests add the missing end tags before calling xmllint.
TEST(YcheckRun, PassingProgramReport) {
  std::string p = testprog("pass");
  CheckRun r = run_ycheck({p});
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(normalised(r.run.out), "TEST: TP/ycheck_pass... (pid=N)\nPASS: TP/ycheck_pass\n");
  expect_complete_report(r);
  std::string cases;
  // The report has to keep the order in which the program registers its cases.
  for (const char *path : {"/pass/plain", "/pass/data", "/pass/fixture"})
    cases += std::string("    <testcase path=\"") + path +
             "\">\n"
             "      <duration>D</duration>\n"
             "      <status exit-status=\"0\" n-forks=\"0\" result=\"success\"/>\n"
             "    </testcase>\n";
  // The whole report is compared, so element order and indentation count too: the seed comes
  // before the cases and the duration of the whole program after them.
  EXPECT_EQ(normalised(r.report), "<?xml version=\"1.0\"?>\n"
                                  "<ycheck>\n"
                                  "  <testbinary path=\"TP/ycheck_pass\">\n"
                                  "    <binary file=\"TP/ycheck_pass\"/>\n"
                                  "    <random-seed>SEED</random-seed>\n" +
                                      cases +
                                      "    <duration>D</duration>\n"
                                      "  </testbinary>\n"
                                      "</ycheck>\n");
}

TEST(YcheckRun, WithoutReportOptionNothingIsWritten) {
  // The last argument leaves out the -o option. run_ycheck still looks for report.xml in the
  // working directory of the run, so a report written there unasked would be noticed.
  CheckRun r = run_ycheck({"-q", testprog("pass")}, {}, false);
  EXPECT_EQ(r.run.status, 0);
  EXPECT_EQ(r.run.out, "");
  EXPECT_FALSE(r.report_exists);
}

TEST(YcheckRun, FailingAssertionKeepGoing) {
  CheckRun r = run_ycheck({"-k", "--seed=myseed", testprog("fail"), testprog("pass")});
  EXPECT_EQ(r.run.status, 1);
  expect_complete_report(r);
  EXPECT_EQ(count(r.report, "result=\"failed\""), 1u);
  // Three of the five successes belong to the pass program, so the fail program has to report two
  // passing cases besides its failed one.
  EXPECT_EQ(count(r.report, "result=\"success\""), 5u);
  EXPECT_NE(r.report.find("      <error>Ylem:ERROR:"), std::string::npos);
  EXPECT_NE(r.report.find(":test_fails: assertion failed (answer == 42): (41 == 42)</error>\n"),
            std::string::npos);
  EXPECT_NE(r.report.find("<random-seed>myseed</random-seed>"), std::string::npos);
  // The given seed stays readable here because normalised replaces only seeds made of "ys1-" and
  // 16 hex digits.
  EXPECT_EQ(normalised(r.run.out), "TEST: TP/ycheck_fail... (pid=N)\n"
                                   "YCheck: last random seed: myseed\n"
                                   "FAIL: TP/ycheck_fail\n"
                                   "TEST: TP/ycheck_pass... (pid=N)\n"
                                   "PASS: TP/ycheck_pass\n");
}

TEST(YcheckRun, FailingAssertionInFatalModeEndsTheRunner) {
  CheckRun r = run_ycheck({testprog("fail"), testprog("pass")});
  // The runner is ended by a signal, not by an exit status, and the single TEST line below shows
  // that the second program was never started.
  EXPECT_EQ(r.run.signal, SIGTERM);
  EXPECT_EQ(count(r.run.out, "TEST: "), 1u);
  EXPECT_NE(r.run.out.find("YCheck: last random seed: "), std::string::npos);
  // Cut off right after the failed test case; closing it makes it well-formed.
  std::string tail = "result=\"failed\"/>\n    </testcase>\n";
  // With a report shorter than the tail, the unsigned subtraction below would wrap round and
  // substr would throw, so the length is asserted first.
  ASSERT_GE(r.report.size(), tail.size());
  EXPECT_EQ(r.report.substr(r.report.size() - tail.size()), tail);
  EXPECT_EQ(xmllint_problems(r.report + "</testbinary></ycheck>"), "");
}

// The parameter is passed to the crash program in YCHECK_CRASH, so each test of this class runs
// once with "abort" and once with "segv". The expectations are the same for both: the runner must
// not treat the two kinds of crash differently.
class YcheckCrash : public testing::TestWithParam<const char *> {};

TEST_P(YcheckCrash, RestartsWithSkipCountInKeepGoingMode) {
  std::string p = testprog("crash");
  CheckRun r = run_ycheck({"-k", p}, {{"YCHECK_CRASH", GetParam()}});
  EXPECT_EQ(r.run.status, 1);
  expect_complete_report(r);
  // The restart prints no second TEST line, only the new process id on a line of its own, and FAIL
  // appears once for both starts together.
  EXPECT_EQ(normalised(r.run.out), "TEST: TP/ycheck_crash... (pid=N)\n"
                                   "YCheck: last random seed: SEED\n"
                                   "(pid=N)\n"
                                   "FAIL: TP/ycheck_crash\n");
  // The log has one line per start. Three cases had been started when the program died in
  // /crash/three, so the second start gets a skip count of 3 and goes on with /crash/four instead
  // of crashing in the same place again.
  EXPECT_EQ(normalised(r.argv_log),
            "TP/ycheck_crash\t--quiet\t--keep-going\t-m=quick\t--YTestLogFD=N\n"
            "TP/ycheck_crash\t--quiet\t--keep-going\t-m=quick\t--YTestLogFD=N\t"
            "--YTestSkipCount=3\n");
  // Each start gets its own testbinary element, although both name the same program.
  EXPECT_EQ(count(r.report, "<testbinary path="), 2u);
  // This text spans the seam between the two starts: the crashed case is closed as failed, the
  // first element is finished, and the second one opens with /crash/four as its first case.
  EXPECT_NE(normalised(r.report).find("    <testcase path=\"/crash/three\">\n"
                                      "      <duration>D</duration>\n"
                                      "      <status exit-status=\"-256\" n-forks=\"0\" "
                                      "result=\"failed\"/>\n"
                                      "    </testcase>\n"
                                      "    <duration>D</duration>\n"
                                      "  </testbinary>\n"
                                      "  <testbinary path=\"TP/ycheck_crash\">\n"
                                      "    <binary file=\"TP/ycheck_crash\"/>\n"
                                      "    <random-seed>SEED</random-seed>\n"
                                      "    <testcase path=\"/crash/four\">\n"),
            std::string::npos)
      << r.report;
  // The forced close has no duration of its own.
  EXPECT_NE(r.report.find("<duration>0.000000</duration>\n      <status exit-status=\"-256\""),
            std::string::npos);
  // Three cases come from the first start and two from the second. All but /crash/three succeed,
  // which gives the four successes checked next.
  EXPECT_EQ(count(r.report, "<testcase path="), 5u);
  EXPECT_EQ(count(r.report, "result=\"success\""), 4u);
}

TEST_P(YcheckCrash, EndsTheRunnerWithoutKeepGoing) {
  CheckRun r = run_ycheck({testprog("crash"), testprog("pass")}, {{"YCHECK_CRASH", GetParam()}});
  EXPECT_EQ(r.run.signal, SIGTERM);
  // The pass program records its arguments too, so a single line means that neither a restart nor
  // the next program took place.
  EXPECT_EQ(count(r.argv_log, "\n"), 1u) << "no restart";
  EXPECT_EQ(count(r.report, "<testbinary path="), 1u);
  std::string tail = "exit-status=\"-256\" n-forks=\"0\" result=\"failed\"/>\n    </testcase>\n";
  ASSERT_GE(r.report.size(), tail.size());
  EXPECT_EQ(r.report.substr(r.report.size() - tail.size()), tail);
  EXPECT_EQ(xmllint_problems(r.report + "</testbinary></ycheck>"), "");
}

INSTANTIATE_TEST_SUITE_P(AbortAndSegfault, YcheckCrash, testing::Values("abort", "segv"));

TEST(YcheckRun, ListModeNeverRestarts) {
  // The crash is requested and -k would permit a restart, but listing only prints the paths. The
  // single testbinary element below shows that the program was started once.
  CheckRun r = run_ycheck({"-q", "-l", "-k", testprog("crash")}, {{"YCHECK_CRASH", "abort"}});
  EXPECT_EQ(r.run.status, 0);
  // With -q the runner adds no lines of its own, so the output is just what the program listed.
  EXPECT_EQ(r.run.out, "/crash/one\n/crash/two\n/crash/three\n/crash/four\n/crash/five\n");
  expect_complete_report(r);
  EXPECT_EQ(count(r.report, "<testbinary path="), 1u);
  EXPECT_EQ(count(r.report, "<testcase"), 0u);
}

TEST(YcheckRun, SkippedPathsInReportOnly) {
  // /pass/data is both selected and skipped, and the skip wins. /pass/fixture matches no -p option
  // and is left out of the report altogether, which is why two testcase elements are expected and
  // not three.
  CheckRun r = run_ycheck(
      {"--verbose", "-s=/pass/data", "-p=/pass/plain", "-p=/pass/data", testprog("pass")});
  EXPECT_EQ(r.run.status, 0);
  expect_complete_report(r);
  EXPECT_NE(r.report.find("\n    <testcase path=\"/pass/data\" skipped=\"1\"/>\n"),
            std::string::npos);
  EXPECT_EQ(count(r.report, "<testcase path="), 2u);
  EXPECT_EQ(r.run.out.find("/pass/data"), std::string::npos);
  EXPECT_NE(r.run.out.find("/pass/plain:"), std::string::npos);
}

TEST(YcheckRun, SpecialCharactersAndPerformanceResults) {
  CheckRun r = run_ycheck({"-q", testprog("special")});
  EXPECT_EQ(r.run.status, 0);
  expect_complete_report(r);
  const std::string &x = r.report;
  // All five XML special characters occur in this path, and each must be escaped inside the
  // attribute.
  EXPECT_NE(x.find("    <testcase path=\"/special/a&amp;b&lt;c&quot;d&#39;e\">\n"),
            std::string::npos)
      << x;
  EXPECT_NE(x.find("      <message>\nx &amp; y &lt; z &gt; w &quot;quoted&quot; "
                   "&#39;single&#39;\n      </message>\n"),
            std::string::npos);
  EXPECT_NE(x.find("      <message>\ntwo\nlines\n      </message>\n"), std::string::npos);
  // 1.0 / 3.0 is written with sixteen digits, while 12345.678 below gets no padding or rounding
  // noise. The minimize and maximize attributes tell which of the two result functions was called.
  EXPECT_NE(
      x.find("      <performance minimize=\"1\" maximize=\"0\" value=\"0.3333333333333333\">\n"
             "        time &amp; &lt;space&gt;\n"
             "      </performance>\n"),
      std::string::npos);
  EXPECT_NE(x.find("      <performance minimize=\"0\" maximize=\"1\" value=\"12345.678\">\n"
                   "        rate &quot;per&quot; second\n"
                   "      </performance>\n"),
            std::string::npos);
}

// A hand-made stream: garbage, unknown kinds, a multi-line error, a stop without a start.
TEST(YcheckRun, ForeignStreamContents) {
  CheckRun r = run_ycheck({"-k", testprog("raw")});
  // An error message alone does not fail the run: the case is stopped with zeros ahead of its
  // duration, and the program returns 0.
  EXPECT_EQ(r.run.status, 0);
  expect_complete_report(r);
  // The error text "a\nb\n" is split at its line ends. The last one leaves an empty piece, so
  // three error elements come out. The duration 0.25 is printed with six decimals.
  EXPECT_NE(r.report.find("    <random-seed>seed&amp;1</random-seed>\n"
                          "    <testcase path=\"/raw/&lt;case&gt;\">\n"
                          "      <error>a</error>\n"
                          "      <error>b</error>\n"
                          "      <error></error>\n"
                          "      <duration>0.250000</duration>\n"),
            std::string::npos)
      << r.report;
  // Only "/raw/<case>" and "/raw/again" are opened. The start of /raw/nested is refused while
  // /raw/again is open, and the stop that follows closes /raw/again.
  EXPECT_EQ(count(r.report, "<testcase"), 2u);
  EXPECT_NE(r.report.find("<testcase path=\"/raw/again\">"), std::string::npos);
  EXPECT_EQ(r.report.find("/raw/nested"), std::string::npos);
  // The last message is sent only by half before the stream ends, so it is dropped and not written
  // in part.
  EXPECT_EQ(r.report.find("never complete"), std::string::npos);
  EXPECT_NE(r.run.err.find("Ylem-CRITICAL **: "), std::string::npos) << r.run.err;
  // This one comes from the second stop in a row, when no case is open any more; the next one
  // comes from the nested start.
  EXPECT_NE(r.run.err.find("assertion 'testcase_open > 0' failed"), std::string::npos) << r.run.err;
  EXPECT_NE(r.run.err.find("assertion 'testcase_open == 0' failed"), std::string::npos)
      << r.run.err;
  // With fatal warnings the first precondition failure ends the runner.
  CheckRun fatal = run_ycheck({"--y-fatal-warnings", "-k", testprog("raw")});
  EXPECT_EQ(fatal.run.signal, SIGABRT);
  // The surplus stop precedes the nested start in the stream, so its assertion is the one that
  // ends the runner.
  EXPECT_NE(fatal.run.err.find("assertion 'testcase_open > 0' failed"), std::string::npos);
}

TEST(YcheckRun, ProgramThatCannotStart) {
  TempDir dir;
  std::string not_exec = dir / "not-executable";
  write_file(not_exec, "#!/bin/sh\nexit 0\n");
  // One path does not exist, the other is an existing script that is not executable. Both have to
  // be handled alike.
  for (const std::string &p : {dir / "missing", not_exec}) {
    SCOPED_TRACE(p);
    CheckRun r = run_ycheck({"-k", p, testprog("pass")});
    EXPECT_EQ(r.run.status, 1);
    // No process exists, so the runner prints pid=0. normalised replaces only ids that begin with
    // 1 to 9, so the zero stays visible and cannot be mistaken for a real process.
    EXPECT_EQ(normalised(r.run.out),
              "TEST: " + p + "... (pid=0)\nFAIL: " + p +
                  "\nTEST: TP/ycheck_pass... (pid=N)\nPASS: TP/ycheck_pass\n");
    EXPECT_NE(r.run.err.find("Ylem-WARNING **: Failed to execute test binary: " + p + ": "),
              std::string::npos)
        << r.run.err;
    expect_complete_report(r);
    // The program never sent a start message, so its element has neither a binary nor a
    // random-seed child, only the duration.
    EXPECT_NE(normalised(r.report).find("  <testbinary path=\"" + p +
                                        "\">\n    <duration>D</duration>\n  </testbinary>\n"),
              std::string::npos);
    CheckRun fatal = run_ycheck({p, testprog("pass")});
    // Without -k the same text is logged as an error, which aborts the runner. A failed test case
    // ends it with SIGTERM instead.
    EXPECT_EQ(fatal.run.signal, SIGABRT);
    EXPECT_NE(fatal.run.err.find("Ylem-ERROR **: Failed to execute test binary: " + p + ": "),
              std::string::npos);
  }
}

// With four descriptors the report takes the last one and the pipe cannot be made.
TEST(YcheckRun, PipeCannotBeCreated) {
  TempDir dir;
  for (bool keep_going : {true, false}) {
    SCOPED_TRACE(keep_going);
    // Inherited descriptors would take the slots the runner needs: close them first.
    const char *script = "for fd in $(ls /proc/$$/fd); do [ $fd -gt 2 ] && eval \"exec $fd>&-\"; "
                         "done; ulimit -n 4; exec \"$@\"";
    // The second "bash" becomes $0 of the script, so "$@" begins with the runner. The limit of 4
    // permits descriptors 0 to 3: the standard streams use 0 to 2 and the report takes 3.
    RunResult r = run({"bash", "-c", script, "bash", program("ycheck"), keep_going ? "-k" : "-q",
                       "-o", dir / "report.xml", testprog("pass")});
    std::string text = "Failed to open pipe for test binary: " + testprog("pass") + ": ";
    if (keep_going) {
      EXPECT_EQ(r.status, 1);
      // The pipe is needed before the program starts, so no process id has been printed and FAIL
      // follows on the same line.
      EXPECT_EQ(normalised(r.out), "TEST: TP/ycheck_pass... FAIL: TP/ycheck_pass\n");
      EXPECT_NE(r.err.find("Ylem-WARNING **: " + text), std::string::npos) << r.err;
      EXPECT_EQ(xmllint_problems(read_file(dir / "report.xml")), "");
    } else {
      EXPECT_EQ(r.signal, SIGABRT);
      EXPECT_NE(r.err.find("Ylem-ERROR **: " + text), std::string::npos) << r.err;
    }
  }
}

TEST(YcheckRun, NonZeroExitAfterPassingCases) {
  CheckRun r = run_ycheck({"-k", testprog("exitfail")});
  // The terminal calls the program failed because of its exit status, yet the runner itself
  // returns 0.
  EXPECT_EQ(r.run.status, 0) << "no failed test case";
  EXPECT_EQ(normalised(r.run.out),
            "TEST: TP/ycheck_exitfail... (pid=N)\nFAIL: TP/ycheck_exitfail\n");
  expect_complete_report(r);
  EXPECT_EQ(count(r.report, "result=\"success\""), 1u);
  CheckRun fatal = run_ycheck({testprog("exitfail"), testprog("pass")});
  // Without -k the non-zero exit is enough to end the runner, although no test case failed.
  EXPECT_EQ(fatal.run.signal, SIGTERM);
  EXPECT_EQ(count(fatal.run.out, "TEST: "), 1u);
}

TEST(YcheckRun, GrandchildKeepingThePipeOpen) {
  TempDir dir;
  std::string pid_file = dir / "grandchild.pid";
  CheckRun r = run_ycheck({"-q", testprog("grandchild")}, {{"YCHECK_GRANDCHILD_PID", pid_file}},
                          true, false);
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(r.run.signal, 0) << "runner waited for the grandchild";
  expect_complete_report(r);
  EXPECT_EQ(count(r.report, "result=\"success\""), 1u);
  std::ifstream in(pid_file);
  long pid = 0;
  ASSERT_TRUE(in >> pid);
  EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0) << "grandchild still alive after the run";
  kill(static_cast<pid_t>(pid), SIGKILL);
}

// Whatever the programs send, the report is well-formed XML 1.0: controls as \u escapes,
// bytes that are not UTF-8 as U+FFFD; in paths, seeds, messages, skip reasons, result
// descriptions and failure texts alike (the framework writes its own escapes there).
TEST(YcheckRun, ControlCharactersAndBadUtf8GiveAWellFormedReport) {
  TempDir dir;
  // The link gives the program a path with an escape character and a byte that is not UTF-8, so
  // the path attribute is tested as well.
  const std::string link = dir / "prog\x1b[7m\xfe";
  ASSERT_EQ(symlink(testprog("hostile").c_str(), link.c_str()), 0);
  CheckRun r = run_ycheck({"-k", "--seed=\x1b[35mseed\xff", link, testprog("pass")});
  EXPECT_EQ(r.run.status, 1) << r.run.err;
  expect_complete_report(r);
  EXPECT_TRUE(ylem::utf8_validate(r.report));
  const std::string fffd = "\xef\xbf\xbd";
  for (const std::string &expected : {
           "<testbinary path=\"" + dir.path() + "/prog\\u001b[7m" + fffd + "\">",
           "<random-seed>\\u001b[35mseed" + fffd + "</random-seed>",
           std::string("<testcase path=\"/hostile/\\u001b[1mcolours\\u001b[0m\">"),
           "\\u001b[31mred\\u001b[0m, a bell\\u0007, a form feed\\u000c and bad bytes " + fffd +
               fffd + fffd + "\n",
           "time \\u001b[1mbold\\u001b[0m " + fffd + fffd + fffd + "\n",
           std::string("<testcase path=\"/hostile/skipped&#x7f;&#x85;\">"),
           std::string("\\u001b[33mno terminal\\u001b[0m \\u0001\\u0002 \\ufffe"),
           "<testcase path=\"/hostile/fails" + fffd + "\">",
           "(&quot;\\033[32mgreen\\033[0m" + fffd + "&quot; == ",
       })
    EXPECT_NE(r.report.find(expected), std::string::npos) << expected << "\n" << r.report;
  // Both programs report the seed they were given, so the cleaned form must appear once for each.
  EXPECT_EQ(count(r.report, "<random-seed>\\u001b[35mseed" + fffd + "</random-seed>"), 2u);
}

// A report that cannot be written completely is named on standard error and the run
// ends with status 1; what could be written stays, cut where the writing failed.
TEST(YcheckRun, ReportWriteFailuresAreReported) {
  TempDir dir;
  struct Case {
    const char *what;
    std::string shell_prefix, report, error;
    // Exact size of the report that remains; 0 means that its contents are not checked.
    size_t written;
  } cases[] = {
      {"full device", "", "/dev/full", "No space left on device", 0},
      // 1 block of 512 bytes: the report is cut in the second program's element.
      {"file size limit", "ulimit -f 1; trap '' XFSZ; ", dir / "report.xml", "File too large", 512},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The shell sets the limit and then replaces itself with the runner, which inherits both the
    // limit and the ignored signal. With SIGXFSZ ignored, a write past the limit fails with an
    // error instead of killing the process.
    RunResult r = run({"/bin/sh", "-c", c.shell_prefix + "exec \"$@\"", "sh", program("ycheck"),
                       "-k", "-o", c.report, testprog("pass"), testprog("pass")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Failed to write log file '" + c.report + "': " + c.error),
              std::string::npos)
        << r.err;
    // The message must appear once for the run, not again for each later write that fails.
    EXPECT_EQ(count(r.err, "Failed to write log file"), 1u) << r.err;
    EXPECT_EQ(count(r.out, "PASS: "), 2u) << "the run goes on: " << r.out;
    // /dev/full is a device that keeps nothing, so only the limited file can be read back.
    if (c.written) {
      std::string report = read_file(c.report);
      EXPECT_EQ(report.size(), c.written);
      EXPECT_EQ(report.rfind("<?xml version=\"1.0\"?>\n<ycheck>\n", 0), 0u);
    }
  }
}

// A stop signal to the runner ends the test program it runs, and the runner dies of
// the same signal.
TEST(YcheckRun, StopSignalEndsTheRunningProgram) {
  TempDir dir;
  RunOptions options;
  // The program leaves its process id in this file, and the helper below gets the same path to
  // find the process.
  options.env = {{"YCHECK_SLEEP_PIDFILE", dir / "prog.pid"}};
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    StopResult r = stop_while_running(
        {program("ycheck"), "-k", "-o=" + dir / "report.xml", testprog("hostile")}, options,
        dir / "prog.pid", sig);
    // Without a running inner program the checks below would prove nothing, so the test stops
    // here.
    ASSERT_GT(r.inner_pid, 0) << "the test program never started";
    // Exiting with an ordinary status is not enough: the parent must see the signal itself in the
    // wait status.
    EXPECT_TRUE(WIFSIGNALED(r.wait_status) && WTERMSIG(r.wait_status) == sig) << r.wait_status;
    EXPECT_TRUE(r.inner_gone) << "test program " << r.inner_pid << " still runs";
  }
}

} // namespace
