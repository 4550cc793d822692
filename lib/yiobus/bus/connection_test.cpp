// The bus facility against a private bus and the test service: properties, argument
// and reply checks, name watches and signal subscriptions from the main loop.
#include <gtest/gtest.h>

#include "dbus_daemon.h"
#include "testutil.h"
#include "yiobus/internal/bus/connection.h"
#include "ylem/internal/mainloop.h"

using namespace ylem;
using namespace ylem::bus;
using namespace ylem::test;

namespace {

// Iterates the default context until DONE holds or about MAX_MS pass.
template <class F> bool spin_until(F done, int max_ms = 5000) {
  // Blocks in the main loop until something is dispatched, with a 10 ms timeout so that DONE is
  // looked at again even when nothing arrives. MAX_MS becomes a count of iterations: 300 gives at
  // most 30. An iteration woken early by other work still uses up one of them, so a busy loop can
  // end well before MAX_MS.
  auto &context = MainContext::default_context();
  for (int i = 0; i < max_ms / 10 && !done(); ++i) {
    SourceId tick = context.add_timeout(10, [] { return false; });
    context.iteration(true);
    // Takes the timeout away when other work ended the iteration first; otherwise unfired timeouts
    // would pile up in the shared default context.
    context.remove_source(tick);
  }
  return done();
}

// GoogleTest builds a new fixture object for each test, so names owned and properties changed in
// one test cannot show up in another.
class BusConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto c = Connection::for_bus_address(bus.address());
    ASSERT_TRUE(c) << c.error().message;
    client = *c;
  }

  void start_service(const std::string &name) {
    // The new child is constructed before the assignment destroys the one held until now, so a
    // test that reuses a name must stop the old service first.
    service = std::make_unique<ChildProcess>(std::vector<std::string>{
        program("testprog:ybus_service"), "--bus", bus.address(), "--name", name});
    ASSERT_TRUE(service->wait_for_output("READY\n")) << service->errors();
  }

  Result<Variant> call(const std::string &path, const char *iface, const char *method,
                       const Variant &args, const char *reply_type = nullptr) {
    // Lives in this frame because call_sync takes the reply type by pointer; it has to outlast the
    // call.
    std::optional<VariantType> rt;
    if (reply_type)
      rt = VariantType::checked(reply_type);
    // The destination is fixed, so a test using this helper first starts the service under the
    // name demo.Service.
    return client->call_sync({.destination = "demo.Service",
                              .object_path = path,
                              .interface_name = iface,
                              .method_name = method,
                              .parameters = args,
                              .reply_type = rt ? &*rt : nullptr,
                              .timeout_ms = 5000});
  }

  // Members are destroyed in reverse order: the service, then the client, then the bus both were
  // connected to.
  DBusDaemon bus;
  std::shared_ptr<Connection> client;
  std::unique_ptr<ChildProcess> service;
};

} // namespace

TEST_F(BusConnectionTest, PropertiesAndChecks) {
  start_service("demo.Service");
  ASSERT_TRUE(client->unique_name());
  EXPECT_EQ(client->unique_name()->rfind(":", 0), 0u);
  const char *props = "org.freedesktop.DBus.Properties";
  auto s = [](const char *t) { return Variant::string(t); };

  auto set = call("/demo/child", props, "Set",
                  Variant::tuple({s("demo.Child"), s("Label"), Variant::variant(s("changed"))}));
  ASSERT_TRUE(set) << set.error().message;
  auto get =
      call("/demo/child", props, "Get", Variant::tuple({s("demo.Child"), s("Label")}), "(v)");
  ASSERT_TRUE(get) << get.error().message;
  EXPECT_EQ(get->print(true), "(<'changed'>,)");
  auto all = call("/demo", props, "GetAll", Variant::tuple({s("demo.Counter")}), "(a{sv})");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->print(true), "({'Count': <uint32 3>},)");

  struct Case {
    const char *path, *iface, *method;
    Variant args;
    const char *error; // the start of the message
  };
  const Case cases[] = {
      {"/demo", props, "Set",
       Variant::tuple({s("demo.Counter"), s("Count"), Variant::variant(Variant::uint32(1))}),
       "org.freedesktop.DBus.Error.PropertyReadOnly: "},
      {"/demo/child", props, "Set",
       Variant::tuple({s("demo.Child"), s("Label"), Variant::variant(Variant::int32(1))}),
       "org.freedesktop.DBus.Error.InvalidArgs: "},
      {"/demo", props, "Get", Variant::tuple({s("demo.Nope"), s("Count")}),
       "org.freedesktop.DBus.Error.UnknownInterface: "},
      {"/demo", "demo.Counter", "Add", Variant::tuple({s("one"), s("two")}),
       "org.freedesktop.DBus.Error.InvalidArgs: "},
      {"/demo", "demo.Counter", "Missing", Variant::tuple({}),
       "org.freedesktop.DBus.Error.UnknownMethod: "},
      {"/nowhere", "demo.Counter", "Add", Variant::tuple({}),
       "org.freedesktop.DBus.Error.UnknownObject: "},
  };
  for (const auto &c : cases) {
    auto r = call(c.path, c.iface, c.method, c.args);
    ASSERT_FALSE(r) << c.method;
    EXPECT_TRUE(r.error().matches(error_domain::bus, BusError::remote));
    EXPECT_EQ(r.error().message.rfind(c.error, 0), 0u) << r.error().message;
  }

  auto wrong_reply = call("/demo", "demo.Counter", "Add",
                          Variant::tuple({Variant::int32(1), Variant::int32(2)}), "(s)");
  ASSERT_FALSE(wrong_reply);
  EXPECT_TRUE(wrong_reply.error().matches(error_domain::bus, BusError::unexpected_reply));

  // Values D-Bus cannot carry and malformed names are refused before sending.
  auto maybe = call("/demo", "demo.Counter", "Add",
                    Variant::tuple({Variant::maybe(VariantType::int32, std::nullopt)}));
  ASSERT_FALSE(maybe);
  EXPECT_TRUE(maybe.error().matches(error_domain::bus, BusError::invalid_args));
  auto bad_path = client->call_sync({.destination = "demo.Service",
                                     .object_path = "no/slash",
                                     .interface_name = "a.b",
                                     .method_name = "M"});
  EXPECT_TRUE(!bad_path && bad_path.error().matches(error_domain::bus, BusError::invalid_args));
  EXPECT_FALSE(client->emit_signal(std::string("not a name"), "/x", "a.b", "S", std::nullopt));
}

TEST_F(BusConnectionTest, NameWatchReportsEachChangeOnce) {
  std::vector<std::string> events;
  unsigned id = client->watch_name(
      "demo.Watched", WATCH_NAME_FLAGS_NONE,
      [&](Connection &, const std::string &name, const std::string &owner) {
        // Keeps just the leading colon of the owner, since the rest of a unique name is chosen by
        // the bus.
        events.push_back("appeared " + name + " " + owner.substr(0, 1));
      },
      [&](Connection &, const std::string &name) { events.push_back("vanished " + name); });
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(events.empty()); // delivered from the main loop only
  // Nobody owns the name yet, so the first report is a vanished one.
  ASSERT_TRUE(spin_until([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0], "vanished demo.Watched");

  start_service("demo.Watched");
  ASSERT_TRUE(spin_until([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1], "appeared demo.Watched :");
  service->stop();
  ASSERT_TRUE(spin_until([&] { return events.size() == 3; }));
  EXPECT_EQ(events[2], "vanished demo.Watched");

  client->unwatch_name(id);
  start_service("demo.Watched");
  // A condition that is never true lets the loop run for the full count, giving an unwanted fourth
  // event time to arrive.
  spin_until([] { return false; }, 300);
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(BusConnectionTest, SubscriptionsFilterAndEnd) {
  start_service("demo.Service");
  std::vector<std::string> seen;
  unsigned id = client->signal_subscribe(
      {.interface_name = "demo.Counter", .object_path = "/demo", .arg0 = "x"},
      [&](Connection &, const std::string &sender, const std::string &, const std::string &,
          const std::string &member, const Variant &params) {
        // A sender that is not a unique name adds "?" to the entry, so the comparison below checks
        // the sender too.
        seen.push_back(member + params.print(true) + (sender[0] == ':' ? "" : "?"));
      });
  auto emit = [&](const char *what) {
    ASSERT_TRUE(call("/demo", "demo.Counter", "Emit", Variant::tuple({Variant::string(what)})));
  };
  // Sent ahead of "x" on purpose: the bus keeps the order of one sender's messages, so a "y" that
  // slipped through would be the first entry in seen.
  emit("y"); // filtered out by arg0
  emit("x");
  ASSERT_TRUE(spin_until([&] { return !seen.empty(); }));
  // Waits for a second entry that should not come; one that does ends the wait early and fails the
  // comparison.
  spin_until([&] { return seen.size() > 1; }, 300);
  EXPECT_EQ(seen, (std::vector<std::string>{"Changed('x',)"}));
  client->signal_unsubscribe(id);
  emit("x");
  spin_until([&] { return seen.size() > 1; }, 300);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(BusConnectionTest, ACallNobodyAnswersTimesOut) {
  auto server = Connection::for_bus_address(bus.address());
  ASSERT_TRUE(server) << server.error().message;
  auto node =
      node_info_new_for_xml("<node><interface name='a.Silent'><method name='Wait'/></interface>"
                            "</node>");
  ASSERT_TRUE(node) << node.error().message;
  // Kept unanswered until the test ends.
  std::vector<std::shared_ptr<MethodInvocation>> kept;
  InterfaceVTable silent;
  silent.method_call = [&](Connection &, const MethodCall &call) {
    kept.push_back(call.invocation);
    return MethodReply::later();
  };
  auto reg = (*server)->register_object("/silent", node->interfaces.at(0), silent);
  ASSERT_TRUE(reg) << reg.error().message;
  CallOptions wait{.destination = *(*server)->unique_name(),
                   .object_path = "/silent",
                   .interface_name = "a.Silent",
                   .method_name = "Wait",
                   .timeout_ms = 200};

  std::optional<Result<Variant>> reply;
  client->call(wait, [&](Connection &, Result<Variant> r) { reply = std::move(r); });
  ASSERT_TRUE(spin_until([&] { return reply.has_value(); }));
  EXPECT_EQ(kept.size(), 1u);
  ASSERT_FALSE(*reply);
  EXPECT_TRUE(reply->error().matches(error_domain::bus, BusError::timed_out))
      << reply->error().code << " " << reply->error().message;

  auto sync = client->call_sync(wait);
  ASSERT_FALSE(sync);
  EXPECT_TRUE(sync.error().matches(error_domain::bus, BusError::timed_out))
      << sync.error().code << " " << sync.error().message;
  spin_until([&] { return kept.size() == 2; });
}

TEST(BusConnection, CallsEndDisconnectedWhenTheBusGoes) {
  auto bus = std::make_unique<DBusDaemon>();
  auto server = Connection::for_bus_address(bus->address());
  ASSERT_TRUE(server) << server.error().message;
  auto client = Connection::for_bus_address(bus->address());
  ASSERT_TRUE(client) << client.error().message;
  auto node =
      node_info_new_for_xml("<node><interface name='a.Silent'><method name='Wait'/></interface>"
                            "</node>");
  ASSERT_TRUE(node);
  std::vector<std::shared_ptr<MethodInvocation>> kept;
  InterfaceVTable silent;
  silent.method_call = [&](Connection &, const MethodCall &call) {
    kept.push_back(call.invocation);
    return MethodReply::later();
  };
  ASSERT_TRUE((*server)->register_object("/silent", node->interfaces.at(0), silent));
  std::vector<Result<Variant>> replies;
  for (int i = 0; i < 3; i++)
    (*client)->call({.destination = *(*server)->unique_name(),
                     .object_path = "/silent",
                     .interface_name = "a.Silent",
                     .method_name = "Wait",
                     .timeout_ms = 20000},
                    [&](Connection &, Result<Variant> r) { replies.push_back(std::move(r)); });
  ASSERT_TRUE(spin_until([&] { return kept.size() == 3; }));
  bus.reset();
  ASSERT_TRUE(spin_until([&] { return replies.size() == 3; }));
  for (auto &r : replies) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().matches(error_domain::bus, BusError::disconnected))
        << r.error().code << " " << r.error().message;
  }
  EXPECT_TRUE((*client)->is_closed());
}
