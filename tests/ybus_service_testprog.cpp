// A bus service for the ybus tests: demo.Counter at /demo and objects with children,
// annotations and odd child paths. Prints "READY" once it serves.
//   ybus_service [--bus ADDRESS] [--listen ADDRESS] [--name NAME] [--delay-ms N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "yiobus/internal/bus/connection.h"
#include "ylem/internal/mainloop.h"

using namespace ylem;
using namespace ylem::bus;

namespace {

// Backs the read-only Count property. The shown code only reads it, so the outline test can expect
// the literal 3.
uint32_t count = 3;
// Backs the writable Label property. It is one global, so a value set over one connection is read
// back over another one in the same process.
std::string label = "start";
// Holds the connections accepted in --listen mode. The accept callback moves its pointer in here,
// and entries stay until the process ends.
std::vector<std::shared_ptr<Connection>> peers;

YBusArgInfo arg(const char *name, const char *sig) {
  return {name, sig, {}};
}

// Properties answered by hand: at /props_wrong GetAll replies with a string, at
// /props_fail it fails; Get gives uint32 7 at both.
DBusHandlerResult answer_properties(DBusConnection *conn, DBusMessage *m, void *) {
  // Libdbus passes every incoming message to a filter, so whatever is not meant for the two
  // hand-answered objects must be returned as not yet handled to reach the registered objects.
  const char *path = dbus_message_get_path(m);
  if (!dbus_message_is_method_call(m, DBUS_INTERFACE_PROPERTIES, "GetAll") &&
      !dbus_message_is_method_call(m, DBUS_INTERFACE_PROPERTIES, "Get"))
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  // The path may be null, and strcmp must not see that, so the null test comes first.
  if (!path || (std::strcmp(path, "/props_wrong") != 0 && std::strcmp(path, "/props_fail") != 0))
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  DBusMessage *reply;
  // Get is tested before the path because both objects answer it alike. The path only decides
  // between the two GetAll replies: an error for /props_fail, a string for /props_wrong.
  if (dbus_message_has_member(m, "Get")) {
    reply = dbus_message_new_method_return(m);
    DBusMessageIter it, v;
    dbus_message_iter_init_append(reply, &it);
    // A Get reply carries its value inside a variant, so the number goes into the inner iterator
    // v. The container has to be closed before the message is sent.
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "u", &v);
    dbus_uint32_t seven = 7;
    dbus_message_iter_append_basic(&v, DBUS_TYPE_UINT32, &seven);
    dbus_message_iter_close_container(&it, &v);
  } else if (std::strcmp(path, "/props_fail") == 0) {
    reply = dbus_message_new_error(m, DBUS_ERROR_FAILED, "no GetAll here");
  } else {
    reply = dbus_message_new_method_return(m);
    // The append call takes the address of the string pointer, not the characters, so the text
    // needs a named variable.
    const char *text = "not a dictionary";
    dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  }
  // Sending takes its own reference to the message, so the one held here is dropped right after.
  // The null argument says that the reply's serial is not wanted.
  dbus_connection_send(conn, reply, nullptr);
  dbus_message_unref(reply);
  return DBUS_HANDLER_RESULT_HANDLED;
}

// The order of the entries matters: the tests compare the outline and the completed method names
// literally, in the order they are pushed here.
YBusInterfaceInfo counter_interface() {
  YBusInterfaceInfo i;
  i.name = "demo.Counter";
  i.methods.push_back({"Add", {arg("a", "i"), arg("b", "i")}, {arg("sum", "i")}, {}});
  // The input and output types are the same, so the handler can return its parameters tuple
  // unchanged as the reply.
  i.methods.push_back({"Echo",
                       {arg("text", "s"), arg("n", "u"), arg("list", "as")},
                       {arg("text", "s"), arg("n", "u"), arg("list", "as")},
                       {}});
  i.methods.push_back({"Fail", {}, {}, {}});
  i.methods.push_back({"Nothing", {}, {}, {}});
  i.methods.push_back({"Emit", {arg("what", "s")}, {}, {}});
  i.signals.push_back({"Changed", {arg("what", "s")}, {}});
  i.properties.push_back({"Count", "u", Y_BUS_PROPERTY_INFO_FLAGS_READABLE, {}});
  return i;
}

YBusInterfaceInfo child_interface() {
  YBusInterfaceInfo i;
  i.name = "demo.Child";
  // An annotation that itself carries an annotation, so that the outline has a nested level to
  // indent. The argument, method and property below get one each as well.
  i.annotations.push_back({"demo.Note", "iface", {{"demo.Nested", "deep", {}}}});
  YBusArgInfo annotated = arg("x", "s");
  annotated.annotations.push_back({"demo.ArgNote", "first", {}});
  i.methods.push_back({"Take", {annotated, arg("y", "u")}, {}, {{"demo.MethodNote", "m", {}}}});
  i.properties.push_back({"Label",
                          "s",
                          Y_BUS_PROPERTY_INFO_FLAGS_READABLE | Y_BUS_PROPERTY_INFO_FLAGS_WRITABLE,
                          {{"demo.PropNote", "p", {}}}});
  return i;
}

// Runs once for the bus connection or once for each accepted peer, so every client finds the same
// objects whichever way it connects.
void export_objects(Connection &c) {
  InterfaceVTable counter;
  counter.method_call = [](Connection &conn, const MethodCall &call) -> MethodReply {
    const Variant &p = call.parameters;
    if (call.method_name == "Add")
      return MethodReply::ret(
          Variant::tuple({Variant::int32(p.child(0).get_int32() + p.child(1).get_int32())}));
    if (call.method_name == "Echo")
      return MethodReply::ret(p);
    if (call.method_name == "Fail")
      return MethodReply::error("demo.Error.Failed", "it failed on purpose");
    if (call.method_name == "Emit") {
      // The signals go out before the method's reply, in the order Changed, Poked, Bare. The
      // monitor tests rely on it: once Bare shows up, the other two have been printed. Poked and
      // Bare are absent from the interface descriptions above.
      std::string what(p.child(0).get_string());
      (void)conn.emit_signal(std::nullopt, "/demo", "demo.Counter", "Changed",
                             Variant::tuple({Variant::string(what)}));
      (void)conn.emit_signal(std::nullopt, "/demo/child", "demo.Child", "Poked",
                             Variant::tuple({Variant::string(what)}));
      (void)conn.emit_signal(std::nullopt, "/demo", "demo.Counter", "Bare", Variant::tuple({}));
      return MethodReply::ret(Variant::tuple({}));
    }
    // Nothing ends up here, and so does any other method name that was not matched above.
    return MethodReply::ret(Variant::tuple({}));
  };
  counter.get_property = [](Connection &, const std::string &name) -> Result<Variant> {
    if (name == "Count")
      return Variant::uint32(count);
    return Error(error_domain::bus, BusError::failed, "Property “" + name + "” is not available");
  };
  (void)c.register_object("/demo", counter_interface(), counter);

  InterfaceVTable child;
  // The property name is ignored because Label is the one property this interface describes.
  child.get_property = [](Connection &, const std::string &) -> Result<Variant> {
    return Variant::string(label);
  };
  child.set_property = [](Connection &, const std::string &, const Variant &v) -> Status {
    label = std::string(v.get_string());
    return ok();
  };
  (void)c.register_object("/demo/child", child_interface(), child);

  // A parent that names one enclosed and one unenclosed absolute child.
  c.set_introspection_xml("/odd", "<node>\n"
                                  "  <interface name=\"demo.Odd\"/>\n"
                                  "  <node name=\"/odd/inner\"/>\n"
                                  "  <node name=\"/elsewhere\"/>\n"
                                  "</node>\n");
  c.set_introspection_xml("/odd/inner", "<node><interface name=\"demo.Inner\">"
                                        "<method name=\"Ping\"/></interface></node>");
  // The interface element is never closed, which makes this a document the client must fail to
  // parse.
  c.set_introspection_xml("/broken", "<node><interface name=\"x\"></node>");
  for (const char *path : {"/props_wrong", "/props_fail"})
    c.set_introspection_xml(path, "<node><interface name=\"demo.Props\">"
                                  "<property name=\"A\" type=\"u\" access=\"read\"/>"
                                  "</interface></node>");
  // Libdbus runs filters ahead of object path handlers, so the hand-written replies for the two
  // property objects win over any other handling of those paths.
  dbus_connection_add_filter(c.raw(), answer_properties, nullptr, nullptr);
  // A node that names itself as its child.
  c.set_introspection_xml("/self", "<node><interface name=\"demo.Self\"/>"
                                   "<node name=\"/self\"/></node>");
}

} // namespace

int main(int argc, char **argv) {
  std::string bus_address, listen_address, name;
  int delay_ms = 0;
  // Options are read as name and value pairs. An unknown name is skipped with its value, and a
  // last argument without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--bus")
      bus_address = argv[i + 1];
    else if (opt == "--listen")
      listen_address = argv[i + 1];
    else if (opt == "--name")
      name = argv[i + 1];
    else if (opt == "--delay-ms")
      delay_ms = std::atoi(argv[i + 1]);
  }
  MainLoop loop;
  std::shared_ptr<Connection> bus;
  std::unique_ptr<Server> server;
  if (!listen_address.empty()) {
    // The objects are exported before the pointer is moved into the list, because c is empty after
    // the move.
    auto s = Server::listen(listen_address, [](std::shared_ptr<Connection> c) {
      export_objects(*c);
      peers.push_back(std::move(c));
    });
    if (!s) {
      std::fprintf(stderr, "listen: %s\n", s.error().message.c_str());
      return 1;
    }
    server = std::move(*s);
    // This must stay the first line of output: the peer test cuts the address out from behind the
    // eight characters of "ADDRESS ".
    std::printf("ADDRESS %s\n", server->client_address().c_str());
  } else {
    if (bus_address.empty() && getenv("DBUS_SESSION_BUS_ADDRESS"))
      bus_address = getenv("DBUS_SESSION_BUS_ADDRESS");
    auto c = Connection::for_bus_address(bus_address);
    if (!c) {
      std::fprintf(stderr, "connect: %s\n", c.error().message.c_str());
      return 1;
    }
    bus = *c;
    export_objects(*bus);
    // The pause lies between connecting and asking for the name, so the process is on the bus for
    // a while before its name appears.
    if (delay_ms > 0)
      usleep(useconds_t(delay_ms) * 1000);
    if (!name.empty()) {
      // Without queueing, a name that is already taken shows up at once as a reply other than
      // primary owner, and the program ends with status 1 instead of waiting in line.
      auto r = bus->request_name(name, OWN_NAME_FLAGS_DO_NOT_QUEUE);
      if (!r || *r != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "could not own %s\n", name.c_str());
        return 1;
      }
    }
    std::printf("UNIQUE %s\n", bus->unique_name()->c_str());
  }
  std::printf("READY\n");
  // Standard output to a pipe is buffered in blocks, so without the flush a waiting test would not
  // see READY while the loop runs.
  std::fflush(stdout);
  // Leave when the bus goes away, so that no service outlives its test.
  MainContext::default_context().add_timeout(200, [&]() {
    // In --listen mode bus stays null, so this check never ends the loop there and the parent has
    // to stop the process.
    if (bus && bus->is_closed())
      loop.quit();
    return true;
  });
  loop.run();
  return 0;
}
