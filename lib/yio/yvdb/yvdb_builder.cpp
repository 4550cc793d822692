// Hash-table file builder: the item tree and its layout into file bytes.
#include "yio/yvdb/yvdb_builder.h"

#include "yio/yvdb/yvdb_format.h"
#include "ylem/files.h"
#include "ylem/log.h"
#include "ylem/strings.h"
#include "ylem/variant/variant.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory_resource>
#include <unordered_map>
#include <vector>

namespace ylem {

using namespace yvdb_format;

struct YvdbItem {
  YvdbHashTable *home = nullptr; // the table whose arena holds the key and value
  std::string_view key;
  uint32_t hash_value = 0;
  uint32_t assigned_index = 0; // scratch, valid during a write
  YvdbItem *parent = nullptr;
  YvdbItem *sibling = nullptr;
  YvdbItem *next = nullptr; // scratch: bucket chain during a write
  // A value is kept serialised: its bytes in normal form and host order, and its type.
  // Bytes made from a Variant live in the table's arena; bytes handed over whole stay
  // in OWNED (one of the table's strings), from which a file write takes large ones
  // without copying.
  std::string_view value_type;
  std::string_view value_bytes;
  std::string *owned = nullptr;
  bool has_value = false;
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
  explicit YvdbHashTable(std::shared_ptr<std::pmr::monotonic_buffer_resource> shared)
      : arena_owner(shared ? std::move(shared)
                           : std::make_shared<std::pmr::monotonic_buffer_resource>(4096)),
        arena(*arena_owner) {}

  // Items, their keys and values and the map's nodes come from an arena released as a
  // whole with the last table that uses it. Items never move once made; the map's
  // keys are views of the items' keys.
  std::shared_ptr<std::pmr::monotonic_buffer_resource> arena_owner;
  std::pmr::monotonic_buffer_resource &arena;
  std::pmr::deque<YvdbItem> storage{&arena};
  std::pmr::unordered_map<std::string_view, YvdbItem *> items{&arena};
  // Values handed over whole, which the arena cannot hold without a copy.
  std::deque<std::string> owned_values;
  // Scratch of a write: the bucket heads, filled when the file is measured.
  std::vector<YvdbItem *> buckets;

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
    YvdbItem *replaced = old->second;
    item_unlink(replaced);
    table->items.erase(old);
    // Frees the replaced item's content; its slot stays until the table goes.
    if (replaced->owned)
      std::string().swap(*replaced->owned);
    *replaced = YvdbItem();
  }
  YvdbItem &item = table->storage.emplace_back();
  item.home = table.get();
  item.key = table->copy(key);
  item.hash_value = djb_hash(key);
  table->items.emplace(item.key, &item);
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
  item->value_bytes = {bytes, value.size() + 1};
  item->value_type = "s";
  item->has_value = true;
}

YvdbItem *yvdb_hash_table_lookup(const YvdbTable &table, std::string_view key) {
  auto it = table->items.find(key);
  return it == table->items.end() ? nullptr : it->second;
}

size_t yvdb_hash_table_size(const YvdbTable &table) {
  return table->items.size();
}

void yvdb_item_set_value(YvdbItem *item, const Variant &value) {
  yvdb_return_if_fail(!item->has_value && !item->table && !item->child,
                      "!item->value && !item->table && !item->child");
  YvdbHashTable &table = *item->home;
  const std::string_view type = value.type_string();
  const size_t size = value.serialised_size();
  char *bytes = table.allocate_value(size);
  if (size)
    value.store(bytes);
  item->value_bytes = {bytes, size};
  item->value_type = table.copy(type);
  item->has_value = true;
}

void yvdb_item_set_serialised_value(YvdbItem *item, std::string_view type, std::string data) {
  yvdb_return_if_fail(!item->has_value && !item->table && !item->child,
                      "!item->value && !item->table && !item->child");
  yvdb_return_if_fail(VariantType::is_valid(type), "y_variant_type_string_is_valid (type)");
  item->owned = &item->home->owned_values.emplace_back(std::move(data));
  item->value_bytes = *item->owned;
  item->value_type = item->home->copy(type);
  item->has_value = true;
}

void yvdb_item_copy_serialised_value(YvdbItem *item, std::string_view type, std::string_view data) {
  yvdb_return_if_fail(!item->has_value && !item->table && !item->child,
                      "!item->value && !item->table && !item->child");
  YvdbHashTable &table = *item->home;
  char *bytes = table.allocate_value(data.size());
  if (!data.empty())
    std::memcpy(bytes, data.data(), data.size());
  item->value_bytes = {bytes, data.size()};
  item->value_type = table.copy(type);
  item->has_value = true;
}

void yvdb_item_set_hash_table(YvdbItem *item, const YvdbTable &table) {
  yvdb_return_if_fail(!item->has_value && !item->table && !item->child,
                      "!item->value && !item->table && !item->child");
  item->table = table;
}

void yvdb_item_set_parent(YvdbItem *item, YvdbItem *parent) {
  yvdb_return_if_fail(item->key.starts_with(parent->key),
                      "y_str_has_prefix (item->key, parent->key)");
  yvdb_return_if_fail(!parent->has_value && !parent->table, "!parent->value && !parent->table");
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

std::string_view yvdb_item_get_key(const YvdbItem *item) {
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

// Values at least this large are written to a file straight from where they are
// held instead of being copied into the file's buffer.
constexpr size_t kBorrowedValueMin = 4096;

// The file being built, in two passes over the tree. The first (measure) puts every
// table's items in bucket order and works out the file's size; the second (place)
// fills a buffer sized once. Structures are placed in the same order in both, each at
// its alignment. With borrowing allowed, large values are not copied: the buffer then
// holds the file minus those values, which are listed as spans to write in between.
struct FileBuilder {
  bool byteswap = false;
  bool allow_borrow = false;
  std::optional<Error> error;

  uint64_t offset = 0; // file offset of the next structure
  std::string out;     // the file's bytes, minus borrowed spans
  struct Span {
    uint64_t file_start;
    std::string_view bytes;
    uint64_t borrowed_through; // bytes borrowed up to and including this span
  };
  std::vector<Span> spans;
  uint64_t borrowed_total = 0; // measured: bytes that will be borrowed

  void fail(int code, std::string message) {
    if (!error)
      error = Error(error_domain::file, code, std::move(message));
  }

  // The buffer byte of file offset OFF (never inside a borrowed span).
  unsigned char *at(uint64_t off) {
    uint64_t shift = 0;
    if (!spans.empty() && off >= spans.front().file_start) {
      auto it = std::upper_bound(spans.begin(), spans.end(), off,
                                 [](uint64_t o, const Span &s) { return o < s.file_start; });
      shift = std::prev(it)->borrowed_through;
    }
    return reinterpret_cast<unsigned char *>(out.data()) + (off - shift);
  }

  void set_pointer(uint64_t pointer_off, uint64_t start, uint64_t end) {
    put_u32le(at(pointer_off), uint32_t(start));
    put_u32le(at(pointer_off + 4), uint32_t(end));
  }

  // Advances to ALIGNMENT and past SIZE bytes; returns where they start.
  uint64_t advance(size_t alignment, uint64_t size) {
    uint64_t start = (offset + alignment - 1) & ~uint64_t(alignment - 1);
    offset = start + size;
    return start;
  }

  bool borrows(const YvdbItem &item) const {
    return allow_borrow && !byteswap && item.owned && item.value_bytes.size() >= kBorrowedValueMin;
  }

  // A variant's serialised form is its child in normal form, a zero byte and the
  // child's type string.
  static uint64_t value_size(const YvdbItem &item) {
    return item.value_bytes.size() + 1 + item.value_type.size();
  }

  uint64_t measure(YvdbHashTable &table);
  void place(YvdbHashTable &table, uint64_t pointer_off);
  void place_value(const YvdbItem &item, uint64_t pointer_off);
};

uint32_t item_to_index(const YvdbItem *item) {
  return item ? item->assigned_index : no_parent;
}

std::string_view stored_key(const YvdbItem &item) {
  std::string_view key = item.key;
  if (item.parent)
    key.remove_prefix(item.parent->key.size());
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

uint64_t FileBuilder::measure(YvdbHashTable &table) {
  const uint32_t n_buckets = uint32_t(table.items.size());
  table.buckets.assign(n_buckets, nullptr);
  for (const auto &[key, item] : table.items) {
    YvdbItem *&head = table.buckets[item->hash_value % n_buckets];
    item->next = head;
    head = item;
  }
  uint32_t index = 0;
  for (YvdbItem *chain : table.buckets)
    for (YvdbItem *item = chain; item; item = item->next)
      item->assigned_index = index++;

  advance(4, table_chunk_size(table));
  for (YvdbItem *chain : table.buckets) {
    for (YvdbItem *item = chain; item; item = item->next) {
      const std::string_view key = stored_key(*item);
      if (key.size() > 0xFFFF)
        fail(ENAMETOOLONG, strprintf("Key part of %zu bytes is too long for a hash-table file "
                                     "(at most 65535)",
                                     key.size()));
      offset += key.size();
      if (item->has_value) {
        advance(8, value_size(*item));
        if (borrows(*item))
          borrowed_total += item->value_bytes.size();
      }
      if (item->child) {
        sort_children(item);
        advance(4, 4 * count_children(*item));
      }
      if (item->table)
        measure(*item->table);
      if (offset > 0xFFFFFFFFu)
        fail(EFBIG, "Hash-table file would exceed 4 GiB");
    }
  }
  return offset;
}

void FileBuilder::place_value(const YvdbItem &item, uint64_t pointer_off) {
  const uint64_t size = value_size(item);
  const uint64_t start = advance(8, size);
  set_pointer(pointer_off, start, start + size);
  const std::string_view bytes = item.value_bytes;
  uint64_t tail = start;
  if (borrows(item)) {
    const uint64_t before = spans.empty() ? 0 : spans.back().borrowed_through;
    spans.push_back({start, bytes, before + bytes.size()});
    tail += bytes.size();
  } else if (byteswap) {
    Variant v = Variant::from_bytes_copy(VariantType::checked(item.value_type), bytes).byteswap();
    v.store(at(start));
    tail += v.serialised_size();
  } else if (!bytes.empty()) {
    std::memcpy(at(start), bytes.data(), bytes.size());
    tail += bytes.size();
  }
  *at(tail) = 0;
  std::memcpy(at(tail + 1), item.value_type.data(), item.value_type.size());
}

void FileBuilder::place(YvdbHashTable &table, uint64_t pointer_off) {
  const uint32_t n_buckets = uint32_t(table.items.size());
  const uint64_t chunk_size = table_chunk_size(table);
  const uint64_t chunk = advance(4, chunk_size);
  set_pointer(pointer_off, chunk, chunk + chunk_size);
  put_u32le(at(chunk), bloom_shift << 27 | 0u);
  put_u32le(at(chunk + 4), n_buckets);
  const uint64_t bucket_words = chunk + table_header_size;
  const uint64_t items_off = bucket_words + 4 * uint64_t(n_buckets);

  uint32_t running = 0;
  for (uint32_t b = 0; b < n_buckets; b++) {
    put_u32le(at(bucket_words + 4 * b), running);
    for (YvdbItem *item = table.buckets[b]; item; item = item->next) {
      y_assert(running == item->assigned_index);
      const uint64_t slot = items_off + item_size * uint64_t(running);
      put_u32le(at(slot + item_hash), item->hash_value);
      put_u32le(at(slot + item_parent), item_to_index(item->parent));

      const std::string_view key = stored_key(*item);
      put_u32le(at(slot + item_key_start), uint32_t(offset));
      put_u16le(at(slot + item_key_size), uint16_t(key.size()));
      if (!key.empty())
        std::memcpy(at(offset), key.data(), key.size());
      offset += key.size();

      if (item->has_value) {
        y_assert(!item->child && !item->table);
        place_value(*item, slot + item_value);
        *at(slot + item_type) = type_value;
      }
      if (item->child) {
        y_assert(!item->table);
        const size_t count = count_children(*item);
        const uint64_t list = advance(4, 4 * count);
        set_pointer(slot + item_value, list, list + 4 * count);
        size_t written = 0;
        for (YvdbItem *c = item->child; c; c = c->sibling)
          put_u32le(at(list + 4 * written++), c->assigned_index);
        *at(slot + item_type) = type_list;
      }
      if (item->table) {
        *at(slot + item_type) = type_table;
        place(*item->table, slot + item_value);
      }
      running++;
    }
  }
  table.buckets = {};
}

// Lays TABLE out into FB; false (with FB.error set) when it cannot be stored.
bool lay_out(FileBuilder &fb, YvdbHashTable &table) {
  fb.offset = header_size;
  const uint64_t size = fb.measure(table);
  if (fb.error)
    return false;
  fb.out.assign(size - fb.borrowed_total, '\0');
  fb.offset = header_size;
  fb.place(table, 16);
  y_assert(fb.offset == size);
  // The signature announces the byte order the values end up in.
  const bool values_big_endian = host_is_big_endian() != fb.byteswap;
  std::memcpy(fb.at(0), values_big_endian ? signature_be : signature_le, 8);
  return true;
}

} // namespace

Result<std::string> yvdb_table_get_contents(const YvdbTable &table, bool byteswap) {
  FileBuilder fb;
  fb.byteswap = byteswap;
  if (!lay_out(fb, *table))
    return *fb.error;
  return std::move(fb.out);
}

Status yvdb_table_write_contents(const YvdbTable &table, const std::string &filename,
                                 bool byteswap) {
  FileBuilder fb;
  fb.byteswap = byteswap;
  fb.allow_borrow = true;
  if (!lay_out(fb, *table))
    return *fb.error;
  std::vector<std::string_view> pieces;
  pieces.reserve(2 * fb.spans.size() + 1);
  const std::string_view buffer = fb.out;
  uint64_t buffer_pos = 0;
  for (const FileBuilder::Span &span : fb.spans) {
    const uint64_t buffer_end = span.file_start - (span.borrowed_through - span.bytes.size());
    pieces.push_back(buffer.substr(buffer_pos, buffer_end - buffer_pos));
    pieces.push_back(span.bytes);
    buffer_pos = buffer_end;
  }
  pieces.push_back(buffer.substr(buffer_pos));
  return file_set_contents_pieces(filename, pieces);
}

} // namespace ylem
