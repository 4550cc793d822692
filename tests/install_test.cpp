// Installation: what `cmake --install` puts under a prefix (and under DESTDIR), and
// an out-of-tree C project that finds the platform with pkg-config alone, compiles
// generated resource source and marshallers, links, runs.
#include "ccompile.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ylem::test;

namespace {

const char *const kPrograms[] = {"yprefc",  "yprefs", "ybundlec", "ybundle",   "ybus",
                                 "ylaunch", "ycheck", "ycallgen", "ytypedump", "ymodscan"};

RunResult install(const std::string &prefix, const std::string &destdir = "") {
  RunOptions options;
  if (!destdir.empty())
    options.env["DESTDIR"] = destdir;
  return run({"cmake", "--install", YLEM_TEST_BUILDDIR, "--prefix", prefix}, options);
}

class Installed : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    RunResult r = install(dir->path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static std::string prefix(const std::string &rel) { return *dir / rel; }
  static TempDir *dir;
};
TempDir *Installed::dir = nullptr;

TEST_F(Installed, LaysOutProgramsLibrariesHeadersAndData) {
  for (const char *p : kPrograms)
    EXPECT_TRUE(file_exists(prefix(std::string("bin/") + p))) << p;
  for (const char *lib : {"libylem", "libyobject", "libyio", "libyiobus"}) {
    // The versioned names and the development link.
    EXPECT_TRUE(file_exists(prefix(std::string("lib/") + lib + ".so"))) << lib;
    EXPECT_TRUE(file_exists(prefix(std::string("lib/") + lib + ".so.2"))) << lib;
    EXPECT_TRUE(file_exists(prefix(std::string("lib/") + lib + ".so.2.0.0"))) << lib;
  }
  for (const char *h :
       {"yio/yio.h", "ylem-object.h", "ylem/yversion.h", "ylem/ymacros.h", "ylem/yvariant.h"})
    EXPECT_TRUE(file_exists(prefix(std::string("include/ylem-2.0/") + h))) << h;
  for (const char *pc : {"ylem-2.0.pc", "yobject-2.0.pc", "yio-2.0.pc"})
    EXPECT_TRUE(file_exists(prefix(std::string("lib/pkgconfig/") + pc))) << pc;
  EXPECT_TRUE(std::filesystem::is_directory(prefix("share/ylem-2.0/schemas")));
}

TEST_F(Installed, ProgramsRunFromThePrefix) {
  // The installed programs find the installed libraries by themselves.
  RunOptions clean;
  clean.env["LD_LIBRARY_PATH"] = std::nullopt;
  RunResult r = run({prefix("bin/yprefs"), "--version"}, clean);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2.0.0\n");
}

TEST(Install, HonoursDestdir) {
  TempDir stage;
  RunResult r = install("/opt/ylem-staged", stage.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(stage / "opt/ylem-staged/bin/ybundlec"));
  EXPECT_TRUE(file_exists(stage / "opt/ylem-staged/lib/pkgconfig/yio-2.0.pc"));
  EXPECT_TRUE(std::filesystem::is_directory(stage / "opt/ylem-staged/share/ylem-2.0/schemas"));
  EXPECT_FALSE(file_exists("/opt/ylem-staged"));
}

TEST_F(Installed, OutOfTreeCProjectBuildsWithPkgConfigOnly) {
  TempDir project;
  write_file(project / "greeting.txt", "hello from an installed platform\n");
  write_file(project / "app.ybundle.xml", "<ybundles><ybundle prefix=\"/org/example/app\">"
                                          "<file compressed=\"true\">greeting.txt</file>"
                                          "</ybundle></ybundles>\n");
  write_file(project / "marshal.list", "VOID:INT,INT\n");
  write_file(project / "main.c", R"(#include <stdio.h>
#include <yio/yio.h>
#include <ylem-object.h>
#include "app-resources.h"
#include "app-marshal.h"

static int sum;
static void add (void *instance, int a, int b, void *data)
{
  (void) instance; (void) data;
  sum = a + b;
}

int main (void)
{
  YResourceError *error = NULL;
  YResourceData *data = y_resources_lookup_data ("/org/example/app/greeting.txt", &error);
  if (data == NULL)
    {
      printf ("lookup failed: %s\n", error->message);
      return 1;
    }
  ysize size = 0;
  const char *bytes = y_resource_data_get_data (data, &size);
  printf ("%.*s", (int) size, bytes);
  y_resource_data_unref (data);

  y_type_init ();
  YClosure *closure = y_cclosure_new ((YCallback) add, NULL, NULL);
  y_closure_set_marshal (closure, app_marshal_VOID__INT_INT);
  YValue params[3] = {Y_VALUE_INIT, Y_VALUE_INIT, Y_VALUE_INIT};
  y_value_init (&params[0], Y_TYPE_POINTER);
  y_value_init (&params[1], Y_TYPE_INT);
  y_value_set_int (&params[1], 40);
  y_value_init (&params[2], Y_TYPE_INT);
  y_value_set_int (&params[2], 2);
  y_closure_invoke (closure, NULL, 3, params, NULL);
  y_closure_unref (closure);
  printf ("sum %d\n", sum);
  return 0;
}
)");
  RunOptions in_project;
  in_project.cwd = project.path();
  in_project.env["PKG_CONFIG_PATH"] = prefix("lib/pkgconfig");
  in_project.env["PKG_CONFIG_LIBDIR"] = prefix("lib/pkgconfig");
  const std::string bin = prefix("bin/");
  for (const std::vector<std::string> &step : std::vector<std::vector<std::string>>{
           {bin + "ybundlec", "--generate-source", "--target=app-resources.c", "app.ybundle.xml"},
           {bin + "ybundlec", "--generate-header", "--target=app-resources.h",
            "app.ybundle.xml"}}) {
    RunResult r = run(step, in_project);
    ASSERT_EQ(r.status, 0) << step[1] << ": " << r.err;
  }
  RunResult header =
      run({bin + "ycallgen", "--prefix=app_marshal", "--header", "marshal.list"}, in_project);
  ASSERT_EQ(header.status, 0) << header.err;
  write_file(project / "app-marshal.h", header.out);
  RunResult body =
      run({bin + "ycallgen", "--prefix=app_marshal", "--body", "marshal.list"}, in_project);
  ASSERT_EQ(body.status, 0) << body.err;
  write_file(project / "app-marshal.c", "#include \"app-marshal.h\"\n" + body.out);

  RunResult flags = run({"pkg-config", "--cflags", "--libs", "yio-2.0"}, in_project);
  ASSERT_EQ(flags.status, 0) << flags.err;
  EXPECT_NE(flags.out.find("/include/ylem-2.0"), std::string::npos) << flags.out;

  std::vector<std::string> cc = c_compiler();
  cc.insert(cc.end(),
            {"-Wno-unused-parameter", "-o", "app", "main.c", "app-resources.c", "app-marshal.c"});
  for (const std::string &w : words(flags.out))
    cc.push_back(w);
  RunResult compiled = run(cc, in_project);
  ASSERT_EQ(compiled.status, 0) << compiled.err;

  RunOptions running = in_project;
  running.env["LD_LIBRARY_PATH"] = prefix("lib");
  RunResult app = run({project / "app"}, running);
  EXPECT_EQ(app.status, 0) << app.err;
  EXPECT_EQ(app.out, "hello from an installed platform\nsum 42\n");
}

} // namespace
