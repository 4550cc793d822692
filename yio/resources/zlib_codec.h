// zlib-format (RFC 1950) compression and checked inflation of resource data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ylem/error.h"

namespace ylem::resources {

// DATA compressed into one finished zlib stream at LEVEL (0-9).
Result<std::string> zlib_compress(std::string_view data, int level = 9);

// STREAM inflated; it must be one complete zlib stream that yields exactly
// EXPECTED_SIZE bytes, with nothing after it. Anything else is an error, so a
// damaged entry never hands out garbage.
Result<std::string> zlib_inflate(std::string_view stream, std::size_t expected_size);

} // namespace ylem::resources
