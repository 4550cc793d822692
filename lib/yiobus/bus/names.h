// Checks of D-Bus names, object paths and signatures, and of application action names.
#pragma once

#include <string_view>

namespace ylem::bus {

bool is_name(std::string_view s);           // a unique or well-known bus name
bool is_unique_name(std::string_view s);    // ":1.42"
bool is_interface_name(std::string_view s); // "org.example.Iface"
bool is_member_name(std::string_view s);    // "Method"
bool is_object_path(std::string_view s);    // "/org/example"
bool is_signature(std::string_view s);      // zero or more complete D-Bus types
// An application action: one or more alphanumerics, '-' or '.'.
bool is_action_name(std::string_view s);

} // namespace ylem::bus
