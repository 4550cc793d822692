// The C facade's readers of whole values: dictionary look-up, comparison, normal form
// and byte order, and C arrays of numbers and strings made from and read out of values.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ylem/internal/log.h"
#include "ylem/internal/variant/variant_c.h"
#include "ylem/internal/variant/variant_c_format.h"

using ylem::Variant;
using ylem::variant_from_c;
using ylem::variant_to_c;
using ylem::VariantType;

namespace {

bool is_string_array(const Variant &v) {
  std::string_view t = v.type_string();
  return t == "as" || t == "ao" || t == "ag";
}

bool is_dictionary(const Variant &v) {
  std::string_view t = v.type_string();
  return t.size() > 3 && t[0] == 'a' && t[1] == '{' && (t[2] == 's' || t[2] == 'o');
}

// Valid text is followed by its zero byte in the value; defaults are literals.
const char *terminated(std::string_view s) {
  return s.empty() ? "" : s.data();
}

char *copy_text(std::string_view s) {
  char *out = static_cast<char *>(std::malloc(s.size() + 1));
  std::memcpy(out, terminated(s), s.size());
  out[s.size()] = '\0';
  return out;
}

} // namespace

extern "C" {

yboolean y_variant_lookup(const YVariant *dictionary, const char *key, const char *format_string,
                          ...) {
  y_return_val_if_fail(dictionary != nullptr && key != nullptr, FALSE);
  const Variant &dict = variant_from_c(dictionary);
  y_return_val_if_fail(is_dictionary(dict), FALSE);
  auto type = ylem::variant_format_type(format_string, nullptr);
  if (!type)
    return FALSE;
  auto found = dict.lookup_value(key, &*type);
  if (!found)
    return FALSE;
  va_list ap;
  va_start(ap, format_string);
  bool stored = ylem::variant_get_by_format(*found, format_string, nullptr, &ap);
  va_end(ap);
  return stored;
}

YVariant *y_variant_lookup_value(const YVariant *dictionary, const char *key,
                                 const char *expected_type) {
  y_return_val_if_fail(dictionary != nullptr && key != nullptr, nullptr);
  const Variant &dict = variant_from_c(dictionary);
  y_return_val_if_fail(is_dictionary(dict), nullptr);
  std::optional<VariantType> expected;
  if (expected_type) {
    expected = VariantType::from_string(expected_type);
    y_return_val_if_fail(expected.has_value(), nullptr);
  }
  auto found = dict.lookup_value(key, expected ? &*expected : nullptr);
  return found ? y_variant_take_ref(variant_to_c(*found)) : nullptr;
}

int y_variant_compare(const YVariant *a, const YVariant *b) {
  y_return_val_if_fail(a != nullptr && b != nullptr, 0);
  return Variant::compare(variant_from_c(a), variant_from_c(b));
}

YVariant *y_variant_get_normal_form(const YVariant *value) {
  y_return_val_if_fail(value != nullptr, nullptr);
  return y_variant_take_ref(variant_to_c(variant_from_c(value).normal_form()));
}

yboolean y_variant_is_normal_form(const YVariant *value) {
  y_return_val_if_fail(value != nullptr, FALSE);
  return variant_from_c(value).is_normal_form();
}

YVariant *y_variant_byteswap(const YVariant *value) {
  y_return_val_if_fail(value != nullptr, nullptr);
  return y_variant_take_ref(variant_to_c(variant_from_c(value).byteswap()));
}

YVariant *y_variant_new_fixed_array(const char *element_type, const void *elements,
                                    size_t n_elements, size_t element_size) {
  y_return_val_if_fail(element_type != nullptr, nullptr);
  y_return_val_if_fail(elements != nullptr || n_elements == 0, nullptr);
  auto t = VariantType::from_string(element_type);
  if (!t || !t->is_definite() || t->fixed_size() == 0) {
    y_critical("'%s' is not a fixed-size type", element_type);
    return nullptr;
  }
  if (t->fixed_size() != element_size) {
    y_critical("elements of type '%s' are %zu bytes, not %zu", element_type, t->fixed_size(),
               element_size);
    return nullptr;
  }
  if (n_elements > std::numeric_limits<size_t>::max() / element_size) {
    y_critical("an array of %zu elements of %zu bytes is too large", n_elements, element_size);
    return nullptr;
  }
  std::string bytes(static_cast<const char *>(elements), n_elements * element_size);
  return variant_to_c(Variant::from_bytes_take(VariantType::array_of(*t), std::move(bytes)));
}

const void *y_variant_get_fixed_array(const YVariant *value, size_t *n_elements,
                                      size_t element_size) {
  y_return_val_if_fail(value != nullptr && n_elements != nullptr, nullptr);
  const Variant &v = variant_from_c(value);
  std::string_view t = v.type_string();
  size_t fixed = t[0] == 'a' ? ylem::variant_type_string::fixed_size(t.substr(1)) : 0;
  if (fixed == 0 || fixed != element_size) {
    y_critical("a value of type '%s' is not an array of elements of %zu bytes",
               std::string(t).c_str(), element_size);
    return nullptr;
  }
  std::string_view bytes = v.get_fixed_array();
  *n_elements = bytes.size() / element_size;
  return bytes.empty() ? nullptr : bytes.data();
}

YVariant *y_variant_new_strv(const char *const *strv, yssize length) {
  y_return_val_if_fail(strv != nullptr || length <= 0, nullptr);
  std::vector<std::string> items;
  for (yssize i = 0; length < 0 ? strv[i] != nullptr : i < length; i++) {
    y_return_val_if_fail(strv[i] != nullptr, nullptr);
    items.emplace_back(strv[i]);
  }
  return variant_to_c(Variant::string_array(items));
}

const char **y_variant_get_strv(const YVariant *value, size_t *length) {
  y_return_val_if_fail(value != nullptr, nullptr);
  const Variant &v = variant_from_c(value);
  y_return_val_if_fail(is_string_array(v), nullptr);
  size_t n = v.n_children();
  auto **out = static_cast<const char **>(std::malloc((n + 1) * sizeof(char *)));
  size_t i = 0;
  for (const Variant &item : v)
    out[i++] = terminated(item.get_string());
  out[i] = nullptr;
  if (length)
    *length = i;
  return out;
}

char **y_variant_dup_strv(const YVariant *value, size_t *length) {
  y_return_val_if_fail(value != nullptr, nullptr);
  const Variant &v = variant_from_c(value);
  y_return_val_if_fail(is_string_array(v), nullptr);
  size_t n = v.n_children();
  auto **out = static_cast<char **>(std::malloc((n + 1) * sizeof(char *)));
  size_t i = 0;
  for (const Variant &item : v)
    out[i++] = copy_text(item.get_string());
  out[i] = nullptr;
  if (length)
    *length = i;
  return out;
}

char *y_variant_dup_string(const YVariant *value, size_t *length) {
  y_return_val_if_fail(value != nullptr, nullptr);
  const Variant &v = variant_from_c(value);
  char c = char(v.classify());
  if (c != 's' && c != 'o' && c != 'g') {
    y_critical("a value of type '%s' is not a string", std::string(v.type_string()).c_str());
    return nullptr;
  }
  std::string_view s = v.get_string();
  if (length)
    *length = s.size();
  return copy_text(s);
}

} // extern "C"
