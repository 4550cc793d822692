// Format strings scanned into the types they stand for, and the invalid ones refused
// with their position.
#include <gtest/gtest.h>

#include "ylem/internal/variant/variant.h"
#include "ylem/internal/variant/variant_format.h"

namespace {

using ylem::variant_format_parse;
using ylem::variant_format_scan;

TEST(VariantFormat, ScansFormatsIntoTypes) {
  struct Case {
    const char *format, *type;
  } cases[] = {
      {"i", "i"},
      {"&s", "s"},
      {"&o", "o"},
      {"@a{sv}", "a{sv}"},
      {"(s&s@ayv)", "(ssayv)"},
      {"m&s", "ms"},
      {"mmi", "mmi"},
      {"m(ii)", "m(ii)"},
      {"{&sv}", "{sv}"},
      {"{?*}", "{?*}"},
      {"a{sv}", "a{sv}"},
      {"aa*", "aa*"},
      {"(*?r)", "(*?r)"},
      {"()", "()"},
      {"@r", "r"},
      {"(uuay)", "(uuay)"},
  };
  for (const Case &c : cases) {
    auto r = variant_format_parse(c.format);
    ASSERT_TRUE(r.ok()) << c.format << ": " << r.error().message;
    EXPECT_EQ(r->type, c.type) << c.format;
    EXPECT_EQ(r->length, std::strlen(c.format)) << c.format;
  }
  auto first = variant_format_scan("(i&s)ub");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->length, 5u);
  EXPECT_EQ(first->type, "(is)");
}

TEST(VariantFormat, RefusesInvalidFormatsWithTheirPosition) {
  struct Case {
    std::string format;
    const char *message;
  } cases[] = {
      {"", "0:expected a format"},
      {"(i", "2:expected ')'"},
      {"(i&s", "4:expected ')'"},
      {"&i", "0:'&' must come before 's', 'o' or 'g'"},
      {"&", "0:'&' must come before 's', 'o' or 'g'"},
      {"@", "0:expected a type string"},
      {"@&s", "0:expected a type string"},
      {"a", "0:expected a type string"},
      {"a&s", "0:expected a type string"},
      {"m", "1:expected a format"},
      {"{vi}", "1:the key of a dictionary entry must be of a basic type"},
      {"{(i)i}", "1:the key of a dictionary entry must be of a basic type"},
      {"{s}", "2:a dictionary entry needs a value"},
      {"{sii}", "3:expected '}'"},
      {"ii", "1:unexpected trailing characters in format string"},
      {"z", "0:invalid character in format string"},
      {")", "0:invalid character in format string"},
      {std::string(200, 'm') + "i", "format string nests too deep"},
      {std::string(129, '(') + std::string(129, ')'), "format string nests too deep"},
  };
  for (const Case &c : cases) {
    auto r = variant_format_parse(c.format);
    ASSERT_FALSE(r.ok()) << c.format;
    EXPECT_TRUE(r.error().matches(ylem::error_domain::variant_parse,
                                  ylem::VariantParseError::invalid_format_string))
        << c.format;
    EXPECT_NE(r.error().message.find(c.message), std::string::npos)
        << c.format << ": " << r.error().message;
  }
}

} // namespace
