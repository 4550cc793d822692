// The generated C source compiled with the system C compiler into real
// programs and a shared object, linked with the built libraries, and run.
#include <gtest/gtest.h>

#include "testutil.h"

using namespace ylem::test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Proves that the C code written by ybundlec builds without warnings and works in real processes.
// Each test generates source and header into a fresh directory, writes a small C main program
// beside them, compiles and links the lot, then runs the result and compares what it printed. The
// three tests cover registration at program start, registration by hand, and a bundle inside a
// shared object. The suite runs once with ordinary linkage and once with --internal.
#define YLEM_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YLEM_TEST_SANITIZED 1
#endif
#endif

// A program linked with a sanitized library needs the sanitizer runtime too.
std::vector<std::string> compiler(std::vector<std::string> args) {
  std::vector<std::string> argv = {YLEM_TEST_C_COMPILER,
                                   "-std=c11",
                                   "-Wall",
                                   "-Wextra",
                                   "-Werror",
                                   "-I",
                                   YLEM_TEST_INCLUDEDIR,
                                   "-I",
                                   YLEM_TEST_GENINCLUDEDIR,
                                   "-I",
                                   "."};
#ifdef YLEM_TEST_SANITIZED
  argv.push_back("-fsanitize=address,undefined");
#endif
  argv.insert(argv.end(), args.begin(), args.end());
  for (const char *tail :
       {"-L" YLEM_TEST_LIBDIR, "-Wl,-rpath," YLEM_TEST_LIBDIR, "-lyio", "-lylem"})
    argv.push_back(tail);
  return argv;
}

// Put in front of each main program. show() prints one line starting with its label, which the
// tests match literally, and prints the error message when the lookup fails. The data is printed
// with an explicit length, so it need not end in a null byte.
constexpr const char kLookupHelpers[] = R"(#include <stdio.h>
#include <string.h>
#include <yio/yio.h>

/* Prints the data of PATH from the registry, or why there is none. */
static int show (const char *label, const char *path)
{
  YError *error = NULL;
  YResourceData *data = y_resources_lookup_data (path, &error);
  if (data == NULL)
    {
      printf ("%s: %s (%s)\n", label, error->code == Y_RESOURCE_ERROR_NOT_FOUND ? "not found" : "other error", error->message);
      y_error_free (error);
      return 0;
    }
  ysize size = 0;
  const char *bytes = y_resource_data_get_data (data, &size);
  printf ("%s: %.*s\n", label, (int) size, bytes);
  y_resource_data_unref (data);
  return 1;
}
)";

class GeneratedC : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    write_file(dir / "hello.txt", "hello from the bundle");
    std::string big;
    // Adds up to 208890 bytes: 6 for "line " and the newline in each of 20000 lines, plus 88890
    // digits. big_size keeps the total for the expected output.
    for (int i = 0; i < 20000; ++i)
      big += "line " + std::to_string(i) + "\n";
    write_file(dir / "big.txt", big);
    big_size = big.size();
    // hello.txt is stored twice, the second time as ui/main.ui, which gives the bundle a
    // subdirectory to enumerate.
    write_file(dir / "app.ybundle.xml",
               "<ybundles><ybundle prefix='/app'><file>hello.txt</file>"
               "<file compressed='true'>big.txt</file><file alias='ui/main.ui'>hello.txt</file>"
               "</ybundle></ybundles>");
  }

  void ok(std::vector<std::string> argv) {
    RunOptions options;
    options.cwd = dir.path();
    options.timeout_seconds = 25;
    RunResult r = run(argv, options);
    ASSERT_EQ(r.status, 0) << argv[0] << ":\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << argv[0];
  }

  // Writes NAME.c and NAME.h for the description, with OPTIONS.
  void generate(const std::string &name, std::vector<std::string> options) {
    // The list is taken by value, so the added option does not reach the caller.
    if (GetParam())
      options.push_back("--internal");
    for (const char *kind : {"source", "header"}) {
      // The first letter of the kind selects the suffix: with the name "app", "source" gives app.c
      // and "header" gives app.h.
      std::vector<std::string> argv = {program("ybundlec"), std::string("--generate-") + kind,
                                       "--c-name=" + name,
                                       "--target=" + name + (kind[0] == 's' ? ".c" : ".h")};
      argv.insert(argv.end(), options.begin(), options.end());
      argv.push_back("app.ybundle.xml");
      ok(argv);
      // ok() cannot leave this loop by itself; without the check the header would still be
      // attempted after the source had failed.
      if (HasFatalFailure())
        return;
    }
  }

  // Unlike ok(), this leaves the judgement to the caller, which needs the captured output.
  RunResult run_here(const std::vector<std::string> &argv) {
    RunOptions options;
    options.cwd = dir.path();
    return run(argv, options);
  }

  TempDir dir;
  size_t big_size = 0;
};

// The main program makes no registration call, so a successful show() means that linking app.c was
// enough. Its exit codes 2, 3 and 4 tell which later step failed.
TEST_P(GeneratedC, ConstructorRegistersTheBundleAtStart) {
  ASSERT_NO_FATAL_FAILURE(generate("app", {}));
  write_file(dir / "main.c", std::string(kLookupHelpers) + R"(
#include "app.h"

int main (void)
{
  YError *error = NULL;
  char **children, **c;
  ysize size = 0;
  yuint32 flags = 0;

  show ("hello", "/app/hello.txt");
  children = y_resources_enumerate_children ("/app/", &error);
  if (children == NULL)
    return 2;
  for (c = children; *c; c++)
    printf ("child %s\n", *c);
  y_strfreev (children);

  if (!y_bundle_get_info (app_get_resource (), "/app/big.txt", &size, &flags, NULL))
    return 3;
  YResourceData *big = y_bundle_lookup_data (app_get_resource (), "/app/big.txt", &error);
  if (big == NULL)
    return 4;
  const char *bytes = y_resource_data_get_data (big, &size);
  printf ("big %lu bytes, flags %u, starts %.6s\n", (unsigned long) size, flags, bytes);
  y_resource_data_unref (big);
  return 0;
}
)");
  ASSERT_NO_FATAL_FAILURE(ok(compiler({"-o", "prog", "main.c", "app.c"})));
  RunResult r = run_here({dir / "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hello: hello from the bundle\nchild big.txt\nchild hello.txt\nchild ui/\n"
                   "big " +
                       std::to_string(big_size) + " bytes, flags 1, starts line 0\n");
}

// The same path is looked up before registration and after it is undone, and must fail in the same
// way both times. The program ends with a second unregister call, which must be harmless for the
// exit status to be 0.
TEST_P(GeneratedC, ManualRegistrationIsUndone) {
  ASSERT_NO_FATAL_FAILURE(generate("app", {"--manual-register"}));
  write_file(dir / "main.c", std::string(kLookupHelpers) + R"(
#include "app.h"

int main (void)
{
  show ("before", "/app/hello.txt");
  app_register_resource ();
  show ("registered", "/app/ui/main.ui");
  app_unregister_resource ();
  show ("after", "/app/hello.txt");
  /* The bundle itself is still at hand without registration. */
  YResourceData *data = y_bundle_lookup_data (app_get_resource (), "/app/hello.txt", NULL);
  printf ("direct: %s\n", data ? "found" : "missing");
  if (data)
    y_resource_data_unref (data);
  app_unregister_resource ();
  return 0;
}
)");
  ASSERT_NO_FATAL_FAILURE(ok(compiler({"-o", "prog", "main.c", "app.c"})));
  RunResult r = run_here({dir / "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "before: not found (The resource at “/app/hello.txt” does not exist)\n"
                   "registered: hello from the bundle\n"
                   "after: not found (The resource at “/app/hello.txt” does not exist)\n"
                   "direct: found\n");
}

// The loader is not linked with the plugin, so the bundle can only arrive through dlopen(). The
// lookup after dlclose() must fail cleanly, which shows that unloading took the bundle out of the
// registry.
TEST_P(GeneratedC, SharedObjectBundleLivesWhileLoaded) {
  ASSERT_NO_FATAL_FAILURE(generate("plug", {}));
  ASSERT_NO_FATAL_FAILURE(ok(compiler({"-shared", "-fPIC", "-o", "libplug.so", "plug.c"})));
  write_file(dir / "loader.c", std::string("#include <dlfcn.h>\n") + kLookupHelpers + R"(
int main (int argc, char **argv)
{
  void *handle;
  if (argc != 2)
    return 2;
  show ("unloaded", "/app/hello.txt");
  handle = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL)
    {
      printf ("dlopen: %s\n", dlerror ());
      return 3;
    }
  show ("loaded", "/app/hello.txt");
  printf ("plug_get_resource %s\n", dlsym (handle, "plug_get_resource") ? "exported" : "hidden");
  if (dlclose (handle) != 0)
    return 4;
  show ("closed", "/app/hello.txt");
  return 0;
}
)");
  ASSERT_NO_FATAL_FAILURE(ok(compiler({"-o", "loader", "loader.c", "-ldl"})));
  // The plugin is passed with its directory: dlopen() searches the library path for a name without
  // a slash.
  RunResult r = run_here({dir / "loader", dir / "libplug.so"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Only the dlsym() line depends on the parameter: --internal hides plug_get_resource, while
  // registration works the same in both variants.
  EXPECT_EQ(r.out, std::string("unloaded: not found (The resource at “/app/hello.txt” does not "
                               "exist)\nloaded: hello from the bundle\nplug_get_resource ") +
                       (GetParam() ? "hidden" : "exported") +
                       "\nclosed: not found (The resource at “/app/hello.txt” does not exist)\n");
}

// Bool() yields false and true; the lambda names the variants "extern" and "internal" in test
// names instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Linkage, GeneratedC, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "internal" : "extern"; });

} // namespace
