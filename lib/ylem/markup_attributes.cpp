// The attribute collector: checks an element's attributes against a declared set and
// stores their values.
#include <algorithm>
#include <vector>

#include "ylem/internal/i18n.h"
#include "ylem/internal/markup.h"
#include "ylem/internal/strings.h"

namespace ylem {

namespace {

// The lengths are compared first, so a mere prefix never matches: "truth" is not equal to "true".
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (ascii_tolower(a[i]) != ascii_tolower(b[i]))
      return false;
  return true;
}

// Tells three outcomes apart: nullopt means the text is no boolean at all, not that it is false.
// Nothing is trimmed, so " true" and the empty string both give nullopt.
std::optional<bool> parse_boolean(std::string_view v) {
  for (const char *t : {"true", "t", "yes", "y", "1"})
    if (equal_ignoring_case(v, t))
      return true;
  for (const char *f : {"false", "f", "no", "n", "0"})
    if (equal_ignoring_case(v, f))
      return false;
  return std::nullopt;
}

// A view need not end in a NUL, while the %s arguments below do. The temporary string lives until
// the end of the full expression, so its c_str() stays valid for the whole make_error call.
std::string owned(std::string_view s) {
  return std::string(s);
}

} // namespace

Status markup_collect_attributes(std::string_view element_name,
                                 std::span<const std::string_view> attribute_names,
                                 std::span<const std::string_view> attribute_values,
                                 std::span<const MarkupCollect> collect) {
  using Kind = MarkupCollect::Kind;
  // Index of each declared attribute's value, or -1; nothing is written before all checks.
  // Elements declare a handful of attributes: those fit on the stack.
  constexpr size_t few = 8;
  // Left uninitialised; std::fill below sets only the first collect.size() entries, and only those
  // are read.
  long found_few[few];
  std::optional<bool> booleans_few[few];
  std::vector<long> found_many;
  std::vector<std::optional<bool>> booleans_many;
  long *found = found_few;
  std::optional<bool> *booleans = booleans_few;
  // Switches both arrays together, so that found and booleans have room for every declared
  // attribute. With 9 declared attributes the vectors are used, with 8 still the stack.
  if (collect.size() > few) {
    found_many.resize(collect.size());
    booleans_many.resize(collect.size());
    found = found_many.data();
    booleans = booleans_many.data();
  }
  std::fill(found, found + collect.size(), -1);
  // Should the two spans differ in length, the surplus entries of the longer one are ignored.
  size_t count = std::min(attribute_names.size(), attribute_values.size());

  for (size_t i = 0; i < count; i++) {
    std::string_view name = attribute_names[i];
    size_t j = 0;
    // A linear search that stops at the first match, so if a name is declared twice only the first
    // declaration receives the value.
    while (j < collect.size() && collect[j].name != name)
      j++;
    if (j == collect.size())
      return make_error(error_domain::markup, static_cast<int>(MarkupError::unknown_attribute),
                        _("Attribute '%s' is not allowed on element '%s'"), owned(name).c_str(),
                        owned(element_name).c_str());
    if (found[j] >= 0)
      return make_error(error_domain::markup, static_cast<int>(MarkupError::invalid_content),
                        _("Attribute '%s' is given more than once on element '%s'"),
                        owned(name).c_str(), owned(element_name).c_str());
    found[j] = static_cast<long>(i);
    Kind k = collect[j].kind;
    if (k == Kind::boolean || k == Kind::optional_boolean || k == Kind::optional_boolean_default) {
      // Parsed in this loop rather than when storing, so that a malformed boolean fails before any
      // target has been written.
      booleans[j] = parse_boolean(attribute_values[i]);
      if (!booleans[j])
        return make_error(error_domain::markup, static_cast<int>(MarkupError::invalid_content),
                          _("Value '%s' of attribute '%s' on element '%s' is not a valid "
                            "boolean (use 'true' or 'false')"),
                          owned(attribute_values[i]).c_str(), owned(name).c_str(),
                          owned(element_name).c_str());
    }
  }
  // Runs once all given attributes have been looked at, so an unknown or repeated attribute is
  // reported ahead of a missing one.
  for (size_t j = 0; j < collect.size(); j++) {
    Kind k = collect[j].kind;
    if (found[j] < 0 && (k == Kind::string || k == Kind::boolean))
      return make_error(error_domain::markup, static_cast<int>(MarkupError::missing_attribute),
                        _("Element '%s' requires attribute '%s'"), owned(element_name).c_str(),
                        owned(collect[j].name).c_str());
  }

  // No error is returned from here on, which is what makes the collection all or nothing.
  for (size_t j = 0; j < collect.size(); j++) {
    const MarkupCollect &c = collect[j];
    // With a null target the attribute is still declared and checked, but its value is dropped.
    if (!c.target)
      continue;
    switch (c.kind) {
    // The index cannot be -1 here, as the loop above has already returned for an absent required
    // attribute.
    case Kind::string:
      *static_cast<std::string *>(c.target) = attribute_values[found[j]];
      break;
    case Kind::optional_string: {
      auto *t = static_cast<std::optional<std::string> *>(c.target);
      if (found[j] >= 0)
        *t = std::string(attribute_values[found[j]]);
      else
        t->reset();
      break;
    }
    // Holds a value: the attribute was found, and its text was parsed successfully.
    case Kind::boolean:
      *static_cast<bool *>(c.target) = *booleans[j];
      break;
    // For an absent attribute booleans[j] is still nullopt, so this assignment also clears an old
    // value in the target.
    case Kind::optional_boolean:
      *static_cast<std::optional<bool> *>(c.target) = booleans[j];
      break;
    case Kind::optional_boolean_default:
      *static_cast<bool *>(c.target) = booleans[j].value_or(false);
      break;
    }
  }
  return ok();
}

} // namespace ylem
