// Reader tests: header checks and damaged files, which must give errors or absent
// entries, never crashes or endless loops.
#include "yio/internal/yvdb/yvdb_reader.h"

#include "testutil.h"
#include "yio/internal/yvdb/file_pages.h"
#include "yio/internal/yvdb/yvdb_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ylem {
namespace {

void put32(std::string &s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++)
    s[off + i] = char(v >> (8 * i));
}

// "" -> a -> ab with a value on ab; one table, three items.
std::string sample() {
  auto t = yvdb_hash_table_new();
  YvdbItem *root = yvdb_hash_table_insert(t, "");
  YvdbItem *a = yvdb_hash_table_insert(t, "a");
  YvdbItem *ab = yvdb_hash_table_insert(t, "ab");
  yvdb_item_set_parent(a, root);
  yvdb_item_set_parent(ab, a);
  (void)ab;
  auto c = yvdb_table_get_contents(t, yvdb_host_is_big_endian());
  return *c;
}

// Offset of the item slot with the given stored key in the sample's root table.
size_t slot_of(const std::string &f, std::string_view stored) {
  const uint32_t n_buckets = uint32_t(uint8_t(f[28]));
  const size_t items = 24 + 8 + 4 * n_buckets;
  for (size_t i = 0; i < 3; i++) {
    size_t slot = items + 24 * i;
    uint32_t start = uint8_t(f[slot + 8]) | uint8_t(f[slot + 9]) << 8;
    uint16_t size = uint8_t(f[slot + 12]);
    if (std::string_view(f).substr(start, size) == stored)
      return slot;
  }
  return 0;
}

TEST(YvdbReader, RejectsBadHeaders) {
  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
  } cases[] = {
      {"too short", [](std::string &f) { f.resize(23); }},
      {"signature", [](std::string &f) { f[0] = 'X'; }},
      {"root past end", [](std::string &f) { put32(f, 20, uint32_t(f.size() + 1)); }},
      {"root reversed", [](std::string &f) { put32(f, 16, 40); }},
      {"root misaligned", [](std::string &f) { put32(f, 16, 25); }},
      {"root too small", [](std::string &f) { put32(f, 20, 28); }},
      {"bucket count too large", [](std::string &f) { put32(f, 28, 0x40000000); }},
      {"bloom words too many", [](std::string &f) { put32(f, 24, (5u << 27) | 100); }},
  };
  for (const auto &c : cases) {
    std::string f = sample();
    c.damage(f);
    auto r = YvdbFile::from_bytes(f);
    EXPECT_FALSE(r.ok()) << c.what;
    if (!r.ok()) {
      EXPECT_TRUE(r.error().in_domain(error_domain::yvdb)) << c.what;
    }
  }
}

TEST(YvdbReader, DamagedEntriesAreAbsent) {
  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
    bool list_root, has_ab;
  } cases[] = {
      {"parent cycle",
       [](std::string &f) {
         // a's parent becomes ab, whose parent is a: a loop that never reaches "".
         const size_t items = 24 + 8 + 4 * uint8_t(f[28]);
         put32(f, slot_of(f, "a") + 4, uint32_t((slot_of(f, "b") - items) / 24));
       },
       true, false},
      {"parent index out of range", [](std::string &f) { put32(f, slot_of(f, "b") + 4, 99); }, true,
       false},
      {"key past end", [](std::string &f) { put32(f, slot_of(f, "b") + 8, 0xFFFFFFF0); }, true,
       false},
      {"list past end",
       [](std::string &f) { put32(f, slot_of(f, "") + 20, uint32_t(f.size() + 4)); }, false, true},
      {"list child out of range",
       [](std::string &f) {
         size_t root = slot_of(f, "");
         uint32_t start = uint8_t(f[root + 16]) | uint8_t(f[root + 17]) << 8;
         put32(f, start, 1000);
       },
       false, true},
      {"bucket word past items",
       [](std::string &f) {
         // The bucket of "ab" (and of "", which shares it) starts beyond the items.
         put32(f, 32 + 4 * (yvdb_djb_hash("ab") % uint8_t(f[28])), 1000);
       },
       false, false},
  };
  for (const auto &c : cases) {
    std::string f = sample();
    c.damage(f);
    auto r = YvdbFile::from_bytes(f);
    ASSERT_TRUE(r.ok()) << c.what;
    YvdbTableView root = r->root();
    EXPECT_EQ(root.has("ab"), c.has_ab) << c.what;
    EXPECT_EQ(root.list("").has_value(), c.list_root) << c.what;
    (void)root.names();
    (void)root.list("a");
    (void)root.get_variant("ab");
    (void)root.get_table("a");
  }
}

TEST(YvdbReader, ValueChecks) {
  auto t = yvdb_hash_table_new();
  yvdb_hash_table_insert_string(t, "s", "text");
  std::string f = *yvdb_table_get_contents(t, yvdb_host_is_big_endian());
  // Item slot at 36; value pointer at 52.
  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
    bool present;
  } cases[] = {
      {"intact", [](std::string &) {}, true},
      {"misaligned value", [](std::string &f) { put32(f, 52, 65); }, false},
      {"value past end", [](std::string &f) { put32(f, 56, 1000); }, false},
      {"no type string",
       [](std::string &f) {
         f.back() = 'z';
         f[f.size() - 2] = 'z';
       },
       false},
      {"wrong type letter", [](std::string &f) { f[50] = 'H'; }, false},
  };
  for (const auto &c : cases) {
    std::string d = f;
    c.damage(d);
    auto r = YvdbFile::from_bytes(d);
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r->root().get_variant("s").has_value(), c.present) << c.what;
  }
  // An unexpected type string gives a value of that type over the bytes, read safely.
  std::string d = f;
  d.back() = 'i';
  auto r = YvdbFile::from_bytes(d);
  auto v = r->root().get_variant("s");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type_string(), "i");
}

TEST(YvdbReader, NestedTableBoundsAreChecked) {
  auto t = yvdb_hash_table_new();
  auto sub = yvdb_hash_table_new(t, "sub");
  yvdb_hash_table_insert_string(sub, "k", "v");
  std::string f = *yvdb_table_get_contents(t, yvdb_host_is_big_endian());
  auto ok = YvdbFile::from_bytes(f);
  ASSERT_TRUE(ok.ok());
  ASSERT_TRUE(ok->root().get_table("sub"));
  // Point the nested table past the end of the file.
  put32(f, 56, uint32_t(f.size() + 8));
  auto r = YvdbFile::from_bytes(f);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->root().get_table("sub"));
  EXPECT_EQ(r->root().kind("sub"), YvdbEntryKind::table);
}

// Files laid out by hand with the root table last, so that its items end where the
// file ends, held in a buffer of exactly the file's size: a read of one item past the
// last runs off the buffer (which the address sanitizer reports). With DECOY, the file
// goes on after the table with what looks like one more item, a root "a" holding a
// value: read as an item, it makes wrong answers that show in any build.
struct HandItem {
  std::string full_key, stored;
  uint32_t parent;
  char type;                      // 'v' (an int32 value), 'L' (children) or 0
  std::vector<uint32_t> children; // of an 'L' item
};

Result<YvdbFile> hand_file(const std::vector<HandItem> &items, const std::vector<uint32_t> &buckets,
                           bool decoy) {
  std::string f(24, '\0');
  std::memcpy(f.data(), yvdb_host_is_big_endian() ? "raVYtnai" : "YVariant", 8);
  auto align = [&](size_t to) { f.resize((f.size() + to - 1) / to * to, '\0'); };
  struct Placed {
    uint32_t key_start, value_start, value_end;
  };
  std::vector<Placed> placed;
  for (const HandItem &item : items) {
    Placed p{uint32_t(f.size()), 0, 0};
    f += item.stored;
    if (item.type == 'v') {
      align(8);
      p.value_start = uint32_t(f.size());
      const int32_t five = 5;
      f.append(reinterpret_cast<const char *>(&five), 4);
      f += std::string("\0i", 2);
      p.value_end = uint32_t(f.size());
    } else if (item.type == 'L') {
      align(4);
      p.value_start = uint32_t(f.size());
      for (uint32_t child : item.children) {
        f.resize(f.size() + 4);
        put32(f, f.size() - 4, child);
      }
      p.value_end = uint32_t(f.size());
    }
    placed.push_back(p);
  }
  align(4);
  const size_t table = f.size();
  f.resize(table + 8 + 4 * buckets.size() + 24 * items.size(), '\0');
  put32(f, 16, uint32_t(table));
  put32(f, 20, uint32_t(f.size()));
  put32(f, table + 4, uint32_t(buckets.size()));
  for (size_t b = 0; b < buckets.size(); b++)
    put32(f, table + 8 + 4 * b, buckets[b]);
  for (size_t i = 0; i < items.size(); i++) {
    const size_t slot = table + 8 + 4 * buckets.size() + 24 * i;
    put32(f, slot, yvdb_djb_hash(items[i].full_key));
    put32(f, slot + 4, items[i].parent);
    put32(f, slot + 8, placed[i].key_start);
    f[slot + 12] = char(items[i].stored.size());
    f[slot + 14] = items[i].type;
    put32(f, slot + 16, placed[i].value_start);
    put32(f, slot + 20, placed[i].value_end);
  }
  if (decoy) {
    const size_t slot = f.size();
    f.resize(slot + 24, '\0');
    put32(f, slot, yvdb_djb_hash("a"));
    put32(f, slot + 4, 0xFFFFFFFFu);
    put32(f, slot + 8, placed[1].key_start);
    f[slot + 12] = 1;
    f[slot + 14] = 'v';
    put32(f, slot + 16, placed[2].value_start);
    put32(f, slot + 20, placed[2].value_end);
  }
  auto bytes = std::make_shared<std::vector<char>>(f.begin(), f.end());
  return YvdbFile::from_data(std::string_view(bytes->data(), bytes->size()), bytes);
}

TEST(YvdbReader, ItemsAtTheEndsOfTheTableAreReadWithinIt) {
  const uint32_t none = 0xFFFFFFFFu;
  // "" -> a -> ab, ab (the last item) holding 5; each list names the next item.
  const std::vector<HandItem> chain = {
      {"", "", none, 'L', {1}}, {"a", "a", 0, 'L', {2}}, {"ab", "b", 1, 'v', {}}};
  struct Case {
    const char *what;
    std::function<void(std::vector<HandItem> &, std::vector<uint32_t> &)> change;
    std::vector<std::string> found; // by lookups
    std::vector<std::string> names;
    bool list_a;
  } cases[] = {
      {"whole", [](auto &, auto &) {}, {"", "a", "ab"}, {"", "a", "ab"}, true},
      {"the last item's parent one past the last",
       [](auto &items, auto &) { items[2].parent = 3; },
       {"", "a"},
       {"", "a"},
       true},
      {"a list naming the item one past the last",
       [](auto &items, auto &) { items[1].children = {3}; },
       {"", "a", "ab"},
       {"", "a", "ab"},
       false},
      {"a bucket starting at the last item",
       [](auto &, auto &buckets) { buckets = {2}; },
       {"ab"},
       {"", "a", "ab"},
       true},
      {"a bucket starting one past the last item",
       [](auto &, auto &buckets) { buckets = {3}; },
       {},
       {"", "a", "ab"},
       true},
      // "ab" (and "a") hash to the first of two buckets, "" to the second.
      {"a bucket ending past the last item",
       [](auto &, auto &buckets) {
         buckets = {2, 4};
       },
       {"ab"},
       {"", "a", "ab"},
       true},
  };
  ASSERT_EQ(yvdb_djb_hash("ab") % 2, 0u);
  ASSERT_EQ(yvdb_djb_hash("") % 2, 1u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HandItem> items = chain;
    std::vector<uint32_t> buckets = {0};
    c.change(items, buckets);
    for (bool decoy : {false, true}) {
      SCOPED_TRACE(decoy ? "with a decoy after the table" : "the table last");
      auto file = hand_file(items, buckets, decoy);
      ASSERT_TRUE(file.ok()) << file.error().message;
      YvdbTableView root = file->root();
      EXPECT_EQ(root.size(), 3u);
      EXPECT_TRUE(root.items_in_bounds());
      std::vector<std::string> found;
      for (const char *key : {"", "a", "ab", "abc", "missing"})
        if (root.has(key))
          found.push_back(key);
      EXPECT_EQ(found, c.found);
      EXPECT_EQ(root.names(), c.names);
      EXPECT_EQ(root.list("a").has_value(), c.list_a && root.has("a"));
      for (const char *key : {"", "a", "ab", "abc", "missing"}) {
        (void)root.kind(key);
        (void)root.get_value(key);
        (void)root.get_variant(key);
        (void)root.get_table(key);
        (void)root.list(key);
      }
      if (root.has("ab")) {
        auto five = root.get_variant("ab");
        ASSERT_TRUE(five);
        EXPECT_EQ(five->get_int32(), 5);
      }
    }
  }
}

// A file cut short anywhere after its table has items pointing past its end; whole, it
// has none.
TEST(YvdbReader, ItemsOutOfBoundsShowACutFile) {
  auto t = yvdb_hash_table_new();
  for (int i = 0; i < 20; i++)
    yvdb_item_set_value(yvdb_hash_table_insert(t, "/k" + std::to_string(i)),
                        i % 2 ? Variant::int32(i) : Variant::string(std::string(i, 'x')));
  std::string whole = *yvdb_table_get_contents(t, yvdb_host_is_big_endian());
  int cut_but_open = 0;
  for (size_t size = whole.size(); size > 0; size--) {
    auto r = YvdbFile::from_bytes(whole.substr(0, size));
    if (!r.ok())
      continue;
    if (size == whole.size()) {
      EXPECT_TRUE(r->root().items_in_bounds());
      continue;
    }
    cut_but_open++;
    EXPECT_FALSE(r->root().items_in_bounds()) << size;
  }
  EXPECT_GT(cut_but_open, 10); // the values lie after the table: cuts that open at all
}

// A file cut short in place under an open reader, at its start, inside its table and
// among its values: what was read stays, what lies past the cut is absent, and nothing
// raises a signal.
TEST(YvdbReader, AFileCutShortUnderAnOpenReader) {
  auto t = yvdb_hash_table_new();
  constexpr int n = 2000;
  for (int i = 0; i < n; i++)
    yvdb_item_set_value(yvdb_hash_table_insert(t, "/k" + std::to_string(i)),
                        Variant::string(std::string(40, char('a' + i % 26))));
  const std::string whole = *yvdb_table_get_contents(t, yvdb_host_is_big_endian());
  ASSERT_GT(whole.size(), 8 * FilePages::piece_size);
  for (size_t cut : {size_t(0), size_t(100), whole.size() / 2}) {
    test::TempDir dir;
    const std::string path = dir / "file";
    test::write_file(path, whole);
    auto file = YvdbFile::open(path);
    ASSERT_TRUE(file) << file.error().message;
    auto first = file->root().get_variant("/k0");
    ASSERT_TRUE(first);
    ASSERT_EQ(::truncate(path.c_str(), off_t(cut)), 0);

    EXPECT_EQ(file->root().get_variant("/k0"), first) << cut;
    int found = 0;
    for (int i = 0; i < n; i++)
      found += file->root().get_variant("/k" + std::to_string(i)).has_value();
    EXPECT_LT(found, n) << cut;
    if (cut < 1000) {
      EXPECT_FALSE(file->root().items_in_bounds()) << cut;
    }
    file->root().names();
    file->root().list("");
    EXPECT_TRUE(file->data().empty()) << cut;
  }
}

} // namespace
} // namespace ylem
