// Eight bytes at a time: tests of a word loaded from memory in the machine's byte order,
// for the loops that skip plain ASCII a word at a time. A "flag" is the high bit of a byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ylem::ascii_words {

inline constexpr uint64_t ones = 0x0101010101010101ull;
inline constexpr uint64_t highs = 0x8080808080808080ull;

// The eight bytes at P.
inline uint64_t load(const void *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The flag of each byte of W that is not ASCII, and nothing else.
constexpr uint64_t non_ascii_bytes(uint64_t w) {
  return w & highs;
}

// Nonzero when W holds a zero byte. The flags above its first zero byte may be wrong
// (a borrow runs on from it); zero_bytes gives them exactly.
constexpr uint64_t has_zero_byte(uint64_t w) {
  return (w - ones) & ~w & highs;
}

// The flag of each zero byte of W, and nothing else.
constexpr uint64_t zero_bytes(uint64_t w) {
  constexpr uint64_t lows = 0x7F7F7F7F7F7F7F7Full;
  return ~(((w & lows) + lows) | w | lows);
}

// Whether W is ASCII without a zero byte.
constexpr bool plain_ascii(uint64_t w) {
  return !non_ascii_bytes(w) && !has_zero_byte(w);
}

// Whether W holds a byte that quoted text does not copy as it is: a control, DEL, not
// ASCII, a backslash or a quote. Borrows and carries between bytes start only at bytes
// that are flagged themselves, so the answer is exact.
constexpr bool has_byte_to_escape(uint64_t w) {
  uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  uint64_t high_or_del = ((w + ones * (127 - 0x7e)) | w) & highs;
  return below_space | high_or_del | has_zero_byte(w ^ (ones * '\\')) |
         has_zero_byte(w ^ (ones * '\'')) | has_zero_byte(w ^ (ones * '"'));
}

// Where in memory the first flagged byte of a loaded word is; FLAGS must not be zero.
constexpr size_t first_flagged_byte(uint64_t flags) {
  if constexpr (std::endian::native == std::endian::little)
    return size_t(std::countr_zero(flags)) / 8;
  else
    return size_t(std::countl_zero(flags)) / 8;
}

// Whether D[0..N) is ASCII without a zero byte, tested a word at a time: a text of four to
// eight bytes as two overlapping halves, a longer one by its words and the word that ends
// it.
inline bool plain_ascii_text(const uint8_t *d, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8)
      if (!plain_ascii(load(d + i)))
        return false;
    return plain_ascii(load(d + n - 8));
  }
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, d, 4);
    std::memcpy(&b, d + n - 4, 4);
    return plain_ascii(a | uint64_t(b) << 32);
  }
  for (size_t i = 0; i < n; i++)
    if (d[i] == 0 || d[i] >= 0x80)
      return false;
  return true;
}

} // namespace ylem::ascii_words
