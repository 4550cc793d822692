// Passing values between C++ (ylem::Variant) and the C facade (YVariant*).
#pragma once

#include "ylem/internal/variant/variant.h"
#include "ylem/yvariant.h"

namespace ylem {

// A new YVariant with a floating reference holding VALUE.
YVariant *variant_to_c(const Variant &value);
// The value VALUE holds (VALUE must not be null; its references are unchanged).
const Variant &variant_from_c(const YVariant *value);

} // namespace ylem
