// The D-Bus error name an Error goes out as, and the names applications register for
// their own error domains.
#pragma once

#include <string>
#include <string_view>

#include "ylem/internal/error.h"

namespace ylem::bus {

struct DBusErrorReply {
  std::string name;
  std::string message;
};

// Makes errors of DOMAIN with CODE go out as NAME (a valid error name); a later
// registration of the same pair replaces it. False when NAME is not a valid name.
bool register_error_name(std::string_view domain, int code, std::string_view name);

// The name and message ERROR is answered with: the bus domain's codes by their
// freedesktop names (a remote error by the name its message starts with), a registered
// pair by its name, anything else as org.freedesktop.DBus.Error.Failed.
DBusErrorReply dbus_error_for(const Error &error);

} // namespace ylem::bus
