// ylaunch with desktop files under temporary XDG folders and an application started by
// real D-Bus activation from a private bus's service folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dbus_daemon.h"
#include "testutil.h"

using namespace ylem::test;

namespace {

// Runs ylaunch as a child process over throwaway desktop files and compares its exit status and
// output with fixed texts. The fixture writes the desktop and service files first and then starts
// a private bus on the service folder, so that a launch or an action makes the bus start the
// sample application. That application is given the path of a record file, which the tests read
// back to see which calls arrived, or that none did.
const char *overall_help = "Usage:\n"
                           "\n"
                           "  ylaunch COMMAND [ARGS...]\n"
                           "\n"
                           "Commands:\n"
                           "  help           Print help\n"
                           "  version        Print version\n"
                           "  list-apps      List applications\n"
                           "  launch         Launch an application\n"
                           "  action         Activate an action\n"
                           "  list-actions   List available actions\n"
                           "\n"
                           "Use 'ylaunch help COMMAND' to get detailed help.\n"
                           "\n";

class YlaunchTest : public ::testing::Test {
protected:
  // write_fixtures runs while bus is being initialised, so the service files are in place before
  // the daemon gets their folder.
  YlaunchTest() : bus(write_fixtures()) {}

  std::string write_fixtures() {
    std::string home = dir / "home/applications", sys = dir / "sys/applications";
    make_dirs(home + "/demo");
    make_dirs(sys);
    make_dirs(dir / "services");
    make_dirs(dir / "work");
    write_file(home + "/demo.viewer.desktop",
               "[Desktop Entry]\nType=Application\nName=Viewer\nDBusActivatable=true\n"
               "Actions=new-window;open-settings;\n");
    write_file(home + "/demo.my-app.desktop",
               "[Desktop Entry]\nType=Application\nName=My\nDBusActivatable=true\n");
    write_file(home + "/demo/sub.desktop",
               "[Desktop Entry]\nType=Application\nName=Sub\nDBusActivatable=true\n");
    // Shadowed by the home folder's file of the same id.
    write_file(sys + "/demo.viewer.desktop",
               "[Desktop Entry]\nType=Application\nName=Old\nDBusActivatable=true\n"
               "Actions=shadowed;\n");
    write_file(sys + "/demo.plain.desktop", "[Desktop Entry]\nType=Application\nName=P\n");
    write_file(sys + "/demo.hidden.desktop",
               "[Desktop Entry]\nType=Application\nName=H\nDBusActivatable=true\nHidden=true\n");
    write_file(sys + "/demo.broken.desktop", "[Desktop Entry]\nthis line is not a key\n");
    // Entries that are no applications.
    write_file(sys + "/demo.link.desktop",
               "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.org/\n"
               "DBusActivatable=true\n");
    write_file(sys + "/demo.folder.desktop",
               "[Desktop Entry]\nType=Directory\nName=F\nDBusActivatable=true\n");
    write_file(sys + "/zz.after.desktop",
               "[Desktop Entry]\nType=Application\nName=Z\nDBusActivatable=true\n");
    for (const char *id : {"demo.viewer", "demo.my-app"})
      write_file(dir / (std::string("services/") + id + ".service"),
                 std::string("[D-BUS Service]\nName=") + id +
                     "\nExec=" + program("example:ylaunch-sample-app") + " " + id + " " +
                     (dir / "record") + "\n");
    return dir / "services";
  }

  RunResult ylaunch(std::vector<std::string> args, std::optional<std::string> startup_id = {}) {
    args.insert(args.begin(), program("ylaunch"));
    return run(args, options(startup_id));
  }

  // Builds an environment that does not depend on the caller's desktop: own data folders, the
  // private bus and the C locale, which keeps the messages untranslated for exact comparison.
  RunOptions options(std::optional<std::string> startup_id = {}) {
    RunOptions options;
    options.env["XDG_DATA_HOME"] = dir / "home";
    options.env["XDG_DATA_DIRS"] = dir / "sys";
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    // Set even when no id is given, so that an id from the session running the tests does not
    // reach ylaunch.
    options.env["DESKTOP_STARTUP_ID"] = startup_id;
    options.env["LANGUAGE"] = std::nullopt;
    options.env["LC_ALL"] = "C";
    // Relative file names given to launch are resolved against this folder.
    options.cwd = dir / "work";
    return options;
  }

  // A missing file reads as empty text, so tests can compare with "" when the application was
  // never started.
  std::string record() { return file_exists(dir / "record") ? read_file(dir / "record") : ""; }

  // Must stay declared before bus: members are built in this order, and the initialiser of bus
  // already uses dir. Destruction runs the other way, so the daemon goes before its folder.
  TempDir dir;
  DBusDaemon bus;
};

} // namespace

TEST_F(YlaunchTest, Help) {
  // Calling ylaunch without a command gives the same output and status as asking for help.
  for (auto args : std::vector<std::vector<std::string>>{{}, {"help"}}) {
    auto r = ylaunch(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, overall_help);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(ylaunch({"help", "launch"}).out,
            "Usage:\n\n  ylaunch launch APPID [FILE...]\n\n"
            "Launch the application (with optional files to open)\n\n"
            "Arguments:\n"
            "  APPID   Application identifier in D-Bus format (eg: org.example.viewer)\n"
            "  FILE    Optional relative or relative filenames, or URIs to open\n\n");
  // The blank after "version" is part of the output: it stands before the argument list, which is
  // empty here.
  EXPECT_EQ(ylaunch({"help", "version"}).out,
            "Usage:\n\n  ylaunch version \n\nPrint version information and exit\n\n");
  EXPECT_EQ(ylaunch({"help", "action"}).out.find("Arguments:\n  APPID       Application"),
            ylaunch({"help", "action"}).out.find("Arguments:\n"));

  auto unknown = ylaunch({"help", "bogus"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  // The complaint and the help go to standard error, with one more newline than the help has on
  // standard output.
  EXPECT_EQ(unknown.err, std::string("Unknown command bogus\n\n") + overall_help + "\n");

  auto bad = ylaunch({"bogus"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, std::string("unrecognised command: bogus\n\n") + overall_help + "\n");

  auto version = ylaunch({"version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "2.0.0\n");
  for (const char *command : {"version", "list-apps"}) {
    auto extra = ylaunch({command, "x"});
    EXPECT_EQ(extra.status, 1);
    EXPECT_EQ(extra.out, "");
    // rfind with position 0 matches only at the start of the text, so this is a prefix test.
    EXPECT_EQ(extra.err.rfind(std::string("'") + command +
                                  "' takes no arguments\n\nUsage:\n\n"
                                  "  ylaunch " +
                                  command + " \n",
                              0),
              0u)
        << extra.err;
    // The help of a command ends with two newlines, and the error path adds a third.
    EXPECT_EQ(extra.err.substr(extra.err.size() - 3), "\n\n\n");
  }
}

TEST_F(YlaunchTest, ArgumentErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err; // the start of standard error
  };
  // The row with "[1," also has one argument too many. Its expected text shows that the parameter
  // is parsed before surplus arguments are counted. The id demo.nobody is well formed but has no
  // service file, so that error comes from the bus and not from ylaunch's own checks.
  const Case cases[] = {
      {{"launch"}, "launch command requires an application id to directly follow\n\n"},
      {{"list-actions"}, "list-actions command requires an application id to directly follow\n\n"},
      {{"launch", "not an id"}, "invalid application id: 'not an id'\n"},
      {{"action", "demo..x", "go"}, "invalid application id: 'demo..x'\n"},
      {{"action", "demo.viewer"}, "action name must be given after application id\n"},
      {{"action", "demo.viewer", "new_window"},
       "invalid action name: 'new_window'\n"
       "action names must consist of only alphanumerics, '-' and '.'\n"},
      {{"action", "demo.viewer", "go", "[1,", "2"}, "error parsing action parameter: "},
      {{"action", "demo.viewer", "go", "1", "2"}, "actions accept a maximum of one parameter\n"},
      {{"list-actions", "demo.viewer", "x"},
       "list-actions command takes only the application idUsage:\n\n  ylaunch list-actions APPID"},
      {{"list-actions", "demo.none"}, "unable to find desktop file for application demo.none\n"},
      // A boxed value D-Bus cannot carry is refused before anything is sent.
      {{"action", "demo.viewer", "go", "@mi 5"},
       "error sending ActivateAction message to application: Type ‘mi’ can not be sent"},
      {{"launch", "demo.nobody"},
       "error sending Activate message to application: "
       "org.freedesktop.DBus.Error.ServiceUnknown: "},
  };
  for (const auto &c : cases) {
    auto r = ylaunch(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "");
    // Only the start is compared, because some of these messages go on with help or with details
    // from the parser or the bus.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  // The parse error shows its context; no help follows the plain messages.
  auto parse = ylaunch({"action", "demo.viewer", "go", "[1,"});
  EXPECT_NE(parse.err.find("\n  [1,\n"), std::string::npos) << parse.err;
  EXPECT_EQ(ylaunch({"launch"}).err.find("Usage"), std::string::npos);
  // One check is enough for all the calls above, since the record is never cleared within a test.
  EXPECT_EQ(record(), ""); // nothing was sent
}

// A FIFO named like a desktop file is skipped with a message, not waited on.
TEST_F(YlaunchTest, DesktopFileThatIsAFifoIsSkipped) {
  const std::string fifo = dir / "home/applications/demo.fifo.desktop";
  // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto list = ylaunch({"list-apps"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "demo-sub\ndemo.my-app\ndemo.viewer\nzz.after\n");
  EXPECT_NE(list.err.find(fifo + "\xe2\x80\x9d: not a regular file"), std::string::npos)
      << list.err;
}

TEST_F(YlaunchTest, ListsAppsAndActions) {
  auto list = ylaunch({"list-apps"});
  EXPECT_EQ(list.status, 0);
  // The plain and the hidden entry are missing, and demo.viewer appears once although both folders
  // have it.
  EXPECT_EQ(list.out, "demo-sub\ndemo.my-app\ndemo.viewer\nzz.after\n");
  // The malformed entry is reported once and does not end the listing.
  auto first = list.err.find("Skipping the desktop entry");
  EXPECT_NE(first, std::string::npos) << list.err;
  EXPECT_NE(list.err.find("demo.broken.desktop"), std::string::npos) << list.err;
  // The search resumes one character after the first hit, so finding nothing means that the
  // message was printed once.
  EXPECT_EQ(list.err.find("Skipping the desktop entry", first + 1), std::string::npos);

  auto actions = ylaunch({"list-actions", "demo.viewer"});
  EXPECT_EQ(actions.status, 0);
  // These are the actions of the home folder's file; "shadowed" from the system folder must not
  // appear.
  EXPECT_EQ(actions.out, "new-window\nopen-settings\n");
  // An application without actions is a success with no output, unlike the hidden one below, which
  // counts as not found.
  auto none = ylaunch({"list-actions", "demo.my-app"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(ylaunch({"list-actions", "demo.hidden"}).status, 1);
}

// Links back to a folder enter it once: every application is listed once, and the walk
// ends (it used to grow without end).
TEST_F(YlaunchTest, LinkLoopsUnderApplications) {
  // Each link leads back to the folder that holds it. A walk that followed them would have three
  // more ways to go at every level: 3, 9, 27 and so on.
  for (const char *link : {"/l1", "/l2", "/l3"})
    ASSERT_EQ(symlink(".", (dir / "home/applications" + link).c_str()), 0);
  RunOptions o = options();
  // An endless walk then ends as a failed test instead of blocking the whole suite.
  o.timeout_seconds = 20;
  auto list = run({program("ylaunch"), "list-apps"}, o);
  EXPECT_EQ(list.status, 0);
  // Entering a link as a folder would add ids with its name in front, such as l1-demo.viewer.
  EXPECT_EQ(list.out, "demo-sub\ndemo.my-app\ndemo.viewer\nzz.after\n");
  auto actions = run({program("ylaunch"), "list-actions", "demo.viewer"}, o);
  EXPECT_EQ(actions.status, 0);
  EXPECT_EQ(actions.out, "new-window\nopen-settings\n");
}

// A relative file needs the current directory; when it was removed, nothing is sent.
TEST_F(YlaunchTest, RelativeFileWithoutACurrentDirectory) {
  make_dirs(dir / "gone");
  RunOptions o = options();
  o.cwd = dir / "gone";
  // The shell starts in the folder, removes it and then replaces itself with ylaunch, which keeps
  // the deleted folder as its current directory. ylaunch is passed as $0, so "$@" holds just its
  // arguments.
  auto r = run({"/bin/sh", "-c", "rmdir \"$(pwd)\" && exec \"$0\" \"$@\"", program("ylaunch"),
                "launch", "demo.viewer", "/abs.txt", "relative.txt"},
               o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Cannot resolve “relative.txt”: the current directory cannot be read: No such "
                   "file or directory\n");
  EXPECT_EQ(r.out, "");
  // Even the absolute path was not sent: one file that cannot be resolved stops the whole launch.
  EXPECT_EQ(record(), "");
}

TEST_F(YlaunchTest, LaunchThroughActivation) {
  auto plain = ylaunch({"launch", "demo.viewer"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  auto startup = ylaunch({"launch", "demo.viewer"}, "id-42");
  ASSERT_EQ(startup.status, 0) << startup.err;
  std::string work = dir / "work";
  write_file(work + "/with space", "");
  // D-Bus strings must be valid UTF-8, so this startup id cannot be sent. It is left out without a
  // message, and the record shows an empty dictionary for this call.
  auto not_text = ylaunch({"launch", "demo.viewer"}, "\xff");
  ASSERT_EQ(not_text.status, 0) << not_text.err;
  EXPECT_EQ(not_text.err, "");
  // Apart from "with space", none of the named files is created here; they need not exist to be
  // passed on.
  auto open = ylaunch({"launch", "demo.viewer", "rel.txt", "with space", "../up/./x", "/abs/100%",
                       "file:///kept", "http://example.org/a?b"});
  ASSERT_EQ(open.status, 0) << open.err;
  // The record holds all four calls in order. Relative names become file URIs below the work
  // folder, "../up/./x" is reduced to up/x beside it, and "%" becomes "%25". Arguments that are
  // already URIs pass through unchanged.
  EXPECT_EQ(record(), "Activate (@a{sv} {},)\n"
                      "Activate ({'desktop-startup-id': <'id-42'>},)\n"
                      "Activate (@a{sv} {},)\n"
                      "Open (['file://" +
                          work + "/rel.txt', 'file://" + work + "/with%20space', 'file://" +
                          dir.path() +
                          "/up/x', "
                          "'file:///abs/100%25', 'file:///kept', 'http://example.org/a?b'], "
                          "@a{sv} {})\n");
}

TEST_F(YlaunchTest, ActionsAtTheDerivedPath) {
  // The id has a hyphen, which D-Bus does not permit in object paths, so the path cannot be the id
  // with its dots merely turned into slashes.
  ASSERT_EQ(ylaunch({"action", "demo.my-app", "new-window"}).status, 0);
  auto with = ylaunch({"action", "demo.my-app", "go.to", "5"}, "s1");
  ASSERT_EQ(with.status, 0) << with.err;
  ASSERT_EQ(ylaunch({"action", "demo.my-app", "x", "('a', [1])"}).status, 0);
  // The parameter travels as an array with at most one boxed value: none gives an empty array, 5
  // gives [<5>], and a tuple is boxed as a whole.
  EXPECT_EQ(record(), "ActivateAction ('new-window', @av [], @a{sv} {})\n"
                      "ActivateAction ('go.to', [<5>], {'desktop-startup-id': <'s1'>})\n"
                      "ActivateAction ('x', [<('a', [1])>], @a{sv} {})\n");
}

TEST_F(YlaunchTest, NoSessionBus) {
  std::vector<std::string> args = {program("ylaunch"), "launch", "demo.viewer"};
  // The fixture's own options are not used, because they would set the address of the private bus.
  // The runtime folder is removed as well, since a session bus can also be found through it.
  RunOptions options;
  options.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  options.env["XDG_RUNTIME_DIR"] = std::nullopt;
  auto r = run(args, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("unable to connect to D-Bus: ", 0), 0u) << r.err;
}
