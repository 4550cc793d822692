// A D-Bus connection on libdbus-1 driven by the default main context: method calls,
// signals, signal subscriptions, name watches, owning names and exporting objects.
// Every member may be called from any thread; callbacks and handlers run in the thread
// that iterates the default main context.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yiobus/internal/bus/bus_error.h"
#include "yiobus/internal/bus/dbus_handles.h"
#include "yiobus/internal/bus/introspection.h"
#include "ylem/internal/error.h"
#include "ylem/internal/variant/variant.h"

namespace ylem::bus {

enum class BusType { session, system };

// Used when a call passes a timeout of zero or less (zero would fail every call at once).
inline constexpr int default_call_timeout_ms = 25000;

enum CallFlags : unsigned {
  CALL_FLAGS_NONE = 0,
  CALL_FLAGS_NO_AUTO_START = 1, // the bus must not start an activatable destination
};

enum WatchNameFlags : unsigned {
  WATCH_NAME_FLAGS_NONE = 0,
  WATCH_NAME_FLAGS_AUTO_START = 1, // ask the bus to start an activatable owner
};

// RequestName flags and replies as the bus defines them.
enum OwnNameFlags : unsigned {
  OWN_NAME_FLAGS_NONE = 0,
  OWN_NAME_FLAGS_ALLOW_REPLACEMENT = DBUS_NAME_FLAG_ALLOW_REPLACEMENT,
  OWN_NAME_FLAGS_REPLACE = DBUS_NAME_FLAG_REPLACE_EXISTING,
  OWN_NAME_FLAGS_DO_NOT_QUEUE = DBUS_NAME_FLAG_DO_NOT_QUEUE,
};

class Connection;

using SignalCallback = std::function<void(
    Connection &connection, const std::string &sender_name, const std::string &object_path,
    const std::string &interface_name, const std::string &signal_name, const Variant &parameters)>;
using NameAppearedCallback = std::function<void(Connection &connection, const std::string &name,
                                                const std::string &name_owner)>;
using NameVanishedCallback = std::function<void(Connection &connection, const std::string &name)>;

// What a method handler answers: a reply tuple or a D-Bus error, or (later) nothing
// yet: the handler keeps the call's invocation and answers through it.
struct MethodReply {
  std::optional<Variant> value;
  std::string error_name;
  std::string error_message;
  bool deferred = false;

  static MethodReply ret(Variant tuple) { return {std::move(tuple), {}, {}}; }
  static MethodReply error(std::string name, std::string message) {
    return {std::nullopt, std::move(name), std::move(message)};
  }
  static MethodReply later() { return {std::nullopt, {}, {}, true}; }
};

// The answer still owed to one incoming method call. Answered once, from any thread; a
// second answer is ignored. An invocation dropped unanswered answers with an error, so
// that the caller does not wait for its timeout.
class MethodInvocation {
public:
  MethodInvocation(DBusConnection *connection, DBusMessage *call, std::string reply_signature);
  ~MethodInvocation();
  MethodInvocation(const MethodInvocation &) = delete;
  MethodInvocation &operator=(const MethodInvocation &) = delete;

  // Sends REPLY. A reply tuple of another type than the method's out-arguments is
  // answered with an error instead. False when the call was already answered.
  bool answer(const MethodReply &reply);

private:
  DBusConnection *connection_;
  MessagePtr call_;
  std::string reply_signature_;
  std::atomic<bool> answered_ = false;
};

// One incoming method call of an exported object.
struct MethodCall {
  std::string sender; // empty on a peer connection
  std::string object_path;
  std::string interface_name;
  std::string method_name;
  Variant parameters;                           // a tuple matching the method's in-arguments
  std::shared_ptr<MethodInvocation> invocation; // for a handler that answers later
};

// Handlers of one exported interface; any may be empty. A property that get_property
// answers with an error is reported as unavailable with that error's message.
struct InterfaceVTable {
  std::function<MethodReply(Connection &, const MethodCall &)> method_call;
  std::function<Result<Variant>(Connection &, const std::string &property)> get_property;
  std::function<Status(Connection &, const std::string &property, const Variant &value)>
      set_property;
};

// Which signals a subscription receives; an absent member matches everything.
struct SignalFilter {
  std::optional<std::string> sender = {};
  std::optional<std::string> interface_name = {};
  std::optional<std::string> member = {};
  std::optional<std::string> object_path = {};
  std::optional<std::string> arg0 = {}; // the first argument, a string or an object path
};

// One method call to make. PARAMETERS is a tuple, or nullopt for none; REPLY_TYPE, when
// given, must match the reply. A TIMEOUT_MS of zero or less takes the default.
struct CallOptions {
  std::optional<std::string> destination = {};
  std::string_view object_path = {};
  std::string_view interface_name = {};
  std::string_view method_name = {};
  std::optional<Variant> parameters = {};
  const VariantType *reply_type = nullptr;
  unsigned flags = CALL_FLAGS_NONE;
  int timeout_ms = 0;
};

using CallDoneCallback = std::function<void(Connection &connection, Result<Variant> reply)>;
using NameOwnedCallback = std::function<void(Connection &connection, const std::string &name)>;

class Connection : public std::enable_shared_from_this<Connection> {
public:
  // The process's shared connection to the session or system bus, registered (it has a
  // unique name). Addresses come from DBUS_SESSION_BUS_ADDRESS (or the user's runtime
  // directory) and DBUS_SYSTEM_BUS_ADDRESS (or the standard system socket).
  static Result<std::shared_ptr<Connection>> get(BusType type);
  // A new connection to ADDRESS that authenticates as a client and is not registered
  // with a bus: it has no unique name.
  static Result<std::shared_ptr<Connection>> for_address(std::string_view address);
  // A new registered connection to the bus at ADDRESS (not shared).
  static Result<std::shared_ptr<Connection>> for_bus_address(std::string_view address);

  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // The bus-assigned name (":1.42"), or nullopt on a peer connection.
  const std::optional<std::string> &unique_name() const;
  bool is_closed() const;
  void close();
  // Writes every queued message.
  Status flush();

  // Calls a method and waits for the reply tuple. The names and parameters are checked
  // before anything is sent.
  Result<Variant> call_sync(const CallOptions &call);
  // Calls a method without waiting; DONE runs from the main loop with the reply tuple or
  // the error (also for a call refused before sending). A call still waiting when the
  // connection closes ends with a disconnected error, from the main loop; one still
  // waiting when the connection is destroyed ends so in the destructor.
  void call(const CallOptions &call, CallDoneCallback done);

  // Queues a signal, to DESTINATION only or (nullopt) to every listener.
  Status emit_signal(const std::optional<std::string> &destination, std::string_view object_path,
                     std::string_view interface_name, std::string_view signal_name,
                     const std::optional<Variant> &parameters);

  // Subscribes to signals; an absent filter matches everything. On a bus the match rule
  // is added to the bus and removed with the subscription. Ids are never 0.
  unsigned signal_subscribe(const SignalFilter &filter, SignalCallback callback);
  void signal_unsubscribe(unsigned id);

  // Watches NAME: APPEARED with the owner's unique name, VANISHED when it has none (also
  // first, when it has none at the start). Both run from the main loop; appeared is never
  // reported twice without a vanished between them. Ids are never 0.
  unsigned watch_name(std::string_view name, unsigned flags, NameAppearedCallback appeared,
                      NameVanishedCallback vanished);
  void unwatch_name(unsigned id);

  // Asks the bus for NAME; returns the bus's RequestName reply (1: primary owner).
  Result<unsigned> request_name(std::string_view name, unsigned flags);
  Status release_name(std::string_view name);
  // Asks the bus for NAME without waiting and follows its ownership: ACQUIRED when this
  // connection becomes the primary owner, LOST when it stops being it or cannot become
  // it. Both run from the main loop, alternately, acquired first. Ids are never 0.
  Result<unsigned> own_name(std::string_view name, unsigned flags, NameOwnedCallback acquired,
                            NameOwnedCallback lost);
  // Stops following and releases the name if owned.
  void unown_name(unsigned id);

  // Exports INTERFACE at OBJECT_PATH. Calls are checked against its description before
  // the handler sees them; Introspect and the Properties interface are answered for every
  // exported path and its parents. Ids are never 0.
  Result<unsigned> register_object(std::string_view object_path, YBusInterfaceInfo interface,
                                   InterfaceVTable vtable);
  bool unregister_object(unsigned id);
  // Emits PropertiesChanged for the properties NAMES of the interface registered as ID,
  // with the values its get_property handler gives now; a property it cannot give is
  // listed as invalidated.
  Status emit_properties_changed(unsigned id, const std::vector<std::string> &names);
  // Answers org.freedesktop.DBus.ObjectManager at OBJECT_PATH for the objects below it:
  // GetManagedObjects, and InterfacesAdded and InterfacesRemoved (emitted from the loop,
  // in order) as interfaces below it are exported and removed.
  Status add_object_manager(std::string_view object_path);
  bool remove_object_manager(std::string_view object_path);
  // Answers Introspect at OBJECT_PATH with XML instead of the generated document.
  void set_introspection_xml(std::string_view object_path, std::string xml);

  DBusConnection *raw() const;
  // Wraps an open libdbus connection, taking over one reference; REGISTERED when it has
  // said Hello to a bus.
  static std::shared_ptr<Connection> adopt(DBusConnection *connection, bool registered);

  struct State;
  explicit Connection(std::unique_ptr<State> state);

private:
  friend struct ConnectionAccess;
  std::unique_ptr<State> s_;
};

// Listens on an address for direct (peer) connections; each accepted connection is
// handed to the callback, which keeps it alive as long as it wants it.
class Server {
public:
  using NewConnectionFunc = std::function<void(std::shared_ptr<Connection>)>;
  // ADDRESS as D-Bus addresses are written ("unix:path=/run/x", "unix:tmpdir=/tmp").
  // Only clients of the same user are accepted.
  static Result<std::unique_ptr<Server>> listen(std::string_view address,
                                                NewConnectionFunc on_new_connection);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;
  // The address clients connect to.
  std::string client_address() const;

  struct State;
  explicit Server(std::unique_ptr<State> state);

private:
  std::unique_ptr<State> s_;
};

} // namespace ylem::bus
