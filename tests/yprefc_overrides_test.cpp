// yprefc: vendor override files: accepted values, each refusal with its message and
// ending, --strict, file order, and what stays of the schema default.
#include "yprefc_fixture.h"

namespace ylem::test {
namespace {

// Each key of demo.app meets a different check: a range, a translated default, an enumeration with
// an alias, and choices on an array. The key in demo.base and the child are there to show which
// names an override cannot reach. The gettext domain is needed by the l10n default.
const std::string schema_file =
    "<schemalist gettext-domain='demo'>"
    "<enum id='speed'><value nick='slow' value='0'/><value nick='fast' value='1'/></enum>"
    "<schema id='demo.base'><key name='inherited' type='i'><default>1</default></key></schema>"
    "<schema id='demo.app' extends='demo.base'>"
    "<key name='volume' type='i'><default>5</default><range min='0' max='10'/></key>"
    "<key name='title' type='s'><default l10n='messages'>'Untitled'</default></key>"
    "<key name='mode' enum='speed'><default>'slow'</default>"
    "<aliases><alias value='quick' target='fast'/></aliases></key>"
    "<key name='tags' type='as'><choices><choice value='x'/></choices><default>[]</default></key>"
    "<child name='sub' schema='demo.base'/>"
    "</schema></schemalist>";

// The cache is present only when the run exited with 0 and the file could be opened.
struct Compiled {
  RunResult result;
  std::optional<YvdbFile> cache;
};

// The schema and the overrides go into one directory, which is the only input given to the run.
// With strict set, the option comes before the path. A failed run is returned like any other, so
// callers must look at the status before they use the cache.
Compiled compile(YprefcDir &d, const std::vector<std::pair<std::string, std::string>> &overrides,
                 bool strict = false) {
  d.write("demo.yschema.xml", schema_file);
  for (const auto &[name, text] : overrides)
    d.write(name, text);
  Compiled c;
  std::vector<std::string> args;
  if (strict)
    args.push_back("--strict");
  args.push_back(d.dir.path());
  c.result = d.run(args);
  if (c.result.status == 0) {
    auto f = YvdbFile::open(d.cache());
    if (f)
      c.cache = std::move(*f);
  }
  return c;
}

// The stored entry is a tuple with the value as its first child. Printing with type annotations is
// why an empty string array reads "@as []". The cache is dereferenced unchecked, so call this only
// after a run that produced one.
std::string value_of(const Compiled &c, const std::string &key) {
  auto v = c.cache->root().get_table("demo.app")->get_variant(key);
  return v ? v->child(0).print(true) : "(absent)";
}

// For refused names such as inherited and sub/, the row checks volume instead, to show that the
// rest of the schema kept its default. The key inherited exists in demo.base, but a [demo.app]
// group does not reach it. The alias quick is refused too, although it stands for a valid nick.
TEST(YprefcOverrides, AcceptedAndRefusedEntries) {
  struct Case {
    std::string line, key, value, message;
  } cases[] = {
      {"volume=7", "volume", "7", ""},
      {"volume=11", "volume", "5",
       "override for key 'volume' in schema 'demo.app' in override file '$F' is outside the "
       "range given in the schema; ignoring override for this key.\n"},
      {"title='Hello'", "title", "'Hello'", ""},
      // A translation is dropped with the file's other non-entries, not refused.
      {"title[de]='Hallo'", "title", "'Untitled'", ""},
      {"title=Hello", "title", "'Untitled'",
       "error parsing key 'title' in schema 'demo.app' as specified in override file '$F': "},
      {"mode='fast'", "mode", "'fast'", ""},
      {"mode='quick'", "mode", "'slow'",
       "override for key 'mode' in schema 'demo.app' in override file '$F' is not in the list "
       "of valid choices; ignoring override for this key.\n"},
      {"tags=['x', 'y']", "tags", "@as []",
       "override for key 'tags' in schema 'demo.app' in override file '$F' is not in the list "
       "of valid choices; ignoring override for this key.\n"},
      {"inherited=2", "volume", "5",
       "No such key 'inherited' in schema 'demo.app' as specified in override file '$F'; "
       "ignoring override for this key.\n"},
      {"sub/='x'", "volume", "5",
       "No such key 'sub/' in schema 'demo.app' as specified in override file '$F'; ignoring "
       "override for this key.\n"},
  };
  for (const auto &c : cases) {
    YprefcDir d;
    auto compiled = compile(d, {{"vendor.yschema.override", "[demo.app]\n" + c.line + "\n"}});
    // A refused entry must not fail a run without --strict. The assertion also guards value_of
    // below, which needs the cache.
    ASSERT_EQ(compiled.result.status, 0) << c.line << compiled.result.err;
    std::string want = c.message;
    // $F stands for the override's full path, which is known only once this row's directory
    // exists. One occurrence is replaced, as no message has more.
    if (auto p = want.find("$F"); p != std::string::npos)
      want.replace(p, 2, d.path("vendor.yschema.override"));
    if (want.empty()) {
      EXPECT_EQ(compiled.result.err, "") << c.line;
    } else {
      // Only the start is compared, because the title=Hello row gives just the fixed part and the
      // value parser's own wording follows it.
      EXPECT_EQ(compiled.result.err.substr(0, want.size()), want) << c.line;
    }
    EXPECT_EQ(value_of(compiled, c.key), c.value) << c.line;
  }
}

TEST(YprefcOverrides, ParseErrorEnding) {
  YprefcDir d;
  auto c = compile(d, {{"v.yschema.override", "[demo.app]\nvolume=x\n"}});
  const std::string &err = c.result.err;
  // rfind with position 0 can match only at the start, so a result of 0 means that err begins with
  // this text.
  EXPECT_EQ(err.rfind("error parsing key 'volume' in schema 'demo.app' as specified in override "
                      "file '" +
                          d.path("v.yschema.override") + "': ",
                      0),
            0u);
  const std::string end = ".Ignoring override for this key.\n";
  // Without this check a short message would make the subtraction below wrap around, and substr
  // would throw.
  ASSERT_GE(err.size(), end.size());
  EXPECT_EQ(err.substr(err.size() - end.size()), end);
}

// The good a.yschema.override comes with each bad file, so a row also shows that one refusal
// discards valid overrides. Refused values and unknown keys, unparsable values and unreadable
// files each have their own ending, down to the spaces, and the endings are compared exactly.
TEST(YprefcOverrides, StrictRefusalsFailTheRun) {
  struct Case {
    std::string file, ending;
  } cases[] = {
      {"[demo.app]\nvolume=11\n", " and --strict was specified; exiting.\n"},
      {"[demo.app]\nnope=1\n", " and --strict was specified; exiting.\n"},
      {"[demo.app]\nmode='quick'\n", " and --strict was specified; exiting.\n"},
      {"[demo.app]\nvolume=x\n", ".--strict was specified; exiting.\n"},
      {"not a key file\n", ".  --strict was specified; exiting.\n"},
  };
  for (const auto &c : cases) {
    YprefcDir d;
    auto compiled = compile(
        d, {{"a.yschema.override", "[demo.app]\nvolume=7\n"}, {"b.yschema.override", c.file}},
        true);
    EXPECT_EQ(compiled.result.status, 1) << c.file;
    const std::string &err = compiled.result.err;
    ASSERT_GE(err.size(), c.ending.size()) << c.file;
    EXPECT_EQ(err.substr(err.size() - c.ending.size()), c.ending) << c.file << err;
    // Nothing may be written, not even a cache with the overrides from the good file.
    EXPECT_FALSE(file_exists(d.cache()));
  }
}

// Both numbered files set volume, first to 7 and then to 9, and the later one must win. Only the
// first sets title, so that value has to survive the second file.
TEST(YprefcOverrides, LaterFilesWinAndUnknownSchemasAreSilent) {
  YprefcDir d;
  auto c = compile(d, {{"10-vendor.yschema.override", "[demo.app]\nvolume=7\ntitle='Vendor'\n"},
                       {"20-site.yschema.override", "[other.schema]\nx=1\n[demo.app]\nvolume=9\n"},
                       {"00-broken.yschema.override", "garbage line\n"}});
  // The broken file is skipped with a message, and the run still succeeds with the other two.
  EXPECT_EQ(c.result.status, 0);
  const std::string broken = d.path("00-broken.yschema.override");
  EXPECT_EQ(c.result.err.rfind(broken + ": ", 0), 0u);
  // Named once: the parser's message does not repeat the path.
  EXPECT_EQ(c.result.err.find(broken, 1), std::string::npos) << c.result.err;
  const std::string ignored = ".  Ignoring this file.\n";
  EXPECT_EQ(c.result.err.substr(c.result.err.size() - ignored.size()), ignored);
  EXPECT_EQ(value_of(c, "volume"), "9");
  // The localised key keeps its message text: only the default value changes.
  auto title = c.cache->root().get_table("demo.app")->get_variant("title");
  // The first child is the vendor's value; the nested string is still the schema's own text, with
  // its inner quotes, for looking up the translation.
  EXPECT_EQ(title->print(true), "('Vendor', (byte 0x6c, (byte 0x6d, \"'Untitled'\")))");
}

} // namespace
} // namespace ylem::test
