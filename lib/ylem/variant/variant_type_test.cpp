// Type strings: validity with the nesting limit, parts of composed types,
// pattern matching, and the serialised-form size and alignment.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ylem/internal/variant/variant_type.h"

namespace {

using ylem::VariantType;

TEST(VariantType, ConstantsAreTheirValidStrings) {
  const struct {
    const VariantType &type;
    std::string_view text;
  } cases[] = {
      {VariantType::boolean, "b"},     {VariantType::byte, "y"},
      {VariantType::int16, "n"},       {VariantType::uint16, "q"},
      {VariantType::int32, "i"},       {VariantType::uint32, "u"},
      {VariantType::int64, "x"},       {VariantType::uint64, "t"},
      {VariantType::handle, "h"},      {VariantType::double_, "d"},
      {VariantType::string_, "s"},     {VariantType::object_path, "o"},
      {VariantType::signature, "g"},   {VariantType::variant, "v"},
      {VariantType::unit, "()"},       {VariantType::any, "*"},
      {VariantType::basic, "?"},       {VariantType::any_tuple, "r"},
      {VariantType::bytestring, "ay"}, {VariantType::string_array, "as"},
      {VariantType::vardict, "a{sv}"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.type.string(), c.text);
    EXPECT_TRUE(VariantType::is_valid(c.type.string())) << c.text;
  }
}

TEST(VariantType, ValidatesCompleteTypes) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"i", true},
      {"a{sv}", true},
      {"(ias)", true},
      {"()", true},
      {"mmv", true},
      {"a*", true},
      {"{?*}", true},
      {"r", true},
      {"", false},
      {"ii", false},
      {"a", false},
      {"(i", false},
      {"i)", false},
      {"{vs}", false},
      {"{s}", false},
      {"{sss}", false},
      {"z", false},
      {"{ai}", false},
      {"(((", false},
      {"m", false},
      {std::string(127, 'a') + "v", true},
      {std::string(128, 'a') + "i", true},
      {std::string(128, 'a') + "v", false},
      {std::string(129, 'a') + "i", false},
      {std::string(128, '(') + std::string(128, ')'), true},
      {std::string(129, '(') + std::string(129, ')'), true}, // the unit adds no level
      {std::string(129, '(') + "y" + std::string(129, ')'), false},
      {std::string(130, '(') + std::string(130, ')'), false},
      {std::string(128, 'a') + "()", true},
      {std::string(128, 'a') + "(())", false},
  };
  for (auto &c : cases)
    EXPECT_EQ(VariantType::is_valid(c.text), c.valid) << c.text;
  EXPECT_EQ(VariantType::scan("a{sv}i", 0), 5u);
  EXPECT_EQ(VariantType::scan("a{sv}i", 5), 1u);
  EXPECT_FALSE(VariantType::scan("a{sv}i", 6));
  auto parts = VariantType::split_signature("sua{sv}(ii)");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 4u);
  EXPECT_EQ((*parts)[2].string(), "a{sv}");
  EXPECT_FALSE(VariantType::split_signature("sa"));
}

TEST(VariantType, GivesThePartsOfComposedTypes) {
  auto dict = VariantType::checked("a{sv}");
  EXPECT_TRUE(dict.is_array());
  EXPECT_TRUE(dict.is_container());
  EXPECT_FALSE(dict.is_basic());
  EXPECT_EQ(dict.element().string(), "{sv}");
  EXPECT_TRUE(dict.element().is_dict_entry());
  // key and value accept the array of entries directly, without a call to element first.
  EXPECT_EQ(dict.key().string(), "s");
  EXPECT_EQ(dict.value().string(), "v");
  EXPECT_EQ(VariantType::checked("m(ia{ss})").element().string(), "(ia{ss})");
  // The nested brackets and the prefix show that members are cut as complete types, not character
  // by character.
  auto items = VariantType::checked("(ia{ss}(y)v)").items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1].string(), "a{ss}");
  EXPECT_EQ(items[2].string(), "(y)");
  EXPECT_EQ(VariantType::checked("()").n_items(), 0u);
  EXPECT_EQ(VariantType::tuple_of({VariantType::int32, VariantType::vardict}).string(), "(ia{sv})");
  EXPECT_EQ(VariantType::array_of(VariantType::maybe_of(VariantType::byte)).string(), "amy");
  EXPECT_TRUE(VariantType::checked("a*").is_array());
  EXPECT_FALSE(VariantType::checked("a*").is_definite());
  // The order is that of the strings: they first differ at 'i' and 's'.
  EXPECT_TRUE(VariantType::checked("(ii)") < VariantType::checked("(is)"));
  EXPECT_NE(VariantType::checked("ai").hash(), VariantType::checked("au").hash());
}

TEST(VariantType, MatchesPatterns) {
  // The rows that fail matter most: '?' refuses a variant, 'r' refuses an entry, and '*' inside a
  // tuple stands for exactly one member.
  struct Case {
    const char *type, *pattern;
    bool match;
  } cases[] = {
      {"i", "*", true},         {"a{sv}", "*", true},     {"i", "?", true},
      {"s", "?", true},         {"v", "?", false},        {"ai", "?", false},
      {"(is)", "r", true},      {"()", "r", true},        {"{is}", "r", false},
      {"a{sv}", "a{?*}", true}, {"a{sv}", "a{s*}", true}, {"a{iv}", "a{s*}", false},
      {"(iai)", "(i*)", true},  {"(iai)", "(*)", false},  {"(i)", "(ii)", false},
      {"mai", "m*", true},      {"ai", "a?", true},       {"aai", "a?", false},
      {"i", "i", true},         {"i", "u", false},
  };
  for (auto &c : cases)
    EXPECT_EQ(VariantType::checked(c.type).is_subtype_of(VariantType::checked(c.pattern)), c.match)
        << c.type << " " << c.pattern;
}

TEST(VariantType, KnowsSizeAndAlignment) {
  // Rows worth working through: "(ny)" holds 2 + 1 bytes and is padded to 4; "(()y)" is 2 because
  // the empty tuple takes one byte; "((y)(n))" puts the second member at offset 2 and ends at 4.
  struct Case {
    const char *type;
    size_t alignment, fixed_size;
  } cases[] = {
      {"b", 1, 1},        {"y", 1, 1},     {"n", 2, 2},    {"i", 4, 4},     {"h", 4, 4},
      {"t", 8, 8},        {"d", 8, 8},     {"s", 1, 0},    {"v", 8, 0},     {"ai", 4, 0},
      {"mx", 8, 0},       {"()", 1, 1},    {"(yi)", 4, 8}, {"(iy)", 4, 8},  {"(ny)", 2, 4},
      {"(yyy)", 1, 3},    {"(xy)", 8, 16}, {"(is)", 4, 0}, {"{yd}", 8, 16}, {"(()y)", 1, 2},
      {"((y)(n))", 2, 4}, {"a(yi)", 4, 0},
  };
  for (auto &c : cases) {
    auto t = VariantType::checked(c.type);
    EXPECT_EQ(t.alignment(), c.alignment) << c.type;
    EXPECT_EQ(t.fixed_size(), c.fixed_size) << c.type;
  }
}

// Reading a variant's type from untrusted bytes checks it in one pass; it must say
// what the separate checks say.
TEST(VariantType, DefiniteNestingAgreesWithTheSeparateChecks) {
  namespace vts = ylem::variant_type_string;
  // Mixes valid definite types, patterns, and text that is cut short, has leftovers or uses a bad
  // key, so both branches of the expected value are used.
  std::vector<std::string> types = {"i",    "s",        "v",  "ai",   "a{sv}", "(sidas)", "()",
                                    "m(i)", "{ya(ss)}", "a*", "?",    "r",     "(i*)",    "{?i}",
                                    "",     "a",        "(i", "{ii",  "{vi}",  "{iii}",   "ii",
                                    "x)",   "(",        "z",  "aaai", "(v(v))"};
  types.push_back(std::string(128, 'a') + "i");
  types.push_back(std::string(129, 'a') + "i");
  types.push_back(std::string(127, 'a') + "v");
  // 128 maybes and the variant make 129 levels, one too many, so -1 is expected.
  types.push_back(std::string(128, 'm') + "v");
  types.push_back(std::string(64, '(') + std::string(64, ')'));
  types.push_back(std::string(130, '(') + std::string(130, ')'));
  for (const auto &t : types) {
    // The order of the conditions matters: nesting reads without bounds checks and may be called
    // only after is_valid has accepted the text.
    int expected = VariantType::is_valid(t) && vts::is_definite(t) ? vts::nesting(t) : -1;
    EXPECT_EQ(vts::definite_nesting(t), expected) << t;
  }
}

} // namespace
