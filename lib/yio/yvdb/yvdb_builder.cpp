// Hash-table file builder: the item tree and its layout into file bytes.
#include "yio/internal/yvdb/yvdb_builder.h"

#include "yio/internal/yvdb/yvdb_format.h"
#include "ylem/internal/arena.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"
#include "ylem/internal/variant/variant.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <forward_list>
#include <memory_resource>
#include <unordered_set>
#include <vector>

namespace ylem {

using namespace yvdb_format;

struct YvdbItem {
  // Many items make a tree, so the record is kept small: sizes beside pointers, the
  // flags together, and a nested table held through its parent table.
  YvdbHashTable *home = nullptr; // the table whose arena holds the key and value
  const char *key_data = nullptr;
  // A value is kept serialised: its bytes in normal form and host order, and its type.
  // Bytes made from a Variant live in the table's arena; bytes handed over whole stay
  // in OWNED (one of the table's strings), from which a file write takes large ones
  // without copying.
  const char *type_data = nullptr;
  const char *bytes_data = nullptr;
  std::string *owned = nullptr;
  YvdbItem *parent = nullptr;
  YvdbItem *sibling = nullptr;
  YvdbHashTable *table = nullptr; // kept alive by home's nested tables
  YvdbItem *child = nullptr;
  // Children are appended and put in key order when next looked at, so that adding
  // many children stays linear apart from one sort.
  YvdbItem *last_child = nullptr;
  uint32_t key_size = 0, type_size = 0, bytes_size = 0;
  uint32_t hash_value = 0;
  size_t map_hash = 0;         // the key's hash in the table's map, kept for its rehashes
  uint32_t assigned_index = 0; // scratch, valid during a write
  uint32_t maker = 0;          // 1 + the index of its table's maker in home's makers
  bool has_value = false;
  bool children_unsorted = false;

  std::string_view key() const { return {key_data, key_size}; }
  std::string_view value_type() const { return {type_data, type_size}; }
  std::string_view value_bytes() const { return {bytes_data, bytes_size}; }
  void set_key(std::string_view k) {
    key_data = k.data();
    key_size = uint32_t(k.size());
  }
  void set_value(std::string_view type, std::string_view bytes) {
    type_data = type.data();
    type_size = uint32_t(type.size());
    bytes_data = bytes.data();
    bytes_size = uint32_t(bytes.size());
    has_value = true;
  }
};

// Puts the children of ITEM in ascending key order; equal keys keep the order in
// which they were added.
static void sort_children(YvdbItem *item) {
  if (!item->children_unsorted)
    return;
  std::vector<YvdbItem *> children;
  for (YvdbItem *c = item->child; c; c = c->sibling)
    children.push_back(c);
  std::stable_sort(children.begin(), children.end(),
                   [](const YvdbItem *a, const YvdbItem *b) { return a->key() < b->key(); });
  for (size_t i = 0; i < children.size(); i++)
    children[i]->sibling = i + 1 < children.size() ? children[i + 1] : nullptr;
  item->child = children.empty() ? nullptr : children.front();
  item->last_child = children.empty() ? nullptr : children.back();
  item->children_unsorted = false;
}

class YvdbHashTable {
public:
  explicit YvdbHashTable(std::shared_ptr<Arena> shared)
      : arena_owner(shared ? std::move(shared) : std::make_shared<Arena>()), arena(*arena_owner) {}

  // Items, their keys and values and the map's nodes come from an arena released as a
  // whole with the last table that uses it. Items never move once made; the map's
  // keys are views of the items' keys.
  std::shared_ptr<Arena> arena_owner;
  std::pmr::memory_resource &arena;
  std::pmr::deque<YvdbItem> storage{&arena};
  // The map holds the items themselves, hashed and compared by key, so that a node is
  // a link and a pointer. The hash is that of the key as a string view, which keeps
  // the map's order, and with it the order of items in a file, as it has been.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const noexcept {
      return std::hash<std::string_view>{}(key);
    }
    size_t operator()(const YvdbItem *item) const noexcept { return item->map_hash; }
  };
  struct KeyEqual {
    using is_transparent = void;
    static std::string_view key_of(std::string_view key) { return key; }
    static std::string_view key_of(const YvdbItem *item) { return item->key(); }
    template <typename A, typename B> bool operator()(const A &a, const B &b) const {
      return key_of(a) == key_of(b);
    }
  };
  std::pmr::unordered_set<YvdbItem *, KeyHash, KeyEqual> items{&arena};
  // Tables nested in this table's items, which an item only points to.
  std::vector<YvdbTable> nested_tables;
  // Values handed over whole, which the arena cannot hold without a copy. A list, as
  // it costs nothing while empty (a deque allocates when made) and never moves them.
  std::forward_list<std::string> owned_values;
  // Makers of the tables of items that have one, made as the file is written.
  std::vector<YvdbTableMaker> makers;

  std::string_view copy(std::string_view text) {
    if (text.empty())
      return {};
    char *p = static_cast<char *>(arena.allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }

  // SIZE bytes at the alignment of any value.
  char *allocate_value(size_t size) {
    return size ? static_cast<char *>(arena.allocate(size, 8)) : nullptr;
  }
};

// Precondition check that quotes CONDITION as written in the message.
#define yvdb_return_if_fail(expr, text)                                                            \
  do {                                                                                             \
    if (!(expr)) {                                                                                 \
      y_return_if_fail_warning(Y_LOG_DOMAIN, __func__, text);                                      \
      return;                                                                                      \
    }                                                                                              \
  } while (0)

// Whether ITEM has no value, table, maker or children yet.
static bool holds_nothing(const YvdbItem *item) {
  return !item->has_value && !item->table && !item->maker && !item->child;
}

uint32_t yvdb_djb_hash(std::string_view key) {
  return djb_hash(key);
}
bool yvdb_host_is_big_endian() {
  return host_is_big_endian();
}

YvdbTable yvdb_hash_table_new(const YvdbTable &parent, std::string_view name_in_parent,
                              const YvdbTable &arena_from) {
  const YvdbTable &sharer = arena_from ? arena_from : parent;
  auto table = std::make_shared<YvdbHashTable>(sharer ? sharer->arena_owner : nullptr);
  if (parent) {
    YvdbItem *item = yvdb_hash_table_insert(parent, name_in_parent);
    yvdb_item_set_hash_table(item, table);
  }
  return table;
}

// Unlinks OLD from the tree before it is freed, so no item keeps a pointer to it.
static void item_unlink(YvdbItem *old) {
  if (old->parent) {
    YvdbItem **link = &old->parent->child;
    while (*link && *link != old)
      link = &(*link)->sibling;
    if (*link)
      *link = old->sibling;
    YvdbItem *last = old->parent->child;
    while (last && last->sibling)
      last = last->sibling;
    old->parent->last_child = last;
  }
  for (YvdbItem *c = old->child; c;) {
    YvdbItem *next = c->sibling;
    c->parent = nullptr;
    c->sibling = nullptr;
    c = next;
  }
}

YvdbItem *yvdb_hash_table_insert(const YvdbTable &table, std::string_view key) {
  YvdbItem &item = table->storage.emplace_back();
  item.home = table.get();
  item.set_key(table->copy(key));
  item.hash_value = djb_hash(key);
  item.map_hash = YvdbHashTable::KeyHash{}(key);
  // Inserted first, so that a new key is hashed once; a key already there is replaced.
  auto [at, inserted] = table->items.insert(&item);
  if (inserted)
    return &item;
  YvdbItem *replaced = *at;
  item_unlink(replaced);
  table->items.erase(at);
  // Frees the replaced item's content; its slot stays until the table goes.
  if (replaced->owned)
    std::string().swap(*replaced->owned);
  if (replaced->table)
    std::erase_if(table->nested_tables,
                  [&](const YvdbTable &t) { return t.get() == replaced->table; });
  if (replaced->maker)
    table->makers[replaced->maker - 1] = nullptr;
  *replaced = YvdbItem();
  table->items.insert(&item);
  return &item;
}

void yvdb_hash_table_insert_string(const YvdbTable &table, std::string_view key,
                                   std::string_view value) {
  YvdbItem *item = yvdb_hash_table_insert(table, key);
  if (!utf8_validate(value) || value.find('\0') != std::string_view::npos) {
    yvdb_item_set_value(item, Variant::string(value)); // which refuses it
    return;
  }
  // A string's normal form is its bytes and a zero byte.
  char *bytes = table->allocate_value(value.size() + 1);
  if (!value.empty())
    std::memcpy(bytes, value.data(), value.size());
  bytes[value.size()] = 0;
  item->set_value("s", {bytes, value.size() + 1});
}

YvdbItem *yvdb_hash_table_lookup(const YvdbTable &table, std::string_view key) {
  auto it = table->items.find(key);
  return it == table->items.end() ? nullptr : *it;
}

size_t yvdb_hash_table_size(const YvdbTable &table) {
  return table->items.size();
}

void yvdb_item_set_value(YvdbItem *item, const Variant &value) {
  yvdb_return_if_fail(holds_nothing(item), "!item->value && !item->table && !item->child");
  YvdbHashTable &table = *item->home;
  const std::string_view type = value.type_string();
  const size_t size = value.stored_size();
  char *bytes = table.allocate_value(size);
  if (size)
    value.store(bytes);
  item->set_value(table.copy(type), {bytes, size});
}

void yvdb_item_set_serialised_value(YvdbItem *item, std::string_view type, std::string data) {
  yvdb_return_if_fail(holds_nothing(item), "!item->value && !item->table && !item->child");
  yvdb_return_if_fail(VariantType::is_valid(type), "y_variant_type_string_is_valid (type)");
  item->owned = &item->home->owned_values.emplace_front(std::move(data));
  item->set_value(item->home->copy(type), *item->owned);
}

void yvdb_item_copy_serialised_value(YvdbItem *item, std::string_view type, std::string_view data) {
  yvdb_return_if_fail(holds_nothing(item), "!item->value && !item->table && !item->child");
  YvdbHashTable &table = *item->home;
  char *bytes = table.allocate_value(data.size());
  if (!data.empty())
    std::memcpy(bytes, data.data(), data.size());
  item->set_value(table.copy(type), {bytes, data.size()});
}

void yvdb_item_set_hash_table(YvdbItem *item, const YvdbTable &table) {
  yvdb_return_if_fail(holds_nothing(item), "!item->value && !item->table && !item->child");
  item->home->nested_tables.push_back(table);
  item->table = table.get();
}

void yvdb_item_set_table_maker(YvdbItem *item, YvdbTableMaker make) {
  yvdb_return_if_fail(holds_nothing(item), "!item->value && !item->table && !item->child");
  item->home->makers.push_back(std::move(make));
  item->maker = uint32_t(item->home->makers.size());
}

void yvdb_item_set_parent(YvdbItem *item, YvdbItem *parent) {
  yvdb_return_if_fail(item->key().starts_with(parent->key()),
                      "y_str_has_prefix (item->key, parent->key)");
  yvdb_return_if_fail(!parent->has_value && !parent->table && !parent->maker,
                      "!parent->value && !parent->table");
  yvdb_return_if_fail(!item->parent && !item->sibling, "!item->parent && !item->sibling");

  if (parent->last_child) {
    if (parent->last_child->key().compare(item->key()) > 0)
      parent->children_unsorted = true;
    parent->last_child->sibling = item;
  } else {
    parent->child = item;
  }
  parent->last_child = item;
  item->parent = parent;
}

std::string_view yvdb_item_get_key(const YvdbItem *item) {
  return item->key();
}
uint32_t yvdb_item_get_hash(const YvdbItem *item) {
  return item->hash_value;
}
YvdbItem *yvdb_item_get_parent(const YvdbItem *item) {
  return item->parent;
}
YvdbItem *yvdb_item_get_first_child(const YvdbItem *item) {
  sort_children(const_cast<YvdbItem *>(item));
  return item->child;
}
YvdbItem *yvdb_item_get_sibling(const YvdbItem *item) {
  return item->sibling;
}
bool yvdb_item_has_value(const YvdbItem *item) {
  return item->has_value;
}
bool yvdb_item_has_table(const YvdbItem *item) {
  return item->table || item->maker;
}

void yvdb_pair_init(YvdbPair *pair, const YvdbTable &arena_from) {
  pair->table = yvdb_hash_table_new(nullptr, {}, arena_from);
  pair->root = yvdb_hash_table_insert(pair->table, "");
}

namespace {

// Where the file's bytes go: one string holding them all, or a file through a stage.
// Bytes are put in file order; a table's items, which say where what follows them
// went, are put as zeros and filled in with patch() once that is known. A patch lands
// in the stage while its bytes are still there, in the file otherwise; a target that
// cannot be written at an offset (a device, a FIFO) keeps the whole file staged.
class Sink {
public:
  explicit Sink(std::string *whole) : buf_(*whole) {}
  explicit Sink(FileReplacement *file)
      : buf_(own_stage_), file_(file), flushable_(file->can_write_at()) {
    own_stage_.resize(stage_size);
  }

  uint64_t offset() const { return stage_start_ + used_; }

  void put(const void *bytes, size_t size) {
    if (size > buf_.size() - used_)
      return put_past_end(bytes, size);
    if (size)
      std::memcpy(buf_.data() + used_, bytes, size);
    used_ += size;
  }
  void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }
  void put_zeros(size_t size) {
    if (size > buf_.size() - used_)
      make_room(size);
    std::memset(buf_.data() + used_, 0, size);
    used_ += size;
  }

  // Writes BYTES over bytes put earlier at AT.
  void patch(uint64_t at, std::string_view bytes) {
    if (at < stage_start_) {
      const size_t head = size_t(std::min<uint64_t>(bytes.size(), stage_start_ - at));
      file_->write_at(at, bytes.substr(0, head));
      bytes.remove_prefix(head);
      at += head;
    }
    if (!bytes.empty())
      std::memcpy(buf_.data() + (at - stage_start_), bytes.data(), bytes.size());
  }

  // After the last byte: the whole string cut to its bytes, or the stage written out.
  void finish() {
    if (file_)
      flush();
    else
      buf_.resize(used_);
  }

private:
  static constexpr size_t stage_size = 64 * 1024;

  void flush() {
    if (used_)
      file_->append({buf_.data(), used_});
    stage_start_ += used_;
    used_ = 0;
  }
  // Room for SIZE more bytes: the stage written out, or the buffer grown.
  void make_room(size_t size) {
    if (flushable_)
      flush();
    if (size > buf_.size() - used_)
      buf_.resize(std::max({used_ + size, 2 * buf_.size(), size_t(4096)}));
  }
  void put_past_end(const void *bytes, size_t size) {
    // A piece that fills a stage is written from where it is, not copied.
    if (flushable_ && size >= stage_size) {
      flush();
      file_->append({static_cast<const char *>(bytes), size});
      stage_start_ += size;
      return;
    }
    make_room(size);
    put(bytes, size);
  }

  std::string own_stage_;
  std::string &buf_; // bytes [stage_start_, stage_start_ + used_) of the file
  FileReplacement *file_ = nullptr;
  bool flushable_ = false; // bytes may leave the stage before the end
  size_t used_ = 0;
  uint64_t stage_start_ = 0;
};

// The file being built, in one pass over the tree: each table's header and items come
// first, then for each item in bucket order its key, its value or child list and its
// nested table, each at its alignment. Tables made by a maker exist only while written.
struct FileBuilder {
  explicit FileBuilder(Sink &sink, bool byteswap) : out(sink), byteswap(byteswap) {}

  Sink &out;
  bool byteswap = false;
  std::optional<Error> error;

  void fail(int code, std::string message) {
    if (!error)
      error = Error(error_domain::file, code, std::move(message));
  }

  // Zero bytes up to ALIGNMENT; the offset reached.
  uint64_t align(size_t alignment) {
    out.put_zeros(size_t((alignment - out.offset() % alignment) % alignment));
    return out.offset();
  }

  // Checks that a file reaching END fits its 32-bit offsets.
  bool fits(uint64_t end) {
    if (end > 0xFFFFFFFFu)
      fail(EFBIG, _("Hash-table file would exceed 4 GiB"));
    return !error;
  }

  // Writes TABLE and what hangs from it; returns where its header and items lie.
  std::pair<uint32_t, uint32_t> emit(YvdbHashTable &table);
  std::pair<uint32_t, uint32_t> emit_value(const YvdbItem &item);
};

uint32_t item_to_index(const YvdbItem *item) {
  return item ? item->assigned_index : no_parent;
}

std::string_view stored_key(const YvdbItem &item) {
  std::string_view key = item.key();
  if (item.parent)
    key.remove_prefix(item.parent->key().size());
  return key;
}

// A variant's serialised form is its child in normal form, a zero byte and the child's
// type string.
std::pair<uint32_t, uint32_t> FileBuilder::emit_value(const YvdbItem &item) {
  const uint64_t start = align(8);
  if (byteswap) {
    Variant v =
        Variant::from_bytes_copy(VariantType::checked(item.value_type()), item.value_bytes())
            .byteswap();
    std::string swapped(v.stored_size(), '\0');
    if (!swapped.empty())
      v.store(swapped.data());
    out.put(swapped);
  } else {
    out.put(item.value_bytes());
  }
  out.put({"", 1});
  out.put(item.value_type());
  return {uint32_t(start), uint32_t(out.offset())};
}

std::pair<uint32_t, uint32_t> FileBuilder::emit(YvdbHashTable &table) {
  // Items go in bucket order (hash modulo the number of items); within a bucket, in the
  // reverse of the map's order.
  const uint32_t n_buckets = uint32_t(table.items.size());
  std::vector<YvdbItem *> order(n_buckets);
  std::vector<uint32_t> bucket_start(size_t(n_buckets) + 1, 0);
  for (const YvdbItem *item : table.items)
    bucket_start[item->hash_value % n_buckets + 1]++;
  for (uint32_t b = 0; b < n_buckets; b++)
    bucket_start[b + 1] += bucket_start[b];
  {
    std::vector<uint32_t> fill(bucket_start.begin() + 1, bucket_start.end());
    for (YvdbItem *item : table.items)
      order[--fill[item->hash_value % n_buckets]] = item;
  }
  for (uint32_t i = 0; i < n_buckets; i++)
    order[i]->assigned_index = i;

  const uint64_t chunk_start = align(4);
  std::string header(table_header_size + 4 * size_t(n_buckets), '\0');
  auto *h = reinterpret_cast<unsigned char *>(header.data());
  put_u32le(h, bloom_shift << 27 | 0u); // no filter words
  put_u32le(h + 4, n_buckets);
  for (uint32_t b = 0; b < n_buckets; b++)
    put_u32le(h + table_header_size + 4 * b, bucket_start[b]);
  out.put(header);
  const uint64_t items_start = out.offset();
  out.put_zeros(item_size * size_t(n_buckets));
  const uint64_t chunk_end = out.offset();
  if (!fits(out.offset()))
    return {};

  std::string slots(item_size * size_t(n_buckets), '\0');
  for (uint32_t i = 0; i < n_buckets && !error; i++) {
    YvdbItem *item = order[i];
    auto *slot = reinterpret_cast<unsigned char *>(slots.data()) + item_size * i;
    const std::string_view key = stored_key(*item);
    if (key.size() > 0xFFFF) {
      fail(ENAMETOOLONG, strprintf(_("Key part of %zu bytes is too long for a hash-table file "
                                     "(at most 65535)"),
                                   key.size()));
      break;
    }
    put_u32le(slot + item_hash, item->hash_value);
    put_u32le(slot + item_parent, item_to_index(item->parent));
    put_u32le(slot + item_key_start, uint32_t(out.offset()));
    put_u16le(slot + item_key_size, uint16_t(key.size()));
    out.put(key);
    std::pair<uint32_t, uint32_t> range{0, 0};
    if (item->has_value) {
      y_assert(!item->child && !item->table && !item->maker);
      slot[item_type] = type_value;
      range = emit_value(*item);
    } else if (item->child) {
      y_assert(!item->table && !item->maker);
      slot[item_type] = type_list;
      sort_children(item);
      const uint64_t start = align(4);
      unsigned char word[4];
      for (YvdbItem *c = item->child; c; c = c->sibling) {
        put_u32le(word, c->assigned_index);
        out.put(word, 4);
      }
      range = {uint32_t(start), uint32_t(out.offset())};
    } else if (item->table) {
      slot[item_type] = type_table;
      range = emit(*item->table);
    } else if (item->maker) {
      slot[item_type] = type_table;
      YvdbTable made = yvdb_hash_table_new();
      table.makers[item->maker - 1](made);
      range = emit(*made);
    }
    put_u32le(slot + item_value, range.first);
    put_u32le(slot + item_value + 4, range.second);
    fits(out.offset());
  }
  if (!error)
    out.patch(items_start, slots);
  return {uint32_t(chunk_start), uint32_t(chunk_end)};
}

// The bytes TABLE's held items take at least: their structures, keys and values, less
// alignment and tables still to be made.
uint64_t least_size(const YvdbHashTable &table) {
  uint64_t size = table_header_size + (4 + item_size) * uint64_t(table.items.size());
  for (const YvdbItem *item : table.items) {
    size += stored_key(*item).size();
    if (item->has_value)
      size += item->bytes_size + 1 + item->type_size;
    if (item->table)
      size += least_size(*item->table);
  }
  return size;
}

// Writes TABLE as the root of a file to SINK; the error that stopped it, if any.
std::optional<Error> emit_file(Sink &sink, YvdbHashTable &table, bool byteswap) {
  FileBuilder fb(sink, byteswap);
  // A tree that cannot fit fails before anything is written.
  if (!fb.fits(header_size + least_size(table)))
    return fb.error;
  unsigned char header[header_size] = {};
  // The signature announces the byte order the values end up in.
  const bool values_big_endian = host_is_big_endian() != byteswap;
  std::memcpy(header, values_big_endian ? signature_be : signature_le, 8);
  sink.put(header, header_size);
  const auto [root_start, root_end] = fb.emit(table);
  if (fb.error)
    return fb.error;
  put_u32le(header + 16, root_start);
  put_u32le(header + 20, root_end);
  sink.patch(16, {reinterpret_cast<const char *>(header + 16), 8});
  return std::nullopt;
}

} // namespace

Result<std::string> yvdb_table_get_contents(const YvdbTable &table, bool byteswap) {
  std::string out;
  Sink sink(&out);
  if (auto error = emit_file(sink, *table, byteswap))
    return *error;
  sink.finish();
  return out;
}

Status yvdb_table_write_contents(const YvdbTable &table, const std::string &filename,
                                 bool byteswap) {
  auto replacement = FileReplacement::begin(filename);
  if (!replacement)
    return std::move(replacement).error();
  Sink sink(&*replacement);
  if (auto error = emit_file(sink, *table, byteswap))
    return *error; // the replacement, not committed, leaves the file as it was
  sink.finish();
  return replacement->commit();
}

} // namespace ylem
