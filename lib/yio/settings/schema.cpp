// Schemas and keys read from the stored tables and key tuples of a compiled cache.
#include "yio/internal/settings/schema.h"

#include "yio/internal/settings/schema_source.h"
#include "yio/internal/strinfo.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"
#include "ylem/internal/thread_safety.h"

#include <libintl.h>

#include <clocale>
#include <set>

namespace ylem::settings {

namespace {

// Schemas can extend each other in a cycle in a damaged or hand-made cache.
constexpr int max_extends_depth = 32;

// Names in a cache are untrusted: only valid UTF-8 without NUL makes a string value.
bool is_text(std::string_view name) {
  return utf8_validate(name) && name.find('\0') == std::string_view::npos;
}

Variant names_of(std::string_view strinfo) {
  std::vector<std::string> names;
  for (auto &name : strinfo_names(strinfo))
    if (is_text(name))
      names.push_back(std::move(name));
  return Variant::string_array(names);
}

// Rebuilds the value with aliases replaced, recursing through arrays and maybes. With "grey" an
// alias of "gray", ['grey', 'red'] becomes ['gray', 'red']. A string that is neither a valid name
// nor an alias comes back unchanged, leaving range_check to judge it.
Variant resolve_alias_strings(const Variant &value, std::string_view strinfo) {
  switch (value.classify()) {
  case VariantClass::string:
    if (!strinfo_is_string_valid(strinfo, value.get_string()))
      if (auto target = strinfo_string_from_alias(strinfo, value.get_string()))
        if (is_text(*target))
          return Variant::string(*target);
    return value;
  case VariantClass::array: {
    if (value.n_children() == 0)
      return value;
    std::vector<Variant> items;
    for (const Variant &child : value)
      items.push_back(resolve_alias_strings(child, strinfo));
    // The element type is passed on from the original array, so the rebuilt one keeps its type.
    return Variant::array(value.type().element(), items);
  }
  case VariantClass::maybe: {
    auto child = value.get_maybe();
    if (!child)
      return value;
    return Variant::maybe(value.type().element(), resolve_alias_strings(*child, strinfo));
  }
  default:
    return value;
  }
}

} // namespace

void bind_schema_domain(const std::string &domain) {
  static Mutex mutex;
  static std::set<std::string> bound Y_GUARDED_BY(mutex);
  static const std::optional<std::string> dir = getenv_str("YPREFS_LOCALE_DIR");
  if (!dir)
    return;
  MutexLock lock(mutex);
  if (bound.insert(domain).second)
    bindtextdomain(domain.c_str(), dir->c_str());
}

// Child 0 of the tuple is the default value and also fixes the key's type; the children after it
// are optional tagged members. Anything but a non-empty tuple gives null, which is how get_key
// turns down the string entries of a table.
std::shared_ptr<SchemaKey> SchemaKey::from_stored(std::string name, const Variant &stored,
                                                  std::optional<std::string> domain) {
  if (stored.classify() != VariantClass::tuple || stored.n_children() == 0)
    return nullptr;
  auto key = std::make_shared<SchemaKey>();
  key->name_ = std::move(name);
  key->default_ = stored.child(0);
  key->type_ = key->default_.type();
  key->domain_ = std::move(domain);
  // For a key of type "i" this is "(y(ii))", so bounds of any other type than the key's are
  // ignored.
  const std::string range_type = "(y(" + key->type_.str() + key->type_.str() + "))";
  for (size_t i = 1; i < stored.n_children(); i++) {
    Variant member = stored.child(i);
    std::string_view type = member.type_string();
    // The shape is checked before child(0) is read as a byte and child(1) as the body; each branch
    // below then compares the full type before it opens the body.
    if (type.size() < 3 || type[0] != '(' || type[1] != 'y' || member.n_children() != 2)
      continue; // unknown members are skipped, as a newer compiler may add some
    char tag = static_cast<char>(member.child(0).get_byte());
    Variant body = member.child(1);
    if (tag == 'l' && type == "(y(ys))") {
      char category = static_cast<char>(body.child(0).get_byte());
      if (category == 'm' || category == 't') {
        key->l10n_ = category;
        key->l10n_text_ = std::string(body.child(1).get_string());
      }
    } else if ((tag == 'e' || tag == 'f' || tag == 'c') && type == "(yau)") {
      key->strinfo_kind_ = tag;
      key->strinfo_ = strinfo_from_array(body);
    } else if (tag == 'r' && type == range_type) {
      key->minimum_ = body.child(0);
      key->maximum_ = body.child(1);
    }
  }
  return key;
}

Variant SchemaKey::default_value() const {
  if (!l10n_ || !domain_ || l10n_text_.empty())
    return default_;
  bind_schema_domain(*domain_);
  const char *msgid = l10n_text_.c_str();
  const char *translated =
      ylem::translate(domain_->c_str(), msgid, l10n_ == 't' ? LC_TIME : LC_MESSAGES);
  if (translated == msgid || l10n_text_ == translated)
    return default_;
  auto parsed = Variant::parse(translated, &type_);
  if (!parsed) {
    y_warning(_("Failed to parse translated string '%s' for key '%s' (in domain '%s'): %s"),
              translated, name_.c_str(), domain_->c_str(), parsed.error().message.c_str());
    return default_;
  }
  return *parsed;
}

// Describes the permitted values as a pair of a kind and a boxed detail. Bounds take precedence
// over names, as they do in range_check.
Variant SchemaKey::range() const {
  std::string kind;
  Variant detail;
  if (minimum_ && maximum_) {
    kind = "range";
    detail = Variant::tuple({*minimum_, *maximum_});
  } else if (strinfo_kind_ && !strinfo_.empty()) {
    kind = strinfo_kind_ == 'f' ? "flags" : "enum";
    detail = names_of(strinfo_);
  } else {
    kind = "type";
    // An empty array carries just the type: a key of type "i" gives an empty "ai".
    detail = Variant::array(type_, {});
  }
  return Variant::tuple({Variant::string(kind), Variant::variant(detail)});
}

bool SchemaKey::range_check(const Variant &value) const {
  // The type must match before the value is compared with the bounds, which have the key's type.
  if (value.type() != type_)
    return false;
  // Both bounds are inclusive: with 1 and 10, the values 1 and 10 pass and 11 fails.
  if (minimum_ && maximum_)
    return Variant::compare(*minimum_, value) <= 0 && Variant::compare(value, *maximum_) <= 0;
  if (!strinfo_.empty())
    return is_valid_choices(value, strinfo_);
  return true;
}

Variant SchemaKey::resolve_aliases(const Variant &value) const {
  if (strinfo_.empty())
    return value;
  return resolve_alias_strings(value, strinfo_);
}

Schema::Schema(std::string id, YvdbTableView table, std::shared_ptr<SchemaSource> source,
               std::string directory)
    : id_(std::move(id)), table_(std::move(table)), source_(std::move(source)),
      directory_(std::move(directory)) {
  path_ = meta_string(".path");
  domain_ = meta_string(".gettext-domain");
  list_of_ = meta_string(".list-of");
  extends_id_ = meta_string(".extends");
}

std::optional<std::string> Schema::meta_string(std::string_view name) const {
  auto value = table_.get_variant(name);
  if (!value || value->classify() != VariantClass::string)
    return std::nullopt;
  return std::string(value->get_string());
}

// Lists this schema first, then the ones it extends, nearest first. The raw pointers are kept
// alive by the extends_ link of the schema before them, so they must not outlive this schema.
std::vector<const Schema *> Schema::chain() const {
  std::vector<const Schema *> schemas{this};
  const Schema *current = this;
  // At most 32 steps are taken, so a cycle ends with 33 entries, some repeated. Lookups stop at
  // the first match and collect drops duplicates, so repeats do no harm.
  for (int depth = 0; depth < max_extends_depth; depth++) {
    if (!current->extends_resolved_) {
      // Set before the lookup, so the source is asked once per schema, even when it finds nothing.
      current->extends_resolved_ = true;
      if (current->extends_id_ && source_)
        current->extends_ = source_->lookup(*current->extends_id_);
    }
    if (!current->extends_)
      break;
    current = current->extends_.get();
    schemas.push_back(current);
  }
  return schemas;
}

bool Schema::has_key(std::string_view name) const {
  return get_key(name) != nullptr;
}

std::shared_ptr<SchemaKey> Schema::get_key(std::string_view name) const {
  // Meta entries (".path" ...) and children ("name/") hold strings, never a key's
  // tuple, so a key name may begin with '.' like any other.
  if (name.empty() || name.back() == '/')
    return nullptr;
  // The nearest schema that has the entry decides, so an extending schema overrides the ones it
  // extends. The search ends there even if the entry turns out not to be a key.
  for (const Schema *schema : chain()) {
    auto stored = schema->table_.get_variant(name);
    if (!stored)
      continue;
    // The domain comes from the schema that holds the entry, so an inherited key is translated in
    // its own schema's domain.
    return SchemaKey::from_stored(std::string(name), *stored, schema->domain_);
  }
  return nullptr;
}

namespace {

std::vector<std::string>
collect(const std::vector<const Schema *> &schemas,
        const std::function<std::vector<std::string>(const Schema &)> &own) {
  // The set merges names found in several schemas of the chain and returns them sorted.
  std::set<std::string> names;
  for (const Schema *schema : schemas)
    for (auto &n : own(*schema))
      names.insert(std::move(n));
  return {names.begin(), names.end()};
}

} // namespace

std::vector<std::string> Schema::list_keys() const {
  return collect(chain(), [](const Schema &s) {
    std::vector<std::string> keys;
    for (auto &n : s.table_.list("").value_or(std::vector<std::string>{}))
      if (!n.empty() && n.back() != '/')
        keys.push_back(std::move(n));
    return keys;
  });
}

std::vector<std::string> Schema::list_children() const {
  return collect(chain(), [](const Schema &s) {
    std::vector<std::string> children;
    // A child is stored with a final '/', which is cut off here: "window/" gives "window". The
    // size test leaves out a bare "/", whose name would be empty.
    for (auto &n : s.table_.list("").value_or(std::vector<std::string>{}))
      if (n.size() > 1 && n.back() == '/')
        children.push_back(n.substr(0, n.size() - 1));
    return children;
  });
}

std::optional<std::string> Schema::child_schema_id(std::string_view child) const {
  // A '/' inside the name is refused, so only direct children can be asked for.
  if (child.empty() || child.find('/') != std::string_view::npos)
    return std::nullopt;
  std::string entry = std::string(child) + "/";
  for (const Schema *schema : chain()) {
    auto value = schema->table_.get_variant(entry);
    // An entry that is not a string is passed over and the search goes on along the chain, unlike
    // in get_key.
    if (value && value->classify() == VariantClass::string)
      return std::string(value->get_string());
  }
  return std::nullopt;
}

std::shared_ptr<Schema> Schema::get_child_schema(std::string_view child) const {
  auto id = child_schema_id(child);
  if (!id || !source_)
    return nullptr;
  return source_->lookup(*id);
}

} // namespace ylem::settings
