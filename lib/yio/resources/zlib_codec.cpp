// zlib-format compression and checked inflation of resource data.
#include "yio/internal/resources/zlib_codec.h"
#include "ylem/internal/i18n.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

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

Result<std::string> zlib_compress_from(const ZlibInput &next, std::size_t size_hint, int level,
                                       std::size_t front) {
  z_stream zs{};
  int rc = deflateInit(&zs, level);
  if (rc != Z_OK)
    return codec_error(_("Cannot start compression"), rc, zs);
  // The stream goes into pieces, never zero-filled, the first sized for the whole of a
  // stream of SIZE_HINT bytes up to a limit; the result is then copied out at its exact
  // size, each piece let go once copied, so a stream costs its own size and one piece.
  constexpr std::size_t kMaxPiece = std::size_t(4) << 20;
  const std::size_t bound =
      deflateBound(&zs, static_cast<uLong>(std::min(size_hint, std::size_t(ULONG_MAX))));
  std::vector<std::pair<std::unique_ptr<unsigned char[]>, std::size_t>> pieces; // and fill
  std::size_t total = 0, piece_room = 0;
  std::string_view in;
  bool last = false;
  for (;;) {
    if (in.empty() && !last) {
      Result<std::string_view> got = next();
      if (!got) {
        deflateEnd(&zs);
        return std::move(got).error();
      }
      in = *got;
      last = in.empty();
    }
    if (pieces.empty() || pieces.back().second == piece_room) {
      piece_room = std::clamp<std::size_t>(pieces.empty() ? bound : total, 64, kMaxPiece);
      pieces.emplace_back(new unsigned char[piece_room], 0);
    }
    auto &[piece, filled] = pieces.back();
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = static_cast<uInt>(std::min(in.size(), kSlice));
    zs.next_out = piece.get() + filled;
    zs.avail_out = static_cast<uInt>(std::min(piece_room - filled, kSlice));
    const uInt fed = zs.avail_in, room = zs.avail_out;
    rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
    in.remove_prefix(fed - zs.avail_in);
    filled += room - zs.avail_out;
    total += room - zs.avail_out;
    if (rc == Z_STREAM_END)
      break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      Error e = codec_error(_("Compression failed"), rc, zs);
      deflateEnd(&zs);
      return e;
    }
  }
  deflateEnd(&zs);
  std::string out(front + total, '\0');
  std::size_t at = front;
  for (auto &[piece, filled] : pieces) {
    std::memcpy(out.data() + at, piece.get(), filled);
    at += filled;
    piece.reset();
  }
  return out;
}

Result<std::string> zlib_compress(std::string_view data, int level, std::size_t front) {
  bool given = false;
  return zlib_compress_from(
      [&]() -> Result<std::string_view> {
        if (given)
          return std::string_view();
        given = true;
        return data;
      },
      data.size(), level, front);
}

Status zlib_inflate_into(std::string_view stream, char *out, std::size_t expected_size) {
  if (!zlib_size_is_possible(stream.size(), expected_size))
    return make_error(error_domain::io, static_cast<int>(IoError::failed),
                      _("Compressed data is corrupt: recorded size %zu is impossible"),
                      expected_size);
  z_stream zs{};
  int rc = inflateInit(&zs);
  if (rc != Z_OK)
    return codec_error(_("Cannot start decompression"), rc, zs);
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
    if (rc == Z_OK && (fed != zs.avail_in || room != zs.avail_out))
      continue;
    inflateEnd(&zs);
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
      if (out_pos > expected_size)
        return make_error(error_domain::io, static_cast<int>(IoError::failed),
                          _("Compressed data is larger than its recorded size %zu"), expected_size);
      return make_error(error_domain::io, static_cast<int>(IoError::failed), "%s",
                        _("Compressed data is truncated"));
    }
    return codec_error(_("Compressed data is corrupt"), rc, zs);
  }
  inflateEnd(&zs);
  if (out_pos != expected_size)
    return make_error(error_domain::io, static_cast<int>(IoError::failed),
                      _("Compressed data holds %zu bytes instead of %zu"), out_pos, expected_size);
  if (in_pos != stream.size())
    return make_error(error_domain::io, static_cast<int>(IoError::failed), "%s",
                      _("Trailing bytes after compressed data"));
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
