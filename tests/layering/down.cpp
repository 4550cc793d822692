// Compiled with libyobject's internals in reach: a header of the core library below it.
#include "ylem/strings.h"
#include "yobject/type_registry.h"
