// String-info tables: encoding, building and bounds-checked lookups.
#include "yio/internal/strinfo.h"

#include <cstring>

namespace ylem {

namespace {

constexpr unsigned char name_marker = 0xFF;
constexpr unsigned char alias_marker = 0xFE;

size_t n_words(std::string_view table) {
  return table.size() / 4;
}

unsigned char byte_at(std::string_view table, size_t i) {
  return static_cast<unsigned char>(table[i]);
}

uint32_t word_at(std::string_view table, size_t w) {
  const auto *p = reinterpret_cast<const unsigned char *>(table.data()) + 4 * w;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void append_word(std::string &table, uint32_t v) {
  const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  table.append(bytes, 4);
}

// Searches the encoded words NEEDLE in words 1 .. n-1 of TABLE; the result p counts
// from word 1. A mismatch at word j of the needle moves on by j (by 1 when j is 0).
int64_t strinfo_scan(std::string_view table, std::string_view needle) {
  const size_t n = n_words(table);
  if (n == 0)
    return -1;
  const size_t searched = n - 1;
  const size_t len = needle.size() / 4;
  const std::string_view haystack = table.substr(4, 4 * searched);
  size_t p = 0;
  while (p + len <= searched) {
    size_t j = 0;
    while (j < len && std::memcmp(haystack.data() + 4 * (p + j), needle.data() + 4 * j, 4) == 0)
      j++;
    if (j == len)
      return int64_t(p);
    p += j ? j : 1;
  }
  return -1;
}

// The zero-terminated name starting at byte OFFSET, within TABLE.
std::optional<std::string_view> name_at(std::string_view table, size_t offset) {
  if (offset >= table.size())
    return std::nullopt;
  const size_t end = table.find('\0', offset);
  if (end == std::string_view::npos)
    return std::nullopt;
  return table.substr(offset, end - offset);
}

} // namespace

std::optional<std::string> strinfo_string_to_words(std::string_view string, bool alias) {
  const size_t length = string.size();
  if (length > strinfo_max_name_length || string.find('\0') != std::string_view::npos)
    return std::nullopt;
  const size_t n = std::max<size_t>(2, (length + 6) / 4);
  std::string words(4 * n, '\0');
  words[0] = char(alias ? alias_marker : name_marker);
  std::memcpy(words.data() + 1, string.data(), length);
  words[4 * n - 1] = char(0xFF);
  return words;
}

int64_t strinfo_find_string(std::string_view table, std::string_view string, bool alias) {
  if (n_words(table) == 0)
    return -1;
  auto words = strinfo_string_to_words(string, alias);
  if (!words)
    return -1;
  return strinfo_scan(table, *words);
}

int64_t strinfo_find_integer(std::string_view table, uint32_t value) {
  const size_t n = n_words(table);
  for (size_t i = 0; i + 1 < n; i++) {
    if (word_at(table, i) != value)
      continue;
    if (i > 0 && byte_at(table, 4 * i - 1) != 0xFF)
      continue;
    if (byte_at(table, 4 * (i + 1)) == name_marker)
      return int64_t(i);
  }
  return -1;
}

bool strinfo_builder_append_item(std::string &table, std::string_view name, uint32_t value) {
  auto words = strinfo_string_to_words(name, false);
  if (!words)
    return false;
  append_word(table, value);
  table.append(*words);
  return true;
}

bool strinfo_builder_append_alias(std::string &table, std::string_view alias,
                                  std::string_view target) {
  auto words = strinfo_string_to_words(alias, true);
  if (!words)
    return false;
  const int64_t p = strinfo_find_string(table, target, false);
  if (p < 0)
    return false;
  append_word(table, uint32_t(p));
  table.append(*words);
  return true;
}

bool strinfo_builder_contains(std::string_view table, std::string_view string) {
  return strinfo_find_string(table, string, false) >= 0 ||
         strinfo_find_string(table, string, true) >= 0;
}

bool strinfo_builder_contains_value(std::string_view table, uint32_t value) {
  return strinfo_find_integer(table, value) >= 0;
}

bool strinfo_is_string_valid(std::string_view table, std::string_view string) {
  return strinfo_find_string(table, string, false) >= 0;
}

std::optional<uint32_t> strinfo_enum_from_string(std::string_view table, std::string_view string) {
  const int64_t p = strinfo_find_string(table, string, false);
  if (p < 0)
    return std::nullopt;
  return word_at(table, size_t(p));
}

std::optional<std::string_view> strinfo_string_from_enum(std::string_view table, uint32_t value) {
  const int64_t i = strinfo_find_integer(table, value);
  if (i < 0)
    return std::nullopt;
  return name_at(table, 4 * (size_t(i) + 1) + 1);
}

std::optional<std::string_view> strinfo_string_from_alias(std::string_view table,
                                                          std::string_view alias) {
  const int64_t p = strinfo_find_string(table, alias, true);
  if (p < 0)
    return std::nullopt;
  const uint64_t target = word_at(table, size_t(p));
  if (target + 1 >= n_words(table))
    return std::nullopt;
  return name_at(table, 4 * (size_t(target) + 1) + 1);
}

std::vector<std::string> strinfo_names(std::string_view table) {
  std::vector<std::string> names;
  const size_t n = n_words(table);
  // Entry after entry: a value word, then the name words, whose count follows from
  // the name's length.
  size_t w = 1;
  while (w < n) {
    const unsigned char marker = byte_at(table, 4 * w);
    auto name = name_at(table.substr(0, 4 * n), 4 * w + 1);
    if (!name)
      break;
    if (marker == name_marker)
      names.emplace_back(*name);
    w += std::max<size_t>(2, (name->size() + 6) / 4) + 1;
  }
  return names;
}

Variant strinfo_enumerate(std::string_view table) {
  return Variant::string_array(strinfo_names(table));
}

std::string strinfo_from_array(const Variant &words) {
  std::string_view host = words.get_fixed_array();
  std::string table;
  table.reserve(host.size());
  for (size_t i = 0; i + 4 <= host.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, host.data() + i, 4);
    append_word(table, v);
  }
  return table;
}

bool is_valid_choices(const Variant &value, std::string_view table) {
  switch (value.classify()) {
  case VariantClass::string:
    return strinfo_is_string_valid(table, value.get_string());
  case VariantClass::array:
  case VariantClass::maybe:
    for (const Variant &child : value)
      if (!is_valid_choices(child, table))
        return false;
    return true;
  default:
    return false;
  }
}

Variant strinfo_to_array(std::string_view table) {
  std::string host(4 * n_words(table), '\0');
  for (size_t w = 0; w < n_words(table); w++) {
    const uint32_t v = word_at(table, w);
    std::memcpy(host.data() + 4 * w, &v, 4);
  }
  return Variant::from_bytes_take(VariantType::checked("au"), std::move(host));
}

} // namespace ylem
