// Taking C++ values apart by a format string for the C facade's getters.
#pragma once

#include <cstdarg>

#include "ylem/internal/variant/variant.h"

namespace ylem {

enum class FormatMismatch { report, quiet };

// Stores the members of VALUE through the pointers at *AP as FORMAT says (see
// y_variant_get_va). False, with nothing stored, when FORMAT is invalid or (with a
// critical message unless QUIET) VALUE does not have its type.
bool variant_get_by_format(const Variant &value, const char *format, const char **endptr,
                           va_list *ap, FormatMismatch mismatch = FormatMismatch::report);

// The type FORMAT stands for, or nullopt after a critical message when it is invalid
// (ENDPTR as for variant_get_by_format).
std::optional<VariantType> variant_format_type(const char *format, const char **endptr);

} // namespace ylem
