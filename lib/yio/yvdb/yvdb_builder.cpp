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
  YvdbItem *next = nullptr;       // scratch: bucket chain during a write
  YvdbHashTable *table = nullptr; // kept alive by home's nested tables
  YvdbItem *child = nullptr;
  // Children are appended and put in key order when next looked at, so that adding
  // many children stays linear apart from one sort.
  YvdbItem *last_child = nullptr;
  uint32_t key_size = 0, type_size = 0, bytes_size = 0;
  uint32_t hash_value = 0;
  uint32_t assigned_index = 0; // scratch, valid during a write
  // Scratch of a write: file offsets of the key, and of the value or child list.
  uint32_t key_start = 0, value_start = 0, value_end = 0;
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
    size_t operator()(const YvdbItem *item) const noexcept { return (*this)(item->key()); }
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
  // Scratch of a write: the items in bucket order, linked through their NEXT, set
  // when the file is measured. One list per table, not a vector of bucket heads,
  // which every table of a tree would hold at once.
  YvdbItem *first_in_order = nullptr;
  uint32_t chunk_start = 0, chunk_end = 0; // scratch: where the table goes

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
  auto old = table->items.find(key);
  if (old != table->items.end()) {
    YvdbItem *replaced = *old;
    item_unlink(replaced);
    table->items.erase(old);
    // Frees the replaced item's content; its slot stays until the table goes.
    if (replaced->owned)
      std::string().swap(*replaced->owned);
    if (replaced->table)
      std::erase_if(table->nested_tables,
                    [&](const YvdbTable &t) { return t.get() == replaced->table; });
    *replaced = YvdbItem();
  }
  YvdbItem &item = table->storage.emplace_back();
  item.home = table.get();
  item.set_key(table->copy(key));
  item.hash_value = djb_hash(key);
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
  yvdb_return_if_fail(!item->has_value && !item->table && !item->child,
                      "!item->value && !item->table && !item->child");
  YvdbHashTable &table = *item->home;
  const std::string_view type = value.type_string();
  const size_t size = value.stored_size();
  char *bytes = table.allocate_value(size);
  if (size)
    value.store(bytes);
  item->set_value(table.copy(type), {bytes, size});
}

void yvdb_item_set_serialised_value(YvdbItem *item, std::string_view type, std::string data) {
  yvdb_return_if_fail(!item->has_value && !item->table && !item->child,
                      "!item->value && !item->table && !item->child");
  yvdb_return_if_fail(VariantType::is_valid(type), "y_variant_type_string_is_valid (type)");
  item->owned = &item->home->owned_values.emplace_front(std::move(data));
  item->set_value(item->home->copy(type), *item->owned);
}

void yvdb_item_copy_serialised_value(YvdbItem *item, std::string_view type, std::string_view data) {
  yvdb_return_if_fail(!item->has_value && !item->table && !item->child,
                      "!item->value && !item->table && !item->child");
  YvdbHashTable &table = *item->home;
  char *bytes = table.allocate_value(data.size());
  if (!data.empty())
    std::memcpy(bytes, data.data(), data.size());
  item->set_value(table.copy(type), {bytes, data.size()});
}

void yvdb_item_set_hash_table(YvdbItem *item, const YvdbTable &table) {
  yvdb_return_if_fail(!item->has_value && !item->table && !item->child,
                      "!item->value && !item->table && !item->child");
  item->home->nested_tables.push_back(table);
  item->table = table.get();
}

void yvdb_item_set_parent(YvdbItem *item, YvdbItem *parent) {
  yvdb_return_if_fail(item->key().starts_with(parent->key()),
                      "y_str_has_prefix (item->key, parent->key)");
  yvdb_return_if_fail(!parent->has_value && !parent->table, "!parent->value && !parent->table");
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
  return item->table != nullptr;
}

void yvdb_pair_init(YvdbPair *pair, const YvdbTable &arena_from) {
  pair->table = yvdb_hash_table_new(nullptr, {}, arena_from);
  pair->root = yvdb_hash_table_insert(pair->table, "");
}

namespace {

// The file being built, in two passes over the tree. The first (measure) puts every
// table's items in bucket order and works out where every structure goes; the second
// (emit) writes them in file order to a sink, so the file need not be held whole.
// Structures come in the same order in both, each at its alignment.
struct FileBuilder {
  bool byteswap = false;
  std::optional<Error> error;
  uint64_t offset = 0; // file offset of the next structure

  void fail(int code, std::string message) {
    if (!error)
      error = Error(error_domain::file, code, std::move(message));
  }

  // Advances to ALIGNMENT and past SIZE bytes; returns where they start.
  uint64_t advance(size_t alignment, uint64_t size) {
    uint64_t start = (offset + alignment - 1) & ~uint64_t(alignment - 1);
    offset = start + size;
    return start;
  }

  // Where the bytes go: BUF, which is either the whole result or a stage whose full
  // contents go on to OUT_FILE.
  char *buf = nullptr;
  size_t buf_pos = 0, buf_size = 0;
  FileReplacement *out_file = nullptr;
  static constexpr size_t stage_size = 64 * 1024;

  void put(const void *bytes, size_t size) {
    offset += size;
    if (size <= buf_size - buf_pos) {
      if (size)
        std::memcpy(buf + buf_pos, bytes, size);
      buf_pos += size;
      return;
    }
    // Only a stage fills up: the result string is sized to the file. The stage goes
    // out full, as a piece that large is written without another copy.
    const char *p = static_cast<const char *>(bytes);
    const size_t head = buf_size - buf_pos;
    if (head)
      std::memcpy(buf + buf_pos, p, head);
    buf_pos = buf_size;
    flush();
    p += head;
    size -= head;
    if (size >= buf_size) {
      out_file->append({p, size});
      return;
    }
    if (size)
      std::memcpy(buf, p, size);
    buf_pos = size;
  }
  void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }
  void flush() {
    if (out_file && buf_pos)
      out_file->append({buf, buf_pos});
    buf_pos = 0;
  }
  // Zero bytes up to ALIGNMENT.
  void pad(size_t alignment) {
    static constexpr char zeros[8] = {};
    put({zeros, size_t((alignment - offset % alignment) % alignment)});
  }

  // A variant's serialised form is its child in normal form, a zero byte and the
  // child's type string.
  static uint64_t value_size(const YvdbItem &item) {
    return item.value_bytes().size() + 1 + item.value_type().size();
  }

  std::vector<YvdbItem *> buckets; // scratch of measure, for one table at a time

  void measure(YvdbHashTable &table);
  void emit(YvdbHashTable &table);
  void emit_value(const YvdbItem &item);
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

size_t count_children(const YvdbItem &item) {
  size_t count = 0;
  for (const YvdbItem *c = item.child; c; c = c->sibling)
    count++;
  return count;
}

// Bloom header (no filter words) and bucket count; bucket words and items follow.
uint64_t table_chunk_size(const YvdbHashTable &table) {
  return table_header_size + (4 + item_size) * uint64_t(table.items.size());
}

void FileBuilder::measure(YvdbHashTable &table) {
  const uint32_t n_buckets = uint32_t(table.items.size());
  buckets.assign(n_buckets, nullptr);
  for (YvdbItem *item : table.items) {
    YvdbItem *&head = buckets[item->hash_value % n_buckets];
    item->next = head;
    head = item;
  }
  // The chains, one after the other.
  YvdbItem **tail = &table.first_in_order;
  for (YvdbItem *chain : buckets) {
    *tail = chain;
    while (*tail)
      tail = &(*tail)->next;
  }
  uint32_t index = 0;
  for (YvdbItem *item = table.first_in_order; item; item = item->next)
    item->assigned_index = index++;

  const uint64_t chunk_size = table_chunk_size(table);
  table.chunk_start = uint32_t(advance(4, chunk_size));
  table.chunk_end = uint32_t(table.chunk_start + chunk_size);
  for (YvdbItem *item = table.first_in_order; item; item = item->next) {
    const std::string_view key = stored_key(*item);
    if (key.size() > 0xFFFF)
      fail(ENAMETOOLONG, strprintf(_("Key part of %zu bytes is too long for a hash-table file "
                                     "(at most 65535)"),
                                   key.size()));
    item->key_start = uint32_t(offset);
    offset += key.size();
    if (item->has_value) {
      const uint64_t size = value_size(*item);
      item->value_start = uint32_t(advance(8, size));
      item->value_end = uint32_t(item->value_start + size);
    }
    if (item->child) {
      sort_children(item);
      const uint64_t size = 4 * count_children(*item);
      item->value_start = uint32_t(advance(4, size));
      item->value_end = uint32_t(item->value_start + size);
    }
    if (item->table)
      measure(*item->table);
    if (offset > 0xFFFFFFFFu)
      fail(EFBIG, _("Hash-table file would exceed 4 GiB"));
  }
}

void FileBuilder::emit_value(const YvdbItem &item) {
  pad(8);
  y_assert(offset == item.value_start);
  if (byteswap) {
    Variant v =
        Variant::from_bytes_copy(VariantType::checked(item.value_type()), item.value_bytes())
            .byteswap();
    std::string swapped(v.stored_size(), '\0');
    if (!swapped.empty())
      v.store(swapped.data());
    put(swapped);
  } else {
    put(item.value_bytes());
  }
  put({"", 1});
  put(item.value_type());
}

void FileBuilder::emit(YvdbHashTable &table) {
  const uint32_t n_buckets = uint32_t(table.items.size());
  pad(4);
  y_assert(offset == table.chunk_start);
  unsigned char word[4];
  put_u32le(word, bloom_shift << 27 | 0u);
  put(word, 4);
  put_u32le(word, n_buckets);
  put(word, 4);
  // Each bucket's word is the index of its first item.
  uint32_t running = 0;
  const YvdbItem *in_bucket = table.first_in_order;
  for (uint32_t bucket = 0; bucket < n_buckets; bucket++) {
    put_u32le(word, running);
    put(word, 4);
    for (; in_bucket && in_bucket->hash_value % n_buckets == bucket; in_bucket = in_bucket->next)
      running++;
  }
  for (YvdbItem *item = table.first_in_order; item; item = item->next) {
    unsigned char slot[item_size] = {};
    put_u32le(slot + item_hash, item->hash_value);
    put_u32le(slot + item_parent, item_to_index(item->parent));
    put_u32le(slot + item_key_start, item->key_start);
    put_u16le(slot + item_key_size, uint16_t(stored_key(*item).size()));
    if (item->has_value) {
      y_assert(!item->child && !item->table);
      slot[item_type] = type_value;
    }
    if (item->child) {
      y_assert(!item->table);
      slot[item_type] = type_list;
    }
    if (item->table) {
      slot[item_type] = type_table;
      put_u32le(slot + item_value, item->table->chunk_start);
      put_u32le(slot + item_value + 4, item->table->chunk_end);
    } else if (item->has_value || item->child) {
      put_u32le(slot + item_value, item->value_start);
      put_u32le(slot + item_value + 4, item->value_end);
    }
    put(slot, item_size);
  }
  y_assert(offset == table.chunk_end);

  for (YvdbItem *item = table.first_in_order; item; item = item->next) {
    y_assert(offset == item->key_start);
    put(stored_key(*item));
    if (item->has_value)
      emit_value(*item);
    if (item->child) {
      pad(4);
      y_assert(offset == item->value_start);
      for (YvdbItem *c = item->child; c; c = c->sibling) {
        put_u32le(word, c->assigned_index);
        put(word, 4);
      }
    }
    if (item->table)
      emit(*item->table);
  }
  table.first_in_order = nullptr;
}

// Measures TABLE as the root of a file; false (with FB.error set) when it cannot be
// stored. Returns the file's size in *SIZE.
bool measure_file(FileBuilder &fb, YvdbHashTable &table, uint64_t *size) {
  fb.offset = header_size;
  fb.measure(table);
  *size = fb.offset;
  return !fb.error;
}

// Writes the measured TABLE to FB's sink, header first.
void emit_file(FileBuilder &fb, YvdbHashTable &table) {
  unsigned char header[header_size] = {};
  // The signature announces the byte order the values end up in.
  const bool values_big_endian = host_is_big_endian() != fb.byteswap;
  std::memcpy(header, values_big_endian ? signature_be : signature_le, 8);
  put_u32le(header + 16, table.chunk_start);
  put_u32le(header + 20, table.chunk_end);
  fb.offset = 0;
  fb.put(header, header_size);
  fb.emit(table);
}

} // namespace

Result<std::string> yvdb_table_get_contents(const YvdbTable &table, bool byteswap) {
  FileBuilder fb;
  fb.byteswap = byteswap;
  uint64_t size = 0;
  if (!measure_file(fb, *table, &size))
    return *fb.error;
  std::string out(size, '\0');
  fb.buf = out.data();
  fb.buf_size = out.size();
  emit_file(fb, *table);
  y_assert(fb.buf_pos == size);
  return out;
}

Status yvdb_table_write_contents(const YvdbTable &table, const std::string &filename,
                                 bool byteswap) {
  FileBuilder fb;
  fb.byteswap = byteswap;
  uint64_t size = 0;
  if (!measure_file(fb, *table, &size))
    return *fb.error;
  auto replacement = FileReplacement::begin(filename);
  if (!replacement)
    return std::move(replacement).error();
  fb.out_file = &*replacement;
  std::unique_ptr<char[]> stage(new char[FileBuilder::stage_size]);
  fb.buf = stage.get();
  fb.buf_size = FileBuilder::stage_size;
  emit_file(fb, *table);
  fb.flush();
  y_assert(fb.offset == size);
  return replacement->commit();
}

} // namespace ylem
