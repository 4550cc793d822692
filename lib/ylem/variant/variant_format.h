// Format strings: type strings in which '@' marks a member passed as a value of its
// own, '&' a string lent rather than copied, and '*', '?' and 'r' members of any
// type, basic type and tuple type, passed as values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ylem/internal/error.h"

namespace ylem {

struct VariantFormat {
  size_t length = 0; // bytes of the format
  std::string type;  // the type (or pattern) of the values it stands for
};

// The one complete format that starts FORMAT. An invalid format is an error of the
// value-parse domain, code invalid_format_string, its message "POSITION:TEXT".
Result<VariantFormat> variant_format_scan(std::string_view format);

// FORMAT as exactly one complete format.
Result<VariantFormat> variant_format_parse(std::string_view format);

// Whether the format starting FORMAT passes or takes its member through one pointer
// (strings, values, builders and iterators); a maybe of such a member passes NULL
// for Nothing, a maybe of any other member a boolean before it.
bool variant_format_is_pointer(std::string_view format);

} // namespace ylem
