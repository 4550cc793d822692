// The application examples (examples/apps/) built out of tree against an installed
// prefix with pkg-config alone and with the installed CMake package, and run: settings
// watched while yprefs changes them from another process (also compiled as C++),
// embedded resources, and a loadable module found through the cache the installed
// ymodscan writes.
#include "ccompile.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace ylem::test;

namespace {

std::string example(const std::string &rel) {
  return std::string(YLEM_TEST_SRCDIR) + "/examples/apps/" + rel;
}

class Apps : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    prefix = new TempDir;
    RunResult r = run({"cmake", "--install", YLEM_TEST_BUILDDIR, "--prefix", prefix->path()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete prefix;
    prefix = nullptr;
  }

  // Only the installed prefix: its pkg-config files, programs and libraries.
  RunOptions in_project() const {
    RunOptions o;
    o.cwd = project.path();
    o.env["PKG_CONFIG_PATH"] = *prefix / "lib/pkgconfig";
    o.env["PKG_CONFIG_LIBDIR"] = *prefix / "lib/pkgconfig";
    o.env["LD_LIBRARY_PATH"] = *prefix / "lib";
    o.env["XDG_CONFIG_HOME"] = project / "config";
    o.env["XDG_DATA_HOME"] = project / "data";
    o.env["XDG_DATA_DIRS"] = project / "nowhere";
    o.env["YPREFS_SCHEMA_DIR"] = project / "schemas";
    o.env["YPREFS_LOCKS_DIR"] = project / "locks";
    o.env["YPREFS_BACKEND"] = std::nullopt;
    o.env["LC_ALL"] = "C";
    return o;
  }
  std::string bin(const std::string &name) const { return *prefix / ("bin/" + name); }

  // Runs STEP in the project directory; it must succeed.
  RunResult step(const std::vector<std::string> &argv) const {
    RunResult r = run(argv, in_project());
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r;
  }
  // COMPILER (c_compiler() or a C++ one) on SOURCES into OUTPUT with yio-2.0's flags.
  void build(std::vector<std::string> compiler, const std::string &output,
             const std::vector<std::string> &sources,
             const std::vector<std::string> &extra = {}) const {
    RunResult flags = step({"pkg-config", "--cflags", "--libs", "yio-2.0"});
    compiler.insert(compiler.end(), extra.begin(), extra.end());
    compiler.insert(compiler.end(), {"-o", output});
    compiler.insert(compiler.end(), sources.begin(), sources.end());
    for (const std::string &w : words(flags.out))
      compiler.push_back(w);
    step(compiler);
  }

  static TempDir *prefix;
  TempDir project;
};
TempDir *Apps::prefix = nullptr;

// The C compiler's command with C++ in place of C, for the same source.
std::vector<std::string> cxx_compiler() {
  std::vector<std::string> cc = c_compiler();
  cc[0] = YLEM_TEST_CXX_COMPILER;
  for (auto &arg : cc)
    if (arg == "-std=c11")
      arg = "-std=c++17";
  cc.insert(cc.begin() + 1, {"-x", "c++"});
  return cc;
}

TEST_F(Apps, SettingsWatchSeesAChangeByYprefsAndALockedKey) {
  make_dirs(project / "schemas");
  make_dirs(project / "locks");
  write_file(project / "schemas/org.example.Watch.yschema.xml",
             read_file(example("settings-watch/org.example.Watch.yschema.xml")));
  step({bin("yprefc"), project / "schemas"});
  write_file(project / "locks/admin", "/org/example/watch/volume\n");
  build(c_compiler(), "watch-c", {example("settings-watch/main.c")});
  build(cxx_compiler(), "watch-cxx", {example("settings-watch/main.c")});

  for (const char *program : {"watch-c", "watch-cxx"}) {
    SCOPED_TRACE(program);
    std::string greeting = std::string("'from ") + program + "'";
    // The watcher runs in the background; yprefs changes the key once it is watching.
    // The output file is emptied before the watcher starts, so that the wait never sees
    // the previous run's lines (or no file at all).
    std::string script =
        ": > out.txt; ./" + std::string(program) + " greeting >> out.txt & pid=$!\n" +
        "i=0; until grep -q '^watching' out.txt; do\n"
        "  sleep 0.05; i=$((i+1)); [ $i -gt 400 ] && break; done\n" +
        "'" + bin("yprefs") + "' set org.example.Watch greeting \"$1\"\n" + "wait $pid\n";
    RunResult r = step({"sh", "-c", script, "sh", greeting});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(project / "out.txt"), "greeting: hello\nvolume: 50\nmode: normal\n"
                                              "volume writable: no\nwatching greeting\n"
                                              "greeting changed to " +
                                                  greeting + "\n");
    step({bin("yprefs"), "reset", "org.example.Watch", "greeting"});
  }
}

TEST_F(Apps, ResourcesAreEmbeddedAndRead) {
  for (const char *file : {"app.ybundle.xml", "greeting.txt", "notes/today.txt"}) {
    make_dirs(project / "notes");
    write_file(project / file, read_file(example(std::string("resources/") + file)));
  }
  step({bin("ybundlec"), "--generate-source", "--target=app-resources.c", "app.ybundle.xml"});
  build(c_compiler(), "resources", {example("resources/main.c"), "app-resources.c"});
  RunResult r = step({project / "resources"});
  EXPECT_EQ(r.out, "/org/example/app/greeting.txt: Hello from an embedded resource.\n"
                   "/org/example/app/notes/today.txt: Buy milk.\n"
                   "entry: greeting.txt\nentry: notes/\nmissing: not found\n");
}

TEST_F(Apps, ModuleIsFoundThroughTheCacheAndLoaded) {
  make_dirs(project / "modules");
  build(c_compiler(), "modules/libgreeter.so", {example("module/greeter.c")}, {"-shared", "-fPIC"});
  build(c_compiler(), "module-host", {example("module/main.c")});
  step({bin("ymodscan"), project / "modules"});
  EXPECT_EQ(read_file(project / "modules/yiomodule.cache"), "libgreeter.so: example-greeter\n");
  RunResult r = step({project / "module-host", project / "modules"});
  EXPECT_EQ(r.out, "greeter loaded\nhello from a module\n1 module(s)\ngreeter unloaded\n");
}

// The examples' own CMake project, built against the installed package alone; the
// programs it makes behave as those built with pkg-config.
TEST_F(Apps, BuildWithTheCMakePackage) {
  RunOptions options = in_project();
  options.timeout_seconds = 300;
  options.env["CMAKE_PREFIX_PATH"] = std::nullopt;
  const std::string build = project / "build";
  std::vector<std::string> configure = {"cmake", "-S",  example(""),
                                        "-B",    build, "-DCMAKE_PREFIX_PATH=" + prefix->path()};
#ifdef YLEM_TEST_SANITIZED
  configure.push_back("-DCMAKE_C_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer");
#endif
#ifdef YLEM_TEST_TSAN
  configure.push_back("-DCMAKE_C_FLAGS=-fsanitize=thread -fno-omit-frame-pointer");
#endif
  RunResult configured = run(configure, options);
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  RunResult built = run({"cmake", "--build", build, "-j2"}, options);
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  for (const char *program : {"settings-watch", "bus-export"})
    EXPECT_TRUE(file_exists(build + "/" + program)) << program;
  EXPECT_TRUE(file_exists(build + "/schemas/yschemas.compiled"));

  RunResult resources = step({build + "/resources"});
  EXPECT_EQ(resources.out, "/org/example/app/greeting.txt: Hello from an embedded resource.\n"
                           "/org/example/app/notes/today.txt: Buy milk.\n"
                           "entry: greeting.txt\nentry: notes/\nmissing: not found\n");
  step({bin("ymodscan"), build + "/modules"});
  RunResult host = step({build + "/module-host", build + "/modules"});
  EXPECT_EQ(host.out, "greeter loaded\nhello from a module\n1 module(s)\ngreeter unloaded\n");
}

} // namespace
