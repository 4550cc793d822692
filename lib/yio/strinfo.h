// String-info tables: the compact name tables of enumerations, flags types,
// choices and aliases, built by the schema compiler and read by the settings facility.
//
// A table is a byte string of 4-byte words holding entries in the order added; each
// entry is a little-endian value word followed by n = max(2, (L + 6) / 4) name words:
// a marker byte (0xFF for a name, 0xFE for an alias), the L name bytes, zero bytes,
// and 0xFF as the entry's last byte. An alias's value word is the word number of its
// target's value word. Names longer than 65 bytes have no encoding.
#pragma once

#include "ylem/internal/variant/variant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ylem {

inline constexpr size_t strinfo_max_name_length = 65;

// The words of STRING with the name or alias marker; absent when it is too long.
std::optional<std::string> strinfo_string_to_words(std::string_view string, bool alias);

// ---- building (TABLE is the growable byte string) ----
// False (and no change) when NAME cannot be encoded.
bool strinfo_builder_append_item(std::string &table, std::string_view name, uint32_t value);
// False (and no change) when TARGET is not a name of TABLE or ALIAS cannot be encoded.
bool strinfo_builder_append_alias(std::string &table, std::string_view alias,
                                  std::string_view target);
// STRING is present as a name or as an alias.
bool strinfo_builder_contains(std::string_view table, std::string_view string);
// Some name has VALUE.
bool strinfo_builder_contains_value(std::string_view table, uint32_t value);

// ---- reading (TABLE may come from a file: every access is bounds-checked) ----
// STRING is present as a name (aliases do not count).
bool strinfo_is_string_valid(std::string_view table, std::string_view string);
std::optional<uint32_t> strinfo_enum_from_string(std::string_view table, std::string_view string);
// The first name whose value word is VALUE.
std::optional<std::string_view> strinfo_string_from_enum(std::string_view table, uint32_t value);
// The name ALIAS points at.
std::optional<std::string_view> strinfo_string_from_alias(std::string_view table,
                                                          std::string_view alias);
// All names (not aliases) in table order.
std::vector<std::string> strinfo_names(std::string_view table);
// The same as a Variant of type "as".
Variant strinfo_enumerate(std::string_view table);

// VALUE is a name of TABLE: a string that is one, or an array or maybe whose every
// element (at any depth) is.
bool is_valid_choices(const Variant &value, std::string_view table);

// Word positions: the value word of the name (or alias) STRING, or -1.
int64_t strinfo_find_string(std::string_view table, std::string_view string, bool alias);
// The value word of a name with VALUE, or -1.
int64_t strinfo_find_integer(std::string_view table, uint32_t value);

// The table bytes of an "au" value whose element k holds bytes 4k..4k+3 read
// little-endian (the form the compiled cache stores).
std::string strinfo_from_array(const Variant &words);
// The "au" value for TABLE, the inverse of strinfo_from_array.
Variant strinfo_to_array(std::string_view table);

} // namespace ylem
