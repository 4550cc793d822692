// zlib-format compression and checked inflation of resource data.
#include "yio/resources/zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace ylem::resources {

namespace {

// zlib counts in uInt; feed and drain large buffers in slices it can take.
constexpr std::size_t kSlice = std::size_t(1) << 30;

// zlib leaves `msg` null for some failures; the general text for the return code is used then.
Error codec_error(const char *what, int code, const z_stream &zs) {
  return make_error(error_domain::io, static_cast<int>(IoError::failed), "%s: %s", what,
                    zs.msg ? zs.msg : zError(code));
}

} // namespace

// Runs deflate in a loop over input and output slices, tracking both positions itself because a
// single call may neither take all the input nor finish the output.
Result<std::string> zlib_compress(std::string_view data, int level, std::size_t front) {
  z_stream zs{};
  int rc = deflateInit(&zs, level);
  if (rc != Z_OK)
    return codec_error("Cannot start compression", rc, zs);
  // The stream goes to a scratch buffer of the worst-case size, never zero-filled, so
  // that only the pages the stream reaches are touched; the result is then copied
  // out at its exact size.
  std::size_t room_total =
      deflateBound(&zs, static_cast<uLong>(std::min(data.size(), std::size_t(ULONG_MAX))));
  std::unique_ptr<unsigned char[]> scratch(new unsigned char[room_total]);
  std::size_t in_pos = 0, out_pos = 0;
  for (;;) {
    std::size_t in_left = data.size() - in_pos;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data() + in_pos));
    zs.avail_in = static_cast<uInt>(std::min(in_left, kSlice));
    // Keeps output space available on every pass, so deflate can always advance. The bound for
    // tiny input may itself be under 64: a room of 13 grows to 13 * 2 + 64 = 90 at once.
    if (room_total - out_pos < 64) {
      const std::size_t bigger = room_total * 2 + 64;
      std::unique_ptr<unsigned char[]> grown(new unsigned char[bigger]);
      std::memcpy(grown.get(), scratch.get(), out_pos);
      scratch = std::move(grown);
      room_total = bigger;
    }
    zs.next_out = scratch.get() + out_pos;
    zs.avail_out = static_cast<uInt>(std::min(room_total - out_pos, kSlice));
    const uInt fed = zs.avail_in, room = zs.avail_out;
    // Z_FINISH may be given only when the rest of the input fits in this slice. With 2.5 GiB,
    // passes that start with 2.5 and 1.5 GiB left use Z_NO_FLUSH and the one with 0.5 GiB
    // finishes. The remainder never grows, so once finishing starts it continues.
    rc = deflate(&zs, in_left <= kSlice ? Z_FINISH : Z_NO_FLUSH);
    in_pos += fed - zs.avail_in;
    out_pos += room - zs.avail_out;
    if (rc == Z_STREAM_END)
      break;
    // Z_BUF_ERROR only means that this pass could not go on; the next one offers fresh room.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      Error e = codec_error("Compression failed", rc, zs);
      deflateEnd(&zs);
      return e;
    }
  }
  deflateEnd(&zs);
  std::string out(front + out_pos, '\0');
  std::memcpy(out.data() + front, scratch.get(), out_pos);
  return out;
}

Status zlib_inflate_into(std::string_view stream, char *out, std::size_t expected_size) {
  // Returns before OUT is touched, which zlib_inflate relies on when it passes a null pointer just
  // to get this error.
  if (!zlib_size_is_possible(stream.size(), expected_size))
    return make_error(error_domain::io, static_cast<int>(IoError::failed),
                      "Compressed data is corrupt: recorded size %zu is impossible", expected_size);
  z_stream zs{};
  int rc = inflateInit(&zs);
  if (rc != Z_OK)
    return codec_error("Cannot start decompression", rc, zs);
  // The spare byte reveals excess output. With 5 expected and 17 in the stream, a sixth byte is
  // written and out_pos > expected_size below reports it.
  const std::size_t room_total = expected_size + 1;
  std::size_t in_pos = 0, out_pos = 0;
  for (;;) {
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data() + in_pos));
    zs.avail_in = static_cast<uInt>(std::min(stream.size() - in_pos, kSlice));
    zs.next_out = reinterpret_cast<Bytef *>(out + out_pos);
    zs.avail_out = static_cast<uInt>(std::min(room_total - out_pos, kSlice));
    const uInt fed = zs.avail_in, room = zs.avail_out;
    rc = inflate(&zs, Z_NO_FLUSH);
    in_pos += fed - zs.avail_in;
    out_pos += room - zs.avail_out;
    if (rc == Z_STREAM_END)
      break;
    // Goes on only if input was taken or output was made; a pass that did neither would otherwise
    // repeat for ever.
    if (rc == Z_OK && (fed != zs.avail_in || room != zs.avail_out))
      continue;
    inflateEnd(&zs);
    // The stream has not ended but cannot advance: either the output is full, spare byte included,
    // or the input ran out.
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
      if (out_pos > expected_size)
        return make_error(error_domain::io, static_cast<int>(IoError::failed),
                          "Compressed data is larger than its recorded size %zu", expected_size);
      return make_error(error_domain::io, static_cast<int>(IoError::failed),
                        "Compressed data is truncated");
    }
    return codec_error("Compressed data is corrupt", rc, zs);
  }
  inflateEnd(&zs);
  // Catches a sound stream of the wrong length: one that is too short, or one that is a single
  // byte too long and so just fits the spare byte.
  if (out_pos != expected_size)
    return make_error(error_domain::io, static_cast<int>(IoError::failed),
                      "Compressed data holds %zu bytes instead of %zu", out_pos, expected_size);
  // Inflation stops at the end of the stream, so "junk" appended to it stays unread and leaves
  // in_pos four short.
  if (in_pos != stream.size())
    return make_error(error_domain::io, static_cast<int>(IoError::failed),
                      "Trailing bytes after compressed data");
  return ok();
}

Result<std::string> zlib_inflate(std::string_view stream, std::size_t expected_size) {
  // Checked before the string is allocated, so a damaged size field cannot ask for gigabytes.
  if (!zlib_size_is_possible(stream.size(), expected_size))
    return zlib_inflate_into(stream, nullptr, expected_size).error();
  std::string out(expected_size + 1, '\0');
  if (auto st = zlib_inflate_into(stream, out.data(), expected_size); !st)
    return std::move(st).error();
  // Drops the spare byte, which the checks have shown to be unused.
  out.resize(expected_size);
  return out;
}

} // namespace ylem::resources
