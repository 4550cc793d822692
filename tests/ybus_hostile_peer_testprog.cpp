// A bus peer whose introspection data is built to exhaust its clients: at /deep a
// document of <node> elements nested DEPTH deep, and below /chain objects that each
// report one child, without end. Prints "READY" once it serves.
//   ybus_hostile_peer --bus ADDRESS --name NAME [--depth DEPTH]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "yiobus/internal/bus/connection.h"
#include "ylem/internal/mainloop.h"

using namespace ylem;
using namespace ylem::bus;

namespace {

size_t depth = 10000;

std::string deep_document() {
  std::string xml;
  xml.reserve(depth * 13);
  for (size_t i = 0; i < depth; ++i)
    xml += "<node>";
  for (size_t i = 0; i < depth; ++i)
    xml += "</node>";
  return xml;
}

DBusHandlerResult answer_introspect(DBusConnection *conn, DBusMessage *m, void *) {
  const char *path = dbus_message_get_path(m);
  if (!path || !dbus_message_is_method_call(m, DBUS_INTERFACE_INTROSPECTABLE, "Introspect"))
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  std::string xml;
  if (std::strcmp(path, "/deep") == 0)
    xml = deep_document();
  else if (std::strncmp(path, "/chain", 6) == 0)
    xml = "<node><interface name=\"demo.Link\"/><node name=\"next\"/></node>";
  else
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  DBusMessage *reply = dbus_message_new_method_return(m);
  const char *text = xml.c_str();
  dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  dbus_connection_send(conn, reply, nullptr);
  dbus_message_unref(reply);
  return DBUS_HANDLER_RESULT_HANDLED;
}

} // namespace

int main(int argc, char **argv) {
  std::string bus_address, name;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--bus")
      bus_address = argv[i + 1];
    else if (opt == "--name")
      name = argv[i + 1];
    else if (opt == "--depth")
      depth = std::strtoul(argv[i + 1], nullptr, 10);
  }
  MainLoop loop;
  auto bus = Connection::for_bus_address(bus_address);
  if (!bus) {
    std::fprintf(stderr, "connect: %s\n", bus.error().message.c_str());
    return 1;
  }
  dbus_connection_add_filter((*bus)->raw(), answer_introspect, nullptr, nullptr);
  auto r = (*bus)->request_name(name, OWN_NAME_FLAGS_DO_NOT_QUEUE);
  if (!r || *r != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "could not own %s\n", name.c_str());
    return 1;
  }
  std::printf("READY\n");
  std::fflush(stdout);
  // Leave when the bus goes away, so that no peer outlives its test.
  MainContext::default_context().add_timeout(200, [&]() {
    if ((*bus)->is_closed())
      loop.quit();
    return true;
  });
  loop.run();
  return 0;
}
