// Helpers for the settings tests: a private set of XDG directories, a schema
// directory compiled by the built yprefc, and runs of the built yprefs in it.
#pragma once

#include "testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ylem::test {

// A test schema set: an enumeration, a flags type, a schema with a path holding a
// key of each kind, children (one relocatable), a grandchild and relocatable
// schemas, one extending the other.
inline const char *yprefs_test_schemas = R"(<schemalist gettext-domain="yprefs-test">
  <enum id="t.Color">
    <value nick="red" value="0"/>
    <value nick="green" value="1"/>
    <value nick="blue" value="2"/>
  </enum>
  <flags id="t.Opts">
    <value nick="alpha" value="1"/>
    <value nick="beta" value="2"/>
  </flags>
  <schema id="t.app" path="/t/app/">
    <key name="count" type="i"><range min="0" max="10"/><default>3</default></key>
    <key name="name" type="s"><default>'none'</default></key>
    <key name="color" enum="t.Color">
      <aliases><alias value="crimson" target="red"/></aliases>
      <default>'green'</default>
    </key>
    <key name="opts" flags="t.Opts"><default>['alpha']</default></key>
    <key name="mode" type="s">
      <choices><choice value="x"/><choice value="y"/></choices>
      <default>'x'</default>
    </key>
    <key name="ratio" type="d"><default>0.5</default></key>
    <key name="size" type="t"><default>7</default></key>
    <key name="greeting" type="s"><default l10n="messages">'Hello'</default></key>
    <key name="farewell" type="s">
      <default l10n="messages" context="leaving">'Bye'</default>
    </key>
    <child name="sub" schema="t.sub"/>
    <child name="item" schema="t.item"/>
  </schema>
  <schema id="t.sub" path="/t/app/sub/">
    <key name="level" type="u"><default>1</default></key>
    <child name="deep" schema="t.deep"/>
  </schema>
  <schema id="t.deep" path="/t/app/sub/deep/">
    <key name="depth" type="u"><default>2</default></key>
  </schema>
  <schema id="t.item">
    <key name="label" type="s"><default>''</default></key>
  </schema>
  <schema id="t.reloc">
    <key name="width" type="q"><default>80</default></key>
  </schema>
  <schema id="t.reloc-ext" extends="t.reloc">
    <override name="width">100</override>
    <key name="height" type="q"><default>24</default></key>
  </schema>
</schemalist>
)";

struct YprefsEnv {
  TempDir dir;

  YprefsEnv() {
    make_dirs(schemas());
    make_dirs(dir / "config");
    make_dirs(dir / "data");
    make_dirs(locks());
  }
  std::string schemas() const { return dir / "schemas"; }
  std::string locks() const { return dir / "locks"; }
  std::string store() const { return dir / "config/ylem/prefs"; }

  // Writes FILES (name, contents) into DIRECTORY (default: the schema directory)
  // and compiles them there, with OPTIONS for yprefc.
  void compile(const std::vector<std::pair<std::string, std::string>> &files,
               const std::string &directory = "",
               const std::vector<std::string> &options = {}) const {
    std::string target = directory.empty() ? schemas() : directory;
    for (auto &[name, contents] : files)
      write_file(target + "/" + name, contents);
    std::vector<std::string> argv{program("yprefc"), "--strict"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(target);
    auto r = test::run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void compile_default() const { compile({{"t.yschema.xml", yprefs_test_schemas}}); }

  RunOptions options() const {
    RunOptions o;
    o.env["XDG_CONFIG_HOME"] = dir / "config";
    o.env["XDG_DATA_HOME"] = dir / "data";
    o.env["XDG_DATA_DIRS"] = dir / "nowhere";
    o.env["YPREFS_SCHEMA_DIR"] = schemas();
    o.env["YPREFS_LOCKS_DIR"] = locks();
    o.env["YPREFS_BACKEND"] = std::nullopt;
    o.env["YPREFS_LOCALE_DIR"] = std::nullopt;
    o.env["LANGUAGE"] = std::nullopt;
    o.env["LC_ALL"] = "C";
    return o;
  }
  // Makes this process use the environment of options() (before the settings
  // facility's first use: its schema source and store are made once).
  void export_to_process() const {
    for (auto &[name, value] : options().env) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  RunResult run(const std::vector<std::string> &args, RunOptions o) const {
    std::vector<std::string> argv{program("yprefs")};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv, o);
  }
  RunResult run(const std::vector<std::string> &args) const { return run(args, options()); }
  // The standard output of a run that must succeed.
  std::string out(const std::vector<std::string> &args) const {
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
};

inline unsigned file_mode(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return 0;
  return st.st_mode & 07777;
}

} // namespace ylem::test
