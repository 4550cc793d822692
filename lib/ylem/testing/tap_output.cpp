// The TAP stream of a test program.
#include "ylem/internal/testing/tap_output.h"

#include "ylem/internal/strings.h"

#include <cstdio>

namespace ylem::testing {
namespace {

unsigned points = 0;

} // namespace

std::string tap_escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '#' || c == '\\')
      out += '\\';
    out += c == '\n' || c == '\r' ? ' ' : c;
  }
  return out;
}

std::string yaml_quote(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20 || c == 0x7f)
        out += strprintf("\\x%02x", c);
      else
        out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void tap_header(const std::string &seed) {
  std::printf("TAP version 13\n# random seed: %s\n", seed.c_str());
}

void tap_point(bool ok, const std::string &path, const char *directive, const std::string &reason,
               const std::vector<std::string> &failures) {
  points++;
  std::string line = strprintf("%s %u %s", ok ? "ok" : "not ok", points, tap_escape(path).c_str());
  if (directive && *directive) {
    line += strprintf(" # %s", directive);
    if (!reason.empty())
      line += " " + tap_escape(reason);
  }
  std::printf("%s\n", line.c_str());
  if (!failures.empty()) {
    std::string joined;
    for (const std::string &f : failures)
      joined += (joined.empty() ? "" : "\n") + f;
    std::printf("  ---\n  message: %s\n  severity: fail\n  ...\n", yaml_quote(joined).c_str());
  }
  std::fflush(stdout);
}

void tap_comment(const std::string &text) {
  size_t from = 0;
  for (;;) {
    size_t nl = text.find('\n', from);
    std::printf("# %s\n", text.substr(from, nl == std::string::npos ? nl : nl - from).c_str());
    if (nl == std::string::npos)
      break;
    from = nl + 1;
  }
}

void tap_plan() {
  std::printf("1..%u\n", points);
  std::fflush(stdout);
}

} // namespace ylem::testing
