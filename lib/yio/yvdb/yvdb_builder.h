// Builder of hash-table files: a tree of in-memory tables and items, laid out and
// written as one file (layout in yvdb_format.h). Each table keeps its items, keys
// and values in one arena, released with the table.
//
// Usage: make a table with yvdb_hash_table_new, insert items, give each a value, a
// nested table or children, then call yvdb_table_write_contents once. Tables are
// shared (reference-counted) and own their items; items are plain pointers that
// stay valid while their table lives and the key is not inserted again.
#pragma once

#include "ylem/internal/error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ylem {

class Variant;

struct YvdbItem;
class YvdbHashTable;
using YvdbTable = std::shared_ptr<YvdbHashTable>;

// A new empty table. With PARENT, NAME_IN_PARENT is inserted into PARENT and the
// new table becomes that item's nested table. The new table allocates from the arena
// of ARENA_FROM, else of PARENT, else its own: tables of one tree share one arena, so
// that many small tables do not each hold a partly used block.
YvdbTable yvdb_hash_table_new(const YvdbTable &parent = nullptr,
                              std::string_view name_in_parent = {},
                              const YvdbTable &arena_from = nullptr);

// Inserts KEY (copied) with no content. Inserting a key again replaces the earlier
// item: it is unlinked from its parent, its children lose their parent, and it is freed.
YvdbItem *yvdb_hash_table_insert(const YvdbTable &table, std::string_view key);

// Inserts KEY with a string value (type "s").
void yvdb_hash_table_insert_string(const YvdbTable &table, std::string_view key,
                                   std::string_view value);

// The item under KEY, or null.
YvdbItem *yvdb_hash_table_lookup(const YvdbTable &table, std::string_view key);

// Number of items in TABLE.
size_t yvdb_hash_table_size(const YvdbTable &table);

// Makes ITEM a value item holding VALUE. Refused (critical warning, no change)
// when the item already has a value, a table or children.
void yvdb_item_set_value(YvdbItem *item, const Variant &value);

// The same with a value given in serialised form: TYPE is its type string and DATA
// its bytes in normal form and in the host's byte order. The item keeps DATA; a
// large one is written to a file from there, not copied.
void yvdb_item_set_serialised_value(YvdbItem *item, std::string_view type, std::string data);

// The same with DATA copied into the table's arena: for the many small values of a
// tree, which then cost no allocation of their own. TYPE must be a valid type string
// (not checked here, as DATA's form is not either: the caller composes both).
void yvdb_item_copy_serialised_value(YvdbItem *item, std::string_view type, std::string_view data);

// Makes ITEM a table item; the item holds a reference to TABLE.
void yvdb_item_set_hash_table(YvdbItem *item, const YvdbTable &table);

// Makes ITEM a table item whose table exists only while a file is written: each write
// calls MAKE with a new empty table to fill, writes that table and releases it. A tree
// too large to hold as items at once is then held one such table at a time.
using YvdbTableMaker = std::function<void(const YvdbTable &table)>;
void yvdb_item_set_table_maker(YvdbItem *item, YvdbTableMaker make);

// Adds ITEM to the children of PARENT (an item of the same table whose key is a
// prefix of ITEM's key), keeping the children in ascending byte-wise key order.
void yvdb_item_set_parent(YvdbItem *item, YvdbItem *parent);

// Read access for callers and tests. The first child comes with the children put in
// key order, so walk siblings from yvdb_item_get_first_child.
std::string_view yvdb_item_get_key(const YvdbItem *item);
uint32_t yvdb_item_get_hash(const YvdbItem *item);
YvdbItem *yvdb_item_get_parent(const YvdbItem *item);
YvdbItem *yvdb_item_get_first_child(const YvdbItem *item);
YvdbItem *yvdb_item_get_sibling(const YvdbItem *item);
bool yvdb_item_has_value(const YvdbItem *item);
bool yvdb_item_has_table(const YvdbItem *item);

// Lays out TABLE as the root of a file and returns its bytes. With BYTESWAP the
// stored values are byte-swapped and the signature announces the other byte order.
// Fails only when a stored key part exceeds 65535 bytes or the file 4 GiB.
Result<std::string> yvdb_table_get_contents(const YvdbTable &table, bool byteswap);

// The same, written to FILENAME in one atomic replace (an earlier file stays intact
// when anything fails). The bytes are written in file order through a bounded buffer,
// each table's items filled in once what follows them is placed: the file is never
// held whole (unless FILENAME is a device or FIFO, which cannot be written at an offset).
Status yvdb_table_write_contents(const YvdbTable &table, const std::string &filename,
                                 bool byteswap);

// A table with an item for the empty key "", to which the other items are attached
// as children so that the table can be listed.
struct YvdbPair {
  YvdbTable table;
  YvdbItem *root = nullptr;
};
void yvdb_pair_init(YvdbPair *pair, const YvdbTable &arena_from = nullptr);

// The hash stored in items (djb over signed bytes).
uint32_t yvdb_djb_hash(std::string_view key);

// True on big-endian hosts: the byteswap argument that makes a little-endian file.
bool yvdb_host_is_big_endian();

} // namespace ylem
