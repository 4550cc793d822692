// The error domain of the bus facility.
#pragma once

#include <string_view>

namespace ylem {
namespace error_domain {
inline constexpr std::string_view bus = "ylem-bus-error";
} // namespace error_domain

enum class BusError {
  failed,
  invalid_args,     // a value or name that D-Bus cannot carry, refused before sending
  disconnected,     // the connection is closed
  timed_out,        // no reply within the timeout
  remote,           // an error reply; the message is "REMOTE.ERROR.NAME: text"
  unexpected_reply, // a reply of another type than the caller expected
};

} // namespace ylem
