// y_variant_parse: the text form read by C callers, errors as YError.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "ylem/internal/error_c.h"
#include "ylem/internal/log.h"
#include "ylem/internal/variant/variant_c.h"

using ylem::Variant;

static_assert(Y_VARIANT_PARSE_ERROR_RECURSION == int(ylem::VariantParseError::recursion));
static_assert(Y_VARIANT_PARSE_ERROR_INVALID_FORMAT_STRING ==
              int(ylem::VariantParseError::invalid_format_string));

extern "C" {

YVariant *y_variant_parse(const char *type_string, const char *text, const char *limit,
                          const char **endptr, YError **error) {
  y_return_val_if_fail(text != nullptr && (limit == nullptr || limit >= text), nullptr);
  std::optional<ylem::VariantType> t;
  if (type_string) {
    t = ylem::VariantType::from_string(type_string);
    y_return_val_if_fail(t.has_value(), nullptr);
  }
  std::string_view input(text, limit ? size_t(limit - text) : std::strlen(text));
  size_t end = 0;
  auto r = Variant::parse(input, t ? &*t : nullptr, endptr ? &end : nullptr);
  if (!r) {
    ylem::set_c_error(error, r.error());
    return nullptr;
  }
  if (endptr)
    *endptr = text + end;
  return ylem::variant_to_c(*r);
}

char *y_variant_parse_error_print_context(const YError *error, const char *source_str) {
  y_return_val_if_fail(error != nullptr && source_str != nullptr, nullptr);
  y_return_val_if_fail(std::strcmp(error->domain, Y_VARIANT_PARSE_ERROR) == 0, nullptr);
  ylem::Error e(error->domain, error->code, error->message);
  std::string context = ylem::variant_parse_error_print_context(e, source_str);
  char *out = static_cast<char *>(std::malloc(context.size() + 1));
  std::memcpy(out, context.c_str(), context.size() + 1);
  return out;
}

} // extern "C"
