// Iterators of the C facade over C++ values.
#pragma once

#include "ylem/internal/variant/variant.h"
#include "ylem/yvariant.h"

namespace ylem {

// A new iterator over the children of CONTAINER, which it keeps alive.
YVariantIter *variant_iter_to_c(const Variant &container);

} // namespace ylem
