// Which characters text output escapes: representatives of every hidden category, and
// every code point against the character database when it is installed.
#include "ylem/internal/strings.h"
#include "ylem/internal/variant/variant.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks that printing a string variant escapes the characters that unichar_isprint rejects and
// leaves the others as they are. One helper prints a single code point through the library, the
// other builds the expected escape, and the tests compare the two. The first test uses a fixed
// list; the second goes through the whole code space by the installed Unicode files, and is
// skipped when they are absent or of another version.
std::string printed(uint32_t c) {
  std::string s;
  ylem::utf8_append(s, c);
  return ylem::Variant::string(s).print(false);
}

std::string escaped(uint32_t c) {
  char buf[16];
  if (c <= 0xffff)
    std::snprintf(buf, sizeof buf, "'\\u%04x'", c);
  else
    std::snprintf(buf, sizeof buf, "'\\U%08x'", c);
  return buf;
}

TEST(UnicodePrintable, HiddenCategoriesPrintEscaped) {
  struct Case {
    uint32_t c;
    const char *category;
  } hidden[] = {
      {0x0001, "Cc"},  {0x0085, "Cc"},  {0x00ad, "Cf"}, {0x0600, "Cf"},   {0x061c, "Cf"},
      {0x200b, "Cf"},  {0x2066, "Cf"},  {0xfeff, "Cf"}, {0xfff9, "Cf"},   {0xe0001, "Cf"},
      {0x0378, "Cn"},  {0x50000, "Cn"}, {0xfdd0, "Cn"}, {0x10ffff, "Cn"}, {0xe000, "Co"},
      {0xf0000, "Co"}, {0x2028, "Zl"},  {0x2029, "Zp"},
  };
  for (const Case &c : hidden) {
    EXPECT_FALSE(ylem::unichar_isprint(c.c)) << std::hex << c.c << " " << c.category;
    EXPECT_EQ(printed(c.c), escaped(c.c)) << c.category;
  }
  // Letters, spaces, marks, ideographs, symbols and a digit of a recent block.
  for (uint32_t c : {0x41u, 0x20u, 0xa0u, 0xe9u, 0x0301u, 0x3000u, 0x4e00u, 0x1f600u, 0x1fbf9u}) {
    std::string raw;
    ylem::utf8_append(raw, c);
    EXPECT_TRUE(ylem::unichar_isprint(c)) << std::hex << c;
    EXPECT_EQ(printed(c), "'" + raw + "'");
  }
  // One past the last code point, so out-of-range input must be refused too.
  EXPECT_FALSE(ylem::unichar_isprint(0x110000));
}

// Every code point, by the database the table was generated from.
TEST(UnicodePrintable, AgreesWithTheCharacterDatabase) {
  const std::string dir = "/usr/share/unicode/";
  std::ifstream age(dir + "DerivedAge.txt");
  std::string first_line;
  if (!age || !std::getline(age, first_line))
    GTEST_SKIP() << "no Unicode character database in " << dir;
  // Another version may have assigned code points that this table still counts as unassigned,
  // which would show up as false errors.
  if (first_line != std::string("# DerivedAge-") + ylem::unicode_table_version + ".txt")
    GTEST_SKIP() << "installed database is not version " << ylem::unicode_table_version;

  // The data file does not list unassigned code points, so whatever it leaves out keeps this
  // category.
  std::vector<std::string> category(0x110000, "Cn");
  std::ifstream data(dir + "UnicodeData.txt");
  ASSERT_TRUE(data);
  std::string line;
  uint32_t range_first = 0;
  while (std::getline(data, line)) {
    std::vector<std::string> f = ylem::str_split(line, ';');
    ASSERT_GE(f.size(), 3u) << line;
    uint32_t c = static_cast<uint32_t>(std::stoul(f[0], nullptr, 16));
    // Large blocks come as a pair of lines: the First line only saves its start, and the Last line
    // fills the range from there to its own code point.
    if (f[1].ends_with(", First>")) {
      range_first = c;
      continue;
    }
    uint32_t from = f[1].ends_with(", Last>") ? range_first : c;
    for (uint32_t x = from; x <= c; x++)
      category[x] = f[2];
  }
  const std::string hidden = "Cc Cf Cs Co Cn Zl Zp";
  unsigned wrong = 0;
  for (uint32_t c = 0; c < 0x110000; c++) {
    // A substring search is enough, because categories are two letters long and the list separates
    // them by spaces.
    bool printable = hidden.find(category[c]) == std::string::npos;
    // The counter goes up on each mismatch, but only the first ten are printed; the check after
    // the loop fails on the full count.
    if (ylem::unichar_isprint(c) != printable && wrong++ < 10)
      ADD_FAILURE() << std::hex << "U+" << c << " " << category[c];
    // Surrogates cannot be held in UTF-8 text.
    if (!printable && category[c] != "Cs" && c >= 0x80 && printed(c) != escaped(c) && wrong++ < 10)
      ADD_FAILURE() << std::hex << "U+" << c << " " << category[c] << " printed " << printed(c);
  }
  EXPECT_EQ(wrong, 0u);
}

} // namespace
