// ymodscan over directories of shared objects that the test compiles: modules with
// and without the query entry point, empty and missing answers, files that are not
// modules by name and must never be loaded, and failures to write or remove a cache.
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ylem::test;

namespace {

// A module source: MARKER is a file its constructor creates, to tell it was loaded.
std::string module_source(const std::string &query_body, bool with_query = true) {
  // The text expects MARKER and NAME as string macros, which build_module defines on the
  // compiler's command line. The constructor runs as soon as the object is loaded, whether or not
  // a query function exists. It opens the file in append mode, so several modules can share one
  // marker file, one name to a line.
  std::string s =
      "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n"
      "__attribute__((constructor)) static void loaded(void) {\n"
      "  FILE *f = fopen(MARKER, \"a\"); if (f) { fputs(NAME \"\\n\", f); fclose(f); }\n}\n";
  // Without the entry point the result is still a valid shared object that loads and leaves its
  // mark. query_body is ignored in that case.
  if (with_query)
    s += "char **y_io_module_query(void) {\n" + query_body + "\n}\n";
  return s;
}

// Three slots for two names: the last one holds the NULL that ends the list. The array and both
// strings come from the heap.
const std::string kTwoPoints = "char **l = malloc(3 * sizeof *l);\n"
                               "l[0] = strdup(\"ext-a\"); l[1] = strdup(\"ext-b\"); l[2] = NULL;\n"
                               "return l;";
// A list that ends at once is still an answer and earns a cache line with nothing after the colon.
// A NULL list, as in kNoList, earns no line at all.
const std::string kEmptyList = "char **l = malloc(sizeof *l); l[0] = NULL; return l;";
const std::string kNoList = "return NULL;";

class Ymodscan : public ::testing::Test {
protected:
  // tmp must stay declared before marker, because members are initialised in declaration order and
  // marker's initialiser uses it. Each test gets a new fixture object, so its marker file starts
  // out absent.
  TempDir tmp;
  std::string marker = tmp / "loaded.txt";

  // Returns void because ASSERT_EQ needs that. A failed compilation marks the test as failed but
  // leaves only this helper, so the caller runs on. The C source goes to tmp itself, not to dir,
  // so the scanned directory holds just the built object.
  void build_module(const std::string &dir, const std::string &file, const std::string &source,
                    std::vector<std::string> extra = {}) {
    std::string c = tmp / (file + ".c");
    write_file(c, source);
    // The quotes inside the -D values belong to the argument, so MARKER and NAME expand to C
    // string literals.
    std::vector<std::string> argv = {YLEM_TEST_C_COMPILER,
                                     "-shared",
                                     "-fPIC",
                                     "-o",
                                     dir + "/" + file,
                                     c,
                                     "-DMARKER=\"" + marker + "\"",
                                     "-DNAME=\"" + file + "\""};
    // Extra arguments follow the source file, since linkers that resolve libraries in order need
    // -l after the code that uses it.
    argv.insert(argv.end(), extra.begin(), extra.end());
    RunResult r = run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::string loaded() { return file_exists(marker) ? read_file(marker) : ""; }

  static RunResult ymodscan(std::vector<std::string> args) {
    args.insert(args.begin(), program("ymodscan"));
    return run(args);
  }
};

TEST_F(Ymodscan, WritesOneLinePerAnsweringModuleInByteOrderOfNames) {
  std::string dir = tmp / "modules";
  make_dirs(dir);
  build_module(dir, "libgood.so", module_source(kTwoPoints));
  build_module(dir, "libempty.so", module_source(kEmptyList));
  build_module(dir, "libnothing.so", module_source(kNoList));
  build_module(dir, "libnoentry.so", module_source("", false));
  // Not modules by name: never loaded.
  build_module(dir, "libfoo.so.1", module_source(kTwoPoints));
  build_module(dir, "foo.so", module_source(kTwoPoints));
  build_module(dir, "libfoo.so.txt", module_source(kTwoPoints));
  // The name is that of a module but the content cannot be loaded. The scan is expected to pass
  // over it with no message, no cache line and status 0.
  write_file(dir + "/libbroken.so", "not a shared object\n");

  RunResult r = ymodscan({dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  // Only two of the modules answered. libnothing.so returned NULL and libnoentry.so has no query
  // function, so neither gets a line.
  EXPECT_EQ(read_file(dir + "/yiomodule.cache"), "libempty.so: \nlibgood.so: ext-a,ext-b\n");

  std::string was_loaded = loaded();
  for (const char *never : {"libfoo.so.1", "foo.so", "libfoo.so.txt"})
    EXPECT_EQ(was_loaded.find(never), std::string::npos) << never;
  // Shows that the marker works: a module with a fitting name is loaded even though it has nothing
  // to answer. Without this, the checks above would also pass on an empty marker file.
  EXPECT_NE(was_loaded.find("libnoentry.so"), std::string::npos);
}

TEST_F(Ymodscan, SameModulesGiveTheSameCacheWhateverTheirCreationOrder) {
  // Names whose byte order differs from case-blind and from locale order.
  const std::vector<std::string> names = {"libb.so",        "libZ.so", "lib_x.so",
                                          "lib\xc3\xa9.so", "libB.so", "liba.so"};
  std::string forward = tmp / "forward", backward = tmp / "backward";
  make_dirs(forward);
  make_dirs(backward);
  // The second directory is filled from the last name to the first, so the two creation orders are
  // exact opposites.
  for (size_t i = 0; i < names.size(); i++) {
    build_module(forward, names[i], module_source(kTwoPoints));
    build_module(backward, names[names.size() - 1 - i], module_source(kTwoPoints));
  }
  ASSERT_EQ(ymodscan({forward, backward}).status, 0);
  std::string cache = read_file(forward + "/yiomodule.cache");
  EXPECT_EQ(cache, read_file(backward + "/yiomodule.cache"));
  std::string expected;
  // After the common "lib" the deciding bytes are B 0x42, Z 0x5a, _ 0x5f, a 0x61, b 0x62 and 0xc3.
  // The last one sorts at the end only if bytes are compared as unsigned.
  for (const char *name :
       {"libB.so", "libZ.so", "lib_x.so", "liba.so", "libb.so", "lib\xc3\xa9.so"})
    expected += std::string(name) + ": ext-a,ext-b\n";
  EXPECT_EQ(cache, expected);
}

TEST_F(Ymodscan, ModulesSeeTheInitialisedTypeSystem) {
  std::string dir = tmp / "modules";
  make_dirs(dir);
  // The module registers no type itself, so the name comes back only if the type is already known
  // when the query runs. The rpath lets the loader find the library at run time without any
  // environment setting.
  build_module(
      dir, "libtypes.so",
      "#include <ylem-object.h>\n#include <stdlib.h>\n" +
          module_source("char **l = malloc(2 * sizeof *l);\n"
                        "l[0] = y_strdup(y_type_name(y_type_from_name(\"YInitiallyUnowned\")));\n"
                        "l[1] = NULL; return l;"),
      {"-I", YLEM_TEST_INCLUDEDIR, "-I", YLEM_TEST_GENINCLUDEDIR, "-L", YLEM_TEST_LIBDIR,
       "-lyobject", std::string("-Wl,-rpath,") + YLEM_TEST_LIBDIR});
  RunResult r = ymodscan({dir});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/yiomodule.cache"), "libtypes.so: YInitiallyUnowned\n");
}

TEST_F(Ymodscan, NoAnswersRemoveAStaleCache) {
  std::string dir = tmp / "modules";
  make_dirs(dir);
  build_module(dir, "libnoentry.so", module_source("", false));
  build_module(dir, "libnothing.so", module_source(kNoList));
  write_file(dir + "/yiomodule.cache", "libold.so: stale\n");
  // The first round has a stale cache to remove. The second finds none, and that must be just as
  // silent.
  for (int round = 0; round < 2; round++) {
    RunResult r = ymodscan({dir});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists(dir + "/yiomodule.cache"));
  }
}

TEST_F(Ymodscan, DirectoriesAreIndependent) {
  std::string good = tmp / "good";
  make_dirs(good);
  build_module(good, "libgood.so", module_source(kTwoPoints));
  std::string missing = tmp / "missing";
  // The missing directory comes first, so the good one is updated only if the scan carries on
  // after the error.
  RunResult r = ymodscan({missing, good});
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 tests for a prefix, which leaves the system's own error text after it
  // open.
  EXPECT_EQ(r.err.rfind("Unable to open directory " + missing + ": ", 0), 0u) << r.err;
  EXPECT_EQ(read_file(good + "/yiomodule.cache"), "libgood.so: ext-a,ext-b\n");
}

// A directory in the cache's place can be neither replaced nor removed, by anyone.
TEST_F(Ymodscan, FailuresToWriteOrRemoveKeepWhatIsThere) {
  std::string dir = tmp / "modules";
  make_dirs(dir);
  build_module(dir, "libgood.so", module_source(kTwoPoints));
  std::string cache = dir + "/yiomodule.cache";
  make_dirs(cache);
  // The file inside keeps the directory from being empty. An empty one could be removed, and the
  // second half of the test relies on that failing.
  write_file(cache + "/keep", "old\n");

  RunResult r = ymodscan({dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("Unable to create " + cache + ": ", 0), 0u) << r.err;
  EXPECT_EQ(read_file(cache + "/keep"), "old\n");
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find("yiomodule.cache."), std::string::npos)
        << "temporary file left behind: " << entry.path();

  // With its only module gone the directory has no answers, so this run tries to remove the cache
  // instead of replacing it.
  std::filesystem::remove(dir + "/libgood.so");
  r = ymodscan({dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Unable to unlink " + cache + ": Directory not empty\n");
  EXPECT_EQ(read_file(cache + "/keep"), "old\n");
}

// Answers that are no extension-point names are left out with a warning: written as
// they are, a line break in one would add a line for another module.
TEST_F(Ymodscan, AnswersThatAreNoNamesAreLeftOut) {
  std::string dir = tmp / "modules";
  make_dirs(dir);
  build_module(dir, "libevil.so",
               module_source("char **l = malloc(5 * sizeof *l);\n"
                             "l[0] = strdup(\"pt\\nlibother.so: injected-point\");\n"
                             "l[1] = strdup(\"ok-point\"); l[2] = strdup(\"a,b\");\n"
                             "l[3] = strdup(\"\"); l[4] = NULL; return l;"));
  build_module(dir, "libother.so",
               module_source("char **l = malloc(2 * sizeof *l);\n"
                             "l[0] = strdup(\"other-point\"); l[1] = NULL; return l;"));
  RunResult r = ymodscan({dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir + "/yiomodule.cache"),
            "libevil.so: ok-point\nlibother.so: other-point\n");
  const std::string module = "Module " + dir + "/libevil.so: ignoring ";
  EXPECT_EQ(r.err, module +
                       "“pt\\x0alibother.so: injected-point”, which is not an extension "
                       "point name\n" +
                       module + "“a,b”, which is not an extension point name\n" + module +
                       "“”, which is not an extension point name\n");
}

// A module cut short is skipped with a warning naming it, and never loaded.
TEST_F(Ymodscan, AModuleCutShortIsSkipped) {
  std::string dir = tmp / "modules";
  make_dirs(dir);
  build_module(dir, "libgood.so", module_source(kTwoPoints));
  const std::string whole = read_file(dir + "/libgood.so");
  ASSERT_GT(whole.size(), 3000u);
  write_file(dir + "/libcut.so", whole.substr(0, 3000));
  RunResult r = ymodscan({dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("Skipping " + dir + "/libcut.so: the file is cut short", 0), 0u) << r.err;
  EXPECT_EQ(read_file(dir + "/yiomodule.cache"), "libgood.so: ext-a,ext-b\n");
}

TEST_F(Ymodscan, UsageWithoutDirectories) {
  RunResult r = ymodscan({});
  EXPECT_EQ(r.status, 1);
  // The usage text is expected on standard output, although the status is 1.
  EXPECT_EQ(r.out, "Usage: ymodscan <directory1> [<directory2> ...]\n"
                   "Will update yiomodule.cache in the listed directories\n");
}

} // namespace
