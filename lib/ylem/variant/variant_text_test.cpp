// Text form: the printing table, the parser's typing rules, its errors with
// their ranges, and the rendered context of an error.
#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "ylem/internal/variant/variant.h"

namespace {

using ylem::Variant;
using ylem::VariantType;

// The annotated form adds a type only where the text alone would be read as another one: int32,
// double, string and boolean need none, while uint32 does. Within an array the first element
// carries it for the rest, as in [uint32 1, 2], but each tuple member has its own. Content inside
// <> is annotated even in the plain form.
TEST(VariantText, PrintsPlainAndAnnotated) {
  struct Case {
    Variant value;
    // A byte array prints as b'...' when its only zero is the last byte, so 'a', 0, 'b', 0 comes
    // out as numbers. Single quotes are used unless the text contains one; then double quotes are
    // used and inner double quotes are escaped. A tuple of one keeps its comma, because (5) would
    // read back as a plain 5.
    const char *plain, *annotated;
  } cases[] = {
      {Variant::boolean(true), "true", "true"},
      {Variant::boolean(false), "false", "false"},
      {Variant::byte(5), "0x05", "byte 0x05"},
      {Variant::int16(-5), "-5", "int16 -5"},
      {Variant::uint16(5), "5", "uint16 5"},
      {Variant::int32(-5), "-5", "-5"},
      {Variant::uint32(5), "5", "uint32 5"},
      {Variant::int64(5), "5", "int64 5"},
      {Variant::uint64(18446744073709551615ull), "18446744073709551615",
       "uint64 18446744073709551615"},
      {Variant::handle(5), "5", "handle 5"},
      {Variant::double_(1.0), "1.0", "1.0"},
      {Variant::double_(0.1), "0.1", "0.1"},
      {Variant::double_(-2.5e-07), "-2.5e-07", "-2.5e-07"},
      {Variant::double_(1e300), "1e+300", "1e+300"},
      {Variant::double_(-0.0), "-0.0", "-0.0"},
      {Variant::double_(INFINITY), "inf", "inf"},
      {Variant::double_(-INFINITY), "-inf", "-inf"},
      {Variant::double_(NAN), "nan", "nan"},
      {Variant::string("hello"), "'hello'", "'hello'"},
      {Variant::string("it's"), "\"it's\"", "\"it's\""},
      {Variant::string("a'\"b"), "\"a'\\\"b\"", "\"a'\\\"b\""},
      {Variant::string("\\\a\b\f\n\r\t\v"), "'\\\\\\a\\b\\f\\n\\r\\t\\v'",
       "'\\\\\\a\\b\\f\\n\\r\\t\\v'"},
      {Variant::string("\x1b\u00e9\u2028\U0001F600\u0085"),
       "'\\u001b\u00e9\\u2028\U0001F600\\u0085'", "'\\u001b\u00e9\\u2028\U0001F600\\u0085'"},
      {Variant::object_path("/a/b"), "'/a/b'", "objectpath '/a/b'"},
      {Variant::signature("as"), "'as'", "signature 'as'"},
      {Variant::variant(Variant::int32(5)), "<5>", "<5>"},
      {Variant::variant(Variant::uint32(5)), "<uint32 5>", "<uint32 5>"},
      {Variant::variant(Variant::string("x")), "<'x'>", "<'x'>"},
      {Variant::maybe(VariantType::int32, Variant::int32(5)), "5", "@mi 5"},
      {Variant::maybe(VariantType::string_, std::nullopt), "nothing", "@ms nothing"},
      {Variant::maybe(VariantType::checked("mi"), Variant::maybe(VariantType::int32, std::nullopt)),
       "just nothing", "@mmi just nothing"},
      {Variant::array(VariantType::uint32, {Variant::uint32(1), Variant::uint32(2)}), "[1, 2]",
       "[uint32 1, 2]"},
      {Variant::array(VariantType::byte, {Variant::byte(1), Variant::byte(2)}), "[0x01, 0x02]",
       "[byte 0x01, 0x02]"},
      {Variant::array(VariantType::string_, {}), "[]", "@as []"},
      {Variant::bytestring("abc"), "b'abc'", "b'abc'"},
      {Variant::bytestring("it's\n"), "b\"it's\\n\"", "b\"it's\\n\""},
      {Variant::byte_array(std::vector<uint8_t>{'a', 0, 'b', 0}), "[0x61, 0x00, 0x62, 0x00]",
       "[byte 0x61, 0x00, 0x62, 0x00]"},
      {Variant::array(VariantType::checked("{si}"),
                      {Variant::dict_entry(Variant::string("a"), Variant::int32(1)),
                       Variant::dict_entry(Variant::string("b"), Variant::int32(2))}),
       "{'a': 1, 'b': 2}", "{'a': 1, 'b': 2}"},
      {Variant::array(VariantType::checked("{yq}"),
                      {Variant::dict_entry(Variant::byte(1), Variant::uint16(2)),
                       Variant::dict_entry(Variant::byte(3), Variant::uint16(4))}),
       "{0x01: 2, 0x03: 4}", "{byte 0x01: uint16 2, 0x03: 4}"},
      {Variant::array(VariantType::checked("{sv}"), {}), "{}", "@a{sv} {}"},
      {Variant::dict_entry(Variant::int32(1), Variant::string("x")), "{1, 'x'}", "{1, 'x'}"},
      {Variant::dict_entry(Variant::uint16(1), Variant::byte(2)), "{1, 0x02}",
       "{uint16 1, byte 0x02}"},
      {Variant::tuple({Variant::int32(1), Variant::string("a")}), "(1, 'a')", "(1, 'a')"},
      {Variant::tuple({Variant::int32(5)}), "(5,)", "(5,)"},
      {Variant::tuple({}), "()", "()"},
      {Variant::tuple({Variant::uint32(1), Variant::int64(2)}), "(1, 2)", "(uint32 1, int64 2)"},
  };
  // Both forms are printed from the same value, so a difference between them comes only from the
  // annotate flag.
  for (auto &c : cases) {
    EXPECT_EQ(c.value.print(false), c.plain);
    EXPECT_EQ(c.value.print(true), c.annotated);
  }
}

// Without an expected type, whole numbers become int32, and a point or an exponent makes a double.
// Elements of an array settle on one type together, in whichever order they come: [1, byte 2] is
// an array of bytes, and [1, 2.5] turns the 1 into 1.0. A leading zero means octal, so 010 is 8.
TEST(VariantText, ParsesWithTheTypingRules) {
  struct Case {
    const char *text;
    // An expected type may be indefinite: '*' and 'r' only restrict the result, and the value
    // still ends up with a definite type such as v or (is). A maybe wraps a bare value, so 5 read
    // as mt becomes a present uint64.
    const char *expected; // nullptr: infer
    // Both are null in the one case that must fail, where nothing, a string and a number share no
    // type.
    const char *type, *annotated;
  } cases[] = {
      {"5", nullptr, "i", "5"},
      {"5", "y", "y", "byte 0x05"},
      {"5", "d", "d", "5.0"},
      {"5", "mt", "mt", "@mt 5"},
      {"-0x10", "n", "n", "int16 -16"},
      {"010", nullptr, "i", "8"},
      {"+7", nullptr, "i", "7"},
      {"1.5", nullptr, "d", "1.5"},
      {"1e3", nullptr, "d", "1000.0"},
      {"-inf", nullptr, "d", "-inf"},
      {"nan", "d", "d", "nan"},
      {"'/a'", nullptr, "s", "'/a'"},
      {"'/a'", "o", "o", "objectpath '/a'"},
      {"'a{sv}'", "g", "g", "signature 'a{sv}'"},
      {"\"\\u00e9\\U0001F600\\'\"", nullptr, "s", "\"\u00e9\U0001F600'\""},
      {"b'hi'", nullptr, "ay", "b'hi'"},
      {"[1, 2.5]", nullptr, "ad", "[1.0, 2.5]"},
      {"[uint32 1, 2]", nullptr, "au", "[uint32 1, 2]"},
      {"[1, byte 2]", nullptr, "ay", "[byte 0x01, 0x02]"},
      {"[objectpath '/a', '/b']", nullptr, "ao", "[objectpath '/a', '/b']"},
      {"[]", "as", "as", "@as []"},
      {"@as []", nullptr, "as", "@as []"},
      {"[[], [5]]", nullptr, "aai", "[@ai [], [5]]"},
      {"[nothing, 5]", nullptr, "ami", "[@mi nothing, 5]"},
      {"[nothing, 'a', 5]", nullptr, nullptr, nullptr},
      {"[nothing, just 5]", nullptr, "ami", "[@mi nothing, 5]"},
      {"@mmi just nothing", nullptr, "mmi", "@mmi just nothing"},
      {"{'a': 1, 'b': 2}", nullptr, "a{si}", "{'a': 1, 'b': 2}"},
      {"{}", "a{sv}", "a{sv}", "@a{sv} {}"},
      {"{1, 'x'}", nullptr, "{is}", "{1, 'x'}"},
      {"{'a': <1>, 'b': <'x'>}", nullptr, "a{sv}", "{'a': <1>, 'b': <'x'>}"},
      {"(1)", nullptr, "i", "1"},
      {"(1,)", nullptr, "(i)", "(1,)"},
      {"(1, 'a',)", nullptr, "(is)", "(1, 'a')"},
      {"()", nullptr, "()", "()"},
      {" ( 1 , [ true ] ) ", nullptr, "(iab)", "(1, [true])"},
      {"<@ay []>", nullptr, "v", "<@ay []>"},
      {"uint64 5", nullptr, "t", "uint64 5"},
      {"double 2", nullptr, "d", "2.0"},
      {"string 'x'", "s", "s", "'x'"},
      {"objectpath '/'", nullptr, "o", "objectpath '/'"},
      {"@a{ss} {'k': 'v'}", nullptr, "a{ss}", "{'k': 'v'}"},
      {"[<5>]", "av", "av", "[<5>]"},
      {"255", "y", "y", "byte 0xff"},
      {"-2147483648", nullptr, "i", "-2147483648"},
      {"18446744073709551615", "t", "t", "uint64 18446744073709551615"},
      {"-9223372036854775808", "x", "x", "int64 -9223372036854775808"},
      {"0x1F", "q", "q", "uint16 31"},
      {"[(1, 'a'), (2, 'b')]", "a(ys)", "a(ys)", "[(byte 0x01, 'a'), (0x02, 'b')]"},
      {"<5>", "*", "v", "<5>"},
      {"(1, 'x')", "r", "(is)", "(1, 'x')"},
  };
  for (auto &c : cases) {
    std::optional<VariantType> t;
    if (c.expected)
      t = VariantType::checked(c.expected);
    // A null pointer asks the parser to infer the type. The optional lives outside the call so
    // that the pointer stays valid while parsing.
    auto r = Variant::parse(c.text, t ? &*t : nullptr);
    // This has to come before the comparisons below, which would read a missing value and null
    // strings.
    if (!c.annotated) {
      EXPECT_FALSE(r.ok()) << c.text;
      continue;
    }
    // Asserted rather than expected, because the next lines read the value.
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
    EXPECT_EQ(r->type_string(), c.type) << c.text;
    EXPECT_EQ(r->print(true), c.annotated) << c.text;
  }
}

// A range counts from 0 and excludes its end: in [1, -1] the -1 covers 4-6. At the end of the
// input there is nothing to cover, so just a position is given, as in 2:expected '>' for <1.
TEST(VariantText, ReportsErrorsWithTheirRanges) {
  struct Case {
    const char *text;
    const char *expected;
    // The range is part of the message, so one comparison checks both. Literals are not widened to
    // fit: 2147483648 without an expected type is out of range for int32. A number beyond 64 bits
    // gets its own message, even when uint64 is expected.
    const char *message;
    // Codes are coarser than messages: a missing comma, colon or closing bracket all give
    // unexpected_token, and both bad digits and bad escapes give invalid_character.
    ylem::VariantParseError code;
  } cases[] = {
      {"'hello", nullptr, "0-6:unterminated string constant",
       ylem::VariantParseError::unterminated_string_constant},
      {"[1, 'a", nullptr, "4-6:unterminated string constant",
       ylem::VariantParseError::unterminated_string_constant},
      {"[]", nullptr, "0-2:unable to infer type", ylem::VariantParseError::cannot_infer_type},
      {"nothing", nullptr, "0-7:unable to infer type", ylem::VariantParseError::cannot_infer_type},
      {"<[]>", nullptr, "1-3:unable to infer type", ylem::VariantParseError::cannot_infer_type},
      {"", nullptr, "0:expected value", ylem::VariantParseError::value_expected},
      {"[1, ]", nullptr, "4-5:expected value", ylem::VariantParseError::value_expected},
      {"[1 2]", nullptr, "3-4:expected ','", ylem::VariantParseError::unexpected_token},
      {"(1 2)", nullptr, "3-4:expected ','", ylem::VariantParseError::unexpected_token},
      {"{'a' 1}", nullptr, "5-6:expected ':'", ylem::VariantParseError::unexpected_token},
      {"<1", nullptr, "2:expected '>'", ylem::VariantParseError::unexpected_token},
      {"300", "y", "0-3:number out of range for type 'y'",
       ylem::VariantParseError::number_out_of_range},
      {"[1, -1]", "au", "4-6:number out of range for type 'u'",
       ylem::VariantParseError::number_out_of_range},
      {"2147483648", nullptr, "0-10:number out of range for type 'i'",
       ylem::VariantParseError::number_out_of_range},
      {"99999999999999999999", "t", "0-20:number too big for any type",
       ylem::VariantParseError::number_too_big},
      {"'x'", "i", "0-3:can not parse as value of type 'i'", ylem::VariantParseError::type_error},
      {"1.5", "i", "0-3:can not parse as value of type 'i'", ylem::VariantParseError::type_error},
      {"(1, 2)", "(i)", "0-6:can not parse as value of type '(i)'",
       ylem::VariantParseError::type_error},
      {"@s 5", nullptr, "0-4:can not parse as value of type 's'",
       ylem::VariantParseError::type_error},
      {"12x", nullptr, "0-3:invalid character in number",
       ylem::VariantParseError::invalid_character},
      {"09", nullptr, "0-2:invalid character in number",
       ylem::VariantParseError::invalid_character},
      {"'a\\q'", nullptr, "2-4:invalid escape sequence",
       ylem::VariantParseError::invalid_character},
      {"'\\u12'", nullptr, "1-5:invalid escape sequence",
       ylem::VariantParseError::invalid_character},
      {"5 6", nullptr, "2-3:unexpected trailing characters",
       ylem::VariantParseError::input_not_at_end},
      {"hello", nullptr, "0-5:unknown keyword", ylem::VariantParseError::unknown_keyword},
      {"[1, 'a']", nullptr, "0-8:unable to find a common type",
       ylem::VariantParseError::no_common_type},
      {"'a b'", "o", "0-5:not a valid object path", ylem::VariantParseError::invalid_object_path},
      {"'z'", "g", "0-3:not a valid signature", ylem::VariantParseError::invalid_signature},
      {"@a* []", nullptr, "0-3:definite type expected",
       ylem::VariantParseError::definite_type_expected},
      {"@", nullptr, "0-1:invalid type string", ylem::VariantParseError::invalid_type_string},
      {"@(q 5", nullptr, "0-3:invalid type string", ylem::VariantParseError::invalid_type_string},
      {"{[1]: 2}", nullptr, "0-8:dictionary keys must have basic types",
       ylem::VariantParseError::basic_type_expected},
  };
  for (auto &c : cases) {
    std::optional<VariantType> t;
    if (c.expected)
      t = VariantType::checked(c.expected);
    auto r = Variant::parse(c.text, t ? &*t : nullptr);
    // The value is printed only when the assertion fails, which is just when there is one.
    // Stopping here also keeps the error() calls below from running on a success.
    ASSERT_FALSE(r.ok()) << c.text << " gave " << r->print(true);
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_TRUE(r.error().matches(ylem::error_domain::variant_parse, c.code)) << c.text;
  }
}

// Simple literals of a basic expected type take a shorter path; a maybe of that
// type reads the same text through the general one, so both must agree exactly.
TEST(VariantText, BasicExpectedTypesReadLikeTheGeneralParser) {
  // The cases include limits and the first value past them, such as 255 and 256 for y, and texts
  // that begin like a simple literal but are not one, such as 5x, 5e3 and truex. The short path
  // must either give the same result for these or leave them to the general parser.
  struct Case {
    const char *text, *type;
  } cases[] = {
      {"5", "y"},
      {"255", "y"},
      {"256", "y"},
      {"-0", "y"},
      {"-1", "q"},
      {"65535", "q"},
      {"-32768", "n"},
      {"32768", "n"},
      {"-2147483649", "i"},
      {"+7", "i"},
      {" 42 \n", "h"},
      {"007", "i"},
      {"0", "u"},
      {"4294967296", "u"},
      {"-9223372036854775808", "x"},
      {"9223372036854775808", "x"},
      {"18446744073709551615", "t"},
      {"18446744073709551616", "t"},
      {"5x", "i"},
      {"5.", "i"},
      {"5_", "i"},
      {"5 6", "i"},
      {"5e3", "x"},
      {"0x10", "q"},
      {"-", "i"},
      {"5", "d"},
      {"5", "s"},
      {"'green'", "s"},
      {"\"it's\"", "s"},
      {"'a\\nb'", "s"},
      {"'unterminated", "s"},
      {"'x' y", "s"},
      {"'\u00e9'", "s"},
      {"'\xff'", "s"},
      {"'x'", "i"},
      {"'/a'", "o"},
      {"true", "b"},
      {"false ", "b"},
      {"truex", "b"},
      {"True", "b"},
      {"true", "i"},
      {"", "i"},
      {"  ", "s"},
  };
  for (auto &c : cases) {
    VariantType type = VariantType::checked(c.type);
    // The extra maybe level is what sends the same text through the general parser.
    VariantType maybe = VariantType::maybe_of(type);
    // Without an end pointer, trailing text is an error; with one, parsing may stop after the
    // value. So 5 6 takes a different course in each round, and the two parsers must agree in
    // both.
    for (bool stop : {false, true}) {
      // 99 lies beyond every text here. In the round without end pointers neither variable is
      // written, so they still compare equal; in the other, an end that one path forgot to set
      // stands out.
      size_t end = 99, general_end = 99;
      auto r = Variant::parse(c.text, &type, stop ? &end : nullptr);
      auto g = Variant::parse(c.text, &maybe, stop ? &general_end : nullptr);
      ASSERT_EQ(r.ok(), g.ok()) << c.text << " as " << c.type;
      if (!r.ok()) {
        // Equal messages mean equal ranges and equal type names too, so the maybe parser has to
        // name the inner type 'i' and not 'mi'.
        EXPECT_EQ(r.error().message, g.error().message) << c.text << " as " << c.type;
        // There is no value to compare after an error, and the end positions are not compared
        // either.
        continue;
      }
      // The general result has one maybe level more, which is taken off before comparing.
      EXPECT_EQ(*r, *g->get_maybe()) << c.text << " as " << c.type;
      EXPECT_EQ(end, general_end) << c.text << " as " << c.type;
    }
  }
}

TEST(VariantText, ParsingCanStopAfterTheValue) {
  size_t end = 0;
  auto r = Variant::parse("[1, 2] rest", nullptr, &end);
  ASSERT_TRUE(r.ok());
  // The end is the offset just after the closing bracket; the space before rest is not counted.
  EXPECT_EQ(end, 6u);
  EXPECT_EQ(r->print(false), "[1, 2]");
  EXPECT_TRUE(Variant::parse("  5  ").ok()); // white space around the whole value
}

TEST(VariantText, NestingIsLimited) {
  // 127 nested arrays must be accepted and 129 refused with the recursion code. The test leaves
  // 128 itself open.
  std::string ok = std::string(127, '[') + "1" + std::string(127, ']');
  EXPECT_TRUE(Variant::parse(ok).ok());
  std::string deep = std::string(129, '[') + "1" + std::string(129, ']');
  auto r = Variant::parse(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(
      r.error().matches(ylem::error_domain::variant_parse, ylem::VariantParseError::recursion));
  // Variants nest through their own syntax, so they are checked separately: 200 levels must fail
  // instead of recursing without limit. Which error is reported is not checked here.
  std::string variants;
  for (int i = 0; i < 200; i++)
    variants += "<";
  EXPECT_FALSE(Variant::parse(variants + "1" + std::string(200, '>')).ok());
}

// Text is shown with an indent of two, and carets mark the range below it. A position at the end
// of the input gets one caret past the last character, as for [1, 2 where offset 5 puts it after
// seven spaces.
TEST(VariantText, RendersTheErrorContext) {
  struct Case {
    // Only the lines that the range touches are shown: for the unknown keyword on the second line,
    // the first is left out. A range over two lines marks each of them, and the line break counts:
    // 0-9 gives six carets under the five characters of ['a', and three under the second line.
    const char *text, *expected, *context;
  } cases[] = {
      {"'hello", nullptr, "0-6:unterminated string constant\n  'hello\n  ^^^^^^\n"},
      {"[1, 2", nullptr, "5:expected ','\n  [1, 2\n       ^\n"},
      {"300", "y", "0-3:number out of range for type 'y'\n  300\n  ^^^\n"},
      {"[1,\n x]", nullptr, "5-6:unknown keyword\n   x]\n   ^\n"},
      {"['a',\n 5]", nullptr,
       "0-9:unable to find a common type\n  ['a',\n  ^^^^^^\n   5]\n  ^^^\n"},
  };
  for (auto &c : cases) {
    std::optional<VariantType> t;
    if (c.expected)
      t = VariantType::checked(c.expected);
    auto r = Variant::parse(c.text, t ? &*t : nullptr);
    ASSERT_FALSE(r.ok()) << c.text;
    // The text has to be the one that was parsed, since the range in the error consists of offsets
    // into it.
    EXPECT_EQ(ylem::variant_parse_error_print_context(r.error(), c.text), c.context) << c.text;
    // The range must be recoverable from each of these errors, including the one that has just a
    // position.
    auto range = ylem::variant_parse_error_range(r.error());
    ASSERT_TRUE(range.has_value());
  }
}

} // namespace

namespace {

TEST(VariantText, NaNsReadBackBitForBit) {
  struct Case {
    uint64_t bits;
    const char *text;
  } cases[] = {
      {0x7ff8000000000000, "nan"}, // the NaN that "nan" reads as
      {0xfff8000000000000, "-nan"},
      {0x7ff8000000000001, "nan(0x8000000000001)"},
      {0xfff8000000000001, "-nan(0x8000000000001)"},
      {0x7ff0000000000001, "nan(0x1)"}, // signalling
      {0x7fffffffffffffff, "nan(0xfffffffffffff)"},
      {0x7ff0000000000000, "inf"},
  };
  for (auto &c : cases) {
    Variant v = Variant::double_(std::bit_cast<double>(c.bits));
    EXPECT_EQ(v.print(false), c.text);
    for (const std::string &text : {v.print(true), "[" + v.print(true) + "]"}) {
      auto r = Variant::parse(text);
      ASSERT_TRUE(r.ok()) << text << ": " << r.error().message;
      Variant d = r->type_string() == "d" ? *r : r->child(0);
      EXPECT_EQ(std::bit_cast<uint64_t>(d.get_double()), c.bits) << text;
    }
  }
  for (const char *bad : {"nan(0x0)", "nan(0x10000000000000)", "nan(0x1", "nan(1)", "nan()",
                          "nan(0xg)", "@i nan(0x1)"}) {
    auto r = Variant::parse(bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
}

} // namespace
