// Fuzzes the format-string scanner: what it accepts stays within the input and stands
// for a valid type; what it refuses is an invalid-format error.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ylem/internal/variant/variant.h"
#include "ylem/internal/variant/variant_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size heap copy, so that reading past the end is caught.
  std::unique_ptr<char[]> copy(new char[size]);
  std::memcpy(copy.get(), data, size);
  std::string_view format(copy.get(), size);
  auto r = ylem::variant_format_scan(format);
  if (!r) {
    if (!r.error().matches(ylem::error_domain::variant_parse,
                           ylem::VariantParseError::invalid_format_string))
      std::abort();
    return 0;
  }
  if (r->length == 0 || r->length > size || !ylem::VariantType::is_valid(r->type))
    std::abort();
  auto whole = ylem::variant_format_parse(format.substr(0, r->length));
  if (!whole || whole->type != r->type)
    std::abort();
  return 0;
}
