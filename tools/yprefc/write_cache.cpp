// The compiled schema cache: a root table listing every schema, and per schema a
// table of its own keys, overrides and children (listed under "") plus the meta
// entries ".path", ".extends", ".list-of" and ".gettext-domain" (not listed).
#include "write_cache.h"

#include "yio/internal/yvdb/yvdb_builder.h"
#include "ylem/internal/print.h"

#include <vector>

using namespace ylem;

namespace yprefc {

namespace {

struct OutputSchemaData {
  SchemaTable *schema_table;
  YvdbTable table;
  std::vector<YvdbItem *> items; // in the order of the keys' for_each
  bool l10n = false;
};

void output_key(std::string_view name, const StoredKey &key, OutputSchemaData &data) {
  YvdbItem *item = yvdb_hash_table_insert(data.table, name);
  yvdb_item_copy_serialised_value(item, key.value_type, key.bytes);
  data.items.push_back(item);
  if (key.has_l10n)
    data.l10n = true;
  if (key.is_child) {
    const std::string child(key.bytes.substr(0, key.bytes.size() - 1)); // less its NUL
    if (!data.schema_table->count(child))
      printerr("warning: undefined reference to <schema id='%s'/>\n", child.c_str());
  }
}

// Fills TABLE with SCHEMA, whose records are then done with.
void fill_schema_table(const YvdbTable &table, SchemaState &schema, SchemaTable &schema_table) {
  YvdbItem *list = yvdb_hash_table_insert(table, "");
  OutputSchemaData data{&schema_table, table, {}, false};
  data.items.reserve(schema.keys.size());
  schema.keys.for_each(
      [&](std::string_view name, const StoredKey &key) { output_key(name, key, data); });
  // Listed in name order, which is the list's order: nothing to sort.
  for (uint32_t at : schema.keys.name_order())
    yvdb_item_set_parent(data.items[at], list);
  schema.keys.clear();

  if (schema.path)
    yvdb_hash_table_insert_string(table, ".path", *schema.path);
  if (schema.extends_name)
    yvdb_hash_table_insert_string(table, ".extends", *schema.extends_name);
  if (schema.list_of)
    yvdb_hash_table_insert_string(table, ".list-of", *schema.list_of);
  if (data.l10n)
    yvdb_hash_table_insert_string(table, ".gettext-domain", *schema.gettext_domain);
}

} // namespace

// The root table lists the schemas; each schema's table is made from its records as
// the file is written, so that one schema at a time is held as items.
static YvdbTable build_tree(SchemaTable &schema_table) {
  YvdbPair root_pair;
  yvdb_pair_init(&root_pair);
  for (auto &[id, schema] : schema_table) {
    YvdbItem *item = yvdb_hash_table_insert(root_pair.table, id);
    yvdb_item_set_parent(item, root_pair.root);
    yvdb_item_set_table_maker(item, [&schema_table, state = schema.get()](const YvdbTable &t) {
      fill_schema_table(t, *state, schema_table);
    });
  }
  return root_pair.table;
}

Result<std::string> cache_contents(SchemaTable &schema_table) {
  return yvdb_table_get_contents(build_tree(schema_table), yvdb_host_is_big_endian());
}

Status write_to_file(SchemaTable &schema_table, const std::string &filename) {
  return yvdb_table_write_contents(build_tree(schema_table), filename, yvdb_host_is_big_endian());
}

} // namespace yprefc
