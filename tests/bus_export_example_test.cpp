// The bus example (examples/apps/bus-export) built against an installed prefix with
// pkg-config alone, run on a private bus, and called by an outside client.
#include "ccompile.h"
#include "dbus_daemon.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace ylem::test;

namespace {

TEST(BusExportExample, BuildsFromAnInstalledPrefixAndRuns) {
  TempDir prefix, project;
  RunResult installed = run({"cmake", "--install", YLEM_TEST_BUILDDIR, "--prefix", prefix.path()});
  ASSERT_EQ(installed.status, 0) << installed.err;

  RunOptions in_project;
  in_project.cwd = project.path();
  in_project.env["PKG_CONFIG_PATH"] = prefix / "lib/pkgconfig";
  in_project.env["PKG_CONFIG_LIBDIR"] = prefix / "lib/pkgconfig";
  RunResult flags = run({"pkg-config", "--cflags", "--libs", "yiobus-2.0"}, in_project);
  ASSERT_EQ(flags.status, 0) << flags.err;
  EXPECT_NE(flags.out.find("-lyiobus"), std::string::npos) << flags.out;

  std::vector<std::string> cc = c_compiler();
  cc.insert(cc.end(), {"-o", "bus-export",
                       std::string(YLEM_TEST_SRCDIR) + "/examples/apps/bus-export/main.c"});
  for (const std::string &w : words(flags.out))
    cc.push_back(w);
  RunResult compiled = run(cc, in_project);
  ASSERT_EQ(compiled.status, 0) << compiled.err;

  DBusDaemon bus;
  RunOptions running = in_project;
  running.env["LD_LIBRARY_PATH"] = prefix / "lib";
  running.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  RunResult app = run({project / "bus-export"}, running);
  EXPECT_EQ(app.status, 0) << app.err;
  EXPECT_EQ(app.out, "Hello, world!\nGreeting is now 'Good evening'\n");

  // Serving, it answers an outside client with the greeting it set itself.
  ChildProcess server(
      {project / "bus-export", "--serve"},
      {{"LD_LIBRARY_PATH", prefix / "lib"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_TRUE(server.wait_for_output("Greeting is now")) << server.errors();
  // A refused Set reaches the client as InvalidArgs and leaves the property as it was.
  const std::string properties = "org.freedesktop.DBus.Properties.";
  const struct {
    std::vector<std::string> call;
    int status;
    std::string out, err;
  } cases[] = {
      {{"org.example.Greeter.Greet", "string:you"}, 0, "string \"Good evening, you!\"", ""},
      {{properties + "Set", "string:org.example.Greeter", "string:Greeting", "variant:string:"},
       1,
       "",
       "Error org.freedesktop.DBus.Error.InvalidArgs: A greeting has 1 to 63 bytes"},
      {{properties + "Get", "string:org.example.Greeter", "string:Greeting"},
       0,
       "variant       string \"Good evening\"",
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.call[0]);
    std::vector<std::string> argv = {"dbus-send", "--session", "--print-reply",
                                     "--dest=org.example.Greeter", "/org/example/Greeter"};
    argv.insert(argv.end(), c.call.begin(), c.call.end());
    RunResult r = run(argv, running);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(server.stop(), 0);
}

} // namespace
