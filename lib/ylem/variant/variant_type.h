// VariantType: a complete type string (definite type or pattern) and the
// questions asked of it: class, element, members, size and alignment, matching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ylem/yvariant.h"

namespace ylem {

// Arrays, maybes, tuples, entries and variants may nest this deep, together; the
// unit "()" adds no level.
inline constexpr int variant_max_depth = Y_VARIANT_MAX_DEPTH;

class VariantType {
public:
  // The unit type "()".
  VariantType() : s_("()") {}

  // TYPE must be valid (see is_valid); an invalid string logs a critical
  // message and gives "()".
  static VariantType checked(std::string_view type);
  // nullopt when TYPE is not one complete valid type.
  static std::optional<VariantType> from_string(std::string_view type);
  // True when TYPE is exactly one complete type (patterns allowed) within the depth limit.
  static bool is_valid(std::string_view type);
  // Length of the one complete type that starts TEXT[pos...], or nullopt.
  static std::optional<size_t> scan(std::string_view text, size_t pos = 0);
  // Splits a concatenation of complete types ("sua{sv}") into its types.
  static std::optional<std::vector<VariantType>> split_signature(std::string_view text);

  // Constructors of composed types.
  static VariantType array_of(const VariantType &element);
  static VariantType maybe_of(const VariantType &element);
  static VariantType tuple_of(const std::vector<VariantType> &items);
  static VariantType dict_entry_of(const VariantType &key, const VariantType &value);

  std::string_view string() const { return s_; }
  const std::string &str() const { return s_; }
  char code() const { return s_[0]; }

  bool is_basic() const; // b y n q i u x t h d s o g and '?'
  bool is_array() const { return s_[0] == 'a'; }
  bool is_maybe() const { return s_[0] == 'm'; }
  bool is_tuple() const { return s_[0] == '(' || s_[0] == 'r'; }
  bool is_dict_entry() const { return s_[0] == '{'; }
  bool is_variant() const { return s_[0] == 'v'; }
  bool is_container() const; // a m ( { v, and the pattern r
  bool is_definite() const;  // no '*', '?' or 'r' anywhere

  // Element of an array or maybe.
  VariantType element() const;
  // Key and value of a dictionary entry (or element of an array of entries).
  VariantType key() const;
  VariantType value() const;
  // Members of a definite tuple or entry.
  std::vector<VariantType> items() const;
  size_t n_items() const;

  // Whether this definite type is matched by PATTERN ('*' any, '?' any basic, 'r' any tuple).
  bool is_subtype_of(const VariantType &pattern) const;

  // Serialised-form properties of a definite type: alignment (1, 2, 4 or 8)
  // and the fixed size, 0 for variable-size types.
  size_t alignment() const;
  size_t fixed_size() const;

  bool operator==(const VariantType &o) const { return s_ == o.s_; }
  bool operator!=(const VariantType &o) const { return s_ != o.s_; }
  bool operator<(const VariantType &o) const { return s_ < o.s_; }
  size_t hash() const;

  // The basic and common types.
  static const VariantType boolean, byte, int16, uint16, int32, uint32, int64, uint64, handle,
      double_, string_, object_path, signature, variant, unit, any, basic, any_tuple, bytestring,
      string_array, vardict;

private:
  struct Unchecked {};
  VariantType(Unchecked, std::string s) : s_(std::move(s)) {}
  VariantType(Unchecked, const char *s) : s_(s) {}
  std::string s_;
  friend class Variant;
};

// Properties of a type string that is known to be valid, without building a VariantType.
namespace variant_type_string {
// Length of the complete valid type starting TEXT[0] (TEXT must start with one).
size_t skip(std::string_view text);
size_t alignment(std::string_view type);
size_t fixed_size(std::string_view type);
bool is_definite(std::string_view type);
// The set of the lowercase letters in CODES, and whether C is in such a SET.
constexpr uint32_t code_set(std::string_view codes) {
  uint32_t set = 0;
  for (char c : codes)
    set |= uint32_t(1) << (c - 'a');
  return set;
}
constexpr bool in_code_set(char c, uint32_t set) {
  return unsigned(c - 'a') < 26 && (set >> (c - 'a')) & 1;
}
// The codes of the one-code basic types, the text types and the numbers among them.
constexpr bool is_basic_code(char c) {
  return in_code_set(c, code_set("bynqiuxthdsog"));
}
constexpr bool is_text_code(char c) {
  return in_code_set(c, code_set("sog"));
}
constexpr bool is_numeric_code(char c) {
  return in_code_set(c, code_set("ynqiuxthd"));
}
// The fixed size of the one-code type C (0 for s o g v and containers).
inline size_t basic_fixed_size(char c) {
  switch (c) {
  case 'b':
  case 'y':
    return 1;
  case 'n':
  case 'q':
    return 2;
  case 'i':
  case 'u':
  case 'h':
    return 4;
  case 'x':
  case 't':
  case 'd':
    return 8;
  default:
    return 0;
  }
}
// Levels of arrays, maybes, tuples, entries and variants in TYPE.
int nesting(std::string_view type);

// The nesting of TYPE when it is exactly one complete valid definite type, else -1:
// is_valid, is_definite and nesting in one pass.
int definite_nesting(std::string_view type);

// Everything above about the complete valid type starting T[0], in one pass.
struct Info {
  size_t len;
  size_t align;
  size_t fixed; // 0 for variable-size types
  int nesting;
};
Info info(const char *t);
} // namespace variant_type_string

} // namespace ylem

template <> struct std::hash<ylem::VariantType> {
  size_t operator()(const ylem::VariantType &t) const { return t.hash(); }
};
