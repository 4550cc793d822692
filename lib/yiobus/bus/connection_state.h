// The inner state of a Connection, shared by the files that implement it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "yiobus/bus/connection.h"
#include "yiobus/bus/loop_integration.h"

namespace ylem::bus {

struct Subscription {
  std::optional<std::string> sender, interface_name, member, object_path, arg0;
  std::string match_rule; // empty when none was added to the bus
  SignalCallback callback;
};

struct NameWatch {
  std::string name;
  unsigned flags = 0;
  NameAppearedCallback appeared;
  NameVanishedCallback vanished;
  bool initialised = false; // until the first GetNameOwner reply, changes are ignored
  std::optional<std::string> owner;
  unsigned subscription = 0;
  DBusPendingCall *pending = nullptr;
};

struct ExportedInterface {
  unsigned id;
  YBusInterfaceInfo info;
  InterfaceVTable vtable;
};

struct Connection::State {
  DBusConnection *connection = nullptr;
  std::shared_ptr<LoopHooks> hooks;
  std::optional<std::string> unique_name;
  bool closed = false;
  bool filter_added = false;
  Connection *self = nullptr;

  unsigned next_id = 1;
  std::map<unsigned, Subscription> subscriptions;
  std::map<unsigned, NameWatch> watches;
  std::map<std::string, std::vector<ExportedInterface>> objects;
  std::map<std::string, std::string> introspection_xml;
};

struct ConnectionAccess {
  static Connection::State &state(Connection &c) { return *c.s_; }
};

// Builds a match rule from the filters (values quoted as match rules require).
std::string match_rule_for(const Subscription &s);
// Answers a method call aimed at an exported object; false when nothing is exported there.
bool export_handle_method_call(Connection &connection, DBusMessage *message);
// Turns a libdbus error into an Error of the bus domain.
Error error_from_dbus(const DBusError &error);

} // namespace ylem::bus
