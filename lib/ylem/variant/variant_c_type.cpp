// Type strings for C callers: validity, matching, and the parts of container types.
#include <cstdlib>
#include <cstring>
#include <optional>

#include "ylem/internal/log.h"
#include "ylem/internal/variant/variant_type.h"
#include "ylem/yvariant.h"

using ylem::VariantType;

namespace {

char *dup_type(const VariantType &t) {
  char *out = static_cast<char *>(std::malloc(t.str().size() + 1));
  std::memcpy(out, t.str().c_str(), t.str().size() + 1);
  return out;
}

std::optional<VariantType> valid_type(const char *type_string) {
  auto t = type_string ? VariantType::from_string(type_string) : std::nullopt;
  if (!t)
    y_critical("'%s' is not a valid type string", type_string ? type_string : "(null)");
  return t;
}

// The entry type of an entry type or of an array of entries.
std::optional<VariantType> entry_type(const char *type_string) {
  auto t = valid_type(type_string);
  if (!t)
    return t;
  if (t->is_array() && t->element().is_dict_entry())
    return t->element();
  if (t->is_dict_entry())
    return t;
  y_critical("'%s' is not a dictionary entry type", type_string);
  return std::nullopt;
}

} // namespace

extern "C" {

yboolean y_variant_type_is_subtype_of(const char *type_string, const char *pattern) {
  auto t = valid_type(type_string);
  auto p = valid_type(pattern);
  return t && p && t->is_subtype_of(*p);
}

char *y_variant_type_element(const char *type_string) {
  auto t = valid_type(type_string);
  if (!t)
    return nullptr;
  if (!t->is_array() && !t->is_maybe()) {
    y_critical("'%s' is not an array or maybe type", type_string);
    return nullptr;
  }
  return dup_type(t->element());
}

char *y_variant_type_key(const char *type_string) {
  auto t = entry_type(type_string);
  return t ? dup_type(t->key()) : nullptr;
}

char *y_variant_type_value(const char *type_string) {
  auto t = entry_type(type_string);
  return t ? dup_type(t->value()) : nullptr;
}

} // extern "C"
