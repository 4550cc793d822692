// ybus against a private bus: dispatch, completion, call, emit, introspect, monitor and
// a direct peer connection, with a test service built on the bus facility.
#include <gtest/gtest.h>

#include "dbus_daemon.h"
#include "testutil.h"
#include "yiobus/internal/bus/connection.h"
#include "ylem/internal/mainloop.h"

using namespace ylem;
using namespace ylem::test;

namespace {

// Googletest builds a new fixture for each test, so every test has a bus and a demo.Service of its
// own, and a label or name changed in one cannot leak into another.
class YbusTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The service prints READY only after it owns its name, so once the wait succeeds a test can
    // address demo.Service without racing its start.
    service = std::make_unique<ChildProcess>(std::vector<std::string>{
        program("testprog:ybus_service"), "--bus", bus.address(), "--name", "demo.Service"});
    ASSERT_TRUE(service->wait_for_output("READY\n")) << service->errors();
  }

  // Runs the tool to its end and returns status, output and errors. Tests that need a process
  // which keeps running, such as monitor, start a ChildProcess with bus_env() instead.
  RunResult ybus(std::vector<std::string> args) {
    args.insert(args.begin(), program("ybus"));
    RunOptions options;
    // Both buses point at the private one, so that nothing reaches the machine's.
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    options.env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address();
    options.env["LANGUAGE"] = std::nullopt;
    // Messages are compared literally, so the locale is pinned to keep them untranslated.
    options.env["LC_ALL"] = "C";
    return run(args, options);
  }

  // Puts the cursor at the end of the line, as the shell does while one types: "ybus call " is
  // passed with the point 10.
  RunResult complete(const std::string &line) {
    return ybus({"complete", line, std::to_string(line.size())});
  }

  // Covers the session bus only, so a process started with it has to be given --session or an
  // explicit address.
  std::map<std::string, std::string> bus_env() {
    return {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"LC_ALL", "C"}};
  }

  // Members are destroyed in reverse order, so declaring the bus first makes it outlive the
  // service that is connected to it.
  DBusDaemon bus;
  std::unique_ptr<ChildProcess> service;
};

const std::vector<std::string> dest = {"--session", "--dest", "demo.Service"};

// Takes the first list by value and appends to that copy, so the shared dest list is never
// changed. Calls nest: with({"call"}, with(dest, {"-o", "/demo"})) gives call, the three words of
// dest, then the option and its path.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

} // namespace

TEST_F(YbusTest, DispatchAndUsage) {
  // Running without a command is an error: the usage text goes to standard error with status 1.
  // The help command below prints the very same text to standard output with status 0.
  auto none = ybus({});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("Commands:\n  help         Shows this information\n"), std::string::npos);
  EXPECT_NE(none.err.find("Use \"ybus COMMAND --help\" to get help on each command.\n"),
            std::string::npos);

  auto help = ybus({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out, none.err);

  // Before a command, --help gets no special treatment and is looked up as a command name.
  auto unknown = ybus({"--help"});
  EXPECT_EQ(unknown.status, 1);
  // A reverse search limited to position 0 can only match at the start, so comparing it with 0 is
  // a prefix test. The same idiom is used throughout these tests.
  EXPECT_EQ(unknown.err.rfind("Unknown command '--help'\n", 0), 0u);
  EXPECT_NE(unknown.err.find("Commands:"), std::string::npos);

  // Completion takes a line and a cursor position. With the position left out, the word is
  // reported like any unknown command.
  auto complete_one = ybus({"complete", "ybus "});
  EXPECT_EQ(complete_one.status, 1);
  EXPECT_EQ(complete_one.err.rfind("Unknown command 'complete'\n", 0), 0u);

  // --help is an unknown option of a command: its help on standard error, status 1.
  auto call_help = ybus({"call", "--help"});
  EXPECT_EQ(call_help.status, 1);
  EXPECT_EQ(call_help.out, "");
  EXPECT_NE(call_help.err.find("ybus call"), std::string::npos);
  EXPECT_NE(call_help.err.find("Invoke a method on a remote object."), std::string::npos);
  EXPECT_NE(call_help.err.find("--dest"), std::string::npos);
  EXPECT_NE(call_help.err.find("Connect to given D-Bus address"), std::string::npos);
}

TEST_F(YbusTest, ConnectionRules) {
  // The destination is missing here as well, but the endpoint is checked first, so only the
  // connection error appears.
  auto none = ybus({"call", "--object-path", "/"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Error connecting: No connection endpoint specified\n");
  auto two = ybus({"introspect", "--session", "--system"});
  EXPECT_EQ(two.err, "Error connecting: Multiple connection endpoints specified\n");
  // Only the prefix is compared, because the rest of the message comes from the failed connection
  // attempt.
  auto bad = ybus({"introspect", "--address", "unix:path=/nonexistent/socket"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("Error connecting: ", 0), 0u);
  // --system reaches the private bus too (through DBUS_SYSTEM_BUS_ADDRESS).
  auto sys = ybus({"call", "--system", "--dest", "org.freedesktop.DBus", "--object-path",
                   "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                   "demo.Service"});
  // The answer can only be true on the private bus, where the fixture's service owns the name,
  // which proves that --system was redirected.
  EXPECT_EQ(sys.out, "(true,)\n") << sys.err;
}

TEST_F(YbusTest, CompletionWithoutBus) {
  struct Case {
    std::string line;
    std::string out;
  };
  // Each candidate ends in a blank because it is a complete word. The address prefixes below have
  // none, since the user goes on typing after "unix:".
  const std::string commands = "help \nemit \ncall \nintrospect \nmonitor \n";
  // Candidates are not narrowed to the word already typed: "ybus intro" still lists every command,
  // and the shell script does the filtering. As long as no endpoint is given, the endpoint options
  // come first, even right after --dest.
  const Case cases[] = {
      {"ybus ", commands},
      {"ybus intro", commands},
      {"ybus help ", ""},
      {"ybus call ", "--system \n--session \n--address \n"},
      {"ybus emit --dest ", "--system \n--session \n--address \n"},
      {"ybus call --address ", "unix:\ntcp:\nnonce-tcp:\n"},
      {"ybus monitor --address ", "unix:\ntcp:\nnonce-tcp:\n"},
  };
  for (const auto &c : cases) {
    auto r = complete(c.line);
    EXPECT_EQ(r.status, 0) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
  // An unclosed quote, a position with trailing letters and an empty position must each fail
  // without printing anything, since a shell would offer any output as candidates.
  for (auto args : std::vector<std::vector<std::string>>{{"complete", "ybus 'call", "10"},
                                                         {"complete", "ybus call", "4x"},
                                                         {"complete", "ybus call", ""}}) {
    auto r = ybus(args);
    EXPECT_EQ(r.status, 1) << args[1] << " " << args[2];
    EXPECT_EQ(r.out, "");
  }
  // A cursor on "call" (no blank after it) already runs the call handler.
  auto mid = ybus({"complete", "ybus call", "9"});
  EXPECT_EQ(mid.out, "--system \n--session \n--address \n");
  // Points outside the line pick from its nearest end.
  for (const char *point : {"-5", "999"}) {
    auto outside = ybus({"complete", "ybus call --address", point});
    EXPECT_EQ(outside.status, 0) << point << outside.err;
    EXPECT_EQ(outside.out, "--system \n--session \n--address \n") << point;
  }
}

TEST_F(YbusTest, CompletionOnTheBus) {
  auto names = complete("ybus call --session --dest ");
  EXPECT_EQ(names.status, 0);
  EXPECT_EQ(names.out, "demo.Service \norg.freedesktop.DBus \n");

  auto unique = complete("ybus call --session --dest :");
  EXPECT_NE(unique.out.find("demo.Service \n"), std::string::npos);
  EXPECT_NE(unique.out.find(":1."), std::string::npos);

  EXPECT_EQ(complete("ybus call --session ").out, "--dest \n");
  EXPECT_EQ(complete("ybus call --session --dest demo.Service ").out, "--object-path \n");

  auto paths = complete("ybus introspect --session --dest demo.Service --object-path ");
  EXPECT_NE(paths.out.find("/demo \n/demo/child \n"), std::string::npos) << paths.out;
  EXPECT_EQ(paths.out.find("/ \n"), std::string::npos); // the root has no interfaces

  auto partial = complete("ybus call --session --dest demo.Service --object-path /demo/ch");
  EXPECT_EQ(partial.out, "/demo \n/demo/child \n");

  auto methods = complete("ybus call --session --dest demo.Service --object-path /demo --method ");
  EXPECT_EQ(methods.out,
            "org.freedesktop.DBus.Peer.Ping \norg.freedesktop.DBus.Peer.GetMachineId \n"
            "org.freedesktop.DBus.Introspectable.Introspect \n"
            "org.freedesktop.DBus.Properties.Get \norg.freedesktop.DBus.Properties.GetAll \n"
            "org.freedesktop.DBus.Properties.Set \n"
            "demo.Counter.Add \ndemo.Counter.Echo \ndemo.Counter.Fail \n"
            "demo.Counter.Nothing \ndemo.Counter.Emit \n");
  EXPECT_EQ(complete("ybus call --session --dest demo.Service --object-path /demo ").out,
            "--method \n");
  EXPECT_EQ(
      complete("ybus call --session --dest demo.Service --object-path /demo --method Add ").out,
      "");
  EXPECT_EQ(complete("ybus introspect --session --dest demo.Service --object-path /demo -r ").out,
            "--only-properties \n");
  EXPECT_EQ(complete("ybus monitor --session --dest demo.Service --object-path /demo ").out, "");
  EXPECT_EQ(complete("ybus emit --session ").out, "");
}

TEST_F(YbusTest, CallValidation) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The cases for call add one argument after another, which also fixes the order of the checks:
  // destination, presence and form of the path, then presence and form of the method. "Add" alone
  // is refused because it names no interface.
  const Case cases[] = {
      {{"call", "--session", "--object-path", "/"}, "Error: Destination is not specified\n"},
      {{"call", "--session", "--dest", "demo.Service"}, "Error: Object path is not specified\n"},
      {with({"call"}, with(dest, {"--object-path", "demo"})),
       "Error: demo is not a valid object path\n"},
      {with({"call"}, with(dest, {"--object-path", "/demo"})),
       "Error: Method name is not specified\n"},
      {with({"call"}, with(dest, {"--object-path", "/demo", "--method", "Add"})),
       "Error: Method name 'Add' is invalid\n"},
      {with({"introspect"}, {"--session", "--object-path", "/"}),
       "Error: Destination is not specified\n"},
      {with({"introspect"}, dest), "Error: Object path is not specified\n"},
      {with({"introspect"}, with(dest, {"--object-path", "/a//b"})),
       "Error: /a//b is not a valid object path\n"},
      {with({"monitor"}, {"--session"}), "Error: Destination is not specified\n"},
      {with({"monitor"}, with(dest, {"--object-path", "x"})),
       "Error: x is not a valid object path\n"},
  };
  for (const auto &c : cases) {
    auto r = ybus(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.err;
    // The whole error text is compared, so a second message or a usage text after the first would
    // fail the test.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, ""); // in particular monitor announces nothing
  }
}

TEST_F(YbusTest, CallWithTypedParameters) {
  auto call = [&](std::vector<std::string> extra) {
    return ybus(with(with({"call"}, dest), extra));
  };
  auto add = call({"--object-path", "/demo", "--method", "demo.Counter.Add", "2", "3"});
  EXPECT_EQ(add.status, 0) << add.err;
  // The reply is printed as a tuple, and a tuple with one member keeps its trailing comma: 2 + 3
  // gives (5,).
  EXPECT_EQ(add.out, "(5,)\n");

  // A bare word becomes the string the method expects; 5 becomes a uint32.
  auto echo = call({"-o", "/demo", "-m", "demo.Counter.Echo", "hello", "5", "['a', 'b']"});
  // The uint32 in the output shows that the expected type was used, because a bare 5 would
  // otherwise be read as an int32.
  EXPECT_EQ(echo.out, "('hello', uint32 5, ['a', 'b'])\n") << echo.err;

  // A double quote in a bare word is kept by the lenient re-parse.
  auto quote = call({"-o", "/demo", "-m", "demo.Counter.Echo", "say \"hi", "1", "[]"});
  // An empty array says nothing about its element type, so the printed form needs the @as in
  // front.
  EXPECT_EQ(quote.out, "('say \"hi', uint32 1, @as [])\n") << quote.err;

  auto typed_error = call({"-o", "/demo", "-m", "demo.Counter.Add", "two", "3"});
  EXPECT_EQ(typed_error.status, 1);
  EXPECT_EQ(typed_error.err.rfind("Error parsing parameter 1 of type 'i': ", 0), 0u)
      << typed_error.err;
  // The message repeats the argument and puts a caret under the place where parsing stopped, here
  // the first letter of "two", which is no int32.
  EXPECT_NE(typed_error.err.find("\n  two\n  ^"), std::string::npos) << typed_error.err;

  // Four values are passed where two are described. The warning must open the error output and
  // appear a single time, not once for each surplus value; the search from position 1 looks for a
  // second one.
  auto extra = call({"-o", "/demo", "-m", "demo.Counter.Add", "1", "2", "3", "4"});
  EXPECT_EQ(extra.err.find("Warning: Introspection data indicates 2 parameters but more was "
                           "passed\n"),
            0u);
  EXPECT_EQ(extra.err.find("Warning", 1), std::string::npos); // once
  EXPECT_NE(extra.err.find("(According to introspection data, you need to pass 'ii')\n"),
            std::string::npos);

  // A timeout of zero takes the default instead of failing at once.
  auto zero = call({"-o", "/demo", "-m", "demo.Counter.Add", "--timeout", "0", "1", "1"});
  EXPECT_EQ(zero.out, "(2,)\n") << zero.err;
  // Taken as seconds, 3000000 would be 3,000,000,000 milliseconds, more than the 2,147,483,647 a
  // 32-bit int can hold. The call must still be answered normally.
  auto huge = call({"-o", "/demo", "-m", "demo.Counter.Add", "--timeout", "3000000", "1", "1"});
  EXPECT_EQ(huge.out, "(2,)\n") << huge.err;

  auto nothing = call({"-o", "/demo", "-m", "demo.Counter.Nothing"});
  EXPECT_EQ(nothing.out, "()\n");

  // The error's name and text both come from the service. The hint follows because the method is
  // described, even though its signature is empty.
  auto fail = call({"-o", "/demo", "-m", "demo.Counter.Fail", "--timeout", "5"});
  EXPECT_EQ(fail.status, 1);
  EXPECT_EQ(fail.err, "Error: demo.Error.Failed: it failed on purpose\n"
                      "(According to introspection data, you need to pass '')\n");
}

TEST_F(YbusTest, CallWithoutIntrospection) {
  // The interface is not described: numbers take their own text types, and there is no hint.
  auto r = ybus(with(
      {"call"}, with(dest, {"-o", "/demo", "-m", "demo.Undescribed.Go", "7", "word", "@y 1"})));
  // Missing introspection data does not stop the call: it is sent, and the failure shown is the
  // error that comes back over the bus.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Error: org.freedesktop.DBus.Error.UnknownInterface: "), 0u) << r.err;
  // The hint quotes a described signature, and there is none to quote for this method.
  EXPECT_EQ(r.err.find("According"), std::string::npos);

  auto bad =
      ybus(with({"call"}, with(dest, {"-o", "/demo", "-m", "demo.Undescribed.Go", "bad\\q"})));
  EXPECT_EQ(bad.status, 1);
  // The prefix lacks the "of type" part seen for demo.Counter.Add, because without a description
  // no type is expected.
  EXPECT_EQ(bad.err.rfind("Error parsing parameter 1: ", 0), 0u) << bad.err;

  // The text format can express maybe values but D-Bus cannot carry them, so they have to be
  // refused before sending. The second case hides one inside a variant, where looking at the outer
  // type alone would miss it.
  auto maybe =
      ybus(with({"call"}, with(dest, {"-o", "/demo", "-m", "demo.Undescribed.Go", "@mi 5"})));
  EXPECT_EQ(maybe.status, 1);
  EXPECT_NE(maybe.err.find("D-Bus has no maybe type"), std::string::npos) << maybe.err;
  auto boxed_maybe =
      ybus(with({"call"}, with(dest, {"-o", "/demo", "-m", "demo.Undescribed.Go", "<@mi 5>"})));
  EXPECT_EQ(boxed_maybe.status, 1);
  EXPECT_NE(boxed_maybe.err.find("D-Bus has no maybe type"), std::string::npos) << boxed_maybe.err;

  // Names the tool does not check are checked before anything is sent.
  auto bad_iface = ybus(with({"call"}, with(dest, {"-o", "/demo", "-m", "bad-iface.Go"})));
  EXPECT_EQ(bad_iface.status, 1);
  // A hyphen is allowed in a bus name but not in an interface name. The method name passes the
  // tool's own test for a dot and is caught one step later.
  EXPECT_EQ(bad_iface.err, "Error: “bad-iface” is not a valid interface name\n");

  auto bus_call = ybus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetNameOwner",
                        "demo.Service"});
  EXPECT_EQ(bus_call.status, 0) << bus_call.err;
  // The number in the service's unique name depends on the order of connections, so the comparison
  // stops after ":1.".
  EXPECT_EQ(bus_call.out.rfind("(':1.", 0), 0u);
}

TEST_F(YbusTest, EmitReachesASubscriber) {
  // The listener lives in the test process itself, so its signals arrive only while the loop
  // further down runs the default main context.
  auto listener = bus::Connection::for_bus_address(bus.address());
  ASSERT_TRUE(listener) << listener.error().message;
  std::vector<std::string> seen;
  (*listener)->signal_subscribe({.interface_name = "demo.Sig"},
                                [&](bus::Connection &, const std::string &, const std::string &path,
                                    const std::string &, const std::string &member,
                                    const Variant &params) {
                                  // Path, member and printed parameters are joined into one
                                  // string, so each signal can be compared as a whole.
                                  seen.push_back(path + " " + member + " " + params.print(true));
                                });
  // The match rule must be in place before the signal is sent.
  (void)(*listener)->call_sync({.destination = "org.freedesktop.DBus",
                                .object_path = "/org/freedesktop/DBus",
                                .interface_name = "org.freedesktop.DBus.Peer",
                                .method_name = "Ping"});
  auto r =
      ybus({"emit", "--session", "--object-path", "/x", "--signal", "demo.Sig.Hello", "1", "word"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The first signal has no destination and reaches the listener through its match rule. This one
  // is addressed to the listener's unique name and has no parameters, so it must arrive as an
  // empty tuple.
  auto direct = ybus({"emit", "--session", "-o", "/y", "-s", "demo.Sig.Direct", "--dest",
                      *(*listener)->unique_name()});
  ASSERT_EQ(direct.status, 0) << direct.err;
  auto &context = MainContext::default_context();
  // Each blocking iteration gets a one-shot 10 ms timer, so it wakes up even when no signal comes.
  // With 200 rounds a lost signal fails the test after about two seconds instead of hanging it.
  for (int i = 0; i < 200 && seen.size() < 2; ++i) {
    context.add_timeout(10, [] { return false; });
    context.iteration(true);
  }
  // This has to stop the test on failure, because the lines below index both entries.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "/x Hello (1, 'word')");
  EXPECT_EQ(seen[1], "/y Direct ()");
}

TEST_F(YbusTest, EmitValidation) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The signal name is split at its last dot. "demo.Sig" therefore leaves the interface "demo",
  // which is refused for having no dot itself, and "demo.x.9S" leaves a member that starts with a
  // digit. The last case shows that a well-known name is not accepted as a destination.
  const Case cases[] = {
      {{"emit", "--session"}, "Error: object path not specified.\n"},
      {{"emit", "--session", "-o", "x"}, "Error: x is not a valid object path\n"},
      {{"emit", "--session", "-o", "/x"}, "Error: signal not specified.\n"},
      {{"emit", "--session", "-o", "/x", "-s", "Plain"},
       "Error: signal must be the fully-qualified name.\n"},
      {{"emit", "--session", "-o", "/x", "-s", "demo.Sig"},
       "Error: demo is not a valid interface name\n"},
      {{"emit", "--session", "-o", "/x", "-s", "demo.x.9S"},
       "Error: 9S is not a valid member name\n"},
      {{"emit", "--session", "-o", "/x", "-s", "demo.x.S", "--dest", "demo.Service"},
       "Error: demo.Service is not a valid unique bus name.\n"},
  };
  for (const auto &c : cases) {
    auto r = ybus(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// The interfaces the platform answers for every exported object, as outlined.
const std::string kStandardOutline = "  interface org.freedesktop.DBus.Peer {\n"
                                     "    methods:\n"
                                     "      Ping();\n"
                                     "      GetMachineId(out s machine_uuid);\n"
                                     "  };\n"
                                     "  interface org.freedesktop.DBus.Introspectable {\n"
                                     "    methods:\n"
                                     "      Introspect(out s xml_data);\n"
                                     "  };\n"
                                     "  interface org.freedesktop.DBus.Properties {\n"
                                     "    methods:\n"
                                     "      Get(in  s interface_name,\n"
                                     "          in  s property_name,\n"
                                     "          out v value);\n"
                                     "      GetAll(in  s interface_name,\n"
                                     "             out a{sv} properties);\n"
                                     "      Set(in  s interface_name,\n"
                                     "          in  s property_name,\n"
                                     "          in  v value);\n"
                                     "    signals:\n"
                                     "      PropertiesChanged(s interface_name,\n"
                                     "                        a{sv} changed_properties,\n"
                                     "                        as invalidated_properties);\n"
                                     "  };\n";

TEST_F(YbusTest, IntrospectOutline) {
  auto r = ybus(with({"introspect"}, with(dest, {"--object-path", "/demo"})));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "node /demo {\n" + kStandardOutline +
                       "  interface demo.Counter {\n"
                       "    methods:\n"
                       "      Add(in  i a,\n"
                       "          in  i b,\n"
                       "          out i sum);\n"
                       "      Echo(in  s text,\n"
                       "           in  u n,\n"
                       "           in  as list,\n"
                       "           out s text,\n"
                       "           out u n,\n"
                       "           out as list);\n"
                       "      Fail();\n"
                       "      Nothing();\n"
                       "      Emit(in  s what);\n"
                       "    signals:\n"
                       "      Changed(s what);\n"
                       "    properties:\n"
                       "      readonly u Count = 3;\n"
                       "  };\n"
                       "  node child\n"
                       "};\n");

  auto child = ybus(with({"introspect"}, with(dest, {"-o", "/demo/child"})));
  EXPECT_EQ(child.out, "node /demo/child {\n" + kStandardOutline +
                           "  @demo.Note(\"iface\")\n"
                           "    @demo.Nested(\"deep\")\n"
                           "  interface demo.Child {\n"
                           "    methods:\n"
                           "      @demo.MethodNote(\"m\")\n"
                           "      Take(@demo.ArgNote(\"first\")\n"
                           "           in  s x,\n"
                           "           in  u y);\n"
                           "    properties:\n"
                           "      @demo.PropNote(\"p\")\n"
                           "      readwrite s Label = 'start';\n"
                           "  };\n"
                           "};\n");

  auto props = ybus(with({"introspect"}, with(dest, {"-o", "/demo", "--only-properties"})));
  EXPECT_EQ(props.out, "node /demo {\n"
                       "  interface demo.Counter {\n"
                       "    properties:\n"
                       "      readonly u Count = 3;\n"
                       "  };\n"
                       "  node child\n"
                       "};\n");

  // A GetAll reply of another type shows no values and asks no more; a failed GetAll
  // is followed by one Get per property.
  for (auto [path, property] : {std::pair{"/props_wrong", "readonly u A;"},
                                std::pair{"/props_fail", "readonly u A = 7;"}}) {
    auto hand = ybus(with({"introspect"}, with(dest, {"-o", path})));
    EXPECT_EQ(hand.out, std::string("node ") + path +
                            " {\n  interface demo.Props {\n"
                            "    properties:\n      " +
                            property + "\n  };\n};\n")
        << hand.err;
  }

  auto bad_xml = ybus(with({"introspect"}, with(dest, {"-o", "/broken"})));
  EXPECT_EQ(bad_xml.status, 1);
  EXPECT_EQ(bad_xml.err.rfind("Error parsing introspection XML: ", 0), 0u);

  auto missing = ybus({"introspect", "--session", "--dest", "demo.Nobody", "-o", "/"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("Error: org.freedesktop.DBus.Error.ServiceUnknown: ", 0), 0u);
}

TEST_F(YbusTest, IntrospectRecursionAndXml) {
  auto r = ybus(with({"introspect"}, with(dest, {"-o", "/odd", "--recurse"})));
  EXPECT_EQ(r.status, 0) << r.err;
  // The absolute child below /odd is opened in place. The one outside is skipped with a note that
  // goes to standard output without indentation, and the outline carries on after it.
  EXPECT_EQ(r.out, "node /odd {\n"
                   "  interface demo.Odd {\n"
                   "  };\n"
                   "  node /odd/inner {\n"
                   "    interface demo.Inner {\n"
                   "      methods:\n"
                   "        Ping();\n"
                   "    };\n"
                   "  };\n"
                   "Skipping path /elsewhere that is not enclosed by parent /odd\n"
                   "};\n");

  auto self = ybus(with({"introspect"}, with(dest, {"-o", "/self", "--recurse"})));
  EXPECT_EQ(self.status, 0) << self.err;
  // A path does not count as enclosed by itself, which is what ends the recursion here. Following
  // the child would visit /self over and over.
  EXPECT_EQ(self.out, "node /self {\n"
                      "  interface demo.Self {\n"
                      "  };\n"
                      "Skipping path /self that is not enclosed by parent /self\n"
                      "};\n");

  // Relative children are visited by their joined path; a failing child is reported only.
  auto all = ybus(with({"introspect"}, with(dest, {"-o", "/", "-r"})));
  // The walk from the root also reaches /broken, whose XML cannot be parsed. That is reported on
  // standard error, yet the status stays 0 and the other objects are printed.
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find("  node /demo {\n"), std::string::npos);
  EXPECT_NE(all.out.find("    node /demo/child {\n"), std::string::npos);
  EXPECT_NE(all.err.find("Error parsing introspection XML: "), std::string::npos);

  auto xml = ybus(with({"introspect"}, with(dest, {"-o", "/odd", "--xml", "--recurse"})));
  // With --xml the reply is printed as the service wrote it, and --recurse has no effect:
  // /odd/inner is listed but not opened.
  EXPECT_EQ(xml.out, "<node>\n"
                     "  <interface name=\"demo.Odd\"/>\n"
                     "  <node name=\"/odd/inner\"/>\n"
                     "  <node name=\"/elsewhere\"/>\n"
                     "</node>\n");
}

// A peer's introspection data decides how deep the outline goes: ybus bounds both the
// nesting of one reply and the chain of objects --recurse follows.
TEST_F(YbusTest, IntrospectBoundsWhatAPeerNests) {
  // The peer's document nests 10000 levels, far beyond the 128 that are allowed, so reading it
  // must stop early.
  ChildProcess peer({program("testprog:ybus_hostile_peer"), "--bus", bus.address(), "--name",
                     "demo.Hostile", "--depth", "10000"});
  ASSERT_TRUE(peer.wait_for_output("READY\n")) << peer.errors();
  const std::vector<std::string> hostile = {"--session", "--dest", "demo.Hostile"};

  auto deep = ybus(with({"introspect"}, with(hostile, {"-o", "/deep"})));
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(deep.out, "");
  // Each opening tag has six characters, so the first 128 fill 768 and the refused one starts at
  // character 769. Standard output stays empty because the outline is printed only after the whole
  // document has been parsed.
  EXPECT_EQ(deep.err, "Error parsing introspection XML: Error on line 1 char 769: Element <node> "
                      "is nested deeper than 128 levels\n");

  auto chain = ybus(with({"introspect"}, with(hostile, {"-o", "/chain", "--recurse"})));
  EXPECT_EQ(chain.status, 0) << chain.err;
  std::string last = "/chain";
  // /chain itself is level 1, so 127 additions give the path of level 128, the last one to be
  // opened.
  for (int i = 1; i < 128; ++i)
    last += "/next";
  // Every level is indented by two blanks and the first by none, which makes 254 for level 128.
  std::string indent(2 * 127, ' ');
  EXPECT_NE(chain.out.find("\n" + indent + "node " + last + " {\n" + indent +
                           "  interface demo.Link {\n" + indent + "  };\n" + "Skipping path " +
                           last + "/next that is more than 128 levels deep\n" + indent + "};\n"),
            std::string::npos)
      << chain.out.substr(0, 400);
  // Stopping at the limit must still close every open node; these are the closing lines of the
  // three outermost ones.
  EXPECT_TRUE(chain.out.ends_with("\n    };\n  };\n};\n"));
  // Counts the opening braces in the whole outline. 128 objects with a node and an interface line
  // each make 256, so no level is missing or printed twice.
  size_t opened = 0;
  for (size_t at = chain.out.find(" {\n"); at != std::string::npos;
       at = chain.out.find(" {\n", at + 1))
    ++opened;
  EXPECT_EQ(opened, 2u * 128); // each object's node and interface

  // The --object-path candidates go as deep.
  auto paths = complete("ybus introspect --session --dest demo.Hostile --object-path /chain/");
  EXPECT_EQ(paths.status, 0);
  // Builds one candidate per level. The path grows in the loop's step, after it has been used, so
  // the list starts with /chain and ends with the path that has 127 times /next.
  std::string expected, path = "/chain";
  for (int i = 0; i < 128; ++i, path += "/next")
    expected += path + " \n";
  EXPECT_EQ(paths.out, expected);
}

TEST_F(YbusTest, MonitorFollowsANameThatAppearsLater) {
  // The monitor starts before anyone owns the name, so it has to wait for an owner instead of
  // giving up.
  ChildProcess monitor({program("ybus"), "monitor", "--session", "--dest", "demo.Later"},
                       bus_env());
  // The later service may start only after this line has been printed. If it took the name sooner,
  // the monitor would find an owner at once and the line would be missing.
  ASSERT_TRUE(monitor.wait_for_output("The name demo.Later does not have an owner\n"))
      << monitor.output() << monitor.errors();
  EXPECT_EQ(monitor.output(), "Monitoring signals from all objects owned by demo.Later\n"
                              "The name demo.Later does not have an owner\n");
  ChildProcess later(
      {program("testprog:ybus_service"), "--bus", bus.address(), "--name", "demo.Later"});
  ASSERT_TRUE(later.wait_for_output("READY\n"));
  // The signals must not be sent before the monitor knows the new owner, or it could miss them.
  // The number behind the colon is left open.
  ASSERT_TRUE(monitor.wait_for_output("The name demo.Later is owned by :"));
  auto r = ybus(
      {"call", "--session", "--dest", "demo.Later", "-o", "/demo", "-m", "demo.Counter.Emit", "x"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Bare is the last of the three signals that Emit sends, so when it has been printed the other
  // two can be checked without waiting.
  ASSERT_TRUE(monitor.wait_for_output("/demo: demo.Counter.Bare ()\n")) << monitor.output();
  EXPECT_NE(monitor.output().find("/demo: demo.Counter.Changed ('x',)\n"), std::string::npos);
  EXPECT_NE(monitor.output().find("/demo/child: demo.Child.Poked ('x',)\n"), std::string::npos);
  later.stop();
  // Stopping the service drops its bus connection and with it the name. The text to wait for
  // begins with the last signal, so nothing may be printed in between.
  EXPECT_TRUE(monitor.wait_for_output("Bare ()\nThe name demo.Later does not have an owner\n"))
      << monitor.output();
}

TEST_F(YbusTest, MonitorWithAnObjectPath) {
  // Emit sends signals from both /demo and /demo/child, so a monitor limited to the child must
  // show Poked and leave out the other two.
  ChildProcess monitor(
      {program("ybus"), "monitor", "--session", "--dest", "demo.Service", "-o", "/demo/child"},
      bus_env());
  ASSERT_TRUE(monitor.wait_for_output("The name demo.Service is owned by :"))
      << monitor.output() << monitor.errors();
  EXPECT_EQ(monitor.output().rfind("Monitoring signals on object /demo/child owned by "
                                   "demo.Service\n",
                                   0),
            0u);
  // Two rounds make the absence check below meaningful: by the time Poked for "b" appears, the
  // signals /demo sent for "a" would already have been printed if they were let through.
  for (const char *what : {"a", "b"}) {
    auto r = ybus({"call", "--session", "--dest", "demo.Service", "-o", "/demo", "-m",
                   "demo.Counter.Emit", what});
    ASSERT_EQ(r.status, 0);
  }
  ASSERT_TRUE(monitor.wait_for_output("/demo/child: demo.Child.Poked ('b',)\n"))
      << monitor.output();
  EXPECT_EQ(monitor.output().find("demo.Counter"), std::string::npos);
}

TEST_F(YbusTest, DirectPeerConnection) {
  // With tmpdir the server picks the socket's name itself, so the address to connect to is known
  // only from the service's output.
  ChildProcess peer(
      {program("testprog:ybus_service"), "--listen", "unix:tmpdir=" + ::testing::TempDir()});
  ASSERT_TRUE(peer.wait_for_output("READY\n")) << peer.errors();
  std::string out = peer.output();
  // "ADDRESS " has eight characters, so the address starts at index 8 and runs up to the first
  // line break. With the break at index 50 it is 42 characters long.
  std::string address = out.substr(8, out.find('\n') - 8);
  // A direct connection has no bus and so no names, which is why the call works without --dest.
  auto r = ybus({"call", "--address", address, "-o", "/demo", "-m", "demo.Counter.Add", "1", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "(3,)\n");
  auto i = ybus({"introspect", "--address", address, "-o", "/demo", "-p"});
  EXPECT_EQ(i.status, 0) << i.err;
  // Without a destination name the values are not asked for.
  EXPECT_NE(i.out.find("readonly u Count;"), std::string::npos) << i.out;
  // No names on a peer connection: neither "--dest" nor bus names are offered.
  EXPECT_EQ(ybus({"complete", "ybus call --address " + address + " ", "999"}).out.find("--dest"),
            std::string::npos);
  auto c = complete("ybus call --address " + address + " ");
  // The step for --dest is left out, so the object path is the first thing asked for after the
  // address.
  EXPECT_EQ(c.out, "--object-path \n");
}

TEST_F(YbusTest, BashCompletionScript) {
  // The script drives "ybus complete" and offers its candidates for the word at the cursor.
  std::string script =
      std::string("source ") + YLEM_TEST_SRCDIR + "/data/completion/ybus\n" +
      "complete_at() { COMP_LINE=$1; COMP_POINT=${#1}; read -ra COMP_WORDS <<< \"$1\";"
      " [[ $1 == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));"
      " COMPREPLY=(); __ybus; printf '[%s]' \"${COMPREPLY[@]}\"; echo; }\n"
      "complete_at 'ybus intro'\n"
      "complete_at 'ybus call --address u'\n"
      "complete_at 'ybus call --session --dest demo.S'\n";
  RunOptions options;
  // The script looks up ybus through PATH, so the build directory comes first to have the freshly
  // built tool found before an installed one.
  options.env["PATH"] = std::string(YLEM_TEST_BINDIR) + ":/usr/bin:/bin";
  options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  // Arrays and here-strings are bash features, so the script is run by bash and not by a plain sh.
  auto r = run({"/bin/bash", "-c", script}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  // One line per completion, with brackets that make the trailing blanks visible. Here the
  // candidates are narrowed to the typed word: "u" leaves unix: out of three address prefixes, and
  // "demo.S" drops the bus's own name.
  EXPECT_EQ(r.out, "[introspect ]\n[unix:]\n[demo.Service ]\n");
}
