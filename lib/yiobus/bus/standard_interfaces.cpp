// The descriptions of org.freedesktop.DBus.Peer, .Introspectable, .Properties and
// .ObjectManager.
#include "yiobus/internal/bus/standard_interfaces.h"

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
  <interface name="org.freedesktop.DBus.ObjectManager">
    <method name="GetManagedObjects">
      <arg name="objects" type="a{oa{sa{sv}}}" direction="out"/>
    </method>
    <signal name="InterfacesAdded">
      <arg name="object_path" type="o"/>
      <arg name="interfaces_and_properties" type="a{sa{sv}}"/>
    </signal>
    <signal name="InterfacesRemoved">
      <arg name="object_path" type="o"/>
      <arg name="interfaces" type="as"/>
    </signal>
  </interface>
</node>)";

const std::vector<YBusInterfaceInfo> &all_interfaces() {
  static const std::vector<YBusInterfaceInfo> interfaces =
      std::move(node_info_new_for_xml(standard_xml).value().interfaces);
  return interfaces;
}

} // namespace

const std::vector<YBusInterfaceInfo> &standard_interfaces() {
  static const std::vector<YBusInterfaceInfo> interfaces(all_interfaces().begin(),
                                                         all_interfaces().end() - 1);
  return interfaces;
}

const YBusInterfaceInfo &object_manager_interface() {
  return all_interfaces().back();
}

bool is_standard_interface(std::string_view name) {
  for (const auto &i : all_interfaces())
    if (i.name == name)
      return true;
  return false;
}

} // namespace ylem::bus
