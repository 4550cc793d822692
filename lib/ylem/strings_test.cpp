// The UTF-8 validator against a plain byte-by-byte reference: fixed edge cases, every
// truncation and single-byte damage of a mixed text, and seeded random texts.
#include <gtest/gtest.h>

#include <random>

#include "ylem/internal/strings.h"

namespace {

// Decodes one code point at a time; a sequence that is malformed, overlong, a surrogate
// or above U+10FFFF fails at its first byte.
bool reference_validate(std::string_view text, size_t *bad_offset) {
  const auto *s = reinterpret_cast<const unsigned char *>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = s[i];
    size_t len = c < 0x80             ? 1
                 : (c & 0xE0) == 0xC0 ? 2
                 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4
                                      : 0;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    bool ok = len != 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; k++) {
      ok = (s[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      *bad_offset = i;
      return false;
    }
    i += len;
  }
  return true;
}

std::string hex(std::string_view b) {
  std::string o;
  for (unsigned char c : b)
    o += ylem::strprintf("%02x ", c);
  return o;
}

void expect_same_as_reference(std::string_view text) {
  size_t want_bad = size_t(-1), bad = size_t(-1);
  bool want = reference_validate(text, &want_bad);
  EXPECT_EQ(ylem::utf8_validate(text, &bad), want) << hex(text);
  EXPECT_EQ(bad, want_bad) << hex(text);
  EXPECT_EQ(ylem::utf8_validate(text), want) << hex(text);
}

TEST(Utf8Validate, EdgeCases) {
  struct Case {
    std::string text;
    bool valid;
    size_t bad;
  } cases[] = {
      {"", true, 0},
      {std::string("a\0b", 3), true, 0},
      {std::string(40, '\0'), true, 0},
      {"\x7f", true, 0},
      {"\xc2\x80\xdf\xbf", true, 0},                 // U+0080, U+07FF
      {"\xe0\xa0\x80\xef\xbf\xbf", true, 0},         // U+0800, U+FFFF
      {"\xed\x9f\xbf\xee\x80\x80", true, 0},         // U+D7FF, U+E000
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true, 0}, // U+10000, U+10FFFF
      {"ab\xc0\x80", false, 2},                      // overlong NUL
      {"\xc1\xbf", false, 0},                        // overlong
      {"\xe0\x9f\xbf", false, 0},                    // overlong three bytes
      {"\xf0\x8f\xbf\xbf", false, 0},                // overlong four bytes
      {"x\xed\xa0\x80", false, 1},                   // U+D800
      {"\xed\xbf\xbf", false, 0},                    // U+DFFF
      {"\xf4\x90\x80\x80", false, 0},                // U+110000
      {"\xf5\x80\x80\x80", false, 0},                // lead above F4
      {"\xf8\x88\x80\x80\x80", false, 0},            // five-byte form
      {"\xff", false, 0},
      {"abc\x80", false, 3},   // lone continuation
      {"\xe2\x82", false, 0},  // truncated at the end
      {"\xe2\x82z", false, 0}, // ASCII in place of a continuation
      {"\xc3\xa9\xc3", false, 2},
      {"0123456789abcdef\xc3\xa9xyz\xe2", false, 21}, // after a word and a sequence
      {"0123456789abcdefghijklmnopqrstu\xed\xa0\x80", false, 31},
  };
  for (const auto &c : cases) {
    size_t bad = size_t(-1);
    EXPECT_EQ(ylem::utf8_validate(c.text, &bad), c.valid) << hex(c.text);
    if (!c.valid) {
      EXPECT_EQ(bad, c.bad) << hex(c.text);
    }
    expect_same_as_reference(c.text);
  }
}

// A text with sequences of every length around ASCII runs of word and half-word sizes:
// cut at every length, and with each byte replaced by bytes that break sequences.
TEST(Utf8Validate, EveryTruncationAndDamagedByte) {
  std::string text = "ab\xc3\xa9"
                     "0123456789abcdef\xe2\x82\xac"
                     "0123456"
                     "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"
                     "01234567"
                     "\xed\x9f\xbf"
                     "z";
  for (size_t len = 0; len <= text.size(); len++)
    expect_same_as_reference(std::string_view(text).substr(0, len));
  const unsigned char replacements[] = {0x00, 0x41, 0x80, 0x9f, 0xa0, 0xbf, 0xc0,
                                        0xc2, 0xe0, 0xed, 0xf0, 0xf4, 0xf5, 0xff};
  for (size_t at = 0; at < text.size(); at++) {
    for (unsigned char r : replacements) {
      std::string damaged = text;
      damaged[at] = char(r);
      expect_same_as_reference(damaged);
    }
  }
}

TEST(Utf8Validate, RandomTextsAgreeWithTheReference) {
  std::mt19937_64 rng(17);
  auto below = [&](size_t n) { return size_t(rng() % n); };
  for (int round = 0; round < 20000; round++) {
    std::string s;
    for (size_t pieces = below(12); pieces > 0; pieces--) {
      switch (below(6)) {
      case 0: // an ASCII run, often a word or more long
        s.append(below(40), char('a' + below(26)));
        break;
      case 1: { // a valid code point
        uint32_t cp;
        do
          cp = uint32_t(below(4) == 0 ? below(0x110000) : below(0x10000));
        while (cp >= 0xD800 && cp <= 0xDFFF);
        ylem::utf8_append(s, cp);
        break;
      }
      case 2: // a byte from the ranges that decide validity
        s += char(0x80 + below(0x80));
        break;
      case 3: // any byte
        s += char(rng());
        break;
      case 4:
        s += '\0';
        break;
      default: { // a sequence cut short
        std::string c;
        ylem::utf8_append(c, uint32_t(0x800 + below(0x10FFFF - 0x800)));
        s += c.substr(0, 1 + below(c.size()));
      }
      }
    }
    expect_same_as_reference(s);
  }
}

} // namespace
