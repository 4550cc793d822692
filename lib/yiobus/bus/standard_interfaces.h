// The interfaces the library itself implements on every exported object.
#pragma once

#include <string_view>
#include <vector>

#include "yiobus/internal/bus/introspection.h"

namespace ylem::bus {

// Peer, Introspectable and Properties, as Introspect lists them.
const std::vector<YBusInterfaceInfo> &standard_interfaces();
// org.freedesktop.DBus.ObjectManager, listed where an object manager is.
const YBusInterfaceInfo &object_manager_interface();
// Whether NAME is one of them, or the object manager's.
bool is_standard_interface(std::string_view name);

} // namespace ylem::bus
