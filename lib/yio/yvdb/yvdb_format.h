// Byte layout of hash-table files, shared by the builder and the reader.
//
// A file is a 24-byte header followed by structures reached through pointers
// (byte ranges [start, end) from the start of the file):
//   header:     signature[8] ("YVariant" for little-endian values, "raVYtnai" for
//               big-endian), version u32 (0), options u32 (0), root pointer
//   hash table: bloom header u32 (shift << 27 | n_bloom_words), n_buckets u32,
//               bloom words, bucket words (first item index of each bucket),
//               then 24-byte items; 4-aligned
//   item:       hash u32, parent u32 (index or 0xFFFFFFFF), key_start u32,
//               key_size u16, type u8 ('v' value, 'H' table, 'L' children list),
//               unused u8, value pointer
// Structural integers are little-endian on every host; only the stored values
// follow the signature's byte order. Keys are stored relative to the parent's key.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace ylem::yvdb_format {

inline constexpr size_t header_size = 24;
inline constexpr size_t table_header_size = 8;
inline constexpr size_t item_size = 24;
inline constexpr uint32_t no_parent = 0xFFFFFFFFu;
inline constexpr uint32_t bloom_shift = 5;
inline constexpr uint32_t max_bloom_words = 1u << 27;
inline constexpr char signature_le[9] = "YVariant";
inline constexpr char signature_be[9] = "raVYtnai";

inline constexpr char type_value = 'v';
inline constexpr char type_table = 'H';
inline constexpr char type_list = 'L';

// Item field offsets.
inline constexpr size_t item_hash = 0;
inline constexpr size_t item_parent = 4;
inline constexpr size_t item_key_start = 8;
inline constexpr size_t item_key_size = 12;
inline constexpr size_t item_type = 14;
inline constexpr size_t item_value = 16;

// The hash readers and writers agree on: djb with every byte read as signed char.
inline uint32_t djb_hash(std::string_view key) {
  uint32_t h = 5381;
  for (char c : key)
    h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h;
}

inline uint32_t get_u32le(const unsigned char *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t get_u16le(const unsigned char *p) {
  return uint16_t(p[0] | p[1] << 8);
}
inline void put_u32le(unsigned char *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void put_u16le(unsigned char *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

inline bool host_is_big_endian() {
  const uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

} // namespace ylem::yvdb_format
