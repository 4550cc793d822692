// Conversion between values and D-Bus message bodies, both ways and checked.
#pragma once

#include <dbus/dbus.h>

#include <string_view>

#include "ylem/internal/error.h"
#include "ylem/internal/variant/variant.h"

namespace ylem::bus {

// Whether values of TYPE can travel over D-Bus: no maybes, no handles (no descriptor
// passing here), no empty tuples and no dictionary entries outside an array, within
// the D-Bus nesting limits. TOP_LEVEL allows the empty tuple (an empty body).
Status check_dbus_type(std::string_view type, bool top_level);

// Appends the members of BODY (a tuple) as the message's arguments. Checked first, so
// that nothing is appended when the value cannot be carried.
Status message_append_body(DBusMessage *message, const Variant &body);

// The message's arguments as one tuple ("()" for an empty body).
Result<Variant> message_read_body(DBusMessage *message);

} // namespace ylem::bus
