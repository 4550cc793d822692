// Encoding and decoding of the test log stream (layout in log_stream.h).
#include "ylem/internal/testing/log_stream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ylem::testing {
namespace {

// Turns log messages into checksummed binary records and finds them again in a byte stream that
// may be cut or damaged. encode_log_msg appends the fields through the put helpers, then fills in
// the length and checksums. LogBuffer::push adds bytes to data_, and pop scans from start_ for the
// magic, checks the header, waits for the body, and lets parse_body build the message. Consumed
// bytes stay in front of start_ until compact erases them.
constexpr uint32_t flag_negative = 1, flag_infinite = 2, flag_nan = 4;
constexpr size_t number_size = 16;

// Every byte of a message passes through here once: four bytes a turn, so that the loop's
// own steps do not outnumber the hash's.
uint32_t fnv1a(uint32_t hash, const char *p, size_t n) {
  constexpr uint32_t prime = 16777619u;
  const auto *b = reinterpret_cast<const unsigned char *>(p);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    hash = (hash ^ b[i]) * prime;
    hash = (hash ^ b[i + 1]) * prime;
    hash = (hash ^ b[i + 2]) * prime;
    hash = (hash ^ b[i + 3]) * prime;
  }
  for (; i < n; i++)
    hash = (hash ^ b[i]) * prime;
  return hash;
}
constexpr uint32_t fnv_offset = 2166136261u;

void put_u32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; i++)
    out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u64(std::string &out, uint64_t v) {
  for (int i = 0; i < 8; i++)
    out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void set_u32(std::string &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++)
    out[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
// Little-endian loads: one unaligned load each where the host is little-endian.
template <class T> T get_le(const char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    T r = 0;
    for (size_t i = 0; i < sizeof v; i++, v >>= 8)
      r = (r << 8) | (v & 0xff);
    v = r;
  }
  return v;
}
uint32_t get_u32(const char *p) {
  return get_le<uint32_t>(p);
}
uint64_t get_u64(const char *p) {
  return get_le<uint64_t>(p);
}

void put_number(std::string &out, long double x) {
  uint32_t flags = std::signbit(x) ? flag_negative : 0;
  uint64_t magnitude = 0;
  int exponent = 0;
  if (std::isnan(x)) {
    // Replaces the sign flag, so every NaN is written the same way.
    flags = flag_nan;
  } else if (std::isinf(x)) {
    flags |= flag_infinite;
  } else if (x != 0) {
    long double frac = std::frexp(std::fabs(x), &exponent); // [0.5, 1)
    // For 3, frexp gives 0.75 and exponent 2, so the magnitude is 0xC000000000000000; get_number
    // restores it as magnitude * 2^(2-64). Since frac is below 1, the scaled value fits 64 bits.
    magnitude = static_cast<uint64_t>(std::ldexp(frac, 64));
  }
  put_u64(out, magnitude);
  put_u32(out, static_cast<uint32_t>(exponent));
  put_u32(out, flags);
}

long double get_number(const char *p) {
  uint64_t magnitude = get_u64(p);
  int32_t exponent = static_cast<int32_t>(get_u32(p + 8));
  uint32_t flags = get_u32(p + 12);
  long double x;
  if (flags & flag_nan)
    return NAN;
  if (flags & flag_infinite)
    x = INFINITY;
  else
    x = std::ldexp(static_cast<long double>(magnitude),
                   static_cast<int>(std::clamp<int64_t>(int64_t(exponent) - 64, -100000, 100000)));
  return (flags & flag_negative) ? -x : x;
}

// Decodes one message whose length and checksums were checked into MSG, reusing the
// storage MSG holds; false when its contents do not fill the length exactly.
bool parse_body(const char *p, size_t length, LogMsg &msg) {
  msg.log_type = get_u32(p + 8);
  uint32_t n_strings = get_u32(p + 12), n_nums = get_u32(p + 16);
  size_t at = log_header_size;
  // Every string takes at least 4 bytes: reject impossible counts before allocating.
  if (n_strings > (length - at) / 4)
    return false;
  msg.strings.resize(n_strings);
  for (uint32_t i = 0; i < n_strings; i++) {
    if (length - at < 4)
      return false;
    uint32_t n = get_u32(p + at);
    at += 4;
    if (n > length - at)
      return false;
    msg.strings[i].assign(p + at, n);
    at += n;
  }
  if (n_nums != (length - at) / number_size || (length - at) % number_size != 0)
    return false;
  msg.nums.resize(n_nums);
  for (uint32_t i = 0; i < n_nums; i++, at += number_size)
    msg.nums[i] = get_number(p + at);
  return true;
}

} // namespace

std::string encode_log_msg(const LogMsg &msg) {
  std::string out(log_magic, sizeof log_magic);
  put_u32(out, 0); // length, set below
  put_u32(out, msg.log_type);
  put_u32(out, static_cast<uint32_t>(msg.strings.size()));
  put_u32(out, static_cast<uint32_t>(msg.nums.size()));
  put_u32(out, 0); // header checksum
  put_u32(out, 0); // body checksum
  for (const std::string &s : msg.strings) {
    put_u32(out, static_cast<uint32_t>(s.size()));
    out += s;
  }
  for (long double x : msg.nums)
    put_number(out, x);
  // The length must be in place before the next line, because the header checksum covers it.
  set_u32(out, 4, static_cast<uint32_t>(out.size()));
  set_u32(out, 20, fnv1a(fnv_offset, out.data() + 4, 16));
  set_u32(out, 24, fnv1a(fnv_offset, out.data() + log_header_size, out.size() - log_header_size));
  return out;
}

void LogBuffer::push(std::string_view bytes) {
  compact();
  data_.append(bytes.data(), bytes.size());
}

void LogBuffer::compact() {
  // Erasing moves the unread tail to the front, so it is put off until nothing is unread or more
  // than 65536 consumed bytes have piled up.
  if (start_ > 0 && (start_ >= data_.size() || start_ > 65536)) {
    data_.erase(0, start_);
    start_ = 0;
  }
}

std::optional<LogMsg> LogBuffer::pop() {
  LogMsg msg;
  if (!pop(msg))
    return std::nullopt;
  return msg;
}

bool LogBuffer::pop(LogMsg &msg) {
  for (;;) {
    const char *p = data_.data() + start_;
    size_t avail = data_.size() - start_;
    // Find the next magic, most often right here; keep a tail that may be the start of one.
    size_t skip = 0;
    bool at_magic = avail >= sizeof log_magic && std::memcmp(p, log_magic, sizeof log_magic) == 0;
    while (!at_magic && skip < avail) {
      size_t n = std::min(avail - skip, sizeof log_magic);
      if (std::memcmp(p + skip, log_magic, n) == 0)
        break;
      skip++;
    }
    if (skip > 0) {
      start_ += skip;
      discarded_ += skip;
      continue;
    }
    if (avail < log_header_size)
      return false;
    uint32_t length = get_u32(p + 4);
    bool header_ok = get_u32(p + 20) == fnv1a(fnv_offset, p + 4, 16) && length >= log_header_size &&
                     length <= log_max_message_size;
    if (header_ok && avail < length)
      return false;
    if (header_ok &&
        get_u32(p + 24) == fnv1a(fnv_offset, p + log_header_size, length - log_header_size) &&
        parse_body(p, length, msg)) {
      start_ += length;
      compact();
      return true;
    }
    // Not a message after all: drop the false magic's first byte and look again.
    start_ += 1;
    discarded_ += 1;
  }
}

// Null stands for a kind not listed here. pop lets such kinds through, so callers have to expect
// it.
const char *log_type_name(uint32_t log_type) {
  switch (log_type) {
  case Y_TEST_LOG_NONE:
    return "none";
  case Y_TEST_LOG_ERROR:
    return "error";
  case Y_TEST_LOG_START_BINARY:
    return "binary";
  case Y_TEST_LOG_LIST_CASE:
    return "list";
  case Y_TEST_LOG_SKIP_CASE:
    return "skip";
  case Y_TEST_LOG_START_CASE:
    return "start";
  case Y_TEST_LOG_STOP_CASE:
    return "stop";
  case Y_TEST_LOG_MIN_RESULT:
    return "minperf";
  case Y_TEST_LOG_MAX_RESULT:
    return "maxperf";
  case Y_TEST_LOG_MESSAGE:
    return "message";
  case Y_TEST_LOG_START_SUITE:
    return "start suite";
  case Y_TEST_LOG_STOP_SUITE:
    return "stop suite";
  default:
    return nullptr;
  }
}

} // namespace ylem::testing
