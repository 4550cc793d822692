// The test log stream: the binary encoding of test log messages written by test
// programs, and LogBuffer, the decoder that turns a byte stream back into messages.
#pragma once

#include "ylem/ytest.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ylem::testing {

// One decoded message. The kind is kept as a number: unknown kinds pass through.
struct LogMsg {
  uint32_t log_type = Y_TEST_LOG_NONE;
  std::vector<std::string> strings;
  std::vector<long double> nums;
};

// Wire layout of one message (all integers little-endian):
//
//   offset  size  field
//   0       4     magic "YTL1"
//   4       4     total length of the message in bytes, header included
//   8       4     kind (YTestLogType)
//   12      4     number of strings
//   16      4     number of numbers
//   20      4     FNV-1a checksum of bytes 4..19
//   24      4     FNV-1a checksum of everything after the header
//   28      ...   each string: 4-byte length, then its bytes (no terminator)
//   ...     ...   each number: 8-byte magnitude, 4-byte exponent, 4-byte flags
//
// A number x is |x| = magnitude * 2^(exponent-64), the magnitude holding the fraction of
// frexp(x) scaled by 2^64, which keeps every bit of an 80-bit extended value. Flags: 1
// negative, 2 infinite, 4 not a number. The header checksum lets the decoder reject a
// stray magic at once instead of waiting for the length it claims. Each message is
// written with one write() so that a program that dies leaves only whole messages, plus
// at most one torn tail.
inline constexpr char log_magic[4] = {'Y', 'T', 'L', '1'};
inline constexpr size_t log_header_size = 28;
// Longer messages are treated as garbage: this bounds what the decoder buffers.
inline constexpr size_t log_max_message_size = 16u * 1024 * 1024;

std::string encode_log_msg(const LogMsg &msg);

// Accepts the stream in chunks of any size and yields complete messages in order.
// Bytes that do not form a valid message are skipped up to the next magic, so garbage
// costs at most the bytes that cannot yet be told apart from a message.
class LogBuffer {
public:
  void push(std::string_view bytes);
  std::optional<LogMsg> pop();
  // The same into MSG, whose storage is reused: false, and MSG unspecified, when no
  // complete message is held.
  bool pop(LogMsg &msg);
  // Bytes held that do not yet form a complete message.
  size_t pending() const { return data_.size() - start_; }
  // Bytes thrown away as garbage so far.
  size_t discarded() const { return discarded_; }

private:
  void compact();
  std::string data_;
  size_t start_ = 0;
  size_t discarded_ = 0;
};

const char *log_type_name(uint32_t log_type);

} // namespace ylem::testing
