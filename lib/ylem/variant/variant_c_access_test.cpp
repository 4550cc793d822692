// The C facade's readers of whole values: comparison, normal form, byte order, fixed
// and string arrays, type strings, and parsing with YError.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ylem/internal/log.h"
#include "ylem/ystrv.h"
#include "ylem/yvariant.h"

#include "variant_c_testutil.h"

namespace {

using ylem::test::parse;
using ylem::test::text_of;

std::string bytes_of(const YVariant *v) {
  std::string out(y_variant_get_size(v), '\0');
  y_variant_store(v, out.data());
  return out;
}

TEST(VariantCAccess, ComparesBasicValuesByValue) {
  struct Case {
    const char *a, *b;
    int expected;
  } cases[] = {
      {"int16 -1", "int16 1", -1},
      {"uint32 4000000000", "uint32 1", 1}, // not as signed numbers
      {"uint64 18446744073709551615", "uint64 0", 1},
      {"int64 -5", "int64 -5", 0},
      {"byte 0xff", "byte 0x01", 1},
      {"false", "true", -1},
      {"-0.5", "0.25", -1},
      {"'abc'", "'abd'", -1},
      {"'b'", "'ab'", 1},
      {"objectpath '/a'", "objectpath '/a'", 0},
  };
  for (const Case &c : cases) {
    YVariant *a = parse(c.a), *b = parse(c.b);
    EXPECT_EQ(y_variant_compare(a, b), c.expected) << c.a << " <=> " << c.b;
    EXPECT_EQ(y_variant_compare(b, a), -c.expected) << c.b << " <=> " << c.a;
    y_variant_unref(a);
    y_variant_unref(b);
  }
  ylem::LogCapture log;
  YVariant *i = parse("1"), *u = parse("uint32 1");
  EXPECT_EQ(y_variant_compare(i, u), 0);
  EXPECT_FALSE(log.lines().empty());
  y_variant_unref(i);
  y_variant_unref(u);
}

TEST(VariantCAccess, NormalFormAndByteswapRoundTrip) {
  // A boolean byte of 2 and non-zero padding: not in normal form.
  const unsigned char raw[] = {2, 0xff, 0xff, 0xff, 5, 0, 0, 0};
  YVariant *odd = y_variant_ref_sink(y_variant_new_from_data("(bi)", raw, sizeof raw));
  EXPECT_FALSE(y_variant_is_normal_form(odd));
  YVariant *normal = y_variant_get_normal_form(odd);
  EXPECT_FALSE(y_variant_is_floating(normal));
  EXPECT_TRUE(y_variant_is_normal_form(normal));
  EXPECT_EQ(bytes_of(normal), std::string("\x01\0\0\0\x05\0\0\0", 8));
  EXPECT_TRUE(y_variant_equal(odd, normal));
  y_variant_unref(normal);
  y_variant_unref(odd);

  YVariant *v = parse("(int16 1, uint32 2, 'ab', [uint16 3], <int64 1>, 1.0)");
  YVariant *swapped = y_variant_byteswap(v);
  EXPECT_EQ(text_of(y_variant_ref(swapped)),
            "(int16 256, uint32 33554432, 'ab', [uint16 768], <int64 72057594037927936>, "
            "3.03865e-319)");
  YVariant *back = y_variant_byteswap(swapped);
  EXPECT_TRUE(y_variant_equal(back, v));
  y_variant_unref(back);
  y_variant_unref(swapped);
  y_variant_unref(v);
}

TEST(VariantCAccess, FixedArraysInAndOutInOneCopy) {
  const yint32 numbers[] = {1, -2, 3};
  YVariant *a = y_variant_ref_sink(y_variant_new_fixed_array("i", numbers, 3, sizeof(yint32)));
  EXPECT_EQ(text_of(y_variant_ref(a)), "[1, -2, 3]");
  size_t n = 0;
  const auto *back = static_cast<const yint32 *>(y_variant_get_fixed_array(a, &n, 4));
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(std::memcmp(back, numbers, sizeof numbers), 0);
  EXPECT_NE(static_cast<const void *>(back), static_cast<const void *>(numbers));
  y_variant_unref(a);

  struct Pair {
    yint32 a;
    yuint8 b;
  } pairs[2] = {{1, 2}, {3, 4}};
  static_assert(sizeof(Pair) == 8);
  YVariant *t = y_variant_new_fixed_array("(iy)", pairs, 2, sizeof(Pair));
  EXPECT_EQ(text_of(t), "[(1, byte 0x02), (3, 0x04)]");
  YVariant *bytes = y_variant_ref_sink(y_variant_new_fixed_array("y", "ab", 2, 1));
  EXPECT_EQ(text_of(y_variant_ref(bytes)), "[byte 0x61, 0x62]");
  y_variant_unref(bytes);
  YVariant *empty = y_variant_ref_sink(y_variant_new_fixed_array("d", nullptr, 0, 8));
  n = 9;
  EXPECT_EQ(y_variant_get_fixed_array(empty, &n, 8), nullptr);
  EXPECT_EQ(n, 0u);

  ylem::LogCapture log;
  EXPECT_EQ(y_variant_new_fixed_array("s", "x", 1, 1), nullptr);
  EXPECT_EQ(y_variant_new_fixed_array("i", numbers, 3, 8), nullptr);
  EXPECT_EQ(y_variant_new_fixed_array("t", numbers, SIZE_MAX / 4, 8), nullptr);
  EXPECT_EQ(y_variant_get_fixed_array(empty, &n, 4), nullptr);
  YVariant *strings = parse("['a']");
  EXPECT_EQ(y_variant_get_fixed_array(strings, &n, 1), nullptr);
  y_variant_unref(strings);
  y_variant_unref(empty);
  std::string all = log.text();
  for (const char *m : {"'s' is not a fixed-size type", "elements of type 'i' are 4 bytes, not 8",
                        "is too large", "a value of type 'ad' is not an array of elements of 4"})
    EXPECT_NE(all.find(m), std::string::npos) << m << "\n" << all;
}

TEST(VariantCAccess, StringArraysAndStrings) {
  const char *items[] = {"a", "", "bc", nullptr};
  YVariant *all = y_variant_ref_sink(y_variant_new_strv(items, -1));
  EXPECT_EQ(text_of(y_variant_ref(all)), "['a', '', 'bc']");
  EXPECT_EQ(text_of(y_variant_new_strv(items, 2)), "['a', '']");
  EXPECT_EQ(text_of(y_variant_new_strv(nullptr, 0)), "@as []");

  size_t n = 0;
  const char **lent = y_variant_get_strv(all, &n);
  ASSERT_EQ(n, 3u);
  EXPECT_STREQ(lent[0], "a");
  EXPECT_STREQ(lent[1], "");
  EXPECT_STREQ(lent[2], "bc");
  EXPECT_EQ(lent[3], nullptr);
  std::free(lent);
  char **copies = y_variant_dup_strv(all, nullptr);
  y_variant_unref(all); // the copies outlive the value
  EXPECT_STREQ(copies[0], "a");
  EXPECT_STREQ(copies[1], "");
  EXPECT_STREQ(copies[2], "bc");
  EXPECT_EQ(copies[3], nullptr);
  y_strfreev(copies);

  YVariant *paths = parse("[objectpath '/a', '/b/c']");
  char **p = y_variant_dup_strv(paths, &n);
  EXPECT_EQ(n, 2u);
  EXPECT_STREQ(p[1], "/b/c");
  y_strfreev(p);
  y_variant_unref(paths);

  YVariant *s = parse("'hello'");
  size_t len = 0;
  char *copy = y_variant_dup_string(s, &len);
  y_variant_unref(s);
  EXPECT_STREQ(copy, "hello");
  EXPECT_EQ(len, 5u);
  std::free(copy);

  ylem::LogCapture log;
  YVariant *ints = parse("[1]");
  EXPECT_EQ(y_variant_get_strv(ints, nullptr), nullptr);
  EXPECT_EQ(y_variant_dup_strv(ints, nullptr), nullptr);
  EXPECT_EQ(y_variant_dup_string(ints, nullptr), nullptr);
  y_variant_unref(ints);
  EXPECT_EQ(log.lines().size(), 3u) << log.text();
}

TEST(VariantCType, TypeStringsAndTheirParts) {
  struct Subtype {
    const char *type, *pattern;
    bool expected;
  } subtypes[] = {
      {"i", "*", true},         {"i", "?", true},   {"(ii)", "r", true}, {"a{sv}", "a{s*}", true},
      {"a{sv}", "a{?*}", true}, {"as", "a?", true}, {"av", "a?", false}, {"(i)", "(u)", false},
      {"ms", "m*", true},       {"i", "r", false},
  };
  for (const Subtype &c : subtypes)
    EXPECT_EQ(bool(y_variant_type_is_subtype_of(c.type, c.pattern)), c.expected)
        << c.type << " in " << c.pattern;

  struct Part {
    char *(*part)(const char *);
    const char *type, *expected;
  } parts[] = {
      {y_variant_type_element, "as", "s"},       {y_variant_type_element, "ma{sv}", "a{sv}"},
      {y_variant_type_element, "a(ii)", "(ii)"}, {y_variant_type_key, "{sv}", "s"},
      {y_variant_type_key, "a{ob}", "o"},        {y_variant_type_value, "a{s(ii)}", "(ii)"},
      {y_variant_type_value, "{yv}", "v"},
  };
  for (const Part &c : parts) {
    char *got = c.part(c.type);
    EXPECT_STREQ(got, c.expected) << c.type;
    std::free(got);
  }

  ylem::LogCapture log;
  EXPECT_EQ(y_variant_type_element("i"), nullptr);
  EXPECT_EQ(y_variant_type_key("as"), nullptr);
  EXPECT_EQ(y_variant_type_value("a{"), nullptr);
  EXPECT_FALSE(y_variant_type_is_subtype_of("(", "*"));
  EXPECT_EQ(log.lines().size(), 4u) << log.text();
  EXPECT_TRUE(y_variant_type_string_is_valid("a{sv}"));
  EXPECT_FALSE(y_variant_type_string_is_valid("{sv}s"));
}

TEST(VariantCParse, ParsesWithinLimitsAndReportsErrors) {
  const char *text = "[1, 2] trailing";
  YVariant *v = y_variant_parse(nullptr, text, text + 6, nullptr, nullptr);
  EXPECT_EQ(text_of(v), "[1, 2]");
  const char *end = nullptr;
  v = y_variant_parse("ay", text, nullptr, &end, nullptr);
  EXPECT_EQ(text_of(v), "[byte 0x01, 0x02]");
  EXPECT_EQ(end, text + 6);

  YError *error = nullptr;
  EXPECT_EQ(y_variant_parse(nullptr, text, nullptr, nullptr, &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(
      y_error_matches(error, Y_VARIANT_PARSE_ERROR, Y_VARIANT_PARSE_ERROR_INPUT_NOT_AT_END));
  y_clear_error(&error);

  const char *unterminated = "'hello";
  EXPECT_EQ(y_variant_parse(nullptr, unterminated, nullptr, nullptr, &error), nullptr);
  EXPECT_TRUE(y_error_matches(error, Y_VARIANT_PARSE_ERROR,
                              Y_VARIANT_PARSE_ERROR_UNTERMINATED_STRING_CONSTANT));
  char *context = y_variant_parse_error_print_context(error, unterminated);
  EXPECT_STREQ(context, "0-6:unterminated string constant\n  'hello\n  ^^^^^^\n");
  std::free(context);
  y_clear_error(&error);

  // The limit cuts a string that would otherwise be complete.
  const char *quoted = "'ab'";
  EXPECT_EQ(y_variant_parse("s", quoted, quoted + 3, nullptr, &error), nullptr);
  EXPECT_TRUE(y_error_matches(error, Y_VARIANT_PARSE_ERROR,
                              Y_VARIANT_PARSE_ERROR_UNTERMINATED_STRING_CONSTANT));
  y_clear_error(&error);
  EXPECT_EQ(y_variant_parse("u", "-1", nullptr, nullptr, &error), nullptr);
  EXPECT_TRUE(
      y_error_matches(error, Y_VARIANT_PARSE_ERROR, Y_VARIANT_PARSE_ERROR_NUMBER_OUT_OF_RANGE));

  ylem::LogCapture log;
  YError *other = y_error_new_literal(Y_IO_ERROR, 0, "0:no");
  EXPECT_EQ(y_variant_parse_error_print_context(other, "x"), nullptr);
  y_error_free(other);
  EXPECT_EQ(y_variant_parse("a{", "[]", nullptr, nullptr, &error), nullptr);
  EXPECT_EQ(log.lines().size(), 2u) << log.text();
  y_clear_error(&error);
}

} // namespace
