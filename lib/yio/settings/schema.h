// Schemas and their keys as stored in a compiled cache: a schema's own table and
// the one it extends, and per key its type, default (translated at run time when
// localised), range and range check.
#pragma once

#include "yio/internal/settings/schema_docs.h"
#include "yio/internal/yvdb/yvdb_reader.h"
#include "ylem/internal/variant/variant.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ylem::settings {

class SchemaSource;

// Points the message catalogue of DOMAIN at $YPREFS_LOCALE_DIR when that is set
// (tests install their catalogues there).
void bind_schema_domain(const std::string &domain);

class SchemaKey {
public:
  // A key from its stored tuple (default, tagged members...); null when the tuple
  // is malformed. DOMAIN is the gettext domain of the schema that defines it.
  static std::shared_ptr<SchemaKey> from_stored(std::string name, const Variant &stored,
                                                std::optional<std::string> domain);

  const std::string &name() const { return name_; }
  const VariantType &value_type() const { return type_; }
  // The default; a localised one is translated through the message catalogue of
  // the schema's domain and parsed, falling back to the untranslated default.
  Variant default_value() const;
  // The untranslated default.
  const Variant &stored_default() const { return default_; }
  // A pair (kind, detail) of type "(sv)": ("type", empty array of the key's type),
  // ("enum", names), ("flags", names) or ("range", (minimum, maximum)). A key with
  // choices reports "enum" with the choices.
  Variant range() const;
  // VALUE has the key's type and is within its range, choices or enumeration.
  bool range_check(const Variant &value) const;
  // A stored string that is an alias of the key, mapped to its target (values
  // that are no alias are returned unchanged).
  Variant resolve_aliases(const Variant &value) const;

  bool is_localised() const { return l10n_ != 0; }

private:
  std::string name_;
  VariantType type_;
  Variant default_;
  char l10n_ = 0;         // 'm' messages, 't' time
  std::string l10n_text_; // msgid, with "context\004" when there is a context
  std::optional<std::string> domain_;
  char strinfo_kind_ = 0; // 'e' enumeration, 'f' flags, 'c' choices
  std::string strinfo_;
  std::optional<Variant> minimum_, maximum_;
};

class Schema : public std::enable_shared_from_this<Schema> {
public:
  // SOURCE is the source the lookup went through; extended and child schemas are
  // looked up there too. DIRECTORY holds the cache TABLE was read from.
  Schema(std::string id, YvdbTableView table, std::shared_ptr<SchemaSource> source,
         std::string directory = {});

  const std::string &id() const { return id_; }
  // The fixed path; none for a relocatable schema.
  const std::optional<std::string> &path() const { return path_; }
  const std::optional<std::string> &gettext_domain() const { return domain_; }
  const std::optional<std::string> &list_of() const { return list_of_; }
  const std::optional<std::string> &extends_id() const { return extends_id_; }
  const std::shared_ptr<SchemaSource> &source() const { return source_; }
  // The directory of the cache this schema was read from; empty when unknown.
  const std::string &directory() const { return directory_; }

  bool has_key(std::string_view name) const;
  // Null when there is no such key (own, or inherited through ".extends").
  std::shared_ptr<SchemaKey> get_key(std::string_view name) const;
  // The key names a user of the schema sees: its own and the inherited ones,
  // in ascending byte-wise order.
  std::vector<std::string> list_keys() const;
  // The child names (without the trailing '/'), own and inherited, sorted.
  std::vector<std::string> list_children() const;
  // The id of the child's schema, or none.
  std::optional<std::string> child_schema_id(std::string_view child) const;
  // The child's schema; null when the child or its schema is unknown.
  std::shared_ptr<Schema> get_child_schema(std::string_view child) const;

  // The summary and the description of key NAME, read on first use from the
  // description files (*.yschema.xml) beside the cache of the schema that defines
  // the key (this one, or the one it inherits the key from) and translated in that
  // schema's gettext domain (as its file gives it, else as the cache records it);
  // none when no file there describes the key.
  std::optional<std::string> key_summary(std::string_view name) const;
  std::optional<std::string> key_description(std::string_view name) const;

private:
  std::optional<std::string> meta_string(std::string_view name) const;
  // This schema followed by the ones it extends (bounded, so a cycle ends).
  std::vector<const Schema *> chain() const;
  // The docs of key NAME, or null; DOMAIN is set to the domain to translate them in.
  const KeyDocs *key_docs(std::string_view name, const std::optional<std::string> **domain) const;

  std::string id_;
  YvdbTableView table_;
  std::shared_ptr<SchemaSource> source_;
  std::optional<std::string> path_, domain_, list_of_, extends_id_;
  mutable std::shared_ptr<Schema> extends_; // looked up on first use
  mutable bool extends_resolved_ = false;
  std::string directory_;
  mutable std::shared_ptr<const SchemaDocs> docs_; // read on first use
};

} // namespace ylem::settings
