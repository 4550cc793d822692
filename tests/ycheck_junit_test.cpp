// Tests of ycheck's JUnit report: its contents for passing, failing, crashing, skipped
// and special test cases, its validity against the JUnit schema (real xmllint), and
// that the runner's own report stays as it was.
#include "ycheck_support.h"

#include <csignal>

namespace {

using namespace ycheck_test;

struct JunitRun {
  CheckRun check;
  std::string junit;
  bool exists = false;
};

JunitRun run_with_junit(std::vector<std::string> args) {
  TempDir dir;
  args.insert(args.begin(), "--junit=" + dir / "junit.xml");
  JunitRun out;
  out.check = run_ycheck(args);
  out.exists = file_exists(dir / "junit.xml");
  if (out.exists)
    out.junit = read_file(dir / "junit.xml");
  return out;
}

// xmllint --schema with the JUnit schema; empty when the report is valid.
std::string schema_problems(const std::string &text) {
  TempDir dir;
  write_file(dir / "junit.xml", text);
  RunResult r = run({"xmllint", "--noout", "--schema", YLEM_TEST_SRCDIR "/tests/data/junit.xsd",
                     dir / "junit.xml"});
  return r.status == 0 ? "" : r.err;
}

std::string durations_zeroed(const std::string &text) {
  return std::regex_replace(text, std::regex("time=\"[0-9]+\\.[0-9]{6}\""), "time=\"T\"");
}

TEST(YcheckJunit, SuitesCasesFailuresAndCrashes) {
  JunitRun r = run_with_junit(
      {"-k", testprog("pass"), testprog("fail"), testprog("crash"), testprog("exitfail")});
  EXPECT_EQ(r.check.run.status, 1);
  ASSERT_TRUE(r.exists);
  EXPECT_EQ(schema_problems(r.junit), "") << r.junit;
  std::string j = durations_zeroed(normalised(r.junit));
  EXPECT_NE(
      j.find("<testsuites name=\"ycheck\" tests=\"12\" failures=\"2\" errors=\"0\" "
             "skipped=\"0\" time=\"T\">\n"
             "  <testsuite name=\"TP/ycheck_pass\" tests=\"3\" failures=\"0\" errors=\"0\" "
             "skipped=\"0\" time=\"T\">\n"
             "    <testcase name=\"/pass/plain\" classname=\"TP/ycheck_pass\" time=\"T\"/>\n"),
      std::string::npos)
      << j;
  EXPECT_NE(j.find("    <testcase name=\"/fail/fails\" classname=\"TP/ycheck_fail\" time=\"T\">\n"
                   "      <failure message=\"Ylem:ERROR:"),
            std::string::npos)
      << j;
  EXPECT_NE(j.find(":test_fails: assertion failed (answer == 42): (41 == 42)\n</failure>"),
            std::string::npos)
      << j;
  // The crashed case fails; the restart goes on in the same suite.
  EXPECT_NE(j.find("    <testcase name=\"/crash/three\" classname=\"TP/ycheck_crash\" "
                   "time=\"T\">\n"
                   "      <failure message=\"the test program died in this test case\" "
                   "type=\"assertion\"></failure>\n"
                   "    </testcase>\n"
                   "    <testcase name=\"/crash/four\""),
            std::string::npos)
      << j;
  EXPECT_EQ(count(j, "<testsuite "), 4u);
  // A program failing after passing cases: its cases passed, the run fails.
  EXPECT_NE(j.find("<testsuite name=\"TP/ycheck_exitfail\" tests=\"1\" failures=\"0\""),
            std::string::npos);
}

TEST(YcheckJunit, SkippedCasesMessagesAndSpecialCharacters) {
  JunitRun special = run_with_junit({"-s=/special/perf", testprog("special")});
  EXPECT_EQ(special.check.run.status, 0);
  EXPECT_EQ(schema_problems(special.junit), "") << special.junit;
  std::string j = durations_zeroed(special.junit);
  EXPECT_NE(j.find("<testcase name=\"/special/a&amp;b&lt;c&quot;d&#39;e\""), std::string::npos)
      << j;
  EXPECT_NE(j.find("<system-out>x &amp; y &lt; z &gt; w &quot;quoted&quot; &#39;single&#39;\n"
                   "two\nlines\n</system-out>"),
            std::string::npos)
      << j;
  EXPECT_NE(j.find("skipped=\"1\""), std::string::npos);
  EXPECT_NE(j.find("<testcase name=\"/special/perf\" classname=\"" + testprog("special") +
                   "\" time=\"T\">\n      <skipped message=\"\"/>"),
            std::string::npos)
      << j;

  // y_test_skip() inside a case.
  JunitRun skip = run_with_junit({"-p=/fw/skip", testprog("framework")});
  EXPECT_EQ(skip.check.run.status, 0);
  EXPECT_EQ(schema_problems(skip.junit), "") << skip.junit;
  EXPECT_NE(skip.junit.find("<skipped message=\"not today\"/>"), std::string::npos) << skip.junit;
}

TEST(YcheckJunit, WrittenWhenAFailureEndsTheRunner) {
  JunitRun r = run_with_junit({testprog("fail"), testprog("pass")});
  EXPECT_EQ(r.check.run.signal, SIGTERM);
  ASSERT_TRUE(r.exists);
  EXPECT_EQ(schema_problems(r.junit), "") << r.junit;
  EXPECT_EQ(count(r.junit, "<testcase "), 2u);
  EXPECT_EQ(count(r.junit, "<failure "), 1u);
}

TEST(YcheckJunit, RunnerReportAndOutputUnchanged) {
  std::vector<std::string> args = {"-k", "--seed=s", testprog("pass"), testprog("fail")};
  CheckRun plain = run_ycheck(args);
  JunitRun with = run_with_junit(args);
  EXPECT_EQ(normalised(with.check.report), normalised(plain.report));
  EXPECT_EQ(normalised(with.check.run.out), normalised(plain.run.out));
  EXPECT_EQ(with.check.run.status, plain.run.status);
}

TEST(YcheckJunit, UnwritableReportFailsTheRun) {
  CheckRun r = run_ycheck({"--junit=/nonexistent/dir/junit.xml", testprog("pass")});
  EXPECT_EQ(r.run.status, 1);
  EXPECT_NE(r.run.err.find("Failed to write JUnit report '/nonexistent/dir/junit.xml'"),
            std::string::npos)
      << r.run.err;
}

} // namespace
