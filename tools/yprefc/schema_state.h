// Schemas, enumerations and flags types of a compiler run, and the rules for
// their ids, inheritance, paths, values and key names.
#pragma once

#include "key_state.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace yprefc {

// Name rules are not enforced (--allow-any-name).
extern bool allow_any_name;

struct SchemaState {
  std::string id;
  SchemaState *extends = nullptr;
  std::optional<std::string> path;
  std::optional<std::string> gettext_domain;
  std::optional<std::string> extends_name;
  std::optional<std::string> list_of;
  // Keys and overrides under their names, children under their name and "/", each
  // stored once its element ends.
  StoredKeys keys;
};

struct EnumState {
  std::string strinfo;
  bool is_flags = false;
};

using SchemaTable = std::unordered_map<std::string, std::unique_ptr<SchemaState>>;
using EnumTable = std::unordered_map<std::string, std::unique_ptr<EnumState>>;

std::unique_ptr<SchemaState> schema_state_new();
std::unique_ptr<EnumState> enum_state_new(bool is_flags);

bool is_subclass(const std::string &class_name, const std::string &possible_parent,
                 const SchemaTable &schema_table);
ylem::Status is_valid_keyname(const std::string &name);

// Checks and registers a schema; *OUT is the new one.
ylem::Status parse_state_start_schema(SchemaTable &schema_table, const std::string &id,
                                      const std::optional<std::string> &path,
                                      const std::optional<std::string> &gettext_domain,
                                      const std::optional<std::string> &extends_name,
                                      const std::optional<std::string> &list_of, SchemaState **out);

ylem::Status enum_state_add_value(EnumState &state, const std::string &nick,
                                  const std::string &valuestr);
// Ends the type held in *STATE (which is cleared).
ylem::Status enum_state_end(EnumState **state);

ylem::Status schema_state_add_key(SchemaState &schema, const EnumTable &enum_table,
                                  const EnumTable &flags_table, const std::string &name,
                                  const std::optional<std::string> &type_string,
                                  const std::optional<std::string> &enum_type,
                                  const std::optional<std::string> &flags_type, KeyState &out);
ylem::Status schema_state_add_child(SchemaState &schema, const std::string &name,
                                    const std::string &child_schema);
ylem::Status schema_state_add_override(SchemaState &schema, const std::string &name,
                                       const std::optional<std::string> &l10n,
                                       const std::optional<std::string> &context, KeyState &out);
// Stores KEY, complete, under NAME in SCHEMA.
void schema_state_store_key(SchemaState &schema, const std::string &name, const KeyState &key);
// Ends SCHEMA: no more keys come.
void schema_state_end(SchemaState &schema);

} // namespace yprefc
