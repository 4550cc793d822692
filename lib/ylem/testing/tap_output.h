// Test results as a stream of the Test Anything Protocol on standard output, for the
// harnesses that read it. The stream keeps to what version 13 defines (plan, test
// points, SKIP and TODO, YAML diagnostics) and to the escaping of version 14, and
// announces itself as version 13: harnesses of both versions read it, while those that
// know only 13 refuse a stream that announces 14.
#pragma once

#include <string>
#include <vector>

namespace ylem::testing {

void tap_header(const std::string &seed);
// One test point, numbered in order. DIRECTIVE is "" or "SKIP" or "TODO", with REASON;
// FAILURES go into a YAML block below the point.
void tap_point(bool ok, const std::string &path, const char *directive, const std::string &reason,
               const std::vector<std::string> &failures);
// Every line of TEXT as a comment.
void tap_comment(const std::string &text);
// The plan, after the last test point.
void tap_plan();

// The description of a test point: '#' and '\' escaped, line breaks as spaces.
std::string tap_escape(const std::string &text);
// A YAML double-quoted scalar.
std::string yaml_quote(const std::string &text);

} // namespace ylem::testing
