// An installed tree that was moved (or installed with another prefix than the one
// configured) still finds its own message catalogues and its own schema directory; the
// prefix's schemas come after those of XDG_DATA_DIRS.
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ylem::test;

namespace {

std::string schema(const std::string &id, int count) {
  return "<schemalist><schema id=\"" + id +
         "\" path=\"/org/example/moved/\">"
         "<key name=\"count\" type=\"i\"><default>" +
         std::to_string(count) + "</default></key></schema></schemalist>\n";
}

class MovedTree : public ::testing::Test {
protected:
  TempDir dir;
  std::string root = dir / "moved";

  void SetUp() override {
    RunResult r = run({"cmake", "--install", YLEM_TEST_BUILDDIR, "--prefix", dir / "first"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::filesystem::rename(dir / "first", root);
    make_dirs(dir / "none");
  }

  // The environment of a user who has nothing of the platform but the moved tree.
  RunOptions plain() {
    RunOptions options;
    options.env["XDG_DATA_DIRS"] = dir / "none";
    options.env["XDG_DATA_HOME"] = dir / "none";
    options.env["XDG_CONFIG_HOME"] = dir / "none";
    options.env["YPREFS_SCHEMA_DIR"] = std::nullopt;
    options.env["YPREFS_BACKEND"] = "memory";
    options.env["LD_LIBRARY_PATH"] = std::nullopt;
    options.env["LANGUAGE"] = std::nullopt;
    options.env["LANG"] = std::nullopt;
    options.env["LC_ALL"] = "C";
    return options;
  }
};

} // namespace

TEST_F(MovedTree, FindsItsCatalogues) {
  const std::string lc = root + "/share/locale/xx/LC_MESSAGES";
  make_dirs(lc);
  write_file(dir / "xx.po", "msgid \"\"\nmsgstr \"\"\n"
                            "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                            "msgid \"       tree     print type tree\\n\"\n"
                            "msgstr \"[xx] tree\\n\"\n");
  RunResult fmt = run({"msgfmt", "--check", "-o", lc + "/ylem20.mo", dir / "xx.po"});
  ASSERT_EQ(fmt.status, 0) << fmt.err;

  RunOptions options = plain();
  options.env["LC_ALL"] = "C.UTF-8"; // the test language is honoured with any locale but C
  options.env["LANGUAGE"] = "xx";
  RunResult r = run({root + "/bin/ytypedump"}, options);
  EXPECT_NE(r.err.find("[xx] tree\n"), std::string::npos) << r.err;
}

TEST_F(MovedTree, SearchesItsSchemaDirectoryAfterTheDataDirs) {
  const std::string own = root + "/share/ylem-2.0/schemas";
  write_file(own + "/org.example.moved.yschema.xml", schema("org.example.moved", 1));
  write_file(own + "/org.example.shadowed.yschema.xml", schema("org.example.shadowed", 1));
  RunResult compiled = run({root + "/bin/yprefc", own});
  ASSERT_EQ(compiled.status, 0) << compiled.err;

  RunOptions options = plain();
  RunResult listed = run({root + "/bin/yprefs", "list-schemas"}, options);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "org.example.moved\norg.example.shadowed\n");

  // A data directory of XDG_DATA_DIRS comes first.
  const std::string xdg = dir / "xdg/ylem-2.0/schemas";
  make_dirs(xdg);
  write_file(xdg + "/org.example.shadowed.yschema.xml", schema("org.example.shadowed", 2));
  ASSERT_EQ(run({root + "/bin/yprefc", xdg}).status, 0);
  options.env["XDG_DATA_DIRS"] = dir / "xdg";
  RunResult got = run({root + "/bin/yprefs", "get", "org.example.shadowed", "count"}, options);
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "2\n");
  got = run({root + "/bin/yprefs", "get", "org.example.moved", "count"}, options);
  EXPECT_EQ(got.out, "1\n") << got.err;
}

TEST_F(MovedTree, FindsItsSchemasHoweverTheProgramIsStarted) {
  const std::string own = root + "/share/ylem-2.0/schemas";
  write_file(own + "/org.example.moved.yschema.xml", schema("org.example.moved", 3));
  ASSERT_EQ(run({root + "/bin/yprefc", own}).status, 0);
  make_dirs(dir / "links");
  std::filesystem::create_symlink(root + "/bin/yprefs", dir / "links/yprefs");

  struct Case {
    std::string program, cwd;
  } cases[] = {
      {root + "/bin/yprefs", ""},     // by its full path
      {dir / "links/yprefs", ""},     // through a link elsewhere
      {"./yprefs", root + "/bin"},    // by a relative path
      {"./links/yprefs", dir.path()}, // by a relative path through a link
  };
  for (const Case &c : cases) {
    RunOptions options = plain();
    options.cwd = c.cwd;
    RunResult got = run({c.program, "get", "org.example.moved", "count"}, options);
    EXPECT_EQ(got.status, 0) << c.program << ": " << got.err;
    EXPECT_EQ(got.out, "3\n") << c.program;
  }
}
