// Compiled with libyobject's internals in reach: a header of libyio above it, which must
// not be found.
#include "yio/internal/strinfo.h"
