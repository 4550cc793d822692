// An application for the ylaunch tests, started by D-Bus activation: it serves
// org.freedesktop.Application at the path derived from its id and appends one line per
// call ("METHOD PARAMETERS") to a record file.
//   ylaunch_app APPID RECORD-FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "yiobus/bus/connection.h"
#include "ylem/mainloop.h"

using namespace ylem;
using namespace ylem::bus;

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ylaunch_app APPID RECORD-FILE\n");
    return 2;
  }
  std::string app_id = argv[1], record = argv[2];
  std::string path = "/" + app_id;
  for (char &c : path)
    c = c == '.' ? '/' : c == '-' ? '_' : c;
  const char *address = std::getenv("DBUS_STARTER_ADDRESS");
  if (!address)
    address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address)
    return 1;
  auto c = Connection::for_bus_address(address);
  if (!c) {
    std::fprintf(stderr, "connect: %s\n", c.error().message.c_str());
    return 1;
  }
  YBusInterfaceInfo iface;
  iface.name = "org.freedesktop.Application";
  iface.methods.push_back({"Activate", {{"platform_data", "a{sv}", {}}}, {}, {}});
  iface.methods.push_back({"Open", {{"uris", "as", {}}, {"platform_data", "a{sv}", {}}}, {}, {}});
  iface.methods.push_back(
      {"ActivateAction",
       {{"action_name", "s", {}}, {"parameter", "av", {}}, {"platform_data", "a{sv}", {}}},
       {},
       {}});
  InterfaceVTable vtable;
  vtable.method_call = [record](Connection &, const MethodCall &call) {
    if (FILE *f = std::fopen(record.c_str(), "a")) {
      std::fprintf(f, "%s %s\n", call.method_name.c_str(), call.parameters.print(true).c_str());
      std::fclose(f);
    }
    return MethodReply::ret(Variant::tuple({}));
  };
  if (!(*c)->register_object(path, iface, vtable))
    return 1;
  auto owned = (*c)->request_name(app_id, OWN_NAME_FLAGS_DO_NOT_QUEUE);
  if (!owned || *owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
    return 1;
  MainLoop loop;
  std::shared_ptr<Connection> conn = *c;
  // Leave with the bus, so that no application outlives its test.
  MainContext::default_context().add_timeout(100, [&]() {
    if (conn->is_closed())
      loop.quit();
    return true;
  });
  loop.run();
  return 0;
}
