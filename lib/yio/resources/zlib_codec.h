// zlib-format (RFC 1950) compression and checked inflation of resource data.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ylem/internal/error.h"

namespace ylem::resources {

// DATA compressed into one finished zlib stream at LEVEL (0-9), after FRONT zero
// bytes the caller may fill (a header of its own). The result holds no spare room.
Result<std::string> zlib_compress(std::string_view data, int level = 9, std::size_t front = 0);

// The next piece of an input to compress, or an error; an empty piece ends the input.
// A piece must stay valid until the next call.
using ZlibInput = std::function<Result<std::string_view>()>;

// The same over the pieces NEXT hands out, for an input about SIZE_HINT bytes long
// (the first piece of output is sized by it). The stream is the one zlib_compress makes
// of the same bytes, however they are cut into pieces.
Result<std::string> zlib_compress_from(const ZlibInput &next, std::size_t size_hint, int level,
                                       std::size_t front);

// STREAM inflated; it must be one complete zlib stream that yields exactly
// EXPECTED_SIZE bytes, with nothing after it. Anything else is an error, so a
// damaged entry never hands out garbage.
Result<std::string> zlib_inflate(std::string_view stream, std::size_t expected_size);

// Whether a zlib stream of STREAM_SIZE bytes can inflate to EXPECTED_SIZE:
// deflate expands data by at most about 1032:1, so a larger claim is damage,
// to be refused before allocating for it.
inline bool zlib_size_is_possible(std::size_t stream_size, std::size_t expected_size) {
  return expected_size / 1032 <= stream_size + 64;
}

// The same into OUT, which has room for EXPECTED_SIZE + 1 bytes (the extra byte
// lets an over-long stream show itself) and need not be initialised.
Status zlib_inflate_into(std::string_view stream, char *out, std::size_t expected_size);

} // namespace ylem::resources
