// String-info tables: exact encodings and the lookup rules, also over damaged tables.
#include "yio/internal/strinfo.h"

#include <gtest/gtest.h>

namespace ylem {
namespace {

// Prints bytes in memory order, one space between 4-byte words, so a little-endian value word of 1
// reads 01000000.
std::string hex(std::string_view s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (i && i % 4 == 0)
      out += ' ';
    // Without the cast, a byte such as 0xFF could be a negative char where char is signed, and
    // would index before the digits.
    out += digits[uint8_t(s[i]) >> 4];
    out += digits[uint8_t(s[i]) & 15];
  }
  return out;
}

// Ten words: red's value word is word 0, green's is word 3, crimson's is word 6. The alias comes
// last because its target must already be a name in the table.
std::string example() {
  std::string t;
  EXPECT_TRUE(strinfo_builder_append_item(t, "red", 0));
  EXPECT_TRUE(strinfo_builder_append_item(t, "green", 1));
  EXPECT_TRUE(strinfo_builder_append_alias(t, "crimson", "red"));
  return t;
}

TEST(Strinfo, WorkedExampleBytes) {
  EXPECT_EQ(hex(example()), "00000000 ff726564 000000ff 01000000 ff677265 656e00ff 00000000 "
                            "fe637269 6d736f6e 000000ff");
}

TEST(Strinfo, NameLengthsAndWordCounts) {
  struct Case {
    // Lengths on either side of each rounding step: 5 gives (5 + 6) / 4 = 2 words, 6 gives 12 / 4
    // = 3. Length 1 would give 1 and is raised to the minimum of 2.
    size_t length, words;
  } cases[] = {{1, 2}, {5, 2}, {6, 3}, {9, 3}, {10, 4}, {65, 17}};
  for (const auto &c : cases) {
    auto w = strinfo_string_to_words(std::string(c.length, 'n'), false);
    ASSERT_TRUE(w) << c.length;
    EXPECT_EQ(w->size(), 4 * c.words) << c.length;
    EXPECT_EQ(uint8_t((*w)[0]), 0xFF);
    EXPECT_EQ(uint8_t(w->back()), 0xFF);
    // The marker takes byte 0, so the name ends at byte length; at least one zero byte must
    // separate it from the closing 0xFF.
    EXPECT_EQ((*w)[c.length + 1], '\0');
  }
  EXPECT_EQ(hex(*strinfo_string_to_words("x", false)), "ff780000 000000ff");
  EXPECT_EQ(hex(*strinfo_string_to_words("abcde", true)), "fe616263 646500ff");
  EXPECT_FALSE(strinfo_string_to_words(std::string(66, 'n'), false));

  std::string t;
  EXPECT_FALSE(strinfo_builder_append_item(t, std::string(66, 'n'), 1));
  EXPECT_TRUE(t.empty());
}

TEST(Strinfo, LookupsInTheExample) {
  const std::string t = example();
  EXPECT_TRUE(strinfo_is_string_valid(t, "red"));
  EXPECT_FALSE(strinfo_is_string_valid(t, "crimson"));
  // The last argument picks the marker to look for, and red is stored under the name marker.
  EXPECT_EQ(strinfo_find_string(t, "red", true), -1);
  EXPECT_TRUE(strinfo_builder_contains(t, "red"));
  EXPECT_TRUE(strinfo_builder_contains(t, "crimson"));
  EXPECT_FALSE(strinfo_builder_contains(t, "blue"));
  EXPECT_FALSE(strinfo_builder_contains(t, "re"));
  EXPECT_EQ(strinfo_enum_from_string(t, "green"), 1u);
  EXPECT_FALSE(strinfo_enum_from_string(t, "crimson"));
  EXPECT_EQ(strinfo_string_from_enum(t, 0), "red");
  EXPECT_EQ(strinfo_string_from_enum(t, 1), "green");
  EXPECT_FALSE(strinfo_string_from_enum(t, 2));
  EXPECT_EQ(strinfo_string_from_alias(t, "crimson"), "red");
  EXPECT_FALSE(strinfo_string_from_alias(t, "red"));
  EXPECT_EQ(strinfo_names(t), (std::vector<std::string>{"red", "green"}));
  EXPECT_EQ(strinfo_enumerate(t).print(false), "['red', 'green']");
  EXPECT_TRUE(strinfo_builder_contains_value(t, 1));
  // The alias's value word (0, naming word 0) is not a name's value.
  EXPECT_FALSE(strinfo_builder_contains_value(t, 6));
  std::string copy = t;
  EXPECT_FALSE(strinfo_builder_append_alias(copy, "xx", "nope"));
  EXPECT_FALSE(strinfo_builder_append_alias(copy, "xx", "crimson")); // targets are names
  EXPECT_EQ(copy, t);
}

TEST(Strinfo, NegativeValuesAndChoices) {
  std::string t;
  // This value word is four 0xFF bytes, the same byte that marks a name and closes an entry, so
  // the lookups below must not confuse them.
  strinfo_builder_append_item(t, "minus", uint32_t(-1));
  strinfo_builder_append_item(t, "plus", 1);
  EXPECT_EQ(hex(t.substr(0, 4)), "ffffffff");
  EXPECT_TRUE(strinfo_builder_contains_value(t, uint32_t(-1)));
  EXPECT_EQ(strinfo_string_from_enum(t, uint32_t(-1)), "minus");
  EXPECT_EQ(strinfo_enum_from_string(t, "minus"), uint32_t(-1));

  // Choices carry no numbers of their own: all share value 0, and a lookup by value gives the
  // earliest entry.
  std::string choices;
  for (const char *c : {"first", "second", "third"})
    strinfo_builder_append_item(choices, c, 0);
  EXPECT_EQ(strinfo_string_from_enum(choices, 0), "first");
  EXPECT_TRUE(strinfo_is_string_valid(choices, "third"));
  // A name that is the tail of a longer one is not found inside it.
  EXPECT_FALSE(strinfo_is_string_valid(choices, "irst"));
}

TEST(Strinfo, ChoicesHoldForStringsAndEveryElementOfArraysAndMaybes) {
  std::string choices;
  for (const char *c : {"x", "y"})
    strinfo_builder_append_item(choices, c, 0);
  strinfo_builder_append_alias(choices, "ex", "x");
  // Containers without elements pass, as nothing in them breaks the rule. A tuple fails even when
  // its only element is a name, since just arrays and maybes are looked into.
  const struct {
    const char *text;
    bool valid;
  } cases[] = {
      {"'x'", true},
      {"'z'", false},
      {"'ex'", false}, // aliases are no choice
      {"['x', 'y']", true},
      {"['x', 'z']", false},
      {"@as []", true},
      {"just 'y'", true},
      {"@ms nothing", true},
      {"[just 'x', nothing]", true},
      {"[['y'], ['q']]", false},
      {"3", false},
      {"('x',)", false},
  };
  for (const auto &c : cases) {
    auto value = Variant::parse(c.text);
    ASSERT_TRUE(value.ok()) << c.text;
    EXPECT_EQ(is_valid_choices(*value, choices), c.valid) << c.text;
  }
}

TEST(Strinfo, ArrayFormRoundTrip) {
  const std::string t = example();
  Variant a = strinfo_to_array(t);
  EXPECT_EQ(a.type_string(), "au");
  EXPECT_EQ(a.n_children(), t.size() / 4);
  // Element 1 is bytes 4 to 7, ff 72 65 64, read little-endian as 0x646572ff.
  EXPECT_EQ(a.child(1).get_uint32(), 0xFF | 'r' << 8 | 'e' << 16 | uint32_t('d') << 24);
  EXPECT_EQ(strinfo_from_array(a), t);
}

TEST(Strinfo, DamagedTablesAreReadSafely) {
  std::string t = example();
  // Alias pointing past the end; name without terminator; odd length.
  std::string bad_alias = t;
  // Byte 24 is the low byte of word 6, crimson's value word, which now names word 200 of a
  // ten-word table.
  bad_alias[24] = char(200);
  EXPECT_FALSE(strinfo_string_from_alias(bad_alias, "crimson"));
  // Leaves red's value word and one name word, overwritten as ff787878: a marker with no zero byte
  // or closing 0xFF after it, so the search for the name's end must stop at the table's end.
  std::string unterminated = t.substr(0, 8);
  unterminated[7] = 'x';
  unterminated[6] = 'x';
  unterminated[5] = 'x';
  unterminated[4] = char(0xFF);
  (void)strinfo_names(unterminated);
  (void)strinfo_string_from_enum(unterminated, 0);
  // Two stray bytes make no whole word, and the entries before them still read as usual.
  EXPECT_EQ(strinfo_names(t + "ab"), (std::vector<std::string>{"red", "green"}));
  // Cuts at every byte from the empty table to the full one, so also inside words, names and the
  // alias. Results are ignored because they vary with the cut; the reads only have to stay within
  // the bytes left.
  for (size_t cut = 0; cut <= t.size(); cut++) {
    std::string part = t.substr(0, cut);
    (void)strinfo_names(part);
    (void)strinfo_string_from_alias(part, "crimson");
    (void)strinfo_string_from_enum(part, 1);
    (void)strinfo_enum_from_string(part, "green");
  }
}

} // namespace
} // namespace ylem
