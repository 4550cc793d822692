// Compiled with libyio's internals in reach: an internal header of libyiobus above it,
// which must not be found, though the bus's public header has a folder of that name.
#include "yiobus/internal/bus/connection.h"
