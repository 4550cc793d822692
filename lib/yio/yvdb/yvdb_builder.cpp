// Hash-table file builder: the item tree and its layout into file bytes.
#include "yio/yvdb/yvdb_builder.h"

#include "yio/yvdb/yvdb_format.h"
#include "ylem/files.h"
#include "ylem/log.h"
#include "ylem/variant/variant.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

namespace ylem {

using namespace yvdb_format;

struct YvdbItem {
  std::string key;
  uint32_t hash_value = 0;
  uint32_t assigned_index = 0; // scratch, valid during a write
  YvdbItem *parent = nullptr;
  YvdbItem *sibling = nullptr;
  YvdbItem *next = nullptr; // scratch: bucket chain during a write
  std::optional<Variant> value;
  YvdbTable table;
  YvdbItem *child = nullptr;
  // Children are appended and put in key order when next looked at, so that adding
  // many children stays linear apart from one sort.
  YvdbItem *last_child = nullptr;
  bool children_unsorted = false;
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
                   [](const YvdbItem *a, const YvdbItem *b) { return a->key < b->key; });
  for (size_t i = 0; i < children.size(); i++)
    children[i]->sibling = i + 1 < children.size() ? children[i + 1] : nullptr;
  item->child = children.empty() ? nullptr : children.front();
  item->last_child = children.empty() ? nullptr : children.back();
  item->children_unsorted = false;
}

class YvdbHashTable {
public:
  // Items never move once made; the map's keys are views of the items' own keys.
  std::deque<YvdbItem> storage;
  std::unordered_map<std::string_view, YvdbItem *> items;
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

YvdbTable yvdb_hash_table_new(const YvdbTable &parent, std::string_view name_in_parent) {
  auto table = std::make_shared<YvdbHashTable>();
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
    YvdbItem *replaced = old->second;
    item_unlink(replaced);
    table->items.erase(old);
    // Frees the replaced item's content; its slot stays until the table goes.
    *replaced = YvdbItem();
  }
  YvdbItem &item = table->storage.emplace_back();
  item.key = std::string(key);
  item.hash_value = djb_hash(key);
  table->items.emplace(item.key, &item);
  return &item;
}

void yvdb_hash_table_insert_string(const YvdbTable &table, std::string_view key,
                                   std::string_view value) {
  YvdbItem *item = yvdb_hash_table_insert(table, key);
  yvdb_item_set_value(item, Variant::string(value));
}

YvdbItem *yvdb_hash_table_lookup(const YvdbTable &table, std::string_view key) {
  auto it = table->items.find(key);
  return it == table->items.end() ? nullptr : it->second;
}

size_t yvdb_hash_table_size(const YvdbTable &table) {
  return table->items.size();
}

void yvdb_item_set_value(YvdbItem *item, const Variant &value) {
  yvdb_return_if_fail(!item->value && !item->table && !item->child,
                      "!item->value && !item->table && !item->child");
  item->value = value;
}

void yvdb_item_set_serialised_value(YvdbItem *item, std::string_view type, std::string data) {
  yvdb_return_if_fail(!item->value && !item->table && !item->child,
                      "!item->value && !item->table && !item->child");
  item->value = Variant::from_bytes_take(VariantType::checked(type), std::move(data));
}

void yvdb_item_set_hash_table(YvdbItem *item, const YvdbTable &table) {
  yvdb_return_if_fail(!item->value && !item->table && !item->child,
                      "!item->value && !item->table && !item->child");
  item->table = table;
}

void yvdb_item_set_parent(YvdbItem *item, YvdbItem *parent) {
  yvdb_return_if_fail(item->key.compare(0, parent->key.size(), parent->key) == 0,
                      "y_str_has_prefix (item->key, parent->key)");
  yvdb_return_if_fail(!parent->value && !parent->table, "!parent->value && !parent->table");
  yvdb_return_if_fail(!item->parent && !item->sibling, "!item->parent && !item->sibling");

  if (parent->last_child) {
    if (parent->last_child->key.compare(item->key) > 0)
      parent->children_unsorted = true;
    parent->last_child->sibling = item;
  } else {
    parent->child = item;
  }
  parent->last_child = item;
  item->parent = parent;
}

const std::string &yvdb_item_get_key(const YvdbItem *item) {
  return item->key;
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
  return item->value.has_value();
}
bool yvdb_item_has_table(const YvdbItem *item) {
  return item->table != nullptr;
}

void yvdb_pair_init(YvdbPair *pair) {
  pair->table = yvdb_hash_table_new();
  pair->root = yvdb_hash_table_insert(pair->table, "");
}

namespace {

// The file being built. Structures are placed in allocation order straight into
// the output buffer; OFFSET is always its size, so placing a chunk is padding up to
// its alignment and growing the buffer. Callers fill chunks through offsets, since
// growing the buffer moves it.
struct FileBuilder {
  std::string out;
  bool byteswap = false;
  std::optional<Error> error;

  uint64_t offset() const { return out.size(); }

  unsigned char *at(uint64_t off) { return reinterpret_cast<unsigned char *>(out.data()) + off; }

  void set_pointer(uint64_t pointer_off, uint64_t start, uint64_t end) {
    if (end > 0xFFFFFFFFu) {
      if (!error)
        error = make_error(error_domain::file, static_cast<int>(EFBIG),
                           "Hash-table file would exceed 4 GiB");
      return;
    }
    put_u32le(at(pointer_off), uint32_t(start));
    put_u32le(at(pointer_off + 4), uint32_t(end));
  }

  // Places SIZE zeroed bytes at ALIGNMENT; returns their offset. An empty chunk
  // is not placed and leaves the pointer at POINTER_OFF untouched.
  std::optional<uint64_t> allocate(size_t alignment, size_t size, uint64_t pointer_off) {
    if (size == 0)
      return std::nullopt;
    uint64_t start = (offset() + alignment - 1) & ~uint64_t(alignment - 1);
    y_assert(start - offset() < 8);
    out.resize(start + size, '\0');
    set_pointer(pointer_off, start, start + size);
    return start;
  }

  void add_string(std::string_view s, uint64_t item_off) {
    if (s.size() > 0xFFFF) {
      if (!error)
        error = make_error(error_domain::file, static_cast<int>(ENAMETOOLONG),
                           "Key part of %zu bytes is too long for a hash-table file "
                           "(at most 65535)",
                           s.size());
      return;
    }
    uint64_t start = offset();
    if (start > 0xFFFFFFFFu) {
      set_pointer(item_off + item_value, start, start); // reports the size error
      return;
    }
    put_u32le(at(item_off + item_key_start), uint32_t(start));
    put_u16le(at(item_off + item_key_size), uint16_t(s.size()));
    out.append(s);
  }

  void add_value(const Variant &value, uint64_t pointer_off) {
    // A variant's serialised form is its child in normal form, a zero byte and the
    // child's type string.
    const Variant v = byteswap ? value.byteswap() : value;
    const std::string_view type = v.type_string();
    const size_t size = v.serialised_size() + 1 + type.size();
    if (auto start = allocate(8, size, pointer_off)) {
      v.store(at(*start));
      std::memcpy(at(*start + v.serialised_size() + 1), type.data(), type.size());
    }
  }

  void add_hash(const YvdbHashTable &table, uint64_t pointer_off);
};

uint32_t item_to_index(const YvdbItem *item) {
  return item ? item->assigned_index : no_parent;
}

void FileBuilder::add_hash(const YvdbHashTable &table, uint64_t pointer_off) {
  const uint32_t n_buckets = uint32_t(table.items.size());
  std::vector<YvdbItem *> buckets(n_buckets, nullptr);
  for (const auto &[key, item] : table.items) {
    YvdbItem *&head = buckets[item->hash_value % n_buckets];
    item->next = head;
    head = item;
  }
  uint32_t index = 0;
  for (YvdbItem *chain : buckets)
    for (YvdbItem *item = chain; item; item = item->next)
      item->assigned_index = index++;
  const uint32_t n_items = index;

  // Bloom header (no filter words) and bucket count; bucket words and items follow.
  const size_t chunk_size = table_header_size + 4 * size_t(n_buckets) + item_size * n_items;
  out.resize((offset() + 3) & ~uint64_t(3), '\0');
  const uint64_t chunk = offset();
  out.resize(chunk + chunk_size, '\0');
  set_pointer(pointer_off, chunk, chunk + chunk_size);
  put_u32le(at(chunk), bloom_shift << 27 | 0u);
  put_u32le(at(chunk + 4), n_buckets);
  const uint64_t bucket_words = chunk + table_header_size;
  const uint64_t items_off = bucket_words + 4 * size_t(n_buckets);
  y_assert(items_off + item_size * n_items == chunk + chunk_size);

  uint32_t running = 0;
  for (uint32_t b = 0; b < n_buckets; b++) {
    put_u32le(at(bucket_words + 4 * b), running);
    for (YvdbItem *item = buckets[b]; item; item = item->next) {
      y_assert(running == item->assigned_index);
      const uint64_t slot = items_off + item_size * uint64_t(running);
      put_u32le(at(slot + item_hash), item->hash_value);
      put_u32le(at(slot + item_parent), item_to_index(item->parent));

      std::string_view key = item->key;
      if (item->parent)
        key.remove_prefix(item->parent->key.size());
      add_string(key, slot);

      if (item->value) {
        y_assert(!item->child && !item->table);
        add_value(*item->value, slot + item_value);
        *at(slot + item_type) = type_value;
      }
      if (item->child) {
        y_assert(!item->table);
        sort_children(item);
        size_t count = 0;
        for (YvdbItem *c = item->child; c; c = c->sibling)
          count++;
        if (auto list = allocate(4, 4 * count, slot + item_value)) {
          size_t written = 0;
          for (YvdbItem *c = item->child; c; c = c->sibling)
            put_u32le(at(*list + 4 * written++), c->assigned_index);
          y_assert(written == count);
        }
        *at(slot + item_type) = type_list;
      }
      if (item->table) {
        *at(slot + item_type) = type_table;
        add_hash(*item->table, slot + item_value);
      }
      running++;
    }
  }
}

} // namespace

Result<std::string> yvdb_table_get_contents(const YvdbTable &table, bool byteswap) {
  FileBuilder fb;
  fb.byteswap = byteswap;
  fb.out.assign(header_size, '\0');
  fb.add_hash(*table, 16);
  if (fb.error)
    return *fb.error;
  // The signature announces the byte order the values end up in.
  const bool values_big_endian = host_is_big_endian() != byteswap;
  std::memcpy(fb.at(0), values_big_endian ? signature_be : signature_le, 8);
  return std::move(fb.out);
}

Status yvdb_table_write_contents(const YvdbTable &table, const std::string &filename,
                                 bool byteswap) {
  auto contents = yvdb_table_get_contents(table, byteswap);
  if (!contents)
    return contents.error();
  return file_set_contents(filename, *contents);
}

} // namespace ylem
