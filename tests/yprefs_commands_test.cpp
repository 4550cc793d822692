// yprefs commands over the file store: listings, ranges, get, set with its parsing
// rules, reset, reset-recursively and relocatable schemas, each run as its own process.
#include "yprefs_env.h"

#include <gtest/gtest.h>

using ylem::test::YprefsEnv;

namespace {

// Runs the yprefs program once per step and compares what it prints with the expected text, so a
// value reaches a later step only through the store. The fixture compiles the default schemas
// before each test, and each test has an environment of its own. Tests use env.out where standard
// output is all that matters and env.run where the exit status or error text counts too. The last
// two tests need special schemas, so they compile their own and do without the fixture.
class YprefsCommands : public ::testing::Test {
protected:
  void SetUp() override { env.compile_default(); }
  YprefsEnv env;
};

// The two schema listings share no name: a relocatable schema appears only in the second. In the
// children listing the longest name, item, has four letters, so the schema column starts after
// seven characters and sub is followed by four spaces.
TEST_F(YprefsCommands, ListsSchemasKeysAndChildren) {
  EXPECT_EQ(env.out({"list-schemas"}), "t.app\nt.deep\nt.sub\n");
  EXPECT_EQ(env.out({"list-relocatable-schemas"}), "t.item\nt.reloc\nt.reloc-ext\n");
  EXPECT_EQ(env.out({"list-keys", "t.app"}),
            "color\ncount\nfarewell\ngreeting\nmode\nname\nopts\nratio\nsize\n");
  // Inherited keys are listed with the schema's own.
  EXPECT_EQ(env.out({"list-keys", "t.reloc-ext:/r/"}), "height\nwidth\n");
  // The schema column starts three spaces after the longest name; a relocatable
  // child shows its path.
  EXPECT_EQ(env.out({"list-children", "t.app"}), "item   t.item:/t/app/item/\nsub    t.sub\n");
  // A schema without children prints nothing, not even an empty line.
  EXPECT_EQ(env.out({"list-children", "t.deep"}), "");
}

// A schema's own keys come first, then each child with everything below it. t.deep is reached
// through t.sub, which is why it follows t.sub here and is missing from the direct children of
// t.app.
TEST_F(YprefsCommands, ListRecursivelyIsDepthFirst) {
  // Types such as uint64 and uint32 are written before the number, because a bare 7 would read
  // back as a plain int. Strings, doubles and int values need no prefix.
  const std::string app = "t.app color 'green'\n"
                          "t.app count 3\n"
                          "t.app farewell 'Bye'\n"
                          "t.app greeting 'Hello'\n"
                          "t.app mode 'x'\n"
                          "t.app name 'none'\n"
                          "t.app opts ['alpha']\n"
                          "t.app ratio 0.5\n"
                          "t.app size uint64 7\n"
                          "t.item label ''\n"
                          "t.sub level uint32 1\n"
                          "t.deep depth uint32 2\n";
  EXPECT_EQ(env.out({"list-recursively", "t.app"}), app);
  // Without an argument the walk starts anew at t.app, t.deep and t.sub, and nothing is filtered
  // as already seen. t.deep is therefore printed three times: below t.app, for itself, and below
  // t.sub.
  EXPECT_EQ(env.out({"list-recursively"}),
            app + "t.deep depth uint32 2\nt.sub level uint32 1\nt.deep depth uint32 2\n");
}

// The first word names the kind of limit, and a key without one reports its bare type. The values
// of color come as red, green, blue, so they are not sorted by name.
TEST_F(YprefsCommands, RangeOfEachKind) {
  struct Case {
    std::string key, out;
  } cases[] = {
      {"name", "type s\n"},
      {"count", "range i 0 10\n"},
      {"color", "enum\n'red'\n'green'\n'blue'\n"},
      {"opts", "flags\n'alpha'\n'beta'\n"},
      {"mode", "enum\n'x'\n'y'\n"},
      {"size", "type t\n"},
  };
  for (auto &c : cases)
    EXPECT_EQ(env.out({"range", "t.app", c.key}), c.out) << c.key;
}

TEST_F(YprefsCommands, ValuesSetByOneProcessAreReadByAnother) {
  // The shown text differs from the typed one where the type demands it: hello gains quotes and
  // size gains its uint64 prefix. The size value is 2^64 - 1, the largest a uint64 holds, so
  // passing through a signed or floating type would spoil it.
  struct Case {
    std::string key, value, shown;
  } cases[] = {
      {"count", "7", "7"},
      {"name", "hello", "'hello'"},
      {"color", "'blue'", "'blue'"},
      {"opts", "['alpha', 'beta']", "['alpha', 'beta']"},
      {"ratio", "2.25", "2.25"},
      {"size", "18446744073709551615", "uint64 18446744073709551615"},
  };
  // Each get is a new process, so it can see the value only if set had stored it before exiting.
  for (auto &c : cases) {
    EXPECT_EQ(env.out({"set", "t.app", c.key, c.value}), "") << c.key;
    EXPECT_EQ(env.out({"get", "t.app", c.key}), c.shown + "\n") << c.key;
  }
  // Every value is still there after the later writes.
  for (auto &c : cases)
    EXPECT_EQ(env.out({"get", "t.app", c.key}), c.shown + "\n") << c.key;
  // Only the owner may read the store or enter its directory.
  EXPECT_EQ(ylem::test::file_mode(env.store()), 0600u);
  EXPECT_EQ(ylem::test::file_mode(env.dir / "config/ylem"), 0700u);

  // A reset removes one entry: count falls back to its default 3 while name keeps its stored
  // value.
  EXPECT_EQ(env.out({"reset", "t.app", "count"}), "");
  EXPECT_EQ(env.out({"get", "t.app", "count"}), "3\n");
  EXPECT_EQ(env.out({"get", "t.app", "name"}), "'hello'\n");
}

TEST_F(YprefsCommands, StringValuesNeedNoQuotes) {
  // Quoted text is parsed and loses its quotes, other text is taken whole, blanks included. A
  // value holding a single quote is printed in double quotes, so it's comes back as "it's".
  struct Case {
    std::string value, shown;
  } cases[] = {
      {"hello", "'hello'"}, {"'hello'", "'hello'"},       {"\"hello\"", "'hello'"},
      {"", "''"},           {"two words", "'two words'"}, {"it's", "\"it's\""},
  };
  for (auto &c : cases) {
    EXPECT_EQ(env.out({"set", "t.app", "name", c.value}), "") << c.value;
    EXPECT_EQ(env.out({"get", "t.app", "name"}), c.shown + "\n") << c.value;
  }
}

// Invisible characters show escaped: format characters, unassigned code points, tags.
TEST_F(YprefsCommands, InvisibleCharactersAreShownEscaped) {
  EXPECT_EQ(env.out({"set", "t.app", "name", "a\u2066b\u0600c\u0378\U000E0001\U00050000"}), "");
  EXPECT_EQ(env.out({"get", "t.app", "name"}),
            "'a\\u2066b\\u0600c\\u0378\\U000e0001\\U00050000'\n");
}

TEST_F(YprefsCommands, RejectedValuesWriteNothing) {
  // An empty err stands for a parse error whose wording is not fixed here. In the first row 0-6
  // spans the quote and five letters, hence six carets. Since count allows 0 to 10, 11 and -1 lie
  // just outside, and one bad flag rejects the whole opts list.
  struct Case {
    std::string key, value, err;
  } cases[] = {
      // Text starting with a quote is always parsed.
      {"name", "'hello", "0-6:unterminated string constant\n  'hello\n  ^^^^^^\n"},
      {"count", "eleven", ""},
      {"count", "11", "The provided value is outside of the valid range\n"},
      {"count", "-1", "The provided value is outside of the valid range\n"},
      {"color", "'purple'", "The provided value is outside of the valid range\n"},
      {"opts", "['alpha', 'gamma']", "The provided value is outside of the valid range\n"},
      {"mode", "z", "The provided value is outside of the valid range\n"},
      // Unquoted text is a string only when it is UTF-8.
      {"name", "a\xff", ""},
  };
  // Rows without a fixed message must still echo the value on a line of its own, indented by two
  // spaces, with a caret at the start of the next line.
  for (auto &c : cases) {
    auto r = env.run({"set", "t.app", c.key, c.value});
    EXPECT_EQ(r.status, 1) << c.value;
    EXPECT_EQ(r.out, "") << c.value;
    if (!c.err.empty())
      EXPECT_EQ(r.err, c.err) << c.value;
    else
      EXPECT_NE(r.err.find("\n  " + c.value + "\n  ^"), std::string::npos) << r.err;
  }
  // No set in this test succeeded, so a store file here would mean that a rejected value had
  // touched the disk.
  EXPECT_FALSE(ylem::test::file_exists(env.store()));
  EXPECT_EQ(env.out({"get", "t.app", "count"}), "3\n");
}

TEST_F(YprefsCommands, ResetRecursivelyReachesDirectChildrenOnly) {
  // Every value set here differs from its default, so the reads below can tell a reset key from an
  // untouched one.
  env.out({"set", "t.app", "count", "9"});
  env.out({"set", "t.app", "name", "changed"});
  env.out({"set", "t.sub", "level", "5"});
  env.out({"set", "t.item:/t/app/item/", "label", "x"});
  env.out({"set", "t.deep", "depth", "6"});
  EXPECT_EQ(env.out({"reset-recursively", "t.app"}), "");
  EXPECT_EQ(env.out({"get", "t.app", "count"}), "3\n");
  EXPECT_EQ(env.out({"get", "t.app", "name"}), "'none'\n");
  EXPECT_EQ(env.out({"get", "t.sub", "level"}), "uint32 1\n");
  EXPECT_EQ(env.out({"get", "t.item:/t/app/item/", "label"}), "''\n");
  // t.deep is a grandchild, reached through t.sub, so its value survives.
  EXPECT_EQ(env.out({"get", "t.deep", "depth"}), "uint32 6\n");
}

TEST_F(YprefsCommands, RelocatableSchemasKeepValuesPerPath) {
  // Different keys are set at the two paths, so each listing shows one stored value beside one
  // default. A value leaking from one path to the other would replace the default 24 or 100.
  env.out({"set", "t.reloc-ext:/one/", "width", "1"});
  env.out({"set", "t.reloc-ext:/two/", "height", "2"});
  EXPECT_EQ(env.out({"list-recursively", "t.reloc-ext:/one/"}),
            "t.reloc-ext height uint16 24\nt.reloc-ext width uint16 1\n");
  EXPECT_EQ(env.out({"list-recursively", "t.reloc-ext:/two/"}),
            "t.reloc-ext height uint16 2\nt.reloc-ext width uint16 100\n");
  // Another schema at the same path reads the same stored value.
  EXPECT_EQ(env.out({"get", "t.reloc:/one/", "width"}), "uint16 1\n");
  // The child's values live under the parent's path.
  env.out({"set", "t.item:/t/app/item/", "label", "child"});
  // The child is listed at the parent's path plus its own name, /t/app/ and item/, the same place
  // the set above wrote to.
  EXPECT_NE(env.out({"list-recursively", "t.app"}).find("t.item label 'child'\n"),
            std::string::npos);
}

TEST_F(YprefsCommands, WritableKeys) {
  EXPECT_EQ(env.out({"writable", "t.app", "count"}), "true\n");
  EXPECT_EQ(env.out({"writable", "t.reloc:/x/", "width"}), "true\n");

  // A configuration directory that cannot exist (a file is in its place): the store
  // cannot be written, whoever runs the test.
  ylem::test::write_file(env.dir / "not-a-dir", "");
  auto options = env.options();
  // The change is made in a local copy of the options, so only the runs given this copy see the
  // broken directory.
  options.env["XDG_CONFIG_HOME"] = env.dir / "not-a-dir";
  EXPECT_EQ(env.run({"writable", "t.app", "count"}, options).out, "false\n");
  // set refuses with the message for a key that is not writable, not with one about storing.
  auto refused = env.run({"set", "t.app", "count", "4"}, options);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "The key is not writable\n");
}

TEST(YprefsCycles, ListRecursivelyEndsOnChildrenThatReferBack) {
  YprefsEnv env;
  // The schema is its own child, so a walk that followed children blindly would never end.
  env.compile({{"c.yschema.xml", "<schemalist><schema id='c.loop' path='/c/'>"
                                 "<key name='k' type='b'><default>true</default></key>"
                                 "<child name='again' schema='c.loop'/></schema></schemalist>"}});
  auto r = env.run({"list-recursively", "c.loop"});
  EXPECT_EQ(r.status, 0);
  // Only the start of the output is checked; how often the loop is printed is left open.
  EXPECT_EQ(r.out.rfind("c.loop k true\n", 0), 0u);
}

TEST(YprefsAnyName, KeysBeginningWithADotAreKeysLikeTheOthers) {
  YprefsEnv env;
  // A key name with a leading dot looks like the entries a schema keeps about itself, such as
  // .path. The compile needs --allow-any-name for it.
  env.compile({{"d.yschema.xml", "<schemalist><schema id='d.app' path='/d/'>"
                                 "<key name='.hidden' type='i'><default>1</default></key>"
                                 "<key name='plain' type='i'><default>2</default></key>"
                                 "</schema></schemalist>"}},
              "", {"--allow-any-name"});
  // The dot sorts before letters, so .hidden comes first.
  EXPECT_EQ(env.out({"list-keys", "d.app"}), ".hidden\nplain\n");
  EXPECT_EQ(env.out({"list-recursively", "d.app"}), "d.app .hidden 1\nd.app plain 2\n");
  EXPECT_EQ(env.out({"set", "d.app", ".hidden", "5"}), "");
  EXPECT_EQ(env.out({"get", "d.app", ".hidden"}), "5\n");
  // The schema's own entries are still no keys.
  auto meta = env.run({"get", "d.app", ".path"});
  // The schema does have a path, /d/, yet asking for it as a key gives the same error as a name
  // that does not exist.
  EXPECT_EQ(meta.status, 1);
  EXPECT_EQ(meta.err, "No such key '.path'\n");
}

} // namespace
