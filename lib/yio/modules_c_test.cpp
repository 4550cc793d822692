// Loading the modules of a directory through the C interface: by their query when
// there is no cache, by the cache when there is one, and the failures.
#include "yio/ymodule.h"

#include "testutil.h"
#include "ylem/internal/log.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace ylem::test;

namespace {

// A module named NAME answering POINT whose entry points append to the file MARKER.
std::string module_source(const std::string &name, const std::string &point, bool with_load) {
  // MARKER stays a macro in the generated source, and build defines it on the compiler's command
  // line. The query returns a malloc'd, null-ended array because its caller frees both the array
  // and the strings.
  std::string s = "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n"
                  "static void note(const char *what) {\n"
                  "  FILE *f = fopen(MARKER, \"a\"); fprintf(f, \"%s " +
                  name +
                  "\\n\", what); fclose(f);\n}\n"
                  "char **y_io_module_query(void) {\n"
                  "  char **l = malloc(2 * sizeof *l); l[0] = strdup(\"" +
                  point + "\"); l[1] = NULL; return l;\n}\n";
  if (with_load)
    s += "void y_io_module_load(void *m) { (void)m; note(\"load\"); }\n"
         "void y_io_module_unload(void *m) { (void)m; note(\"unload\"); }\n";
  return s;
}

// Compiles three real modules into a fresh directory for each test and records their load and
// unload calls in a marker file, so the tests can check which entry points ran and in what order.
class ModuleDirectory : public ::testing::Test {
protected:
  // Must stay the first member: dir and marker are initialised from it, in declaration order.
  TempDir tmp;
  std::string dir = tmp / "modules";
  std::string marker = tmp / "calls.txt";

  void SetUp() override {
    make_dirs(dir);
    build("one", "ext-a", true);
    build("two", "ext-b", true);
    // Answers ext-a like libone.so but has no load entry point, so it passes the query and is then
    // rejected with a warning.
    build("noload", "ext-a", false);
  }
  void build(const std::string &name, const std::string &point, bool with_load) {
    // The source is kept outside the module directory, which receives only the library.
    std::string c = tmp / (name + ".c");
    write_file(c, module_source(name, point, with_load));
    RunResult r = run({YLEM_TEST_C_COMPILER, "-shared", "-fPIC", "-o", dir + "/lib" + name + ".so",
                       c, "-DMARKER=\"" + marker + "\""});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string calls() {
    std::string text = file_exists(marker) ? read_file(marker) : "";
    // Emptying the marker makes each call return just what was recorded since the one before.
    write_file(marker, "");
    return text;
  }
  static size_t count(YIOModule **modules) {
    size_t n = 0;
    while (modules && modules[n])
      n++;
    return n;
  }
};

// Of the three modules, libtwo.so is turned away by its query and libnoload.so by its missing load
// function, which leaves libone.so.
TEST_F(ModuleDirectory, WithoutACacheTheQueryChooses) {
  ylem::LogCapture log;
  YIOModule **loaded = y_io_modules_load_directory(dir.c_str(), "ext-a", nullptr);
  ASSERT_EQ(count(loaded), 1u);
  EXPECT_EQ(std::string(y_io_module_get_path(loaded[0])), dir + "/libone.so");
  EXPECT_EQ(calls(), "load one\n");
  EXPECT_NE(log.text().find("libnoload.so exports no y_io_module_load"), std::string::npos);
  y_io_modules_unload(loaded);
  EXPECT_EQ(calls(), "unload one\n");
}

TEST_F(ModuleDirectory, TheCacheChoosesWithoutQuerying) {
  write_file(dir + "/yiomodule.cache",
             "libtwo.so: ext-a,ext-c\nbad line\nlibone.so: ext-b\n../libx.so: ext-a\n");
  YIOModule **loaded = y_io_modules_load_directory(dir.c_str(), "ext-a", nullptr);
  ASSERT_EQ(count(loaded), 1u);
  EXPECT_EQ(calls(), "load two\n");
  y_io_modules_unload(loaded);
  calls();

  loaded = y_io_modules_load_directory(dir.c_str(), nullptr, nullptr);
  EXPECT_EQ(count(loaded), 2u);
  EXPECT_EQ(calls(), "load two\nload one\n");
  y_io_modules_unload(loaded);
  EXPECT_EQ(calls(), "unload one\nunload two\n");

  EXPECT_TRUE(y_io_module_cache_remove(dir.c_str(), nullptr));
  YError *error = nullptr;
  EXPECT_FALSE(y_io_module_cache_remove(dir.c_str(), &error));
  EXPECT_TRUE(y_error_matches(error, Y_FILE_ERROR, ENOENT));
  y_error_free(error);
}

TEST_F(ModuleDirectory, FailuresAreErrors) {
  YError *error = nullptr;
  // With neither a cache nor a directory to list, the call returns null and sets the error.
  EXPECT_EQ(y_io_modules_load_directory((dir + "/none").c_str(), nullptr, &error), nullptr);
  ASSERT_NE(error, nullptr);
  y_clear_error(&error);
  // A regular file, so it gets past the file type check and is refused by the loader itself.
  write_file(dir + "/libjunk.so", "junk");
  EXPECT_EQ(y_io_module_open((dir + "/libjunk.so").c_str(), &error), nullptr);
  EXPECT_TRUE(y_error_matches(error, Y_IO_ERROR, 0));
  y_error_free(error);
  EXPECT_FALSE(y_io_module_name_is_valid("libfoo.so.1"));
  EXPECT_TRUE(y_io_module_name_is_valid("libfoo.so"));
}

// A module cut short is skipped with a warning naming it; the others load. Opened
// alone, it is an error of its own code.
TEST_F(ModuleDirectory, AModuleCutShortIsSkipped) {
  const std::string whole = read_file(dir + "/libone.so");
  ASSERT_GT(whole.size(), 3000u);
  write_file(dir + "/libcut.so", whole.substr(0, 3000));
  for (bool with_cache : {false, true}) {
    if (with_cache)
      write_file(dir + "/yiomodule.cache", "libcut.so: ext-a\nlibone.so: ext-a\n");
    ylem::LogCapture log;
    YIOModule **loaded = y_io_modules_load_directory(dir.c_str(), "ext-a", nullptr);
    ASSERT_EQ(count(loaded), 1u);
    EXPECT_EQ(std::string(y_io_module_get_path(loaded[0])), dir + "/libone.so");
    EXPECT_NE(log.text().find(dir + "/libcut.so: the file is cut short"), std::string::npos)
        << log.text();
    y_io_modules_unload(loaded);
  }
  YError *error = nullptr;
  EXPECT_EQ(y_io_module_open((dir + "/libcut.so").c_str(), &error), nullptr);
  EXPECT_TRUE(y_error_matches(error, Y_IO_ERROR, Y_IO_MODULE_ERROR_CUT_SHORT));
  y_error_free(error);
}

TEST(ModuleCache, OnlyLinesThatReadBackAsWrittenAreWritten) {
  const char *valid[] = {"ext-a", "YInitiallyUnowned", "a:b", "x.y_z~!"};
  for (const char *name : valid)
    EXPECT_TRUE(y_io_module_extension_point_is_valid(name)) << name;
  const char *invalid[] = {"", "a,b", "a b", "pt\nlibother.so: injected", "tab\t", "caf\xc3\xa9"};
  for (const char *name : invalid)
    EXPECT_FALSE(y_io_module_extension_point_is_valid(name)) << name;

  TempDir tmp;
  const std::string dir = tmp.path();
  ASSERT_TRUE(y_io_module_cache_write(dir.c_str(), "liba.so: x,y\nlibb.so: \n", nullptr));
  const char *malformed[] = {
      "liba.so: x\nno separator\n",
      "liba.so: x y\n",
      "liba.so: x,,y\n",
      "liba.so: x,\n",
      "../liba.so: x\n",
      "liba.so.1: x\n",
      "lib: a.so: x\n",
      "libx\nliby.so: x\n",
  };
  for (const char *contents : malformed) {
    YError *error = nullptr;
    EXPECT_FALSE(y_io_module_cache_write(dir.c_str(), contents, &error)) << contents;
    EXPECT_TRUE(y_error_matches(error, Y_FILE_ERROR, EINVAL)) << contents;
    y_clear_error(&error);
  }
  EXPECT_EQ(read_file(dir + "/yiomodule.cache"), "liba.so: x,y\nlibb.so: \n");
}

} // namespace
