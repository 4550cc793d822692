// Objects exported by table, driven by outside clients: dbus-send, busctl and
// dbus-monitor call a C program's objects, read and write their properties, introspect
// them and see their signals; every refusal reaches the caller under its D-Bus name.
#include <gtest/gtest.h>

#include "dbus_daemon.h"
#include "testutil.h"
#include "yiobus/ybus.h"
#include "ylem/internal/log.h"

using namespace ylem::test;

namespace {

const char *const kName = "org.example.Table";
const char *const kPath = "/org/example/Table";
const char *const kIface = "org.example.Counter";

class BusTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    service = std::make_unique<ChildProcess>(
        std::vector<std::string>{program("testprog:bus_table_service")},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(service->wait_for_output("ready org.example.Table\n")) << service->errors();
  }
  RunOptions options() {
    RunOptions o;
    o.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    o.env["LC_ALL"] = "C";
    return o;
  }
  RunResult dbus_send(const std::string &path, const std::string &method,
                      std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                               std::string("--dest=") + kName, path, method});
    return run(args, options());
  }
  RunResult busctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"busctl", "--address=" + bus.address()});
    return run(args, options());
  }
  std::string calls() { return busctl({"call", kName, kPath, kIface, "Calls"}).out; }

  DBusDaemon bus;
  std::unique_ptr<ChildProcess> service;
};

TEST_F(BusTableTest, MethodsAnswerThroughTheirHandlers) {
  EXPECT_EQ(busctl({"call", kName, kPath, kIface, "Add", "ii", "40", "2"}).out, "i 42\n");
  RunResult json = busctl({"--json=short", "call", kName, kPath, kIface, "Add", "ii", "5", "8"});
  EXPECT_EQ(json.out, "{\"type\":\"i\",\"data\":[13]}\n") << json.err;
  // Arguments read and the reply made through format strings.
  EXPECT_EQ(busctl({"call", kName, kPath, kIface, "Sum", "ai", "3", "1", "2", "2147483647"}).out,
            "xs 2147483650 \"3 numbers\"\n");
  RunResult empty = dbus_send(kPath, "org.example.Counter.Sum", {"array:int32:"});
  EXPECT_NE(empty.err.find("Error org.example.Error.Empty: 0 numbers"), std::string::npos)
      << empty.err;
  // The handler sees the object, the interface and method called, and the sender.
  RunResult echo = dbus_send(kPath, "org.example.Counter.Echo", {"string:hi"});
  EXPECT_NE(echo.out.find("string \"/org/example/Table org.example.Counter.Echo from a peer on "
                          "the bus: hi\""),
            std::string::npos)
      << echo.out << echo.err;
  // The same member name on another interface of the object, and on another object.
  EXPECT_EQ(busctl({"call", kName, kPath, "org.example.Extra", "Echo", "s", "x"}).out,
            "s \"/org/example/Table org.example.Extra.Echo from a peer on the bus: x\"\n");
  EXPECT_EQ(
      busctl({"call", kName, "/org/example/Table/Sub", "org.example.Extra", "Echo", "s", "y"}).out,
      "s \"/org/example/Table/Sub org.example.Extra.Echo from a peer on the bus: y\"\n");
}

TEST_F(BusTableTest, EveryRefusalReachesTheCallerByName) {
  std::string before = calls();
  const std::vector<std::string> cases[] = {
      {"call", kName, "/org/example/Nothing", kIface, "Add", "ii", "1", "2"},
      {"call", kName, kPath, "org.example.Missing", "Add", "ii", "1", "2"},
      {"call", kName, kPath, kIface, "Nothing"},
      {"call", kName, kPath, kIface, "Unimplemented"},
      // Arguments that do not match the signature never reach the handler.
      {"call", kName, kPath, kIface, "Add", "si", "1", "2"},
      {"call", kName, kPath, kIface, "Add", "i", "1"},
      {"get-property", kName, kPath, kIface, "Nothing"},
      {"get-property", kName, kPath, "org.example.Missing", "Label"},
      {"set-property", kName, kPath, kIface, "Nothing", "s", "x"},
      {"set-property", kName, kPath, kIface, "Count", "u", "9"},
      // Read-only although it has a setter: the setter is not called.
      {"set-property", kName, kPath, kIface, "Fixed", "i", "9"},
      {"set-property", kName, kPath, kIface, "Label", "u", "9"},
      // The setter's own refusals, by the bus error it set.
      {"set-property", kName, kPath, kIface, "Label", "s", "refused"},
      {"set-property", kName, kPath, kIface, "Label", "s", "denied"},
      {"call", kName, kPath, "org.freedesktop.DBus.Properties", "Get", "s", kIface},
  };
  // busctl prints its own text for a name it knows: the names are checked with
  // dbus-send below.
  for (const auto &args : cases)
    EXPECT_NE(busctl(args).status, 0) << args[0] << " " << args[3] << " " << args[4];
  EXPECT_EQ(calls(), before) << "a refused call reached a handler";

  // dbus-send prints the error name itself.
  struct Named {
    std::string path, method;
    std::vector<std::string> args;
    std::string error;
  } named[] = {
      {"/org/example/Nothing",
       "org.example.Counter.Add",
       {"int32:1", "int32:2"},
       "org.freedesktop.DBus.Error.UnknownObject"},
      {kPath,
       "org.example.Missing.Add",
       {"int32:1", "int32:2"},
       "org.freedesktop.DBus.Error.UnknownInterface"},
      {kPath, "org.example.Counter.Nothing", {}, "org.freedesktop.DBus.Error.UnknownMethod"},
      {kPath, "org.example.Counter.Unimplemented", {}, "org.freedesktop.DBus.Error.NotSupported"},
      {kPath,
       "org.example.Counter.Add",
       {"string:1", "int32:2"},
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {kPath,
       "org.freedesktop.DBus.Properties.Get",
       {"string:org.example.Counter", "string:No"},
       "org.freedesktop.DBus.Error.UnknownProperty"},
      {kPath,
       "org.freedesktop.DBus.Properties.Get",
       {"string:org.example.No", "string:Label"},
       "org.freedesktop.DBus.Error.UnknownInterface"},
      {kPath,
       "org.freedesktop.DBus.Properties.Set",
       {"string:org.example.Counter", "string:Count", "variant:uint32:9"},
       "org.freedesktop.DBus.Error.PropertyReadOnly"},
      {kPath,
       "org.freedesktop.DBus.Properties.Set",
       {"string:org.example.Counter", "string:Label", "variant:string:refused"},
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {kPath,
       "org.freedesktop.DBus.Properties.Set",
       {"string:org.example.Counter", "string:Label", "variant:string:denied"},
       "org.freedesktop.DBus.Error.AccessDenied"},
      // Errors of a domain the service registered a name for.
      {kPath,
       "org.freedesktop.DBus.Properties.Get",
       {"string:org.example.Counter", "string:Broken"},
       "org.example.Error.Broken"},
      {kPath, "org.example.Counter.Refuse", {}, "org.example.Error.Broken"},
  };
  for (const Named &n : named) {
    RunResult r = dbus_send(n.path, n.method, n.args);
    EXPECT_NE(r.status, 0) << n.method;
    EXPECT_NE(r.err.find("Error " + n.error + ":"), std::string::npos) << n.method << ": " << r.err;
  }
  // With the message the handler gave.
  RunResult denied =
      dbus_send(kPath, "org.freedesktop.DBus.Properties.Set",
                {"string:org.example.Counter", "string:Label", "variant:string:denied"});
  EXPECT_NE(denied.err.find("AccessDenied: not for you"), std::string::npos) << denied.err;
  RunResult broken = busctl({"get-property", kName, kPath, kIface, "Broken"});
  EXPECT_NE(broken.err.find("Broken cannot be read"), std::string::npos) << broken.err;
  EXPECT_EQ(busctl({"get-property", kName, kPath, kIface, "Label"}).out, "s \"initial\"\n");
  EXPECT_EQ(service->errors(), "");
}

TEST_F(BusTableTest, PropertiesComeFromTheGettersAndGoToTheSetter) {
  EXPECT_EQ(busctl({"get-property", kName, kPath, kIface, "Label", "Fixed"}).out,
            "s \"initial\"\ni 7\n");
  RunResult set = busctl({"set-property", kName, kPath, kIface, "Label", "s", "changed"});
  EXPECT_EQ(set.status, 0) << set.err;
  RunResult json = busctl({"--json=short", "get-property", kName, kPath, kIface, "Label"});
  EXPECT_EQ(json.out, "{\"type\":\"s\",\"data\":\"changed\"}\n") << json.err;

  // GetAll leaves out the property whose getter fails.
  RunResult all =
      dbus_send(kPath, "org.freedesktop.DBus.Properties.GetAll", {"string:org.example.Counter"});
  ASSERT_EQ(all.status, 0) << all.err;
  for (const char *name : {"Label", "Count", "Fixed", "Legacy"})
    EXPECT_NE(all.out.find(std::string("string \"") + name + "\""), std::string::npos)
        << name << "\n"
        << all.out;
  EXPECT_EQ(all.out.find("Broken"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("string \"changed\""), std::string::npos) << all.out;
}

TEST_F(BusTableTest, IntrospectionIsBuiltFromTheTables) {
  RunResult r = busctl({"introspect", "--no-pager", kName, kPath});
  ASSERT_EQ(r.status, 0) << r.err;
  struct Line {
    const char *name, *kind, *signature, *flags;
  } lines[] = {
      {"org.freedesktop.DBus.Peer ", "interface", "-", ""},
      {"org.freedesktop.DBus.Introspectable ", "interface", "-", ""},
      {"org.freedesktop.DBus.Properties ", "interface", "-", ""},
      {".GetAll ", "method", "s", ""},
      {"org.example.Counter ", "interface", "-", ""},
      {".Add ", "method", "ii", ""},
      {".Unimplemented ", "method", "-", "deprecated"},
      {".Label ", "property", "s", "writable"},
      {".Count ", "property", "u", "emits-invalidation"},
      {".Legacy ", "property", "b", "deprecated"},
      {".Pinged ", "signal", "s", ""},
      {"org.example.Extra ", "interface", "-", ""},
  };
  for (const Line &l : lines) {
    size_t at = r.out.find(l.name);
    ASSERT_NE(at, std::string::npos) << l.name << "\n" << r.out;
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(line.find(l.kind), std::string::npos) << line;
    EXPECT_NE(line.find(l.signature), std::string::npos) << line;
    EXPECT_NE(line.find(l.flags), std::string::npos) << line;
  }
  // Label carries its value in PropertiesChanged, Fixed is never announced.
  std::string label = r.out.substr(r.out.find(".Label "));
  label = label.substr(0, label.find('\n'));
  EXPECT_NE(label.find("emits-change"), std::string::npos) << label;
  std::string fixed = r.out.substr(r.out.find(".Fixed "));
  fixed = fixed.substr(0, fixed.find('\n'));
  EXPECT_EQ(fixed.find("emits"), std::string::npos) << fixed;
  EXPECT_EQ(fixed.find("writable"), std::string::npos) << fixed;

  // The argument names of the table.
  RunResult xml = dbus_send(kPath, "org.freedesktop.DBus.Introspectable.Introspect");
  EXPECT_NE(xml.out.find("<arg type=\"i\" name=\"sum\" direction=\"out\"/>"), std::string::npos)
      << xml.out;

  RunResult tree = busctl({"tree", "--list", kName});
  EXPECT_EQ(tree.out, "/\n/org\n/org/example\n/org/example/Table\n/org/example/Table/Sub\n")
      << tree.err;
}

TEST_F(BusTableTest, MonitorSeesTheSignalAndPropertiesChanged) {
  ChildProcess monitor({"/bin/sh", "-c", "exec dbus-monitor \"$@\"", "sh", "--address",
                        bus.address(), "type='signal',interface='org.example.Counter'",
                        "type='signal',interface='org.freedesktop.DBus.Properties'"});
  ASSERT_EQ(busctl({"set-property", kName, kPath, kIface, "Label", "s", "seen"}).status, 0);
  // The monitor takes a moment to be in place: ask until it has seen the signal.
  bool seen = false;
  for (int i = 0; i < 40 && !seen; i++) {
    ASSERT_EQ(dbus_send(kPath, "org.example.Counter.Notify").status, 0);
    seen = monitor.wait_for_output("member=Pinged", 250);
  }
  ASSERT_TRUE(seen) << monitor.output() << monitor.errors();
  EXPECT_TRUE(monitor.wait_for_output("string \"hello\"", 5000)) << monitor.output();
  ASSERT_TRUE(monitor.wait_for_output("member=PropertiesChanged", 5000)) << monitor.output();
  // Label with its value; Count, which invalidates, by name only.
  ASSERT_TRUE(monitor.wait_for_output("string \"Count\"", 5000)) << monitor.output();
  std::string out = monitor.output();
  // The first one seen, up to the next message.
  std::string changed = out.substr(out.find("member=PropertiesChanged"));
  changed = changed.substr(0, changed.find("\nsignal "));
  EXPECT_NE(changed.find("string \"Label\"\n         variant             string \"seen\""),
            std::string::npos)
      << changed;
  size_t count = changed.find("string \"Count\"");
  EXPECT_EQ(changed.find("variant", count), std::string::npos) << changed;
}

TEST_F(BusTableTest, ObjectManagerListsAndAnnouncesTheObjectsBelowIt) {
  RunResult managed = busctl({"--json=short", "call", kName, "/org/example",
                              "org.freedesktop.DBus.ObjectManager", "GetManagedObjects"});
  ASSERT_EQ(managed.status, 0) << managed.err;
  EXPECT_EQ(managed.out.find("{\"type\":\"a{oa{sa{sv}}}\",\"data\":[{"), 0u) << managed.out;
  for (const char *part :
       {"\"/org/example/Table\":{\"org.example.Counter\":{", "\"/org/example/Table/Sub\":{",
        "\"Label\":{\"type\":\"s\",\"data\":\"initial\"}", "\"org.example.Extra\":{}"})
    EXPECT_NE(managed.out.find(part), std::string::npos) << part << "\n" << managed.out;
  RunResult introspect = busctl({"introspect", "--no-pager", kName, "/org/example"});
  EXPECT_NE(introspect.out.find("org.freedesktop.DBus.ObjectManager "), std::string::npos)
      << introspect.out;

  ChildProcess monitor({"/bin/sh", "-c", "exec dbus-monitor \"$@\"", "sh", "--address",
                        bus.address(),
                        "type='signal',interface='org.freedesktop.DBus.ObjectManager'"});
  // The monitor takes a moment to be in place: spawn and drop until it has seen an
  // export; its removal follows.
  bool seen = false;
  for (int i = 0; i < 40 && !seen; i++) {
    ASSERT_EQ(dbus_send(kPath, "org.example.Counter.Spawn").status, 0);
    ASSERT_EQ(dbus_send(kPath, "org.example.Counter.Drop").status, 0);
    seen = monitor.wait_for_output("member=InterfacesAdded", 250);
  }
  ASSERT_TRUE(seen) << monitor.output() << monitor.errors();
  const std::string added_line =
      "path=/org/example; interface=org.freedesktop.DBus.ObjectManager; member=InterfacesAdded";
  // Reads on until the removal that follows the first export seen is in.
  std::string out = monitor.output();
  size_t added = out.find(added_line);
  ASSERT_NE(added, std::string::npos) << out;
  size_t removed = std::string::npos;
  for (int i = 0; i < 100 && removed == std::string::npos; i++) {
    removed = out.find("member=InterfacesRemoved", added);
    if (removed == std::string::npos) {
      monitor.wait_for_output("\x01", 50); // never printed: reads for 50 ms
      out = monitor.output();
    }
  }
  ASSERT_NE(removed, std::string::npos) << out;
  EXPECT_NE(out.find("object path \"/org/example/Spawned\"", added), std::string::npos) << out;
  EXPECT_NE(out.find("string \"org.example.Extra\"", removed), std::string::npos) << out;
}

TEST_F(BusTableTest, UnexportingRunsTheDestroyNotify) {
  EXPECT_EQ(service->stop(), 0);
  EXPECT_NE(service->output().find("destroyed sub\ndestroyed table\n"), std::string::npos)
      << service->output();
}

void no_method(YBusObject *, YBusMethodInvocation *, ypointer) {}
YVariant *no_value(YBusObject *, const char *, const char *, YError **, ypointer) {
  return nullptr;
}
YBusMethodEntry method(const char *name, const char *in, const char *in_names = nullptr) {
  return {name, in, nullptr, no_method, 0, in_names, nullptr};
}
YBusPropertyEntry property(const char *name, const char *signature, YBusPropertyGetFunc get) {
  return {name, signature, get, nullptr, 0};
}

// Tables the library refuses, each with the reason.
TEST(BusTable, BadTablesAreRefused) {
  DBusDaemon bus;
  YError *error = nullptr;
  YBusConnection *c = y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(c, nullptr) << error->message;
  struct Case {
    const char *iface;
    std::vector<YBusMethodEntry> methods;
    std::vector<YBusPropertyEntry> properties;
    const char *signal_signature;
    const char *message;
  } cases[] = {
      {"not an interface", {}, {}, nullptr, "not a valid interface name"},
      {"org.freedesktop.DBus.Properties", {}, {}, nullptr, "by the library"},
      {"org.example.T", {method("Bad-Name", nullptr)}, {}, nullptr, "not a valid member name"},
      {"org.example.T", {method("M", "a")}, {}, nullptr, "not a valid D-Bus signature"},
      {"org.example.T", {method("M", "mi")}, {}, nullptr, "not a valid D-Bus signature"},
      {"org.example.T", {method("M", "ii", "a")}, {}, nullptr, "names 1 arguments"},
      {"org.example.T", {method("M", nullptr), method("M", "i")}, {}, nullptr, "lists “M” twice"},
      {"org.example.T", {}, {property("P", "ii", no_value)}, nullptr, "one complete type"},
      {"org.example.T", {}, {property("P", "i", nullptr)}, nullptr, "neither read nor written"},
      {"org.example.T", {}, {}, "(i", "not a valid D-Bus signature"},
  };
  for (Case &k : cases) {
    std::string what = std::string(k.iface) + " " + k.message;
    k.methods.push_back({});
    k.properties.push_back({});
    const YBusSignalEntry signals[] = {{"S", k.signal_signature, 0, nullptr}, {}};
    const YBusInterfaceTable table = {k.iface, k.methods.data(), k.properties.data(),
                                      k.signal_signature ? signals : nullptr, 0};
    const YBusInterfaceTable *tables[] = {&table, nullptr};
    bool destroyed = false;
    YBusObject *o = y_bus_connection_export_object(
        c, "/t", tables, &destroyed, [](ypointer d) { *static_cast<bool *>(d) = true; }, &error);
    EXPECT_EQ(o, nullptr) << what;
    EXPECT_TRUE(destroyed) << what;
    ASSERT_NE(error, nullptr) << what;
    EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_INVALID_ARGS)) << what;
    EXPECT_NE(std::string(error->message).find(k.message), std::string::npos)
        << what << ": " << error->message;
    y_clear_error(&error);
  }

  // An interface exported twice at a path.
  static const YBusInterfaceTable t = {"org.example.T", nullptr, nullptr, nullptr, 0};
  const YBusInterfaceTable *tables[] = {&t, nullptr};
  YBusObject *first = y_bus_connection_export_object(c, "/t", tables, nullptr, nullptr, &error);
  ASSERT_NE(first, nullptr) << error->message;
  EXPECT_EQ(y_bus_connection_export_object(c, "/t", tables, nullptr, nullptr, &error), nullptr);
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_FAILED));
  y_clear_error(&error);
  EXPECT_EQ(y_bus_connection_export_object(c, "no path", tables, nullptr, nullptr, &error),
            nullptr);
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_INVALID_ARGS));
  y_clear_error(&error);
  // Once removed, the path is free again.
  y_bus_object_unexport(first);
  YBusObject *again = y_bus_connection_export_object(c, "/t", tables, nullptr, nullptr, &error);
  EXPECT_NE(again, nullptr);
  y_bus_object_unexport(again);
  y_bus_connection_unref(c);
}

} // namespace
