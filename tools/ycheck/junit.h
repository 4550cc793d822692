// The JUnit XML report of a run (--junit=FILE): a testsuite per test program, a
// testcase per test path, built as the log streams arrive and written when the run
// ends, also when a failure ends it early.
#pragma once

#include <string>
#include <vector>

namespace ycheck {

class JunitReport {
public:
  // The file written at the end; without one every call does nothing.
  void set_file(const char *filename) { filename_ = filename; }

  void suite_begin(const std::string &program);
  // SUCCESS false with no test case run: the program itself failed (counted as an error).
  void suite_end(double duration, bool success, unsigned n_cases);
  void case_begin(const std::string &path);
  void case_skipped(const std::string &path);
  void case_error_text(const std::string &text);
  void case_message(const std::string &text);
  // EXIT_STATUS -256: the program died inside the test case.
  void case_end(double duration, int exit_status);
  // Replaces the report file; false (with a warning) when that failed.
  bool write() const;

  // The XML text of the report so far.
  std::string document() const;

private:
  struct Case {
    std::string name;
    double time = 0;
    bool skipped = false;
    std::string skip_message;
    bool failed = false;
    std::string failure_message;
    std::string failure_text;
    std::string output;
  };
  struct Suite {
    std::string name;
    double time = 0;
    std::vector<Case> cases;
    bool program_failed = false;
  };

  bool enabled() const { return filename_ != nullptr; }
  Case *open_case();

  const char *filename_ = nullptr;
  std::vector<Suite> suites_;
  bool case_open_ = false;
};

} // namespace ycheck
