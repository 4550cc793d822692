// The message bus's C interface (include/yiobus/ybus.h) over ylem::bus::Connection and Server.
#include <utility>

#include "yiobus/internal/bus/bus_c_support.h"
#include "yiobus/internal/bus/names.h"
#include "ylem/internal/c_support.h"
#include "ylem/internal/error_c.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"
#include "ylem/internal/variant/variant_c.h"
#include "ylem/ylog.h"

using namespace ylem;
using namespace ylem::bus;

// The listening callback holds a raw pointer to this struct, so its address must not change while
// server exists. user_data is a plain pointer here, and y_bus_server_free runs destroy on it.
struct _YBusServer {
  std::unique_ptr<Server> server;
  std::string client_address;
  YBusNewConnectionFunc callback = nullptr;
  ypointer user_data = nullptr;
  YDestroyNotify destroy = nullptr;
};

namespace {

// Keeps null apart from "": null means not given, while "" is passed on as a real string.
std::optional<std::string> opt(const char *s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

// Checks what the C++ side would take as a precondition: a tuple of parameters and a
// valid reply type (parsed into TYPE).
Status check_call_values(const std::optional<Variant> &parameters, const char *reply_type,
                         std::optional<VariantType> &type) {
  // "r" matches a tuple of any shape: "(si)" passes and "s" is refused. Absent parameters pass
  // too. The type is printed by its length, so it needs no null byte at its end.
  if (parameters && !parameters->is_of_type(VariantType::checked("r")))
    return invalid(strprintf(_("The parameters must be a tuple, not ‘%.*s’"),
                             (int)parameters->type_string().size(),
                             parameters->type_string().data()));
  if (reply_type) {
    type = VariantType::from_string(reply_type);
    if (!type)
      return invalid(strprintf(_("“%s” is not a valid type"), reply_type));
  }
  return ok();
}

// A method call of the C interface as the connection takes it. The strings and TYPE
// must outlive the result.
Result<CallOptions> call_options(const char *destination, const char *object_path,
                                 const char *interface_name, const char *method_name,
                                 const TakenValue &parameters, const char *reply_type,
                                 YBusCallFlags flags, int timeout_ms,
                                 std::optional<VariantType> &type) {
  std::optional<Variant> values = parameters.value();
  if (auto st = check_call_values(values, reply_type, type); !st)
    return std::move(st).error();
  return CallOptions{.destination = opt(destination),
                     .object_path = object_path,
                     .interface_name = interface_name,
                     .method_name = method_name,
                     .parameters = values,
                     .reply_type = type ? &*type : nullptr,
                     .flags = unsigned(flags),
                     .timeout_ms = timeout_ms};
}

} // namespace

Result<Variant> ylem::bus::getter_result(YVariant *value, YError *e) {
  if (!value)
    return error_from_c(e, _("The property is not available"));
  if (e)
    y_error_free(e);
  TakenValue taken(value);
  return *taken.value();
}

Status ylem::bus::setter_result(bool set, YError *e) {
  if (!set)
    return error_from_c(e, _("The property was not set"));
  if (e)
    y_error_free(e);
  return ok();
}

extern "C" {

// Returns a reference the caller owns, or null with ERROR set. Another bus type is a programming
// error: it gives null and leaves ERROR untouched.
YBusConnection *y_bus_get_sync(YBusType bus_type, YError **error) {
  y_return_val_if_fail(bus_type == Y_BUS_TYPE_SESSION || bus_type == Y_BUS_TYPE_SYSTEM, nullptr);
  auto c = Connection::get(bus_type == Y_BUS_TYPE_SESSION ? BusType::session : BusType::system);
  if (!c) {
    set_c_error(error, c.error());
    return nullptr;
  }
  return new_ref(**c);
}

YBusConnection *y_bus_connection_new_for_address_sync(const char *address, yboolean message_bus,
                                                      YError **error) {
  y_return_val_if_fail(address != nullptr, nullptr);
  auto c = message_bus ? Connection::for_bus_address(address) : Connection::for_address(address);
  if (!c) {
    set_c_error(error, c.error());
    return nullptr;
  }
  // The local shared pointer ends with this function, so the reference taken here is what keeps
  // the connection for the caller.
  return new_ref(**c);
}

YBusConnection *y_bus_connection_ref(YBusConnection *connection) {
  y_return_val_if_fail(connection != nullptr, nullptr);
  MutexLock lock(connection->mutex);
  // Null while the last reference goes (a call it ends may take one): nothing can keep
  // the connection then.
  if (connection->refs++ == 0)
    connection->strong = connection->connection->weak_from_this().lock();
  return connection;
}

void y_bus_connection_unref(YBusConnection *connection) {
  if (!connection)
    return;
  std::shared_ptr<Connection> last; // may free CONNECTION: dropped after the lock
  {
    MutexLock lock(connection->mutex);
    if (connection->refs <= 0) {
      y_critical("y_bus_connection_unref: the connection has no reference to drop");
      return;
    }
    if (--connection->refs == 0)
      last = std::move(connection->strong);
  }
}

// Closes the connection but drops no reference, so the caller still owes its unref.
void y_bus_connection_close(YBusConnection *connection) {
  y_return_if_fail(connection != nullptr);
  connection->connection->close();
}

yboolean y_bus_connection_is_closed(YBusConnection *connection) {
  y_return_val_if_fail(connection != nullptr, TRUE);
  return connection->connection->is_closed();
}

yboolean y_bus_connection_flush(YBusConnection *connection, YError **error) {
  y_return_val_if_fail(connection != nullptr, FALSE);
  if (auto st = connection->connection->flush(); !st) {
    set_c_error(error, st.error());
    return FALSE;
  }
  return TRUE;
}

// The string belongs to the connection and must not be freed. Null means that the connection has
// no unique name.
const char *y_bus_connection_get_unique_name(YBusConnection *connection) {
  y_return_val_if_fail(connection != nullptr, nullptr);
  const auto &name = connection->connection->unique_name();
  return name ? name->c_str() : nullptr;
}

YVariant *y_bus_connection_call_sync(YBusConnection *connection, const char *destination,
                                     const char *object_path, const char *interface_name,
                                     const char *method_name, YVariant *parameters,
                                     const char *reply_type, YBusCallFlags flags, int timeout_ms,
                                     YError **error) {
  // Made before the checks, so that a floating PARAMETERS is consumed on every return path, failed
  // preconditions included.
  TakenValue params(parameters);
  y_return_val_if_fail(connection != nullptr, nullptr);
  y_return_val_if_fail(object_path != nullptr, nullptr);
  y_return_val_if_fail(interface_name != nullptr, nullptr);
  y_return_val_if_fail(method_name != nullptr, nullptr);
  // Declared at this level because the call options point into it, so it must live until call_sync
  // returns.
  std::optional<VariantType> type;
  auto call = call_options(destination, object_path, interface_name, method_name, params,
                           reply_type, flags, timeout_ms, type);
  if (!call) {
    set_c_error(error, call.error());
    return nullptr;
  }
  auto reply = connection->connection->call_sync(*call);
  if (!reply) {
    set_c_error(error, reply.error());
    return nullptr;
  }
  // The caller gets a full reference, not a floating one, and must unref it.
  return y_variant_ref_sink(variant_to_c(*reply));
}

void y_bus_connection_call(YBusConnection *connection, const char *destination,
                           const char *object_path, const char *interface_name,
                           const char *method_name, YVariant *parameters, const char *reply_type,
                           YBusCallFlags flags, int timeout_ms, YBusCallFunc callback,
                           ypointer user_data, YDestroyNotify destroy) {
  TakenValue params(parameters);
  // Made before the checks, so the user data has an owner on every path. The callback shares it,
  // so it lasts as long as any copy of the callback.
  auto data = std::make_shared<CUserData>(user_data, destroy);
  y_return_if_fail(connection != nullptr);
  y_return_if_fail(object_path != nullptr);
  y_return_if_fail(interface_name != nullptr);
  y_return_if_fail(method_name != nullptr);
  auto done = [callback, data](Connection &c, Result<Variant> reply) {
    if (!callback)
      return;
    // The callback gets either a value or an error, with null for the other. Both are only lent
    // and are released once it returns.
    if (reply) {
      LentValue value(*reply);
      callback(wrapper_of(c), value.c, nullptr, data->data());
    } else {
      YError *e = error_to_c(reply.error());
      callback(wrapper_of(c), nullptr, e, data->data());
      y_error_free(e);
    }
  };
  std::optional<VariantType> type;
  auto call = call_options(destination, object_path, interface_name, method_name, params,
                           reply_type, flags, timeout_ms, type);
  if (!call) {
    // Reported from the loop like any other failure of the call.
    MainContext::default_context().add_idle(
        [weak = connection->connection->weak_from_this(), done, e = call.error()]() {
          // Only a weak reference waits in the loop, so a pending error does not keep the
          // connection alive. If the connection has gone by then, the callback is not run.
          if (auto c = weak.lock())
            done(*c, e);
          return false;
        },
        PRIORITY_DEFAULT);
    return;
  }
  connection->connection->call(*call, done);
}

yboolean y_bus_connection_emit_signal(YBusConnection *connection, const char *destination,
                                      const char *object_path, const char *interface_name,
                                      const char *signal_name, YVariant *parameters,
                                      YError **error) {
  TakenValue params(parameters);
  y_return_val_if_fail(connection != nullptr, FALSE);
  y_return_val_if_fail(object_path != nullptr, FALSE);
  y_return_val_if_fail(interface_name != nullptr, FALSE);
  y_return_val_if_fail(signal_name != nullptr, FALSE);
  std::optional<VariantType> type;
  std::optional<Variant> values = params.value();
  // A signal has no reply, so only the tuple check applies and TYPE stays empty.
  Status st = check_call_values(values, nullptr, type);
  if (st)
    st = connection->connection->emit_signal(opt(destination), object_path, interface_name,
                                             signal_name, values);
  if (!st) {
    set_c_error(error, st.error());
    return FALSE;
  }
  return TRUE;
}

yuint y_bus_connection_signal_subscribe(YBusConnection *connection, const YBusSignalFilter *filter,
                                        YBusSignalFunc callback, ypointer user_data,
                                        YDestroyNotify destroy) {
  auto data = std::make_shared<CUserData>(user_data, destroy);
  y_return_val_if_fail(connection != nullptr, 0);
  y_return_val_if_fail(callback != nullptr, 0);
  YBusSignalFilter f = filter ? *filter : YBusSignalFilter{};
  y_return_val_if_fail(!f.sender || is_name(f.sender), 0);
  y_return_val_if_fail(!f.interface_name || is_interface_name(f.interface_name), 0);
  y_return_val_if_fail(!f.member || is_member_name(f.member), 0);
  y_return_val_if_fail(!f.object_path || is_object_path(f.object_path), 0);
  y_return_val_if_fail(!f.arg0 || ylem::Variant::is_string(f.arg0), 0);
  return connection->connection->signal_subscribe(
      {.sender = opt(f.sender),
       .interface_name = opt(f.interface_name),
       .member = opt(f.member),
       .object_path = opt(f.object_path),
       .arg0 = opt(f.arg0)},
      [callback, data](Connection &c, const std::string &sender, const std::string &path,
                       const std::string &iface, const std::string &member,
                       const Variant &parameters) {
        LentValue value(parameters);
        callback(wrapper_of(c), sender.c_str(), path.c_str(), iface.c_str(), member.c_str(),
                 value.c, data->data());
      });
}

void y_bus_connection_signal_unsubscribe(YBusConnection *connection, yuint id) {
  y_return_if_fail(connection != nullptr);
  connection->connection->signal_unsubscribe(id);
}

yuint y_bus_connection_own_name(YBusConnection *connection, const char *name,
                                YBusNameOwnerFlags flags, YBusNameFunc acquired, YBusNameFunc lost,
                                ypointer user_data, YDestroyNotify destroy) {
  auto data = std::make_shared<CUserData>(user_data, destroy);
  y_return_val_if_fail(connection != nullptr, 0);
  y_return_val_if_fail(name != nullptr, 0);
  // Both callbacks share DATA, so the user data stays until the last of them is gone. A null
  // function gives an empty callback instead of one that would call through null.
  auto wrap = [data](YBusNameFunc f) -> NameOwnedCallback {
    if (!f)
      return {};
    return [f, data](Connection &c, const std::string &n) {
      f(wrapper_of(c), n.c_str(), data->data());
    };
  };
  auto id = connection->connection->own_name(name, unsigned(flags), wrap(acquired), wrap(lost));
  // There is no error argument, so the reason for a failure goes to the log and the caller sees
  // only 0.
  if (!id) {
    y_critical("%s", id.error().message.c_str());
    return 0;
  }
  return *id;
}

void y_bus_connection_unown_name(YBusConnection *connection, yuint owner_id) {
  y_return_if_fail(connection != nullptr);
  connection->connection->unown_name(owner_id);
}

yuint y_bus_connection_watch_name(YBusConnection *connection, const char *name,
                                  YBusWatchNameFlags flags, YBusNameAppearedFunc appeared,
                                  YBusNameFunc vanished, ypointer user_data,
                                  YDestroyNotify destroy) {
  auto data = std::make_shared<CUserData>(user_data, destroy);
  y_return_val_if_fail(connection != nullptr, 0);
  y_return_val_if_fail(name != nullptr, 0);
  // Stays empty when APPEARED is null, so a missing function is not called through.
  NameAppearedCallback on_appeared;
  if (appeared)
    on_appeared = [appeared, data](Connection &c, const std::string &n, const std::string &owner) {
      appeared(wrapper_of(c), n.c_str(), owner.c_str(), data->data());
    };
  NameVanishedCallback on_vanished;
  if (vanished)
    on_vanished = [vanished, data](Connection &c, const std::string &n) {
      vanished(wrapper_of(c), n.c_str(), data->data());
    };
  return connection->connection->watch_name(name, unsigned(flags), std::move(on_appeared),
                                            std::move(on_vanished));
}

void y_bus_connection_unwatch_name(YBusConnection *connection, yuint watch_id) {
  y_return_if_fail(connection != nullptr);
  connection->connection->unwatch_name(watch_id);
}

YBusServer *y_bus_server_new(const char *address, YBusNewConnectionFunc callback,
                             ypointer user_data, YDestroyNotify destroy, YError **error) {
  y_return_val_if_fail(address != nullptr, nullptr);
  y_return_val_if_fail(callback != nullptr, nullptr);
  auto server = std::make_unique<_YBusServer>();
  server->callback = callback;
  server->user_data = user_data;
  // The callback captures this raw address, which stays the same when release() hands the struct
  // to C.
  YBusServer *self = server.get();
  auto listening = Server::listen(address, [self](std::shared_ptr<Connection> c) {
    YBusConnection *w = new_ref(*c);
    // Leaves the wrapper's reference as the only one held here. A C callback that wants to keep
    // the connection must take its own before it returns, because the unref below drops this one.
    c.reset();
    self->callback(self, w, self->user_data);
    y_bus_connection_unref(w);
  });
  if (!listening) {
    set_c_error(error, listening.error());
    return nullptr;
  }
  server->server = std::move(*listening);
  server->client_address = server->server->client_address();
  // Set only once listening has worked, so after a failure the user data is still the caller's to
  // release.
  server->destroy = destroy;
  return server.release();
}

const char *y_bus_server_get_client_address(YBusServer *server) {
  y_return_val_if_fail(server != nullptr, nullptr);
  return server->client_address.c_str();
}

void y_bus_server_free(YBusServer *server) {
  if (!server)
    return;
  // The server goes first, so that a new connection cannot reach the callback with user data that
  // destroy has already released.
  server->server.reset();
  if (server->destroy)
    server->destroy(server->user_data);
  delete server;
}

} // extern "C"
