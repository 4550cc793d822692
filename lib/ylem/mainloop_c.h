// The main loop's C handles seen from the C++ side of other C interfaces.
#pragma once

#include "ylem/internal/mainloop.h"
#include "ylem/ymainloop.h"

namespace ylem {

// The context behind CONTEXT (NULL: the default context).
MainContext &context_from_c(YMainContext *context);

} // namespace ylem
