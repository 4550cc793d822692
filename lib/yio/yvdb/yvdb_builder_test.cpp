// Builder tests: exact bytes of small files, the item rules, and round trips through
// the reader.
#include "yio/internal/yvdb/yvdb_builder.h"
#include "yio/internal/yvdb/yvdb_reader.h"

#include "testutil.h"
#include "ylem/internal/files.h"
#include "ylem/internal/log.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace ylem {
namespace {

// Assembles the number byte by byte, lowest first, because the file's structural integers are
// little-endian on every host. The bytes go through unsigned char so that one of 0x80 or above is
// not sign-extended into the higher bytes. The caller must make sure that off + 4 lies within the
// string.
uint32_t u32(const std::string &s, size_t off) {
  auto p = reinterpret_cast<const unsigned char *>(s.data()) + off;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Asks for a little-endian file on either kind of host: the byteswap argument is true just when
// the host is big-endian. That lets the tests below compare exact bytes. A failed layout is
// recorded as a test failure and gives an empty string, so the caller goes on without reading a
// missing result.
std::string contents(const YvdbTable &t) {
  auto r = yvdb_table_get_contents(t, yvdb_host_is_big_endian());
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : std::string();
}

// An empty table is its 8-byte header alone, with no bloom words, buckets or items, so the file is
// 24 + 8 = 32 bytes and the root pointer is [24, 32).
TEST(YvdbBuilder, EmptyRootTableIs32Bytes) {
  std::string f = contents(yvdb_hash_table_new());
  ASSERT_EQ(f.size(), 32u);
  EXPECT_EQ(f.substr(0, 8), "YVariant");
  EXPECT_EQ(u32(f, 8), 0u);
  EXPECT_EQ(u32(f, 12), 0u);
  EXPECT_EQ(u32(f, 16), 24u);
  EXPECT_EQ(u32(f, 20), 32u);
  // The bloom word is 5 << 27 = 0x28000000, a shift of 5 with zero bloom words, which puts 0x28 in
  // the fourth byte. The second word is the bucket count, 0. The explicit length 8 is needed
  // because the literal contains zero bytes.
  EXPECT_EQ(f.substr(24), std::string("\0\0\0\x28\0\0\0\0", 8));
}

// The table takes 8 bytes of header, 4 for one bucket and 24 for one item, so it covers [24, 60).
// The key follows at once, since keys need no alignment, while the value has to start on a
// multiple of 8 and so moves from 61 to 64.
TEST(YvdbBuilder, OneKeyFileHasExactLayout) {
  auto t = yvdb_hash_table_new();
  yvdb_hash_table_insert_string(t, "a", "b");
  std::string f = contents(t);
  // Header, 36-byte table at 24, key at 60, three zero bytes, value "b\0\0s" at 64.
  ASSERT_EQ(f.size(), 68u);
  EXPECT_EQ(u32(f, 16), 24u);
  EXPECT_EQ(u32(f, 20), 60u);
  EXPECT_EQ(u32(f, 28), 1u);          // one bucket
  EXPECT_EQ(u32(f, 32), 0u);          // its first item
  EXPECT_EQ(u32(f, 36), 177670u);     // 5381 * 33 + 'a'
  EXPECT_EQ(u32(f, 40), 0xFFFFFFFFu); // no parent
  EXPECT_EQ(u32(f, 44), 60u);         // key_start
  EXPECT_EQ(f[48], 1);                // key_size
  EXPECT_EQ(f[49], 0);
  EXPECT_EQ(f[50], 'v');
  EXPECT_EQ(f[51], 0);
  // The value range is [64, 68): the string "b" with its terminating zero, one more zero as
  // separator, then the type string "s".
  EXPECT_EQ(u32(f, 52), 64u);
  EXPECT_EQ(u32(f, 56), 68u);
  EXPECT_EQ(f.substr(60), std::string("a\0\0\0b\0\0s", 8));
}

// Bytes from 0x80 up must be added as negative numbers: 0xE9 counts as -23 and 0xFF as -1. Reading
// them unsigned would add 256 more for such a byte and give another hash, so files would no longer
// match between writer and reader. Keys of plain ASCII cannot show the difference, hence the last
// two cases.
TEST(YvdbBuilder, HashReadsBytesSigned) {
  struct Case {
    std::string key;
    uint32_t hash;
  } cases[] = {
      {"", 5381u},
      {"a", 177670u},
      {"\xE9", 5381u * 33u - 23u},
      {"a\xFF", (5381u * 33u + 97u) * 33u - 1u},
  };
  for (const auto &c : cases)
    EXPECT_EQ(yvdb_djb_hash(c.key), c.hash) << c.key;
}

// Starts from the first child because that call is what puts the children in key order; following
// siblings from another item could give another order or miss some.
std::vector<std::string> child_keys(YvdbItem *parent) {
  std::vector<std::string> keys;
  for (YvdbItem *c = yvdb_item_get_first_child(parent); c; c = yvdb_item_get_sibling(c))
    keys.emplace_back(yvdb_item_get_key(c));
  return keys;
}

// The keys go in out of order and must come back sorted by unsigned byte: "B" (0x42) before "a"
// (0x61), and the key starting with 0xC3 last. A comparison of signed chars would put that one
// first.
TEST(YvdbBuilder, ChildrenAreKeptInKeyOrder) {
  auto t = yvdb_hash_table_new();
  YvdbItem *root = yvdb_hash_table_insert(t, "");
  for (const char *k : {"b", "a", "c", "\xC3\xA9", "B"})
    yvdb_item_set_parent(yvdb_hash_table_insert(t, k), root);
  EXPECT_EQ(child_keys(root), (std::vector<std::string>{"B", "a", "b", "c", "\xC3\xA9"}));

  // The list stored in the file must have the same order, as the reader returns children in the
  // order they are stored. The parent's key is empty, so each stored key part is the whole key.
  auto file = YvdbFile::from_bytes(contents(t));
  ASSERT_TRUE(file.ok()) << file.error().message;
  auto list = file->root().list("");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{"B", "a", "b", "c", "\xC3\xA9"}));
}

// Each refused call logs one critical line, and the lines are checked by position, so the order of
// the calls here must match the order of the expectations below. Every refused call breaks one
// rule only, which ties each line to its rule.
TEST(YvdbBuilder, RefusedOperationsWarnAndChangeNothing) {
  LogCapture log;
  auto t = yvdb_hash_table_new();
  YvdbItem *dir = yvdb_hash_table_insert(t, "/a/");
  YvdbItem *file = yvdb_hash_table_insert(t, "/a/f");
  YvdbItem *other = yvdb_hash_table_insert(t, "/b/g");
  yvdb_item_set_parent(file, dir);

  // A parent whose key is not a prefix.
  yvdb_item_set_parent(other, dir);
  EXPECT_EQ(yvdb_item_get_parent(other), nullptr);
  // Value on an item with children.
  yvdb_item_set_value(dir, Variant::int32(1));
  EXPECT_FALSE(yvdb_item_has_value(dir));
  // Second value; a table after a value; a value item as parent; a second parent.
  YvdbItem *v = yvdb_hash_table_insert(t, "/a/v");
  // The first call is accepted and logs nothing. The next two are refused by the same condition,
  // since the item now has a value, and give the third and fourth lines.
  yvdb_item_set_value(v, Variant::int32(1));
  yvdb_item_set_value(v, Variant::int32(2));
  yvdb_item_set_hash_table(v, yvdb_hash_table_new());
  EXPECT_FALSE(yvdb_item_has_table(v));
  // "/a/v" is a prefix of "/a/vw", so the prefix rule is met and the refusal comes from the parent
  // holding a value.
  YvdbItem *w = yvdb_hash_table_insert(t, "/a/vw");
  yvdb_item_set_parent(w, v);
  // "/" is a valid prefix of "/a/f" and a fresh item without content, so the one reason to refuse
  // is that the item already has a parent.
  yvdb_item_set_parent(file, yvdb_hash_table_insert(t, "/"));
  EXPECT_EQ(yvdb_item_get_parent(file), dir);

  const auto &lines = log.lines();
  ASSERT_EQ(lines.size(), 6u);
  const char *quoted[] = {"y_str_has_prefix (item->key, parent->key)",
                          "!item->value && !item->table && !item->child",
                          "!item->value && !item->table && !item->child",
                          "!item->value && !item->table && !item->child",
                          "!parent->value && !parent->table",
                          "!item->parent && !item->sibling"};
  EXPECT_NE(lines[0].find(quoted[0]), std::string::npos) << lines[0];
  for (size_t i = 1; i < 4; i++)
    EXPECT_NE(lines[i].find(quoted[1]), std::string::npos) << lines[i];
  EXPECT_NE(lines[4].find(quoted[4]), std::string::npos) << lines[4];
  EXPECT_NE(lines[5].find(quoted[5]), std::string::npos) << lines[5];
  for (const auto &l : lines) {
    EXPECT_NE(l.find("Ylem-YIO"), std::string::npos) << l;
    EXPECT_NE(l.find("CRITICAL"), std::string::npos) << l;
  }
  // The value stayed the first one.
  auto f = YvdbFile::from_bytes(contents(t));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->root().get_variant("/a/v")->get_int32(), 1);
}

// Replacing an item in the middle of a chain must undo both of its links: the one up to the root
// and the one down to "ab". From the second insert of "a" on, the old pointer is dangling and only
// the new one may be used.
TEST(YvdbBuilder, ReinsertingAKeyUnlinksTheOldItem) {
  auto t = yvdb_hash_table_new();
  YvdbItem *root = yvdb_hash_table_insert(t, "");
  YvdbItem *a = yvdb_hash_table_insert(t, "a");
  YvdbItem *ab = yvdb_hash_table_insert(t, "ab");
  yvdb_item_set_parent(a, root);
  yvdb_item_set_parent(ab, a);
  YvdbItem *again = yvdb_hash_table_insert(t, "a"); // frees the first "a"
  // The root's list is empty now: the new "a" does not inherit the old item's parent, and "ab" was
  // a child of "a", not of the root.
  EXPECT_EQ(child_keys(root), std::vector<std::string>{});
  EXPECT_EQ(yvdb_item_get_parent(ab), nullptr);
  yvdb_item_set_parent(again, root);
  yvdb_item_set_parent(ab, again);
  auto f = YvdbFile::from_bytes(contents(t));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f->root().list(""), std::vector<std::string>{"a"});
  // The child is listed as "b", not "ab", because the file stores a key without its parent's part.
  EXPECT_EQ(*f->root().list("a"), std::vector<std::string>{"b"});
}

// A nested table is held by its item: replacing the item releases the table.
TEST(YvdbBuilder, ReplacingATableItemReleasesTheTable) {
  auto t = yvdb_hash_table_new();
  // The shared pointer returned here is a temporary that dies at the end of the statement. After
  // that the item "n" holds the one strong reference, so the weak pointer shows exactly when the
  // item lets go of the table.
  std::weak_ptr<YvdbHashTable> nested = yvdb_hash_table_new(t, "n");
  EXPECT_FALSE(nested.expired());
  yvdb_hash_table_insert_string(t, "n", "value");
  EXPECT_TRUE(nested.expired());
  auto f = YvdbFile::from_bytes(contents(t));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->root().get_variant("n")->get_string(), "value");
}

// Removes the children one at a time until none is left, "a" first, which is the head in key
// order, and then "b". The replacements are not attached to the root, so its first child must end
// up null, and the item must still accept a new child afterwards.
TEST(YvdbBuilder, ReplacingEveryChildLeavesAnEmptyList) {
  auto t = yvdb_hash_table_new();
  YvdbItem *root = yvdb_hash_table_insert(t, "");
  yvdb_item_set_parent(yvdb_hash_table_insert(t, "b"), root);
  yvdb_item_set_parent(yvdb_hash_table_insert(t, "a"), root);
  yvdb_hash_table_insert(t, "a");
  yvdb_hash_table_insert(t, "b");
  EXPECT_EQ(yvdb_item_get_first_child(root), nullptr);
  yvdb_item_set_parent(yvdb_hash_table_insert(t, "c"), root);
  EXPECT_EQ(child_keys(root), std::vector<std::string>{"c"});
  auto f = YvdbFile::from_bytes(contents(t));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f->root().list(""), std::vector<std::string>{"c"});
}

TEST(YvdbBuilder, AValueNotInNormalFormIsStoredInNormalForm) {
  // Bytes read from outside, not in normal form, whose normal form is larger (a variant
  // of one byte holds no valid content: its normal form is a unit of four bytes) and
  // smaller (an array of strings with padding past its end).
  struct {
    const char *type;
    std::string bytes;
  } cases[] = {{"v", "x"}, {"(yu)", std::string("\x01\x07\x07\x07\x02\x00\x00\x00", 8)}};
  for (const auto &c : cases) {
    Variant value = Variant::from_bytes_copy(VariantType::checked(c.type), c.bytes);
    Variant normal = value.normal_form();
    auto t = yvdb_hash_table_new();
    yvdb_item_set_value(yvdb_hash_table_insert(t, "k"), value);
    auto f = YvdbFile::from_bytes(contents(t));
    ASSERT_TRUE(f.ok()) << f.error().message;
    auto back = f->root().get_variant("k");
    ASSERT_TRUE(back) << c.type;
    EXPECT_EQ(back->serialised_data(), normal.serialised_data()) << c.type;
    EXPECT_EQ(value.stored_size(), normal.serialised_size()) << c.type;
  }
}

// Builds one table with each kind of entry (value, nested table, children list, and an item
// without content) and reads everything back through the reader, with enough keys that hashing and
// parent chains are both exercised.
TEST(YvdbBuilder, RoundTripThroughReader) {
  auto t = yvdb_hash_table_new();
  YvdbItem *root = yvdb_hash_table_insert(t, "/");
  YvdbItem *dir = yvdb_hash_table_insert(t, "/dir/");
  yvdb_item_set_parent(dir, root);
  for (int i = 0; i < 50; i++) {
    std::string k = "/dir/f" + std::to_string(i);
    YvdbItem *item = yvdb_hash_table_insert(t, k);
    yvdb_item_set_parent(item, dir);
    yvdb_item_set_value(item, Variant::tuple({Variant::uint32(uint32_t(i)), Variant::string(k)}));
  }
  auto nested = yvdb_hash_table_new(t, "sub");
  yvdb_hash_table_insert_string(nested, "x", "y");
  YvdbItem *empty = yvdb_hash_table_insert(t, "nothing");
  (void)empty;

  std::string bytes = contents(t);
  auto f = YvdbFile::from_bytes(bytes);
  ASSERT_TRUE(f.ok()) << f.error().message;
  YvdbTableView r = f->root();
  // 54 is "/", "/dir/", the 50 files, "sub" and "nothing". The item "x" belongs to the nested
  // table and is not counted.
  EXPECT_EQ(r.size(), 54u);
  for (int i = 0; i < 50; i++) {
    std::string k = "/dir/f" + std::to_string(i);
    auto v = r.get_variant(k);
    ASSERT_TRUE(v) << k;
    EXPECT_EQ(v->type_string(), "(us)");
    EXPECT_EQ(v->child(0).get_uint32(), uint32_t(i));
    EXPECT_EQ(v->child(1).get_string(), k);
  }
  EXPECT_EQ(*r.list("/"), std::vector<std::string>{"dir/"});
  EXPECT_EQ(r.list("/dir/")->size(), 50u);
  // Children are in byte order, so "f10" comes before "f2", but "f0" is still the first.
  EXPECT_EQ(r.list("/dir/")->front(), "f0");
  // An item without content reads as kind none, the same as a missing key; has() is what tells the
  // two apart.
  EXPECT_EQ(r.kind("nothing"), YvdbEntryKind::none);
  EXPECT_TRUE(r.has("nothing"));
  EXPECT_FALSE(r.has("/dir/f50"));
  // "dir/" is what the file stores for "/dir/", yet it must not be found, since lookups take the
  // full key.
  EXPECT_FALSE(r.has("dir/"));
  auto sub = r.get_table("sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->get_variant("x")->get_string(), "y");
  auto names = r.names();
  EXPECT_EQ(names.size(), 54u);
  EXPECT_NE(std::find(names.begin(), names.end(), "/dir/f7"), names.end());

  // Every structure sits at its alignment; nothing trails the last one.
  auto raw = r.get_value("/dir/f3");
  ASSERT_TRUE(raw);
  EXPECT_EQ((raw->data.data() - f->data().data()) % 8, 0);
}

// Passes the opposite of the argument used by contents(), which gives a big-endian file on either
// kind of host.
TEST(YvdbBuilder, ByteswapFlipsSignatureAndValues) {
  auto t = yvdb_hash_table_new();
  YvdbItem *item = yvdb_hash_table_insert(t, "n");
  yvdb_item_set_value(item, Variant::uint32(0x01020304));
  auto swapped = yvdb_table_get_contents(t, !yvdb_host_is_big_endian());
  ASSERT_TRUE(swapped.ok());
  EXPECT_EQ(swapped->substr(0, 8), "raVYtnai");
  auto f = YvdbFile::from_bytes(*swapped);
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(f->byteswapped());
  EXPECT_EQ(f->root().get_variant("n")->get_uint32(), 0x01020304u);
  // get_value returns the bytes as they are stored, most significant byte first here, while
  // get_variant has already swapped them back to the host's order.
  auto raw = f->root().get_value("n");
  EXPECT_EQ(raw->data, std::string("\x01\x02\x03\x04", 4));
}

// A value given as a Variant, as bytes handed over, or as bytes copied into the arena
// is the same value in the file, in either byte order; a string entry is the string
// value, and one that is no valid string is refused as the value would be.
TEST(YvdbBuilder, EveryWayOfGivingAValueWritesTheSameFile) {
  const Variant value = Variant::tuple(
      {Variant::string("abc"), Variant::uint32(7), Variant::string_array({"x", "yz"})});
  std::string bytes(value.serialised_size(), '\0');
  value.store(bytes.data());
  const std::string type(value.type_string());
  // Makes a fresh table for each way, equal in all but the call that sets the value, so a
  // difference between the files can come from that call alone.
  auto file_with = [&](int way) {
    auto t = yvdb_hash_table_new();
    YvdbItem *item = yvdb_hash_table_insert(t, "k");
    if (way == 0)
      yvdb_item_set_value(item, value);
    else if (way == 1)
      yvdb_item_set_serialised_value(item, type, bytes);
    else
      yvdb_item_copy_serialised_value(item, type, bytes);
    yvdb_hash_table_insert_string(t, "s", "text");
    return t;
  };
  // With swap false the argument below equals yvdb_host_is_big_endian(), which gives a
  // little-endian file; with swap true it is the opposite and gives a big-endian one.
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "byte-swapped" : "host order");
    std::string files[3];
    for (int way = 0; way < 3; way++) {
      auto r = yvdb_table_get_contents(file_with(way), swap != yvdb_host_is_big_endian());
      ASSERT_TRUE(r.ok());
      files[way] = *r;
    }
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(files[2], files[0]);
    auto f = YvdbFile::from_bytes(files[2]);
    ASSERT_TRUE(f.ok());
    EXPECT_TRUE(*f->root().get_variant("k") == value);
    EXPECT_EQ(f->root().get_variant("s")->get_string(), "text");
  }

  LogCapture log;
  auto t = yvdb_hash_table_new();
  // The explicit length keeps the zero byte inside the string. A string value may not contain one,
  // nor bytes that are not UTF-8 such as a lone 0xFF, so each insert logs one warning and the
  // entry reads back as the empty string.
  yvdb_hash_table_insert_string(t, "bad", std::string("a\0b", 3));
  yvdb_hash_table_insert_string(t, "worse", "\xFF");
  EXPECT_EQ(log.lines().size(), 2u);
  auto f = YvdbFile::from_bytes(contents(t));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->root().get_variant("bad")->get_string(), "");
  EXPECT_EQ(f->root().get_variant("worse")->get_string(), "");
}

// The key size is stored in 16 bits, so 65535 is the longest part that fits and 65536 would wrap
// to 0. These items have no parent, so the stored part is the whole key.
TEST(YvdbBuilder, OverlongKeyPartIsAnError) {
  auto t = yvdb_hash_table_new();
  yvdb_hash_table_insert_string(t, std::string(65536, 'k'), "v");
  auto r = yvdb_table_get_contents(t, false);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("65535"), std::string::npos);

  auto ok = yvdb_hash_table_new();
  yvdb_hash_table_insert_string(ok, std::string(65535, 'k'), "v");
  auto f = YvdbFile::from_bytes(*yvdb_table_get_contents(ok, yvdb_host_is_big_endian()));
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(f->root().get_variant(std::string(65535, 'k')));
}

// A file write takes large handed-over values from where they are held; the file
// must hold the same bytes as the contents laid out in one buffer.
TEST(YvdbBuilder, WrittenFileEqualsContentsWithLargeValuesBetweenSmallOnes) {
  test::TempDir dir;
  auto t = yvdb_hash_table_new();
  YvdbItem *root = yvdb_hash_table_insert(t, "/");
  for (int i = 0; i < 12; i++) {
    const std::string key = "/f" + std::to_string(i);
    YvdbItem *item = yvdb_hash_table_insert(t, key);
    yvdb_item_set_parent(item, root);
    // Sizes around the point from which values are not copied, odd ones unaligned.
    const size_t size = i % 3 == 0 ? 5001 + 13 * i : i % 3 == 1 ? 4096 : 7;
    std::string data(size, '\0');
    // The pattern depends on i, so a value written in the wrong place or taken from another item
    // changes the bytes and fails the comparison.
    for (size_t j = 0; j < size; j++)
      data[j] = static_cast<char>('a' + (j * 7 + i) % 26);
    yvdb_item_set_serialised_value(item, "ay", std::move(data));
  }
  auto nested = yvdb_hash_table_new(t, "/nested");
  yvdb_item_set_serialised_value(yvdb_hash_table_insert(nested, "big"), "ay",
                                 std::string(200000, 'z'));
  yvdb_hash_table_insert_string(nested, "small", "v");

  // Both rounds write to the same path, so the second also replaces an existing file.
  for (bool byteswap : {false, true}) {
    const std::string path = dir / "out.yvdb";
    ASSERT_TRUE(yvdb_table_write_contents(t, path, byteswap).ok());
    auto contents = yvdb_table_get_contents(t, byteswap);
    ASSERT_TRUE(contents.ok());
    EXPECT_TRUE(test::read_file(path) == *contents) << "byteswap " << byteswap;
  }
  auto f = YvdbFile::from_bytes(*yvdb_table_get_contents(t, yvdb_host_is_big_endian()));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->root().get_variant("/f3")->serialised_size(), 5001u + 39);
}

TEST(YvdbBuilder, WriteReplacesAtomicallyAndKeepsOldFileOnFailure) {
  test::TempDir dir;
  const std::string path = dir / "out.yvdb";
  auto t = yvdb_hash_table_new();
  yvdb_hash_table_insert_string(t, "k", "one");
  ASSERT_TRUE(yvdb_table_write_contents(t, path, yvdb_host_is_big_endian()).ok());
  auto f = YvdbFile::open(path);
  ASSERT_TRUE(f.ok()) << f.error().message;
  EXPECT_EQ(f->root().get_variant("k")->get_string(), "one");

  // A failing layout writes nothing.
  auto bad = yvdb_hash_table_new();
  // 70000 bytes is over the 65535 limit of a key part, so the failure comes while the layout is
  // worked out, before any byte is written.
  yvdb_hash_table_insert_string(bad, std::string(70000, 'x'), "v");
  EXPECT_FALSE(yvdb_table_write_contents(bad, path, false).ok());
  EXPECT_EQ(test::read_file(path), std::string(f->data()));

  // A directory that cannot be written to gives the platform's error.
  Status st = yvdb_table_write_contents(t, dir / "missing/out.yvdb", false);
  EXPECT_FALSE(st.ok());
}

// Nested tables made as the file is written give the bytes of the same tables held,
// in memory, in a file whose first table leaves the write stage before it is filled
// in, and through a FIFO (written in order, never at an offset).
TEST(YvdbBuilder, TablesMadeWhileWritingGiveTheFileOfTablesHeld) {
  constexpr int n_tables = 3000; // 72 KB of items in the root table
  auto fill = [](const YvdbTable &table, int i) {
    YvdbItem *list = yvdb_hash_table_insert(table, "");
    for (int k = 0; k < 20; k++) {
      YvdbItem *item = yvdb_hash_table_insert(table, "key-" + std::to_string(k));
      yvdb_item_set_parent(item, list);
      yvdb_item_set_value(item, Variant::int32(i * 100 + k));
    }
    yvdb_hash_table_insert_string(table, ".path", "/t/" + std::to_string(i) + "/");
  };
  auto tree = [&](bool made, int *calls) {
    YvdbPair root;
    yvdb_pair_init(&root);
    for (int i = 0; i < n_tables; i++) {
      const std::string name = "org.t" + std::to_string(i);
      if (made) {
        YvdbItem *item = yvdb_hash_table_insert(root.table, name);
        yvdb_item_set_parent(item, root.root);
        yvdb_item_set_table_maker(item, [=, &fill](const YvdbTable &t) {
          (*calls)++;
          fill(t, i);
        });
      } else {
        fill(yvdb_hash_table_new(root.table, name), i);
        yvdb_item_set_parent(yvdb_hash_table_lookup(root.table, name), root.root);
      }
    }
    return root.table;
  };
  int calls = 0;
  const std::string held = contents(tree(false, nullptr));
  const YvdbTable made = tree(true, &calls);
  EXPECT_TRUE(contents(made) == held);
  EXPECT_EQ(calls, n_tables);

  test::TempDir dir;
  const std::string path = dir / "out.yvdb";
  ASSERT_TRUE(yvdb_table_write_contents(made, path, yvdb_host_is_big_endian()).ok());
  EXPECT_TRUE(test::read_file(path) == held);
  EXPECT_EQ(calls, 2 * n_tables);
  auto f = YvdbFile::open(path);
  ASSERT_TRUE(f.ok()) << f.error().message;
  auto t = f->root().get_table("org.t2999");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get_variant("key-19")->get_int32(), 299919);

  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string through_fifo;
  std::thread reader([&] { through_fifo = test::read_file(fifo); });
  const Status st = yvdb_table_write_contents(made, fifo, yvdb_host_is_big_endian());
  reader.join();
  EXPECT_TRUE(st.ok());
  EXPECT_TRUE(through_fifo == held);

  // A table made with a key too long fails the write and leaves the file as it was.
  YvdbPair bad;
  yvdb_pair_init(&bad);
  yvdb_item_set_table_maker(yvdb_hash_table_insert(bad.table, "x"), [](const YvdbTable &t) {
    yvdb_hash_table_insert_string(t, std::string(70000, 'k'), "v");
  });
  EXPECT_FALSE(yvdb_table_write_contents(bad.table, path, false).ok());
  EXPECT_TRUE(test::read_file(path) == held);
  size_t entries = 0; // out.yvdb and the FIFO: no temporary file left
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path()))
    entries++;
  EXPECT_EQ(entries, 2u);
}

} // namespace
} // namespace ylem
