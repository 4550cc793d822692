// The CMake package: an application project outside the tree that uses nothing but
// find_package(Ylem), the imported targets and the functions that run the programs at
// build time, configured and built against an installed prefix, run, and rebuilt after
// one of its inputs changes.
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace ylem::test;

namespace {

const char *const kProject = R"(cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(Ylem 2.0 REQUIRED)
add_executable(app main.c uses_headers.c)
ylem_add_resources(app data/app.ybundle.xml)
ylem_add_marshallers(app marshal.list PREFIX app_marshal)
target_link_libraries(app PRIVATE Ylem::yio Ylem::yobject)
ylem_add_schemas(app-schemas SCHEMAS org.example.app.yschema.xml COMPILE_INSTALLED)
)";

const char *const kSchema = R"(<schemalist>
  <schema id="org.example.app" path="/org/example/app/">
    <key name="count" type="i"><default>3</default></key>
  </schema>
</schemalist>
)";

// An application project whose only product is the schema SCHEMA_ID, installed the
// way a distribution's package of it would be.
std::string schema_project(const std::string &schema_id) {
  return "cmake_minimum_required(VERSION 3.20)\n"
         "project(" +
         schema_id +
         " C)\n"
         "find_package(Ylem 2.0 REQUIRED)\n"
         "ylem_add_schemas(schemas SCHEMAS " +
         schema_id + ".yschema.xml)\n";
}

std::string schema_of(const std::string &schema_id) {
  return "<schemalist><schema id=\"" + schema_id + "\" path=\"/" + schema_id +
         "/\"><key name=\"count\" type=\"i\"><default>3</default></key></schema>"
         "</schemalist>\n";
}

// Rewrites a file so that make sees it newer than what was built from it.
void rewrite(const std::string &path, const std::string &contents) {
  std::filesystem::file_time_type before = std::filesystem::last_write_time(path);
  write_file(path, contents);
  if (std::filesystem::last_write_time(path) <= before)
    std::filesystem::last_write_time(path, before + std::chrono::seconds(1));
}

} // namespace

TEST(CmakePackage, ApplicationProjectBuildsRunsAndRebuilds) {
  TempDir dir;
  RunResult installed = run({"cmake", "--install", YLEM_TEST_BUILDDIR, "--prefix", dir / "prefix"});
  ASSERT_EQ(installed.status, 0) << installed.err;

  const std::string src = dir / "src";
  make_dirs(src + "/data");
  write_file(src + "/CMakeLists.txt", kProject);
  write_file(src + "/main.c",
             read_file(std::string(YLEM_TEST_SRCDIR) + "/tests/data/consumer_app.c"));
  write_file(src + "/marshal.list", "VOID:INT,INT\n");
  write_file(src + "/uses_headers.c", "#include \"app.h\"\n#include \"marshal.h\"\n"
                                      "int uses_headers(void) { return 0; }\n");
  write_file(src + "/org.example.app.yschema.xml", kSchema);
  write_file(src + "/data/greeting.txt", "hello from a CMake project\n");
  write_file(src + "/data/app.ybundle.xml", "<ybundles><ybundle prefix=\"/org/example/app\">"
                                            "<file compressed=\"true\">greeting.txt</file>"
                                            "</ybundle></ybundles>\n");

  RunOptions options;
  options.timeout_seconds = 25;
  options.env["CMAKE_PREFIX_PATH"] = std::nullopt;
  options.env["PKG_CONFIG_PATH"] = std::nullopt;
  const std::string build = dir / "build";
  std::vector<std::string> configure = {"cmake",
                                        "-S",
                                        src,
                                        "-B",
                                        build,
                                        "-DCMAKE_BUILD_TYPE=Debug",
                                        "-DCMAKE_PREFIX_PATH=" + dir / "prefix"};
#ifdef YLEM_TEST_SANITIZED
  // A program linked with sanitized libraries needs the sanitizer runtime too.
  configure.push_back("-DCMAKE_C_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer");
#endif
  RunResult configured = run(configure, options);
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  auto build_and_run = [&](const std::string &expected) {
    RunResult built = run({"cmake", "--build", build}, options);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    RunResult app = run({build + "/app"}, options);
    EXPECT_EQ(app.status, 0) << app.err;
    EXPECT_EQ(app.out, expected);
  };
  build_and_run("hello from a CMake project\nsum 42\n");
  EXPECT_TRUE(file_exists(build + "/schemas/yschemas.compiled"));

  // A file the description lists changed: the resources are compiled again, and only
  // the generated source: the headers keep their contents and times.
  auto mtime = [&](const std::string &path) { return std::filesystem::last_write_time(path); };
  const std::string objects = build + "/CMakeFiles/app.dir/";
  auto header_user = mtime(objects + "uses_headers.c.o");
  auto headers = std::make_pair(mtime(build + "/app.h"), mtime(build + "/marshal.h"));
  auto resources = mtime(objects + "app.c.o");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rewrite(src + "/data/greeting.txt", "hello again\n");
  build_and_run("hello again\nsum 42\n");
  EXPECT_EQ(mtime(objects + "uses_headers.c.o"), header_user);
  EXPECT_EQ(std::make_pair(mtime(build + "/app.h"), mtime(build + "/marshal.h")), headers);
  EXPECT_NE(mtime(objects + "app.c.o"), resources);

  // Installing puts the schema into the prefix's schema directory, compiled there: the
  // project asks for that, as for a private prefix.
  RunResult app_installed =
      run({"cmake", "--install", build, "--prefix", dir / "appprefix"}, options);
  ASSERT_EQ(app_installed.status, 0) << app_installed.err;
  EXPECT_TRUE(file_exists(dir / "appprefix/share/ylem-2.0/schemas/org.example.app.yschema.xml"));
  EXPECT_TRUE(file_exists(dir / "appprefix/share/ylem-2.0/schemas/yschemas.compiled"));

  // A schema that does not pass the strict check fails the build.
  rewrite(src + "/org.example.app.yschema.xml",
          "<schemalist><schema id=\"org.example.app\" path=\"/org/example/app/\">"
          "<key name=\"count\" type=\"i\"><default>'text'</default></key>"
          "</schema></schemalist>\n");
  RunResult bad = run({"cmake", "--build", build}, options);
  EXPECT_NE(bad.status, 0) << bad.out;
}

// Two applications' packages staged into one tree: each brings its schema file and
// neither a compiled file of the shared directory, so they do not conflict; one run of
// yprefc over the directory, as the platform's package runs it after package changes,
// compiles both.
TEST(CmakePackage, ApplicationsShipSchemaFilesThatOneCompilationJoins) {
  TempDir dir;
  const std::string platform = dir / "prefix";
  RunResult installed = run({"cmake", "--install", YLEM_TEST_BUILDDIR, "--prefix", platform});
  ASSERT_EQ(installed.status, 0) << installed.err;

  RunOptions options;
  options.timeout_seconds = 300;
  options.env["CMAKE_PREFIX_PATH"] = std::nullopt;
  options.env["DESTDIR"] = std::nullopt;
  const std::string stage = dir / "stage";
  const std::string schemas = stage + "/usr/share/ylem-2.0/schemas";
  const std::vector<std::string> ids = {"org.example.first", "org.example.second"};
  for (const std::string &id : ids) {
    SCOPED_TRACE(id);
    const std::string src = dir / (id + "-src"), build = dir / (id + "-build");
    make_dirs(src);
    write_file(src + "/CMakeLists.txt", schema_project(id));
    write_file(src + "/" + id + ".yschema.xml", schema_of(id));
    RunResult configured = run({"cmake", "-S", src, "-B", build, "-DCMAKE_INSTALL_PREFIX=/usr",
                                "-DCMAKE_PREFIX_PATH=" + platform},
                               options);
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    RunResult built = run({"cmake", "--build", build}, options);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    RunOptions staging = options;
    staging.env["DESTDIR"] = stage;
    RunResult staged = run({"cmake", "--install", build}, staging);
    ASSERT_EQ(staged.status, 0) << staged.out << staged.err;
  }

  std::vector<std::string> shipped;
  for (const auto &entry : std::filesystem::directory_iterator(schemas))
    shipped.push_back(entry.path().filename());
  std::sort(shipped.begin(), shipped.end());
  EXPECT_EQ(shipped, (std::vector<std::string>{"org.example.first.yschema.xml",
                                               "org.example.second.yschema.xml"}));

  RunResult compiled = run({platform + "/bin/yprefc", schemas});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  RunOptions reading;
  reading.env["YPREFS_SCHEMA_DIR"] = schemas;
  reading.env["XDG_DATA_DIRS"] = dir / "none";
  reading.env["XDG_DATA_HOME"] = dir / "none";
  reading.env["YPREFS_BACKEND"] = "memory";
  RunResult listed = run({platform + "/bin/yprefs", "list-schemas"}, reading);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "org.example.first\norg.example.second\n");
}
