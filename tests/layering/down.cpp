// Compiled with libyobject's internals in reach: a header of the core library below it.
#include "ylem/internal/strings.h"
#include "yobject/internal/type_registry.h"
