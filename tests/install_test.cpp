// Installation: what `cmake --install` puts under a prefix (and under DESTDIR), and
// an out-of-tree C project that finds the platform with pkg-config alone, compiles
// generated resource source and marshallers, links, runs.
#include "ccompile.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

using namespace ylem::test;

namespace {

// Drives CMake's install step and judges the tree it leaves. One fixture installs once into a
// temporary prefix; its tests then check file names, run a program, read ELF dynamic sections and
// build a small C project against that prefix. Two free-standing tests make staged installs of
// their own under DESTDIR, the last of them once per component. The program list feeds the loops
// below, so a name added here must also bring an installed manual page and completion script.
const char *const kPrograms[] = {"yprefc",  "yprefs", "ybundlec", "ybundle",   "ybus",
                                 "ylaunch", "ycheck", "ycallgen", "ytypedump", "ymodscan"};

// With an empty destdir no DESTDIR is added to the options, and the files land directly under the
// prefix; otherwise CMake puts the whole prefix path below that directory.
RunResult install(const std::string &prefix, const std::string &destdir = "") {
  RunOptions options;
  if (!destdir.empty())
    options.env["DESTDIR"] = destdir;
  return run({"cmake", "--install", YLEM_TEST_BUILDDIR, "--prefix", prefix}, options);
}

// One install serves every test of the suite, so the tests must only read the tree: a file changed
// by one would be seen by the next.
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
  for (const char *h : {"yio/yio.h", "yiobus/ybus.h", "ylem-object.h", "ylem/yversion.h",
                        "ylem/ymacros.h", "ylem/yvariant.h"})
    EXPECT_TRUE(file_exists(prefix(std::string("include/ylem-2.0/") + h))) << h;
  // The bus header lives with its library only.
  EXPECT_FALSE(file_exists(prefix("include/ylem-2.0/yio/ybus.h")));
  for (const char *pc : {"ylem-2.0.pc", "yobject-2.0.pc", "yio-2.0.pc"})
    EXPECT_TRUE(file_exists(prefix(std::string("lib/pkgconfig/") + pc))) << pc;
  EXPECT_TRUE(std::filesystem::is_directory(prefix("share/ylem-2.0/schemas")));
}

TEST_F(Installed, ProgramsRunFromThePrefix) {
  // The installed programs find the installed libraries by themselves.
  RunOptions clean;
  // An inherited search path could supply the libraries from elsewhere and hide a wrong run-time
  // path in the installed program.
  clean.env["LD_LIBRARY_PATH"] = std::nullopt;
  RunResult r = run({prefix("bin/yprefs"), "--version"}, clean);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2.0.0\n");
}

// The full prefix reappears below the stage, so bin/ybundlec is looked for at
// opt/ylem-staged/bin/ybundlec inside the temporary directory.
TEST(Install, HonoursDestdir) {
  TempDir stage;
  RunResult r = install("/opt/ylem-staged", stage.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(stage / "opt/ylem-staged/bin/ybundlec"));
  EXPECT_TRUE(file_exists(stage / "opt/ylem-staged/lib/pkgconfig/yio-2.0.pc"));
  EXPECT_TRUE(std::filesystem::is_directory(stage / "opt/ylem-staged/share/ylem-2.0/schemas"));
  // The prefix itself is only a name here; nothing may be written to it on the real file system.
  EXPECT_FALSE(file_exists("/opt/ylem-staged"));
}

// The variables that build systems read of yio-2.0: the programs that compile a project's
// data and the shared schema directory, named for wherever the tree was staged.
TEST(Install, PkgConfigNamesTheProgramsAndSchemaDirectoryOfTheStagedTree) {
  TempDir stage;
  RunResult r = install("/opt/ylem-staged", stage.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string root = stage / "opt/ylem-staged";
  RunOptions options;
  options.env["PKG_CONFIG_PATH"] = root + "/lib/pkgconfig";
  options.env["PKG_CONFIG_LIBDIR"] = root + "/lib/pkgconfig";
  const struct {
    const char *variable;
    const char *installed;
  } cases[] = {{"yprefc", "bin/yprefc"},
               {"ybundlec", "bin/ybundlec"},
               {"ycallgen", "bin/ycallgen"},
               {"schemasdir", "share/ylem-2.0/schemas"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.variable);
    RunResult v = run({"pkg-config", std::string("--variable=") + c.variable, "yio-2.0"}, options);
    ASSERT_EQ(v.status, 0) << v.err;
    ASSERT_FALSE(v.out.empty());
    ASSERT_EQ(v.out.back(), '\n');
    std::string named = v.out.substr(0, v.out.size() - 1);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::equivalent(named, root + "/" + c.installed, ec))
        << named << (ec ? ": " + ec.message() : "");
  }
}

// Works in the order a consumer's build would: generate resource source and header, generate
// marshallers, ask pkg-config for flags, compile, run. Each step needs the files of the one
// before, so a failed step ends the test at once.
TEST_F(Installed, OutOfTreeCProjectBuildsWithPkgConfigOnly) {
  TempDir project;
  write_file(project / "greeting.txt", "hello from an installed platform\n");
  write_file(project / "app.ybundle.xml", "<ybundles><ybundle prefix=\"/org/example/app\">"
                                          "<file compressed=\"true\">greeting.txt</file>"
                                          "</ybundle></ybundles>\n");
  write_file(project / "marshal.list", "VOID:INT,INT\n");
  write_file(project / "main.c",
             read_file(std::string(YLEM_TEST_SRCDIR) + "/tests/data/consumer_app.c"));
  RunOptions in_project;
  in_project.cwd = project.path();
  in_project.env["PKG_CONFIG_PATH"] = prefix("lib/pkgconfig");
  // PKG_CONFIG_PATH only adds a directory to the search, while PKG_CONFIG_LIBDIR replaces the
  // built-in ones. Setting both keeps a copy of the platform installed on the host from answering
  // instead.
  in_project.env["PKG_CONFIG_LIBDIR"] = prefix("lib/pkgconfig");
  const std::string bin = prefix("bin/");
  for (const std::vector<std::string> &step : std::vector<std::vector<std::string>>{
           {bin + "ybundlec", "--generate-source", "--target=app-resources.c", "app.ybundle.xml"},
           {bin + "ybundlec", "--generate-header", "--target=app.h", "app.ybundle.xml"}}) {
    RunResult r = run(step, in_project);
    ASSERT_EQ(r.status, 0) << step[1] << ": " << r.err;
  }
  RunResult header =
      run({bin + "ycallgen", "--prefix=app_marshal", "--header", "marshal.list"}, in_project);
  ASSERT_EQ(header.status, 0) << header.err;
  // ycallgen writes to standard output, so the test stores its two outputs under the names that
  // the compile command and the include line expect.
  write_file(project / "marshal.h", header.out);
  RunResult body =
      run({bin + "ycallgen", "--prefix=app_marshal", "--body", "marshal.list"}, in_project);
  ASSERT_EQ(body.status, 0) << body.err;
  // The include goes in front of the generated body so that the definitions are compiled with the
  // generated header's declarations in view.
  write_file(project / "app-marshal.c", "#include \"marshal.h\"\n" + body.out);

  // Only yio-2.0 is asked for; whatever else the program needs from the platform has to come
  // through that package's own requirements.
  RunResult flags = run({"pkg-config", "--cflags", "--libs", "yio-2.0"}, in_project);
  ASSERT_EQ(flags.status, 0) << flags.err;
  EXPECT_NE(flags.out.find("/include/ylem-2.0"), std::string::npos) << flags.out;
  // Tidy paths, and nothing a consumer need not link.
  EXPECT_EQ(flags.out.find("//"), std::string::npos) << flags.out;
  for (const char *extra : {"-lpthread", "-lz", "-ldbus-1"})
    EXPECT_EQ(flags.out.find(extra), std::string::npos) << flags.out;

  std::vector<std::string> cc = c_compiler();
  cc.insert(cc.end(),
            {"-Wno-unused-parameter", "-o", "app", "main.c", "app-resources.c", "app-marshal.c"});
  // The flags go after the source files because a linker that drops unneeded libraries reads its
  // arguments in order and must see the undefined symbols first.
  for (const std::string &w : words(flags.out))
    cc.push_back(w);
  RunResult compiled = run(cc, in_project);
  ASSERT_EQ(compiled.status, 0) << compiled.err;

  RunOptions running = in_project;
  // The app lies outside the prefix, so the loader is told where the installed libraries are. The
  // installed programs need no such help, as another test checks.
  running.env["LD_LIBRARY_PATH"] = prefix("lib");
  RunResult app = run({project / "app"}, running);
  EXPECT_EQ(app.status, 0) << app.err;
  // The first line is the text written to greeting.txt above, so a change to either string must be
  // made in both places.
  EXPECT_EQ(app.out, "hello from an installed platform\nsum 42\n");
}

// The dynamic section's NEEDED entries and run-time path of an installed file.
struct Dynamic {
  std::vector<std::string> needed;
  std::string runpath; // RUNPATH or RPATH, "" when there is none
};

// Reads the bracketed value of each readelf line and sorts it by tag. If readelf fails, the
// failure is recorded but the test goes on with whatever could be parsed, possibly an empty
// result.
Dynamic dynamic_section(const std::string &file) {
  RunResult r = run({"readelf", "-d", "-W", file});
  EXPECT_EQ(r.status, 0) << file << ": " << r.err;
  Dynamic d;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // A line ending in "(NEEDED) Shared library: [libyio.so.2]" gives libyio.so.2; lines without
    // both brackets, such as headings and plain numbers, are passed over.
    size_t open = line.find('['), close = line.rfind(']');
    if (open == std::string::npos || close == std::string::npos)
      continue;
    std::string value = line.substr(open + 1, close - open - 1);
    if (line.find("(NEEDED)") != std::string::npos)
      d.needed.push_back(value);
    else if (line.find("(RUNPATH)") != std::string::npos ||
             line.find("(RPATH)") != std::string::npos)
      d.runpath = value;
  }
  return d;
}

bool needs_platform_library(const Dynamic &d) {
  // Names are compared by prefix, which allows any version suffix. The dot that ends each prefix
  // matters: "libyio." matches libyio.so.2 but not libyiobus.so.2, which has an entry of its own.
  for (const std::string &n : d.needed)
    for (const char *lib : {"libylem.", "libyobject.", "libyio.", "libyiobus."})
      if (n.rfind(lib, 0) == 0)
        return true;
  return false;
}

} // namespace

TEST_F(Installed, RunTimePathsNameTheLibraryDirectoryOnlyWhereNeeded) {
  // A program that links the platform's archives needs no search path; one that links
  // the shared libraries finds them relative to itself.
  for (const char *p : kPrograms) {
    Dynamic d = dynamic_section(prefix(std::string("bin/") + p));
    if (needs_platform_library(d)) {
      // The loader replaces $ORIGIN with the directory of the program, so bin/../lib is reached
      // wherever the tree stands. The string is compared unexpanded, as stored in the file.
      EXPECT_EQ(d.runpath, "$ORIGIN/../lib") << p;
    } else {
      EXPECT_EQ(d.runpath, "") << p;
#ifdef YLEM_TEST_STATIC_LIBSTDCXX
      // In a build with this macro, programs that use no shared platform library must not need the
      // shared C++ or GCC runtime either.
      for (const std::string &n : d.needed)
        EXPECT_TRUE(n.rfind("libstdc++", 0) != 0 && n.rfind("libgcc_s", 0) != 0) << p << ": " << n;
#endif
    }
  }
  for (const char *lib : {"libylem", "libyobject", "libyio", "libyiobus"}) {
    Dynamic d = dynamic_section(prefix(std::string("lib/") + lib + ".so.2"));
    // The libraries lie side by side in lib, so their own directory is enough to find one another.
    EXPECT_EQ(d.runpath, "$ORIGIN") << lib;
  }
}

TEST(Install, EachComponentInstallsItsOwnFiles) {
  // A component's files: the exact ones it must have, and patterns for those whose
  // number grows with the platform (headers, catalogues).
  struct Component {
    const char *name;
    std::vector<std::string> required;
    std::vector<std::string> patterns;
  };
  std::vector<std::string> programs, man, completions, runtime_libs, dev_links;
  for (const char *p : kPrograms) {
    programs.push_back(std::string("bin/") + p);
    man.push_back(std::string("share/man/man1/") + p + ".1");
    completions.push_back(std::string("share/bash-completion/completions/") + p);
  }
  for (const char *lib : {"libylem", "libyobject", "libyio", "libyiobus"}) {
    runtime_libs.push_back(std::string("lib/") + lib + ".so.2");
    runtime_libs.push_back(std::string("lib/") + lib + ".so.2.0.0");
    dev_links.push_back(std::string("lib/") + lib + ".so");
  }
  std::vector<std::string> runtime = runtime_libs;
  std::vector<std::string> tools = programs;
  tools.insert(tools.end(), completions.begin(), completions.end());
  runtime.push_back("share/ylem-2.0/schemas/");
  std::vector<std::string> development = dev_links;
  for (const char *f :
       {"lib/pkgconfig/ylem-2.0.pc", "lib/pkgconfig/yobject-2.0.pc", "lib/pkgconfig/yio-2.0.pc",
        "lib/pkgconfig/yiobus-2.0.pc", "lib/cmake/Ylem/YlemConfig.cmake",
        "lib/cmake/Ylem/YlemConfigVersion.cmake", "lib/cmake/Ylem/YlemTargets.cmake",
        "lib/cmake/Ylem/YlemFunctions.cmake", "lib/cmake/Ylem/YlemCompileResources.cmake",
        "include/ylem-2.0/ylem/ymacros.h", "include/ylem-2.0/ylem/yversion.h"})
    development.push_back(f);
  std::vector<std::string> documentation = man;
  documentation.push_back("share/man/man5/yschema.5");
  const Component components[] = {
      {"Runtime", runtime, {R"(share/locale/[^/]+/LC_MESSAGES/ylem20\.mo)"}},
      {"Tools", tools, {}},
      {"Development",
       development,
       {R"(include/ylem-2\.0/.+\.h)", R"(lib/cmake/Ylem/YlemTargets-[a-z]+\.cmake)"}},
      // The API reference, when doxygen built it.
      {"Documentation", documentation, {R"(share/doc/ylem-doc/html/.+)"}},
  };

  for (const Component &c : components) {
    TempDir stage;
    RunOptions options;
    options.env["DESTDIR"] = stage.path();
    RunResult r = run(
        {"cmake", "--install", YLEM_TEST_BUILDDIR, "--prefix", "/opt/ylem", "--component", c.name},
        options);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const std::string root = stage / "opt/ylem";
    std::set<std::string> files;
    for (auto &e : std::filesystem::recursive_directory_iterator(root)) {
      std::string rel = e.path().lexically_relative(root).string();
      if (!e.is_directory())
        files.insert(rel);
      else if (std::filesystem::is_empty(e.path()))
        files.insert(rel + "/");
    }
    for (const std::string &f : c.required)
      EXPECT_TRUE(files.count(f)) << c.name << " lacks " << f;
    for (const std::string &f : files) {
      bool expected = std::find(c.required.begin(), c.required.end(), f) != c.required.end();
      for (const std::string &p : c.patterns)
        expected = expected || std::regex_match(f, std::regex(p));
      EXPECT_TRUE(expected) << c.name << " installs " << f;
    }
  }
}
