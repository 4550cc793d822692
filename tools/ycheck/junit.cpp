// The JUnit XML report of ycheck.
#include "junit.h"

#include "ylem/internal/files.h"
#include "ylem/internal/print.h"
#include "ylem/internal/strings.h"
#include "ylem/ylog.h"

#include <vector>

namespace ycheck {
namespace {

// Text as XML character data: characters XML 1.0 does not allow become '?'.
std::string xml_text(const std::string &text) {
  std::string clean = text;
  for (char &c : clean) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7f)
      c = '?';
  }
  return ylem::markup_escape_text(clean);
}

std::string first_line(const std::string &text) {
  return text.substr(0, text.find('\n'));
}

void append_line(std::string &to, const std::string &text) {
  to += text;
  to += '\n';
}

} // namespace

JunitReport::Case *JunitReport::open_case() {
  if (!case_open_ || suites_.empty() || suites_.back().cases.empty())
    return nullptr;
  return &suites_.back().cases.back();
}

void JunitReport::suite_begin(const std::string &program) {
  if (!enabled())
    return;
  Suite suite;
  suite.name = program;
  suites_.push_back(std::move(suite));
}

void JunitReport::suite_end(double duration, bool success, unsigned n_cases) {
  if (!enabled() || suites_.empty())
    return;
  suites_.back().time = duration;
  suites_.back().program_failed = !success && n_cases == 0;
}

void JunitReport::case_begin(const std::string &path) {
  if (!enabled() || suites_.empty())
    return;
  Case c;
  c.name = path;
  suites_.back().cases.push_back(std::move(c));
  case_open_ = true;
}

void JunitReport::case_skipped(const std::string &path) {
  if (!enabled() || suites_.empty())
    return;
  Case c;
  c.name = path;
  c.skipped = true;
  suites_.back().cases.push_back(std::move(c));
}

void JunitReport::case_error_text(const std::string &text) {
  if (Case *c = open_case()) {
    if (c->failure_message.empty())
      c->failure_message = first_line(text);
    append_line(c->failure_text, text);
  }
}

void JunitReport::case_message(const std::string &text) {
  if (Case *c = open_case()) {
    append_line(c->output, text);
    // The framework reports y_test_skip() as this message; the case's status stays 0.
    if (text == "Skipped" || text.starts_with("Skipped: ")) {
      c->skipped = true;
      c->skip_message = text.size() > 9 ? text.substr(9) : "";
    }
  }
}

void JunitReport::case_end(double duration, int exit_status) {
  Case *c = open_case();
  case_open_ = false;
  if (!c)
    return;
  c->time = duration;
  if (exit_status != 0) {
    c->failed = true;
    c->skipped = false;
    if (exit_status == -256 && c->failure_message.empty())
      c->failure_message = "the test program died in this test case";
    else if (c->failure_message.empty())
      c->failure_message = ylem::strprintf("exit status %d", exit_status);
  }
}

std::string JunitReport::document() const {
  unsigned tests = 0, failures = 0, errors = 0, skipped = 0;
  double time = 0;
  std::string body;
  for (const Suite &s : suites_) {
    unsigned s_failures = 0, s_skipped = 0;
    for (const Case &c : s.cases) {
      s_failures += c.failed;
      s_skipped += c.skipped && !c.failed;
    }
    unsigned s_tests = static_cast<unsigned>(s.cases.size()) + (s.program_failed ? 1 : 0);
    unsigned s_errors = s.program_failed ? 1 : 0;
    tests += s_tests;
    failures += s_failures;
    errors += s_errors;
    skipped += s_skipped;
    time += s.time;
    body +=
        ylem::strprintf("  <testsuite name=\"%s\" tests=\"%u\" failures=\"%u\" errors=\"%u\" "
                        "skipped=\"%u\" time=\"%.6f\">\n",
                        xml_text(s.name).c_str(), s_tests, s_failures, s_errors, s_skipped, s.time);
    for (const Case &c : s.cases) {
      std::string head =
          ylem::strprintf("    <testcase name=\"%s\" classname=\"%s\" time=\"%.6f\"",
                          xml_text(c.name).c_str(), xml_text(s.name).c_str(), c.time);
      if (!c.failed && !c.skipped && c.output.empty()) {
        body += head + "/>\n";
        continue;
      }
      body += head + ">\n";
      if (c.failed)
        body +=
            ylem::strprintf("      <failure message=\"%s\" type=\"assertion\">%s</failure>\n",
                            xml_text(c.failure_message).c_str(), xml_text(c.failure_text).c_str());
      else if (c.skipped)
        body +=
            ylem::strprintf("      <skipped message=\"%s\"/>\n", xml_text(c.skip_message).c_str());
      if (!c.output.empty())
        body += ylem::strprintf("      <system-out>%s</system-out>\n", xml_text(c.output).c_str());
      body += "    </testcase>\n";
    }
    if (s.program_failed)
      body += ylem::strprintf("    <testcase name=\"%s\" classname=\"%s\" time=\"%.6f\">\n"
                              "      <error message=\"the test program failed\"/>\n"
                              "    </testcase>\n",
                              xml_text(s.name).c_str(), xml_text(s.name).c_str(), s.time);
    body += "  </testsuite>\n";
  }
  return ylem::strprintf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<testsuites name=\"ycheck\" tests=\"%u\" failures=\"%u\" errors=\"%u\" "
                         "skipped=\"%u\" time=\"%.6f\">\n",
                         tests, failures, errors, skipped, time) +
         body + "</testsuites>\n";
}

bool JunitReport::write() const {
  if (!enabled())
    return true;
  ylem::Status written = ylem::file_set_contents(filename_, document());
  if (!written) {
    y_warning("Failed to write JUnit report '%s': %s", filename_, written.error().message.c_str());
    return false;
  }
  return true;
}

} // namespace ycheck
