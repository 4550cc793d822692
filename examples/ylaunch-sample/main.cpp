// An application for the ylaunch tests, started by D-Bus activation: it serves
// org.freedesktop.Application at the path derived from its id and appends one line per
// call ("METHOD PARAMETERS") to a record file. Written on the installed C interface
// alone (yiobus/ybus.h), compiled as C++.
//   ylaunch_app APPID RECORD-FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include <yiobus/ybus.h>

namespace {

const char *const kIntrospection = "<node>"
                                   "  <interface name='org.freedesktop.Application'>"
                                   "    <method name='Activate'>"
                                   "      <arg name='platform_data' direction='in' type='a{sv}'/>"
                                   "    </method>"
                                   "    <method name='Open'>"
                                   "      <arg name='uris' direction='in' type='as'/>"
                                   "      <arg name='platform_data' direction='in' type='a{sv}'/>"
                                   "    </method>"
                                   "    <method name='ActivateAction'>"
                                   "      <arg name='action_name' direction='in' type='s'/>"
                                   "      <arg name='parameter' direction='in' type='av'/>"
                                   "      <arg name='platform_data' direction='in' type='a{sv}'/>"
                                   "    </method>"
                                   "  </interface>"
                                   "</node>";

struct App {
  std::string record;
  YMainLoop *loop = nullptr;
};

void on_method_call(YBusConnection *, const char *, const char *, const char *,
                    const char *method_name, YVariant *parameters, YBusMethodInvocation *invocation,
                    ypointer user_data) {
  auto *app = static_cast<App *>(user_data);
  if (FILE *f = std::fopen(app->record.c_str(), "a")) {
    char *text = y_variant_print(parameters, TRUE);
    std::fprintf(f, "%s %s\n", method_name, text);
    std::free(text);
    std::fclose(f);
  }
  y_bus_method_invocation_return_value(invocation, nullptr);
}

void on_name_lost(YBusConnection *, const char *, ypointer user_data) {
  y_main_loop_quit(static_cast<App *>(user_data)->loop);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ylaunch_app APPID RECORD-FILE\n");
    return 2;
  }
  std::string app_id = argv[1];
  App app;
  app.record = argv[2];
  std::string path = "/" + app_id;
  for (char &c : path)
    c = c == '.' ? '/' : c == '-' ? '_' : c;
  const char *address = std::getenv("DBUS_STARTER_ADDRESS");
  if (!address)
    address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address)
    return 1;
  YError *error = nullptr;
  YBusConnection *connection = y_bus_connection_new_for_address_sync(address, TRUE, &error);
  if (!connection) {
    std::fprintf(stderr, "connect: %s\n", error->message);
    y_error_free(error);
    return 1;
  }
  YBusInterfaceVTable vtable = {};
  vtable.method_call = on_method_call;
  if (!y_bus_connection_register_object(connection, path.c_str(), kIntrospection, &vtable, &app,
                                        nullptr, &error)) {
    std::fprintf(stderr, "export: %s\n", error->message);
    y_error_free(error);
    return 1;
  }
  // Owned without waiting: activation holds the caller's message until the name is
  // taken, and a name another instance holds ends this one.
  app.loop = y_main_loop_new(nullptr, FALSE);
  y_bus_connection_own_name(connection, app_id.c_str(), Y_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                            nullptr, on_name_lost, &app, nullptr);
  // Leave with the bus, so that no application outlives its test.
  struct Watch {
    YBusConnection *connection;
    YMainLoop *loop;
  } watch = {connection, app.loop};
  y_timeout_add(
      nullptr, Y_PRIORITY_DEFAULT, 100,
      [](ypointer data) -> yboolean {
        auto *w = static_cast<Watch *>(data);
        if (y_bus_connection_is_closed(w->connection))
          y_main_loop_quit(w->loop);
        return Y_SOURCE_CONTINUE;
      },
      &watch, nullptr);
  y_main_loop_run(app.loop);
  y_main_loop_unref(app.loop);
  y_bus_connection_unref(connection);
  return 0;
}
