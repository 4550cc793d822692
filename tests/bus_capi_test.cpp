// The bus's C interface against outside clients: dbus-send, busctl and dbus-monitor
// drive an object a C program exports, and the C calls of this test reach it too.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dbus_daemon.h"
#include "testutil.h"
#include "yiobus/ybus.h"
#include "ylem/internal/log.h"

using namespace ylem::test;

namespace {

const char *const kName = "org.example.Calc";
const char *const kPath = "/org/example/Calc";
const char *const kIface = "org.example.Calc";

// Each test gets a private bus daemon and a freshly started service on it, so a label changed in
// one test is back to "initial" in the next.
class BusCapiTest : public ::testing::Test {
protected:
  void SetUp() override {
    service = std::make_unique<ChildProcess>(
        std::vector<std::string>{program("testprog:bus_capi_service")},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    // The service prints this line once it owns the name. Without the wait, the first client call
    // could arrive before there is anyone to answer it.
    ASSERT_TRUE(service->wait_for_output("ready org.example.Calc\n")) << service->errors();
  }
  RunOptions options() {
    RunOptions o;
    // Both bus addresses point at the private daemon, so a tool run with these options does not
    // end up on the buses of the machine. LC_ALL=C keeps the tools' messages untranslated for the
    // text comparisons.
    o.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    o.env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address();
    o.env["LC_ALL"] = "C";
    return o;
  }
  RunResult dbus_send(std::vector<std::string> args) {
    // The fixed options go in front, so callers pass the object path, then interface.method, then
    // the typed arguments. --print-reply makes dbus-send wait for the answer, which is what lets
    // the tests check its output and exit status.
    args.insert(args.begin(), {"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                               std::string("--dest=") + kName});
    return run(args, options());
  }
  RunResult busctl(std::vector<std::string> args) {
    // busctl gets the address as an option, so here the callers start with the busctl verb and
    // name the destination themselves.
    args.insert(args.begin(), {"busctl", "--address=" + bus.address()});
    return run(args, options());
  }

  // Declared before service, so it is destroyed after it and the daemon outlives the process
  // connected to it.
  DBusDaemon bus;
  std::unique_ptr<ChildProcess> service;
};

TEST_F(BusCapiTest, OutsideClientsCallMethodsWithTypedArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string reply;
  } cases[] = {
      {{kPath, "org.example.Calc.Add", "int32:40", "int32:2"}, "int32 42"},
      {{kPath, "org.example.Calc.Concat", "array:string:a,b,c"}, "string \"a-b-c\""},
      {{kPath, "org.example.Calc.Describe", "variant:int32:7"}, "string \"i 7\""},
      {{kPath, "org.example.Calc.Describe", "variant:string:word"}, "string \"s 'word'\""},
      // Answered from a timeout of the service's main loop, after the handler returned.
      {{kPath, "org.example.Calc.Later", "string:x"}, "string \"later:x\""},
  };
  // The reply is searched for and not compared whole, because dbus-send prints a header line
  // first, with a sender and serial numbers that vary. args[1] is the method name, used to label a
  // failure.
  for (const Case &c : cases) {
    RunResult r = dbus_send(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
    EXPECT_NE(r.out.find(c.reply), std::string::npos) << c.args[1] << ": " << r.out;
  }

  // busctl takes the signature as one argument and then the values: "ii" 5 8 is answered with 5 +
  // 8, printed as "i 13". Its output has no header, so it can be compared exactly.
  RunResult add = busctl({"call", kName, kPath, kIface, "Add", "ii", "5", "8"});
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.out, "i 13\n");
  // An array is written as its length followed by its elements, so "as" 2 x y is the list x, y.
  RunResult concat = busctl({"call", kName, kPath, kIface, "Concat", "as", "2", "x", "y"});
  EXPECT_EQ(concat.out, "s \"x-y\"\n") << concat.err;
  // A variant brings its own signature: after "v" comes "ai", then the length 2 and the elements 1
  // and 2. Describe answers with that inner type and the printed value.
  RunResult describe = busctl({"call", kName, kPath, kIface, "Describe", "v", "ai", "2", "1", "2"});
  EXPECT_EQ(describe.out, "s \"ai [1, 2]\"\n") << describe.err;
}

TEST_F(BusCapiTest, ErrorsReachTheCaller) {
  RunResult fail = dbus_send({kPath, "org.example.Calc.Fail"});
  EXPECT_NE(fail.status, 0);
  EXPECT_NE(fail.err.find("org.example.Error.Broken"), std::string::npos) << fail.err;
  EXPECT_NE(fail.err.find("it broke"), std::string::npos) << fail.err;
  // Arguments that do not match the description never reach the handler.
  RunResult wrong = dbus_send({kPath, "org.example.Calc.Add", "string:40", "int32:2"});
  EXPECT_NE(wrong.status, 0);
  EXPECT_NE(wrong.err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos)
      << wrong.err;
  struct Case {
    std::vector<std::string> args;
    const char *error;
  } cases[] = {
      {{kPath, "org.example.Calc.Nothing"}, "UnknownMethod"},
      {{"/org/example/Nothing", "org.example.Calc.Add", "int32:1", "int32:2"}, "UnknownObject"},
      {{kPath, "org.example.Nothing.Add", "int32:1", "int32:2"}, "UnknownInterface"},
      {{kPath, "org.freedesktop.DBus.Properties.Get", "string:org.example.Calc", "string:No"},
       "UnknownProperty"},
      {{kPath, "org.freedesktop.DBus.Properties.Set", "string:org.example.Calc", "string:Count",
        "variant:uint32:9"},
       "PropertyReadOnly"},
      // The setter's refusal goes out under the name of its bus error.
      {{kPath, "org.freedesktop.DBus.Properties.Set", "string:org.example.Calc", "string:Label",
        "variant:string:refused"},
       "InvalidArgs"},
  };
  for (const Case &c : cases) {
    RunResult r = dbus_send(c.args);
    EXPECT_NE(r.status, 0) << c.args[1];
    EXPECT_NE(r.err.find(std::string("Error org.freedesktop.DBus.Error.") + c.error + ":"),
              std::string::npos)
        << c.args[1] << ": " << r.err;
  }
  // An error message that is not UTF-8 is refused; the call fails as unanswered and the
  // service lives on.
  RunResult bad = dbus_send({kPath, "org.example.Calc.FailInBadText"});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("org.freedesktop.DBus.Error.Failed"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("not answered"), std::string::npos) << bad.err;
  RunResult after = dbus_send({kPath, "org.example.Calc.Add", "int32:40", "int32:2"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_NE(after.out.find("int32 42"), std::string::npos) << after.out;
}

TEST_F(BusCapiTest, PropertiesReadAndWrittenByOutsideClients) {
  RunResult label = busctl({"get-property", kName, kPath, kIface, "Label"});
  EXPECT_EQ(label.status, 0) << label.err;
  EXPECT_EQ(label.out, "s \"initial\"\n");

  // busctl prints nothing that would prove the write, so the new value is read back with a second
  // call.
  RunResult set = busctl({"set-property", kName, kPath, kIface, "Label", "s", "changed"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(busctl({"get-property", kName, kPath, kIface, "Label"}).out, "s \"changed\"\n");

  // The service's refusal and its message reach the caller; the value stays.
  RunResult refused = busctl({"set-property", kName, kPath, kIface, "Label", "s", "refused"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("this label is refused"), std::string::npos) << refused.err;
  // Count is declared with access='read', so the write must fail although the type u is right.
  RunResult read_only = busctl({"set-property", kName, kPath, kIface, "Count", "u", "9"});
  EXPECT_NE(read_only.status, 0);
  // Here the property may be written but the type is wrong: Label is an s and is offered a u.
  RunResult wrong_type = busctl({"set-property", kName, kPath, kIface, "Label", "u", "9"});
  EXPECT_NE(wrong_type.status, 0);
  // Three writes have been turned down since "changed" was stored; none of them may have touched
  // the label.
  EXPECT_EQ(busctl({"get-property", kName, kPath, kIface, "Label"}).out, "s \"changed\"\n");

  // GetAll is called through dbus-send, whose layout puts name and value on separate lines. The
  // expected text contains that line break and indentation, so a change of the tool's format would
  // show up here.
  RunResult all =
      dbus_send({kPath, "org.freedesktop.DBus.Properties.GetAll", "string:" + std::string(kIface)});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("string \"Label\"\n         variant             string \"changed\""),
            std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("string \"Count\""), std::string::npos) << all.out;
}

TEST_F(BusCapiTest, IntrospectListsTheMembers) {
  RunResult r = busctl({"introspect", "--no-pager", kName, kPath});
  ASSERT_EQ(r.status, 0) << r.err;
  struct Line {
    const char *name, *kind, *signature;
  } lines[] = {{".Add", "method", "ii"},     {".Concat", "method", "as"},
               {".Describe", "method", "v"}, {".Pinged", "signal", "s"},
               {".Label", "property", "s"},  {".Count", "property", "u"}};
  for (const Line &l : lines) {
    size_t at = r.out.find(std::string(l.name) + " ");
    ASSERT_NE(at, std::string::npos) << l.name << "\n" << r.out;
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(line.find(l.kind), std::string::npos) << line;
    EXPECT_NE(line.find(l.signature), std::string::npos) << line;
  }
  // The interfaces the library answers for every object.
  for (const char *iface : {"org.freedesktop.DBus.Peer ", "org.freedesktop.DBus.Introspectable ",
                            "org.freedesktop.DBus.Properties "})
    EXPECT_NE(r.out.find(iface), std::string::npos) << iface << "\n" << r.out;
  // The parent path leads to the object.
  RunResult root = dbus_send({"/org/example", "org.freedesktop.DBus.Introspectable.Introspect"});
  EXPECT_NE(root.out.find("<node name=\"Calc\""), std::string::npos) << root.out;
}

TEST_F(BusCapiTest, MonitorSeesTheSignalAndThePropertiesChangedAskedFor) {
  // Found on PATH by the shell, which then becomes the monitor.
  ChildProcess monitor({"/bin/sh", "-c", "exec dbus-monitor \"$@\"", "sh", "--address",
                        bus.address(), "type='signal',interface='org.example.Calc'",
                        "type='signal',interface='org.freedesktop.DBus.Properties'"});
  // Label is set first so that the PropertiesChanged emitted by Notify has a recognisable value,
  // "seen", to look for below.
  ASSERT_EQ(busctl({"set-property", kName, kPath, kIface, "Label", "s", "seen"}).status, 0);
  // The monitor takes a moment to be in place: ask until it has seen the signal.
  bool seen = false;
  // Each round calls Notify again, because a signal sent before the monitor listens is lost to it.
  // The loop ends with the first Pinged seen, or after 40 rounds.
  for (int i = 0; i < 40 && !seen; i++) {
    ASSERT_EQ(dbus_send({kPath, "org.example.Calc.Notify"}).status, 0);
    seen = monitor.wait_for_output("member=Pinged", 250);
  }
  ASSERT_TRUE(seen) << monitor.output() << monitor.errors();
  EXPECT_TRUE(monitor.wait_for_output("string \"hello\"", 5000)) << monitor.output();
  ASSERT_TRUE(monitor.wait_for_output("member=PropertiesChanged", 5000)) << monitor.output();
  EXPECT_TRUE(monitor.wait_for_output("string \"seen\"", 5000)) << monitor.output();
  // Path, interface and member are checked as one string, which ties them to the same message; the
  // separate searches above could match different ones.
  EXPECT_NE(monitor.output().find("path=/org/example/Calc; interface=org.freedesktop.DBus."
                                  "Properties; member=PropertiesChanged"),
            std::string::npos)
      << monitor.output();
}

TEST_F(BusCapiTest, ASecondOwnerThatWillNotQueueIsToldTheNameIsLost) {
  // run returns because the second service ends by itself: its lost callback quits the loop and
  // main returns 0. The empty stdout shows that its acquired callback did not run.
  RunResult second = run({program("testprog:bus_capi_service")}, options());
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "lost org.example.Calc\n");
  // The first still owns it and answers.
  EXPECT_EQ(busctl({"call", kName, kPath, kIface, "Add", "ii", "1", "1"}).out, "i 2\n");
}

// The C calls of a client: a synchronous call, one whose reply comes in the loop, a
// signal subscription with a filter, a name watch.
struct Client {
  YMainLoop *loop = y_main_loop_new(nullptr, FALSE);
  // The callbacks below append one string each, so a test can check both what happened and in
  // which order.
  std::vector<std::string> events;
  ~Client() { y_main_loop_unref(loop); }
};

yboolean quit_loop(ypointer data) {
  y_main_loop_quit(static_cast<YMainLoop *>(data));
  return Y_SOURCE_REMOVE;
}

// Runs LOOP until DONE holds or five seconds pass.
template <class F> bool run_until(YMainLoop *loop, F done) {
  // The loop runs in slices: a 10 ms timer quits it, then DONE is asked again, which gives 500 *
  // 10 ms = 5 s at most. If DONE holds at the start, the loop is not run at all.
  for (int i = 0; i < 500 && !done(); i++) {
    // The timer is attached to the default context (nullptr), so LOOP has to run on that context
    // too, or nothing would end the slice.
    yuint id = y_timeout_add(nullptr, Y_PRIORITY_DEFAULT, 10, quit_loop, loop, nullptr);
    y_main_loop_run(loop);
    // quit_loop already removes the timer when it fires; this matters if something else has ended
    // the loop before that.
    y_source_remove(nullptr, id);
  }
  return done();
}

TEST_F(BusCapiTest, CInterfaceCallsSubscribesAndWatches) {
  YError *error = nullptr;
  // TRUE connects as a client of a bus, which hands out a unique name starting with ':'. The peer
  // test further down passes FALSE and has no such name.
  YBusConnection *c = y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(c, nullptr) << error->message;
  ASSERT_NE(y_bus_connection_get_unique_name(c), nullptr);
  EXPECT_EQ(y_bus_connection_get_unique_name(c)[0], ':');
  Client client;

  YVariant *args[] = {y_variant_new_int32(20), y_variant_new_int32(22)};
  YVariant *sum =
      y_bus_connection_call_sync(c, kName, kPath, kIface, "Add", y_variant_new_tuple(args, 2),
                                 "(i)", Y_BUS_CALL_FLAGS_NONE, 5000, &error);
  ASSERT_NE(sum, nullptr) << error->message;
  // The returned reply is a full reference that belongs to the caller, which is why it is
  // unreferenced below.
  EXPECT_FALSE(y_variant_is_floating(sum));
  char *text = y_variant_print(sum, FALSE);
  // The reply is the tuple of out arguments, here with the single element 20 + 22 = 42; the
  // trailing comma marks a tuple of one.
  EXPECT_STREQ(text, "(42,)");
  free(text);
  y_variant_unref(sum);

  // A reply of another type than asked for, and a remote error.
  EXPECT_EQ(y_bus_connection_call_sync(c, kName, kPath, kIface, "Add", y_variant_new_tuple(args, 0),
                                       nullptr, Y_BUS_CALL_FLAGS_NONE, 5000, &error),
            nullptr);
  // The tuple above is built with a count of 0, so Add gets no arguments and the refusal comes
  // back over the bus. That makes it a remote error and not one of local argument checking.
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_REMOTE)) << error->message;
  // Clearing also resets the pointer to null, so the next failure is checked against an error of
  // its own.
  y_clear_error(&error);
  YVariant *ones[] = {y_variant_new_int32(1), y_variant_new_int32(1)};
  EXPECT_EQ(y_bus_connection_call_sync(c, kName, kPath, kIface, "Add", y_variant_new_tuple(ones, 2),
                                       "(s)", Y_BUS_CALL_FLAGS_NONE, 5000, &error),
            nullptr);
  // The call itself succeeds and the answer is 1 + 1 as "(i)", but the caller asked for "(s)", so
  // the reply is turned into an error.
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_UNEXPECTED_REPLY));
  y_clear_error(&error);

  // Signals through a filter: only Pinged of the object, not PropertiesChanged.
  YBusSignalFilter filter = {.sender = kName,
                             .interface_name = kIface,
                             .member = nullptr,
                             .object_path = kPath,
                             .arg0 = nullptr};
  yuint sub = y_bus_connection_signal_subscribe(
      c, &filter,
      [](YBusConnection *, const char *, const char *path, const char *, const char *member,
         YVariant *params, ypointer data) {
        // The printed text is allocated for the caller, so it is copied into the event string and
        // then freed.
        char *p = y_variant_print(params, FALSE);
        static_cast<Client *>(data)->events.push_back(std::string(path) + " " + member + " " + p);
        free(p);
      },
      &client, nullptr);
  ASSERT_NE(sub, 0u);

  // Asynchronous: the reply comes in the loop, after the call returned.
  y_bus_connection_call(
      c, kName, kPath, kIface, "Notify", nullptr, "()", Y_BUS_CALL_FLAGS_NONE, 5000,
      [](YBusConnection *, YVariant *reply, const YError *e, ypointer data) {
        static_cast<Client *>(data)->events.push_back(reply ? "notified" : e->message);
      },
      &client, nullptr);
  // Callbacks are run by the loop, and nothing has run it since the subscription was made, so
  // neither the signal nor the reply can have been recorded yet.
  EXPECT_TRUE(client.events.empty());
  EXPECT_TRUE(run_until(client.loop, [&] { return client.events.size() >= 2; }));
  // Has to be an ASSERT because both elements are read next. The order is fixed as well: the
  // service emits Pinged before it returns from Notify.
  ASSERT_EQ(client.events.size(), 2u);
  EXPECT_EQ(client.events[0], "/org/example/Calc Pinged ('hello',)");
  EXPECT_EQ(client.events[1], "notified");
  y_bus_connection_signal_unsubscribe(c, sub);

  // The service's name appears, then vanishes when it ends.
  client.events.clear();
  yuint watch = y_bus_connection_watch_name(
      c, kName, Y_BUS_WATCH_NAME_FLAGS_NONE,
      [](YBusConnection *, const char *name, const char *owner, ypointer data) {
        // The unique name differs between runs, so its leading ':' is checked and the word
        // "unique" is recorded in its place.
        static_cast<Client *>(data)->events.push_back(std::string("appeared ") + name + " " +
                                                      (owner[0] == ':' ? "unique" : owner));
      },
      [](YBusConnection *, const char *name, ypointer data) {
        static_cast<Client *>(data)->events.push_back(std::string("vanished ") + name);
      },
      &client, nullptr);
  // The service already owns the name, so the watch has to report the present owner and not just
  // later changes.
  EXPECT_TRUE(run_until(client.loop, [&] { return client.events.size() >= 1; }));
  // The bus drops a name when the connection that owns it goes away, so ending the process is
  // enough to trigger the vanished callback.
  service->stop();
  EXPECT_TRUE(run_until(client.loop, [&] { return client.events.size() >= 2; }));
  EXPECT_EQ(client.events, (std::vector<std::string>{"appeared org.example.Calc unique",
                                                     "vanished org.example.Calc"}));
  y_bus_connection_unwatch_name(c, watch);

  // An asynchronous call nobody answers fails in the loop.
  client.events.clear();
  // The service is gone by now, and the flag tells the bus not to start one for the name. The
  // callback still has to run, with an error in place of a reply.
  y_bus_connection_call(
      c, kName, kPath, kIface, "Add", nullptr, nullptr, Y_BUS_CALL_FLAGS_NO_AUTO_START, 5000,
      [](YBusConnection *, YVariant *, const YError *e, ypointer data) {
        static_cast<Client *>(data)->events.push_back(e ? "failed" : "answered");
      },
      &client, nullptr);
  EXPECT_TRUE(run_until(client.loop, [&] { return !client.events.empty(); }));
  EXPECT_EQ(client.events, std::vector<std::string>{"failed"});
  // Released while client is still in scope, since the callbacks were given its address.
  y_bus_connection_unref(c);
}

// What became of each asynchronous call: its callback and destroy notify, in order.
struct CallRecord {
  YBusConnection *expected = nullptr;
  int callbacks = 0, destroys = 0, disconnected = 0, open = 0, out_of_order = 0,
      wrong_connection = 0;
};
struct OneCall {
  CallRecord *record;
  bool called = false;
};

void start_call_to_nobody(YBusConnection *c, CallRecord *record) {
  y_bus_connection_call(
      c, "org.example.Nobody", "/nobody", "org.example.Nobody", "Hello", nullptr, nullptr,
      Y_BUS_CALL_FLAGS_NO_AUTO_START, 5000,
      [](YBusConnection *c, YVariant *, const YError *e, ypointer data) {
        auto *call = static_cast<OneCall *>(data);
        CallRecord *r = call->record;
        r->callbacks++;
        r->wrong_connection += c != r->expected;
        if (e && y_error_matches(e, Y_BUS_ERROR, Y_BUS_ERROR_DISCONNECTED)) {
          r->disconnected++;
          r->open += !y_bus_connection_is_closed(c);
          // A reference taken and dropped here, even inside the last unref, is harmless.
          y_bus_connection_unref(y_bus_connection_ref(c));
        }
        if (call->called)
          r->out_of_order++;
        call->called = true;
      },
      new OneCall{record},
      [](ypointer data) {
        auto *call = static_cast<OneCall *>(data);
        call->record->destroys++;
        if (!call->called)
          call->record->out_of_order++;
        delete call;
      });
}

TEST(BusCapi, OutstandingCallsEndOnceWhenTheConnectionGoes) {
  DBusDaemon bus;
  YMainLoop *loop = y_main_loop_new(nullptr, FALSE);
  constexpr int kCalls = 200;
  // Replies queued but not yet read when the connection goes: every call still ends,
  // disconnected, its callback before its destroy notify.
  for (bool close_first : {false, true}) {
    SCOPED_TRACE(close_first ? "closed, then the last unref" : "the last unref");
    YError *error = nullptr;
    YBusConnection *c = y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
    ASSERT_NE(c, nullptr) << error->message;
    CallRecord record{c};
    for (int i = 0; i < kCalls; i++)
      start_call_to_nobody(c, &record);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (close_first) {
      y_bus_connection_close(c);
      EXPECT_TRUE(run_until(loop, [&] { return record.destroys == kCalls; }));
    }
    y_bus_connection_unref(c);
    run_until(loop, [&] { return record.destroys == kCalls; });
    EXPECT_EQ(record.callbacks, kCalls);
    EXPECT_EQ(record.disconnected, kCalls);
    EXPECT_EQ(record.open, 0);
    EXPECT_EQ(record.destroys, kCalls);
    EXPECT_EQ(record.out_of_order, 0);
    EXPECT_EQ(record.wrong_connection, 0);
  }

  // Some replies delivered, the rest ended by the last unref: each call still ends once.
  YError *error = nullptr;
  YBusConnection *c = y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(c, nullptr) << error->message;
  CallRecord record{c};
  for (int i = 0; i < kCalls; i++)
    start_call_to_nobody(c, &record);
  run_until(loop, [&] { return record.callbacks > 0; });
  y_bus_connection_unref(c);
  run_until(loop, [&] { return record.destroys == kCalls; });
  EXPECT_EQ(record.callbacks, kCalls);
  EXPECT_EQ(record.destroys, kCalls);
  EXPECT_EQ(record.out_of_order, 0);
  y_main_loop_unref(loop);
}

TEST(BusCapi, ACallNobodyAnswersTimesOut) {
  DBusDaemon bus;
  YError *error = nullptr;
  YBusConnection *server =
      y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(server, nullptr) << error->message;
  YBusConnection *client =
      y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(client, nullptr) << error->message;
  // The server takes the calls and keeps them unanswered.
  std::vector<YBusMethodInvocation *> kept;
  YBusInterfaceVTable vtable = {};
  vtable.method_call = [](YBusConnection *, const char *, const char *, const char *, const char *,
                          YVariant *, YBusMethodInvocation *invocation, ypointer data) {
    static_cast<std::vector<YBusMethodInvocation *> *>(data)->push_back(invocation);
  };
  yuint reg = y_bus_connection_register_object(
      server, "/silent",
      "<node><interface name='a.Silent'><method name='Wait'/></interface></node>", &vtable, &kept,
      nullptr, &error);
  ASSERT_NE(reg, 0u) << error->message;
  const char *dest = y_bus_connection_get_unique_name(server);
  YMainLoop *loop = y_main_loop_new(nullptr, FALSE);

  struct Outcome {
    bool done = false;
    int code = -1;
    std::string message;
  } outcome;
  y_bus_connection_call(
      client, dest, "/silent", "a.Silent", "Wait", nullptr, nullptr, Y_BUS_CALL_FLAGS_NONE, 200,
      [](YBusConnection *, YVariant *, const YError *e, ypointer data) {
        auto *o = static_cast<Outcome *>(data);
        o->done = true;
        if (e) {
          o->code = e->code;
          o->message = e->message;
        }
      },
      &outcome, nullptr);
  EXPECT_TRUE(run_until(loop, [&] { return outcome.done; }));
  EXPECT_EQ(kept.size(), 1u); // it reached the server, which did not answer
  EXPECT_EQ(outcome.code, Y_BUS_ERROR_TIMED_OUT) << outcome.message;

  EXPECT_EQ(y_bus_connection_call_sync(client, dest, "/silent", "a.Silent", "Wait", nullptr,
                                       nullptr, Y_BUS_CALL_FLAGS_NONE, 200, &error),
            nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_TIMED_OUT)) << error->message;
  y_clear_error(&error);

  run_until(loop, [&] { return kept.size() == 2; });
  for (YBusMethodInvocation *invocation : kept)
    y_bus_method_invocation_return_error(invocation, "a.Silent.Error.Late", "too late");
  y_bus_connection_unregister_object(server, reg);
  y_main_loop_unref(loop);
  y_bus_connection_unref(client);
  y_bus_connection_unref(server);
}

TEST(BusCapi, BadInputGivesAnErrorOrACriticalMessage) {
  DBusDaemon bus;
  YError *error = nullptr;
  YBusConnection *c = y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(c, nullptr) << error->message;
  struct Case {
    const char *dest, *path, *iface, *method;
  } invalid[] = {{"not a name", "/a", "a.b", "M"},
                 {"a.b", "no/slash", "a.b", "M"},
                 {"a.b", "/a", "nodots", "M"},
                 {"a.b", "/a", "a.b", "Bad-Member"}};
  for (const Case &k : invalid) {
    EXPECT_EQ(y_bus_connection_call_sync(c, k.dest, k.path, k.iface, k.method, nullptr, nullptr,
                                         Y_BUS_CALL_FLAGS_NONE, 1000, &error),
              nullptr);
    EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_INVALID_ARGS)) << k.path;
    y_clear_error(&error);
  }
  // Not a tuple; a value D-Bus cannot carry; an invalid reply type.
  EXPECT_EQ(y_bus_connection_call_sync(c, "a.b", "/a", "a.b", "M", y_variant_new_int32(1), nullptr,
                                       Y_BUS_CALL_FLAGS_NONE, 1000, &error),
            nullptr);
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_INVALID_ARGS));
  y_clear_error(&error);
  YVariant *handle = y_variant_new_handle(3);
  EXPECT_FALSE(y_bus_connection_emit_signal(c, nullptr, "/a", "a.b", "S",
                                            y_variant_new_tuple(&handle, 1), &error));
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_INVALID_ARGS));
  y_clear_error(&error);
  EXPECT_EQ(y_bus_connection_call_sync(c, "a.b", "/a", "a.b", "M", nullptr, "(zz",
                                       Y_BUS_CALL_FLAGS_NONE, 1000, &error),
            nullptr);
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_INVALID_ARGS));
  y_clear_error(&error);

  // Export: a bad path, a document that does not parse, one without interfaces.
  YBusInterfaceVTable vtable = {};
  const char *iface = "<node><interface name='a.b'/></node>";
  EXPECT_EQ(y_bus_connection_register_object(c, "/a/", iface, &vtable, nullptr, nullptr, &error),
            0u);
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_INVALID_ARGS));
  y_clear_error(&error);
  EXPECT_EQ(y_bus_connection_register_object(c, "/a", "<node><bogus/></node>", &vtable, nullptr,
                                             nullptr, &error),
            0u);
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_INVALID_ARGS));
  y_clear_error(&error);
  EXPECT_EQ(y_bus_connection_register_object(c, "/a", "<node/>", &vtable, nullptr, nullptr, &error),
            0u);
  y_clear_error(&error);
  yuint reg = y_bus_connection_register_object(c, "/a", iface, &vtable, nullptr, nullptr, &error);
  EXPECT_NE(reg, 0u);
  EXPECT_EQ(y_bus_connection_register_object(c, "/a", iface, &vtable, nullptr, nullptr, &error),
            0u);
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_FAILED));
  y_clear_error(&error);
  const char *const no_such[] = {"Nope", nullptr};
  EXPECT_FALSE(y_bus_connection_emit_properties_changed(c, reg, "a.b", no_such, &error));
  y_clear_error(&error);
  EXPECT_TRUE(y_bus_connection_unregister_object(c, reg));
  EXPECT_FALSE(y_bus_connection_unregister_object(c, reg));

  // A closed connection refuses calls.
  EXPECT_TRUE(y_bus_connection_flush(c, &error));
  EXPECT_FALSE(y_bus_connection_is_closed(c));
  y_bus_connection_close(c);
  EXPECT_TRUE(y_bus_connection_is_closed(c));
  EXPECT_EQ(y_bus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                       Y_BUS_CALL_FLAGS_NONE, 1000, &error),
            nullptr);
  EXPECT_TRUE(y_error_matches(error, Y_BUS_ERROR, Y_BUS_ERROR_DISCONNECTED));
  y_clear_error(&error);
  EXPECT_FALSE(y_bus_connection_flush(c, &error));
  y_clear_error(&error);

  {
    ylem::LogCapture log;
    EXPECT_EQ(y_bus_connection_call_sync(nullptr, "a.b", "/a", "a.b", "M", nullptr, nullptr,
                                         Y_BUS_CALL_FLAGS_NONE, 1000, &error),
              nullptr);
    EXPECT_EQ(y_bus_connection_call_sync(c, "a.b", nullptr, "a.b", "M", nullptr, nullptr,
                                         Y_BUS_CALL_FLAGS_NONE, 1000, &error),
              nullptr);
    YBusSignalFilter bad[] = {{nullptr, nullptr, nullptr, "nopath", nullptr},
                              {nullptr, nullptr, nullptr, nullptr, "caf\xe9"}};
    for (const YBusSignalFilter &f : bad)
      EXPECT_EQ(y_bus_connection_signal_subscribe(
                    c, &f,
                    [](YBusConnection *, const char *, const char *, const char *, const char *,
                       YVariant *, ypointer) {},
                    nullptr, nullptr),
                0u);
    EXPECT_EQ(y_bus_connection_own_name(c, ":1.5", Y_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                        nullptr, nullptr),
              0u);
    EXPECT_EQ(y_bus_connection_register_object(c, "/a", iface, nullptr, nullptr, nullptr, &error),
              0u);
    y_bus_method_invocation_return_value(nullptr, nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(log.lines().size(), 7u) << log.text();
    EXPECT_NE(log.text().find("CRITICAL"), std::string::npos);
  }
  y_bus_connection_unref(c);
}

TEST(BusCapi, PeerServerAcceptsAConnectionThatCallsItsObject) {
  TempDir dir;
  YError *error = nullptr;
  struct Peer {
    YBusConnection *accepted = nullptr;
  } peer;
  // The server is given a directory and makes its own socket there, so the address to connect to
  // has to be asked for afterwards. The callback runs in the loop when a client connects, and
  // exports the object on that one connection.
  YBusServer *server = y_bus_server_new(
      ("unix:tmpdir=" + dir.path()).c_str(),
      [](YBusServer *, YBusConnection *c, ypointer data) {
        auto *p = static_cast<Peer *>(data);
        // Takes a reference for the test itself, which is given back at the end.
        p->accepted = y_bus_connection_ref(c);
        YBusInterfaceVTable v = {};
        v.method_call = [](YBusConnection *, const char *sender, const char *, const char *,
                           const char *, YVariant *params, YBusMethodInvocation *inv, ypointer) {
          EXPECT_EQ(sender, nullptr);                        // a peer has no bus name
          y_bus_method_invocation_return_value(inv, params); // borrowed: not floating
        };
        YError *e = nullptr;
        EXPECT_NE(y_bus_connection_register_object(
                      c, "/peer",
                      "<node><interface name='a.Peer'><method name='Echo'>"
                      "<arg direction='in' type='s'/><arg direction='out' type='s'/>"
                      "</method></interface></node>",
                      &v, nullptr, nullptr, &e),
                  0u);
      },
      &peer, nullptr, &error);
  ASSERT_NE(server, nullptr) << error->message;
  const char *address = y_bus_server_get_client_address(server);
  ASSERT_NE(std::string(address).find("unix:"), std::string::npos);

  // The client blocks in its own thread; this thread runs the loop that serves.
  std::string answer;
  // answer is written here without a lock; that works because the main thread reads it only after
  // waiter has joined this thread and has itself been joined.
  std::thread client([&] {
    YError *e = nullptr;
    YBusConnection *c = y_bus_connection_new_for_address_sync(address, FALSE, &e);
    ASSERT_NE(c, nullptr) << e->message;
    EXPECT_EQ(y_bus_connection_get_unique_name(c), nullptr);
    YVariant *word = y_variant_new_string("over the wire");
    // There is no bus to route the message between peers, so the destination is null.
    YVariant *r = y_bus_connection_call_sync(c, nullptr, "/peer", "a.Peer", "Echo",
                                             y_variant_new_tuple(&word, 1), "(s)",
                                             Y_BUS_CALL_FLAGS_NONE, 5000, &e);
    if (r) {
      YVariant *s = y_variant_get_child_value(r, 0);
      answer = y_variant_get_string(s, nullptr);
      y_variant_unref(s);
      y_variant_unref(r);
    } else {
      // Storing the error text lets the comparison at the end show why the call failed.
      answer = e->message;
      y_error_free(e);
    }
    y_bus_connection_unref(c);
  });
  YMainLoop *loop = y_main_loop_new(nullptr, FALSE);
  std::atomic<bool> finished = false;
  // Joining blocks, so it gets its own thread; in the main thread it would stop the loop that the
  // client's call depends on.
  std::thread waiter([&] {
    client.join();
    finished = true;
    y_main_context_wakeup(nullptr);
  });
  run_until(loop, [&] { return finished.load(); });
  waiter.join();
  EXPECT_EQ(answer, "over the wire");
  y_main_loop_unref(loop);
  y_bus_connection_unref(peer.accepted);
  y_bus_server_free(server);
}

} // namespace
