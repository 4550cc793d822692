// Tests of the escaping in the TAP stream: test point descriptions and YAML strings.
#include "ylem/internal/testing/tap_output.h"

#include <gtest/gtest.h>

namespace ylem::testing {
namespace {

TEST(TapOutput, DescriptionsCannotStartADirective) {
  struct {
    const char *in, *out;
  } cases[] = {
      {"/a/b", "/a/b"},
      {"/a # SKIP", "/a \\# SKIP"},
      {"/back\\slash", "/back\\\\slash"},
      {"/two\nlines", "/two lines"},
  };
  for (auto &c : cases)
    EXPECT_EQ(tap_escape(c.in), c.out) << c.in;
}

TEST(TapOutput, YamlStringsStayOnOneLine) {
  struct {
    const char *in, *out;
  } cases[] = {
      {"plain", "\"plain\""},         {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},         {"one\ntwo\tend", "\"one\\ntwo\\tend\""},
      {"\x01\x7f", "\"\\x01\\x7f\""},
  };
  for (auto &c : cases)
    EXPECT_EQ(yaml_quote(c.in), c.out) << c.in;
}

} // namespace
} // namespace ylem::testing
