// Fuzzes the test log decoder: arbitrary bytes in arbitrary chunks must never crash,
// must keep the buffer bounded, and every message it yields must encode back to itself.
#include "ylem/internal/testing/log_stream.h"

#include <cmath>
#include <cstdlib>

using namespace ylem::testing;

static bool same_number(long double a, long double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  // The first byte picks the chunk size, so splits inside headers get explored too.
  size_t chunk = 1 + data[0] % 64;
  std::string_view stream(reinterpret_cast<const char *>(data) + 1, size - 1);
  LogBuffer buffer;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    buffer.push(stream.substr(at, chunk));
    while (std::optional<LogMsg> msg = buffer.pop()) {
      LogBuffer again;
      again.push(encode_log_msg(*msg));
      std::optional<LogMsg> back = again.pop();
      if (!back || back->log_type != msg->log_type || back->strings != msg->strings ||
          back->nums.size() != msg->nums.size())
        std::abort();
      for (size_t i = 0; i < msg->nums.size(); i++)
        if (!same_number(back->nums[i], msg->nums[i]))
          std::abort();
    }
    if (buffer.pending() > log_max_message_size + chunk)
      std::abort();
  }
  return 0;
}
