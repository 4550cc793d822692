// The word-at-a-time byte tests against a byte-at-a-time reference: every byte value at
// every position of a word over backgrounds that provoke borrows and carries, and texts
// of every length up to three words with one such byte at every position.
#include "ylem/internal/ascii_words.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ylem/internal/strings.h"

namespace {

namespace words = ylem::ascii_words;

using Bytes = std::array<uint8_t, 8>;

uint64_t word_of(const Bytes &b) {
  return words::load(b.data());
}

bool is_zero(uint8_t b) {
  return b == 0;
}
bool is_non_ascii(uint8_t b) {
  return b >= 0x80;
}
bool is_plain(uint8_t b) {
  return b != 0 && b < 0x80;
}
bool is_to_escape(uint8_t b) {
  return b < 0x20 || b >= 0x7f || b == '\\' || b == '\'' || b == '"';
}

// The flags a word test should give: the high bit of each byte in memory order where
// PICK holds.
uint64_t reference_flags(const Bytes &b, bool (*pick)(uint8_t)) {
  Bytes flags{};
  for (size_t i = 0; i < 8; i++)
    flags[i] = pick(b[i]) ? 0x80 : 0;
  return word_of(flags);
}

bool any_of(const Bytes &b, bool (*pick)(uint8_t)) {
  return reference_flags(b, pick) != 0;
}

// Neighbours of the byte under test: plain letters, and bytes next to the edges the
// tests subtract or add across (zero, one, space, DEL, the high bit, all ones).
constexpr uint8_t backgrounds[] = {'a', 0x00, 0x01, 0x1f, 0x20, 0x7e, 0x7f, 0x80, 0xff};

template <class F> void for_every_word(F &&f) {
  for (uint8_t background : backgrounds)
    for (size_t at = 0; at < 8; at++)
      for (int value = 0; value < 256; value++) {
        Bytes b;
        b.fill(background);
        b[at] = uint8_t(value);
        f(b, [&] {
          return "background " + std::to_string(background) + ", byte " + std::to_string(value) +
                 " at " + std::to_string(at);
        });
        if (::testing::Test::HasFatalFailure())
          return;
      }
}

TEST(AsciiWords, EveryByteAtEveryPositionOfAWord) {
  for_every_word([](const Bytes &b, auto where) {
    uint64_t w = word_of(b);
    ASSERT_EQ(words::non_ascii_bytes(w), reference_flags(b, is_non_ascii)) << where();
    ASSERT_EQ(words::zero_bytes(w), reference_flags(b, is_zero)) << where();
    ASSERT_EQ(words::has_zero_byte(w) != 0, any_of(b, is_zero)) << where();
    ASSERT_EQ(words::plain_ascii(w), !any_of(b, [](uint8_t c) { return !is_plain(c); })) << where();
    ASSERT_EQ(words::has_byte_to_escape(w), any_of(b, is_to_escape)) << where();
    if (uint64_t flags = reference_flags(b, is_non_ascii)) {
      size_t first = 0;
      while (!is_non_ascii(b[first]))
        first++;
      ASSERT_EQ(words::first_flagged_byte(flags), first) << where();
    }
  });
}

// Quoted text copies exactly the printable ASCII bytes but the backslash and quotes.
TEST(AsciiWords, BytesToEscapeAreThoseQuotedTextDoesNotCopy) {
  for (uint32_t c = 0; c < 256; c++)
    EXPECT_EQ(is_to_escape(uint8_t(c)),
              c >= 0x80 || !ylem::unichar_isprint(c) || c == '\\' || c == '\'' || c == '"')
        << c;
}

// Texts of every length up to three words, plain letters with one byte of every value at
// every position, at every offset from an aligned start, so that the byte falls in each
// word, in the overlap of the last word or half, and in the bytes left over.
TEST(AsciiWords, EveryByteAtEveryPositionOfAText) {
  std::vector<uint8_t> buffer(8 + 24);
  for (size_t offset = 0; offset < 8; offset++)
    for (size_t n = 1; n <= 24; n++)
      for (size_t at = 0; at < n; at++)
        for (int value = 0; value < 256; value++) {
          std::fill(buffer.begin(), buffer.end(), uint8_t('a'));
          uint8_t *text = buffer.data() + offset;
          text[at] = uint8_t(value);
          auto where = [&] {
            return "offset " + std::to_string(offset) + ", length " + std::to_string(n) +
                   ", byte " + std::to_string(value) + " at " + std::to_string(at);
          };
          ASSERT_EQ(words::plain_ascii_text(text, n), is_plain(uint8_t(value))) << where();
          // A lone byte that is not ASCII is a bad sequence, reported where it is.
          size_t bad = size_t(-1);
          bool valid =
              ylem::utf8_validate(std::string_view(reinterpret_cast<char *>(text), n), &bad);
          ASSERT_EQ(valid, !is_non_ascii(uint8_t(value))) << where();
          if (!valid) {
            ASSERT_EQ(bad, at) << where();
          }
        }
}

} // namespace
