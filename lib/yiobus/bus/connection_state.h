// The inner state of a Connection, shared by the files that implement it.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "yiobus/internal/bus/connection.h"
#include "yiobus/internal/bus/loop_integration.h"
#include "ylem/internal/thread_safety.h"

namespace ylem::bus {

struct Subscription {
  SignalFilter filter;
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

struct OwnedName {
  std::string name;
  NameOwnedCallback acquired, lost;
  bool owner = false; // as last reported
  unsigned acquired_subscription = 0, lost_subscription = 0;
};

// An asynchronous call sent and not yet ended: its reply ends it, or the connection's
// close or end does, whichever takes it from the state first.
struct OutstandingCall {
  DBusPendingCall *pending = nullptr; // a reference
  CallDoneCallback done;
};

struct ExportedInterface {
  unsigned id;
  YBusInterfaceInfo info;
  InterfaceVTable vtable;
};

// An interface exported or removed below object managers, to be announced from the loop.
struct ManagedChange {
  std::vector<std::string> managers; // the paths of the managers above PATH
  std::string path;
  std::string interface_name;
  unsigned id;
  bool added;
};

struct Connection::State {
  DBusConnection *connection = nullptr;
  std::shared_ptr<LoopHooks> hooks;
  std::optional<std::string> unique_name;
  std::atomic<bool> closed = false;
  bool filter_added = false;
  Connection *self = nullptr;

  // Guards everything below. Never held while a callback or handler runs, nor while
  // waiting for the bus, nor taken again by what runs with it held.
  Mutex mutex;
  // Data of the C interface, freed with the connection.
  std::shared_ptr<void> facade Y_GUARDED_BY(mutex);

  unsigned next_id Y_GUARDED_BY(mutex) = 1;
  std::map<unsigned, Subscription> subscriptions Y_GUARDED_BY(mutex);
  std::map<unsigned, NameWatch> watches Y_GUARDED_BY(mutex);
  std::map<unsigned, OwnedName> owned_names Y_GUARDED_BY(mutex);
  std::map<unsigned, OutstandingCall> calls Y_GUARDED_BY(mutex);
  std::map<std::string, std::vector<ExportedInterface>> objects Y_GUARDED_BY(mutex);
  std::map<std::string, std::string> introspection_xml Y_GUARDED_BY(mutex);
  std::set<std::string> object_managers Y_GUARDED_BY(mutex);
  std::deque<ManagedChange> managed_changes Y_GUARDED_BY(mutex);
  bool managed_changes_scheduled Y_GUARDED_BY(mutex) = false;
};

struct ConnectionAccess {
  static Connection::State &state(Connection &c) { return *c.s_; }
};

// Removes ID from the map MEMBER of S under its lock and gives what it held (nullopt
// when absent), so that the callbacks it holds are dropped after the lock.
template <class Map>
std::optional<typename Map::mapped_type> take_locked(Connection::State &s,
                                                     Map Connection::State::*member, unsigned id)
    Y_EXCLUDES(s.mutex) {
  MutexLock lock(s.mutex);
  Map &map = s.*member;
  auto it = map.find(id);
  if (it == map.end())
    return std::nullopt;
  std::optional<typename Map::mapped_type> taken = std::move(it->second);
  map.erase(it);
  return taken;
}

// Builds a match rule from the filters (values quoted as match rules require).
std::string match_rule_for(const SignalFilter &f);
// Answers a method call aimed at an exported object; false when nothing is exported there.
bool export_handle_method_call(Connection &connection, DBusMessage *message);
// Answers UnknownObject, after every filter, for a call to a path with nothing there;
// claimed once the connection exists, released before it goes.
void export_claim_unclaimed_calls(Connection &connection);
void export_release_unclaimed_calls(Connection &connection);
// The readable properties of E as GetAll answers them (calls its getter in this thread).
Variant exported_properties(Connection &connection, const ExportedInterface &e);
// Answers a call of org.freedesktop.DBus.ObjectManager at the manager at PATH.
MethodReply object_manager_call(Connection &connection, const std::string &path,
                                const std::string &member, const Variant &args);
// Queues the announcement of interface ID (NAME at PATH) being exported (ADDED) or
// removed, for the object managers above PATH. True when the caller is to schedule
// announce_managed_changes once the lock is released.
bool note_managed_change(Connection::State &s, const std::string &path, const std::string &name,
                         unsigned id, bool added) Y_REQUIRES(s.mutex);
void schedule_managed_changes(Connection &connection);
// Turns a libdbus error into an Error of the bus domain.
Error error_from_dbus(const DBusError &error);
Error bus_error(BusError code, std::string message);
// Sends MESSAGE and calls ON_REPLY once from the main loop with the reply (an error
// reply when none came in time). Returns the pending call, a reference for the caller,
// or null when nothing was sent; ON_REPLY is then never called.
DBusPendingCall *send_with_reply_callback(DBusConnection *connection, DBusMessage *message,
                                          int timeout_ms,
                                          std::function<void(DBusMessage *reply)> on_reply);
// Whether NAME is a well-known name this connection could own (ON_BUS: it is registered
// with a bus).
Status check_ownable(std::string_view name, bool on_bus);
// Makes libdbus-1 safe for use from several threads; called before any connection exists.
void init_dbus_threads();

} // namespace ylem::bus
