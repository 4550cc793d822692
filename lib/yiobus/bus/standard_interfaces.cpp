// The descriptions of org.freedesktop.DBus.Peer, .Introspectable and .Properties.
#include "yiobus/bus/standard_interfaces.h"

namespace ylem::bus {
namespace {

constexpr const char *standard_xml = R"(<node>
  <interface name="org.freedesktop.DBus.Peer">
    <method name="Ping"/>
    <method name="GetMachineId">
      <arg name="machine_uuid" type="s" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect">
      <arg name="xml_data" type="s" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
</node>)";

} // namespace

const std::vector<YBusInterfaceInfo> &standard_interfaces() {
  static const std::vector<YBusInterfaceInfo> interfaces =
      std::move(node_info_new_for_xml(standard_xml).value().interfaces);
  return interfaces;
}

bool is_standard_interface(std::string_view name) {
  for (const auto &i : standard_interfaces())
    if (i.name == name)
      return true;
  return false;
}

} // namespace ylem::bus
