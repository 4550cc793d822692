// yprefc: the written cache read back through the hash-table reader: the root
// list, schema tables with their meta entries, and the stored tuple of each kind
// of key.
#include "yprefc_fixture.h"

#include "yio/internal/strinfo.h"

namespace ylem::test {
namespace {

// Takes a copy, so the caller's list keeps its order. It is used where a table's names are
// compared as a set, without relying on the order in which the hash table yields them.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Compiles BODY (inside <schemalist ATTRS>) and returns the cache.
YvdbFile compile(YprefcDir &d, const std::string &body, const std::string &attrs = "") {
  // The file name is fixed, so a second call on the same directory replaces the schemas of the
  // first. The status is checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value. After a failure the cache is still opened.
  d.schemas("test.yschema.xml", body, attrs);
  RunResult r = d.run();
  EXPECT_EQ(r.status, 0) << r.err;
  return d.open_cache();
}

TEST(YprefcCache, SchemaTablesListTheirOwnEntriesAndCarryMetaEntries) {
  YprefcDir d;
  YvdbFile f = compile(
      d, "<schema id='demo.a'><key name='k' type='i'><default>1</default></key></schema>"
         "<schema id='demo.b' path='/demo/b/' extends='demo.a' gettext-domain='demo'>"
         "<override name='k'>2</override>"
         "<key name='x' type='s'><default l10n='messages'>'Hi'</default></key></schema>"
         "<schema id='demo.sub'/>"
         "<schema id='demo.empty' gettext-domain='unused'><child name='sub' schema='demo.sub'/>"
         "</schema>"
         "<schema id='demo.list' list-of='demo.sub'/>"
         "<schema id='demo.list2' extends='demo.list' path='/demo/l:/'/>");
  YvdbTableView root = f.root();
  ASSERT_TRUE(root.list(""));
  // The entry with the empty name holds the list of a table's children. At the root these are the
  // schema ids.
  EXPECT_EQ(*root.list(""), (std::vector<std::string>{"demo.a", "demo.b", "demo.empty", "demo.list",
                                                      "demo.list2", "demo.sub"}));
  auto b = root.get_table("demo.b");
  ASSERT_TRUE(b);
  // k appears here although demo.a defines it, because demo.b overrides it. The names with a
  // leading dot are the meta entries, and they are absent from the list checked next.
  EXPECT_EQ(sorted(b->names()),
            (std::vector<std::string>{"", ".extends", ".gettext-domain", ".path", "k", "x"}));
  EXPECT_EQ(*b->list(""), (std::vector<std::string>{"k", "x"}));
  EXPECT_EQ(b->get_variant(".path")->get_string(), "/demo/b/");
  EXPECT_EQ(b->get_variant(".extends")->get_string(), "demo.a");
  EXPECT_EQ(b->get_variant(".gettext-domain")->get_string(), "demo");
  // Even a plain value is wrapped in a tuple, here with the overriding 2 in place of the inherited
  // 1.
  EXPECT_EQ(b->get_variant("k")->print(true), "(2,)");

  auto empty = root.get_table("demo.empty");
  // This schema has no key of its own and its gettext-domain is not stored. A child is stored
  // under its name with a slash added, and the value is the id of the child's schema.
  EXPECT_EQ(sorted(empty->names()), (std::vector<std::string>{"", "sub/"}));
  EXPECT_EQ(empty->get_variant("sub/")->print(true), "'demo.sub'");

  auto sub = root.get_table("demo.sub");
  // A schema without keys or children keeps the entry with the empty name, but its kind is none,
  // so asking for a list gives nothing.
  EXPECT_EQ(sub->names(), std::vector<std::string>{""});
  EXPECT_FALSE(sub->list(""));
  EXPECT_EQ(sub->kind(""), YvdbEntryKind::none);

  EXPECT_EQ(root.get_table("demo.list")->get_variant(".list-of")->get_string(), "demo.sub");
  // demo.list2 does not state list-of itself. The value comes from the schema it extends.
  EXPECT_EQ(root.get_table("demo.list2")->get_variant(".list-of")->get_string(), "demo.sub");
  EXPECT_FALSE(root.get_table("demo.a")->has(".gettext-domain"));
}

TEST(YprefcCache, StoredTupleOfEachKindOfKey) {
  YprefcDir d;
  YvdbFile f = compile(
      d, "<enum id='colour'><value nick='red' value='0'/><value nick='green' value='1'/></enum>"
         "<flags id='perm'><value nick='read' value='1'/><value nick='write' value='2'/></flags>"
         "<schema id='demo' gettext-domain='demo'>"
         "<key name='plain' type='i'><default>5</default></key>"
         "<key name='colour' enum='colour'><default>'green'</default>"
         "<aliases><alias value='crimson' target='red'/></aliases></key>"
         "<key name='perm' flags='perm'><default>['read']</default></key>"
         "<key name='pick' type='s'><choices><choice value='a'/><choice value='b'/></choices>"
         "<default>'b'</default></key>"
         "<key name='title' type='s'><default l10n='messages' context='menu'>  'Hello'  </default>"
         "</key>"
         "<key name='when' type='s'><default l10n='time'>'%H'</default></key>"
         "<key name='volume' type='i'><range min='0' max='10'/><default>3</default></key>"
         "<key name='ratio' type='d'><range/><default>0.5</default></key>"
         "<key name='cdata' type='s'><default><![CDATA[ 'a<b' ]]></default></key>"
         "<key name='summ' type='i'><default>1</default><summary>x</summary>"
         "<description>y</description></key>"
         "</schema>");
  auto s = f.root().get_table("demo");
  ASSERT_TRUE(s);
  // In the tuples 0x6c is 'l' for a translated default, followed by 0x6d 'm' for messages or 0x74
  // 't' for time, and 0x72 is 'r' for a range. The text to translate keeps its quotes but loses
  // the blanks around it, and a context goes in front, joined by U+0004. A range without limits on
  // a double becomes -inf to inf. Rows with a null printed form are examined further down.
  struct Case {
    const char *key, *type, *printed;
  } cases[] = {
      {"plain", "(i)", "(5,)"},
      {"perm", "(as(yau))", nullptr},
      {"pick", "(s(yau))", nullptr},
      {"title", "(s(y(ys)))", "('Hello', (byte 0x6c, (byte 0x6d, \"menu\\u0004'Hello'\")))"},
      {"when", "(s(y(ys)))", "('%H', (byte 0x6c, (byte 0x74, \"'%H'\")))"},
      {"volume", "(i(y(ii)))", "(3, (byte 0x72, (0, 10)))"},
      {"ratio", "(d(y(dd)))", "(0.5, (byte 0x72, (-inf, inf)))"},
      {"cdata", "(s)", "('a<b',)"},
      {"summ", "(i)", "(1,)"},
  };
  for (const auto &c : cases) {
    auto v = s->get_variant(c.key);
    ASSERT_TRUE(v) << c.key;
    EXPECT_EQ(v->type_string(), c.type) << c.key;
    if (c.printed) {
      EXPECT_EQ(v->print(true), c.printed) << c.key;
    }
  }

  // The enumeration's string-info bytes are stored in place, aliases included.
  auto colour = s->get_variant("colour");
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->type_string(), "(s(yau))");
  EXPECT_EQ(colour->child(0).get_string(), "green");
  // The byte tells the kinds of string info apart: 'e' for an enumeration, 'f' for flags and 'c'
  // for choices.
  EXPECT_EQ(colour->child(1).child(0).get_byte(), 'e');
  Variant words = colour->child(1).child(1);
  // Ten words of four bytes, in little-endian order. red and green take three words each: the
  // value, then 0xff, the name, zero padding and a closing 0xff. The alias takes four, opens its
  // name with 0xfe and refers to red by 0. The literal is split after \xfe because the c of
  // crimson would otherwise be read as a hex digit. The length is given because the text contains
  // zero bytes.
  const std::string expected("\0\0\0\0\xffred\0\0\0\xff\1\0\0\0\xffgre"
                             "en\0\xff\0\0\0\0\xfe"
                             "crimson\0\0\0\xff",
                             40);
  EXPECT_EQ(strinfo_from_array(words), expected);
  // In a byte-swapped file the words lie in the other order, so the raw search applies only when
  // the file is not swapped.
  if (!f.byteswapped()) {
    auto raw = s->get_value("colour");
    EXPECT_NE(raw->data.find(expected), std::string_view::npos);
  }
  EXPECT_EQ(s->get_variant("perm")->child(1).child(0).get_byte(), 'f');
  EXPECT_EQ(s->get_variant("pick")->child(1).child(0).get_byte(), 'c');
  EXPECT_EQ(strinfo_names(strinfo_from_array(s->get_variant("pick")->child(1).child(1))),
            (std::vector<std::string>{"a", "b"}));
  // Unlike demo.empty in the test above, this schema has translated keys, and its domain is
  // stored.
  EXPECT_TRUE(s->has(".gettext-domain"));
}

TEST(YprefcCache, AllFilesFailingStillGivesARootTable) {
  YprefcDir d;
  // Neither element is closed, so the only input file fails. Without --strict this is no failure
  // of the run.
  d.write("a.yschema.xml", "<schemalist><schema id='a'>");
  RunResult r = d.run();
  EXPECT_EQ(r.status, 0);
  YvdbFile f = d.open_cache();
  // The root keeps its entry with the empty name, though with no list behind it, so a reader still
  // finds a valid and empty table.
  EXPECT_EQ(f.root().names(), std::vector<std::string>{""});
  EXPECT_FALSE(f.root().list(""));
  EXPECT_EQ(f.data().substr(0, 8), "YVariant");
}

TEST(YprefcCache, RunsOverTheSameInputGiveTheSameEntries) {
  YprefcDir d;
  std::string body = "<schema id='demo'>";
  for (int i = 0; i < 30; i++)
    body += "<key name='k" + std::to_string(i) + "' type='i'><default>" + std::to_string(i) +
            "</default></key>";
  body += "</schema>";
  YvdbFile first = compile(d, body);
  // Copies the contents before the second run replaces the file at the same path. The first table
  // is still read after that, so an open cache must survive its replacement. Only size and names
  // are compared here.
  const std::string bytes(first.data());
  YvdbFile second = compile(d, body);
  EXPECT_EQ(second.data().size(), bytes.size());
  EXPECT_EQ(sorted(first.root().get_table("demo")->names()),
            sorted(second.root().get_table("demo")->names()));
}

// The cache is a stored format that installed readers take as it is: directories of
// schemas of every kind compile to the very bytes an earlier compiler wrote for them.
// The second holds keys whose stored tuples have several variable-size members, end
// offsets wider than a byte and members of every alignment, some changed by overrides.
TEST(YprefcCache, CacheIsByteForByteTheReferenceCache) {
  const std::string ref = std::string(YLEM_TEST_SRCDIR) + "/tests/data/yprefc-reference";
  const struct {
    std::vector<std::string> files;
    std::string expected;
  } cases[] = {
      {{"org.ref.enums.xml", "org.ref.yschema.xml", "10_ref.yschema.override"},
       "expected.compiled"},
      {{"org.ref.enums.xml", "org.ref.mixed.yschema.xml", "20_mixed.yschema.override"},
       "expected-mixed.compiled"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    YprefcDir d;
    // The files keep their own names in a fresh directory, since the names decide what each file
    // is and in which order it is read.
    for (const std::string &name : c.files)
      d.write(name, read_file(ref + "/" + name));
    // With --strict a schema error ends the run with status 1, where otherwise the file would be
    // dropped and only the bytes would differ.
    RunResult r = d.run({"--strict", d.dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = read_file(ref + "/" + c.expected);
    const std::string written = read_file(d.cache());
    // This has to be an ASSERT: std::mismatch below reads as many bytes from expected as written
    // has, and would run past the end of a shorter one.
    ASSERT_EQ(written.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps binary data out of the failure message, which gives the
    // offset of the first difference instead.
    EXPECT_TRUE(written == expected)
        << "first difference at byte "
        << std::mismatch(written.begin(), written.end(), expected.begin()).first - written.begin();
  }
}

} // namespace
} // namespace ylem::test
