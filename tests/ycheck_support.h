// Helpers of the ycheck tests: running the runner over test programs, reading its
// report, and checking the report with the real xmllint.
#pragma once

#include "testutil.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace ycheck_test {

using namespace ylem::test;

struct CheckRun {
  RunResult run;
  std::string report;   // as written
  std::string argv_log; // argument vectors the test programs received
  bool report_exists = false;
};

inline std::string testprog(const std::string &name) {
  return program("testprog:ycheck_" + name);
}

// Runs ycheck with ARGS and "-o REPORT" first, in a fresh directory; END_LEFTOVERS as in
// RunOptions.
inline CheckRun run_ycheck(const std::vector<std::string> &args,
                           std::map<std::string, std::optional<std::string>> env = {},
                           bool with_report = true, bool end_leftovers = true) {
  TempDir dir;
  std::vector<std::string> argv = {program("ycheck")};
  if (with_report)
    argv.push_back("-o=" + dir / "report.xml");
  argv.insert(argv.end(), args.begin(), args.end());
  env["YCHECK_ARGV_LOG"] = dir / "argv";
  CheckRun out;
  RunOptions options;
  options.env = std::move(env);
  options.cwd = dir.path();
  options.timeout_seconds = 20;
  options.end_leftovers = end_leftovers;
  out.run = run(argv, options);
  out.report_exists = file_exists(dir / "report.xml");
  if (out.report_exists)
    out.report = read_file(dir / "report.xml");
  if (file_exists(dir / "argv"))
    out.argv_log = read_file(dir / "argv");
  return out;
}

// Durations, seeds, process ids and descriptor numbers vary from run to run.
inline std::string normalised(std::string text) {
  for (size_t at; (at = text.find(YLEM_TEST_PROGDIR "/")) != std::string::npos;)
    text.replace(at, sizeof(YLEM_TEST_PROGDIR), "TP/");
  text = std::regex_replace(text, std::regex("<duration>[0-9]+\\.[0-9]{6}</duration>"),
                            "<duration>D</duration>");
  text = std::regex_replace(text, std::regex("ys1-[0-9a-f]{16}"), "SEED");
  text = std::regex_replace(text, std::regex("\\(pid=[1-9][0-9]*\\)"), "(pid=N)");
  text = std::regex_replace(text, std::regex("--YTestLogFD=[0-9]+"), "--YTestLogFD=N");
  return text;
}

// xmllint --noout on TEXT; empty when well-formed, else its complaint.
inline std::string xmllint_problems(const std::string &text) {
  TempDir dir;
  write_file(dir / "r.xml", text);
  RunResult r = run({"xmllint", "--noout", dir / "r.xml"});
  return r.status == 0 ? "" : "xmllint status " + std::to_string(r.status) + ": " + r.err;
}

// A finished report: well-formed and closed by the outermost element.
inline void expect_complete_report(const CheckRun &r) {
  ASSERT_TRUE(r.report_exists);
  EXPECT_EQ(xmllint_problems(r.report), "");
  EXPECT_TRUE(r.report.size() >= 10 &&
              r.report.compare(r.report.size() - 10, 10, "</ycheck>\n") == 0)
      << r.report;
}

inline size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

} // namespace ycheck_test
