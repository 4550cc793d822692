// Listening for direct peer connections on a D-Bus address.
#include "yiobus/internal/bus/connection.h"
#include "yiobus/internal/bus/connection_state.h"
#include "ylem/internal/i18n.h"

namespace ylem::bus {

// Accepts peer connections: libdbus calls on_new_connection with the State as its data, and that
// wraps the connection and hands it to the caller's callback. libdbus keeps a raw pointer to the
// State, which therefore lives on the heap and keeps its address when its unique_ptr moves into
// the Server.
struct Server::State {
  DBusServer *server = nullptr;
  std::shared_ptr<LoopHooks> hooks;
  NewConnectionFunc on_new_connection;
};

static void on_new_connection(DBusServer *, DBusConnection *connection, void *data) {
  auto *s = static_cast<Server::State *>(data);
  // libdbus lets go of a new connection after this function unless a reference was taken here.
  dbus_connection_ref(connection);
  auto c = Connection::adopt(connection, false);
  if (s->on_new_connection)
    s->on_new_connection(std::move(c));
}

Server::Server(std::unique_ptr<State> state) : s_(std::move(state)) {}

Result<std::unique_ptr<Server>> Server::listen(std::string_view address,
                                               NewConnectionFunc callback) {
  init_dbus_threads();
  std::string addr(address);
  ScopedDBusError err;
  DBusServer *server = dbus_server_listen(addr.c_str(), err.get());
  if (!server)
    return bus_error(BusError::failed, err.message_or(_("Cannot listen")));
  auto state = std::make_unique<State>();
  state->server = server;
  state->on_new_connection = std::move(callback);
  // libdbus accepts only clients of this server's own user unless told otherwise.
  dbus_server_set_new_connection_function(server, on_new_connection, state.get(), nullptr);
  state->hooks = std::make_shared<LoopHooks>();
  state->hooks->attach(server);
  return std::make_unique<Server>(std::move(state));
}

Server::~Server() {
  // The callback is cleared while the State it points to still exists, and libdbus requires a
  // disconnect before the last reference is dropped.
  s_->hooks->detach();
  dbus_server_set_new_connection_function(s_->server, nullptr, nullptr, nullptr);
  dbus_server_disconnect(s_->server);
  dbus_server_unref(s_->server);
}

std::string Server::client_address() const {
  // The string is the caller's and must go back through dbus_free, which accepts NULL.
  char *a = dbus_server_get_address(s_->server);
  std::string out = a ? a : "";
  dbus_free(a);
  return out;
}

} // namespace ylem::bus
