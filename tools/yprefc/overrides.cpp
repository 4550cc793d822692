// Vendor override files: each group a schema id, each key a new default in text form.
#include "overrides.h"

#include "yio/internal/strinfo.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/keyfile.h"
#include "ylem/internal/print.h"

using namespace ylem;

namespace yprefc {

namespace {

// Prints the ending after a refused entry; false when the run must stop.
bool refuse_entry(bool strict) {
  printerr("%s", strict ? _(" and --strict was specified; exiting.\n")
                        : _("; ignoring override for this key.\n"));
  return !strict;
}

// Why a value may not be a key's default.
enum class Refusal { none, outside_range, not_a_choice };

Refusal refusal_of(const StoredKey &key, const Variant &value) {
  // The key's checks are those an override of it in a schema would get.
  KeyState checks;
  key_state_override(checks, key, false);
  if (checks.minimum)
    return key_state_in_range(checks, value) ? Refusal::none : Refusal::outside_range;
  if (!checks.strinfo.empty() && !is_valid_choices(value, checks.strinfo))
    return Refusal::not_a_choice;
  return Refusal::none;
}

// Where an entry comes from, for the messages.
struct Entry {
  const std::string &path;
  const std::string &group;
  const std::string &key;
};

// Sets the default of the key E names in SCHEMA to E's value from KEY_FILE; false when
// STRICT and the entry was refused.
bool apply_entry(SchemaState &schema, const KeyFile &key_file, const Entry &e, bool strict) {
  const auto stored = schema.keys.find(e.key);
  // A name ending in "/" is a child entry, which takes no value.
  if (!stored || stored->is_child) {
    printerr(_("No such key '%s' in schema '%s' as specified in override file '%s'"), e.key.c_str(),
             e.group.c_str(), e.path.c_str());
    return refuse_entry(strict);
  }
  auto raw = key_file.get_value(e.group, e.key);
  auto value = raw ? Variant::parse(*raw, stored->type) : Result<Variant>(raw.error());
  if (!value) {
    printerr(_("error parsing key '%s' in schema '%s' as specified in override file "
               "'%s': %s."),
             e.key.c_str(), e.group.c_str(), e.path.c_str(), value.error().message.c_str());
    printerr("%s", strict ? _("--strict was specified; exiting.\n")
                          : _("Ignoring override for this key.\n"));
    return !strict;
  }
  switch (refusal_of(*stored, *value)) {
  case Refusal::outside_range:
    printerr(_("override for key '%s' in schema '%s' in override file '%s' is outside "
               "the range given in the schema"),
             e.key.c_str(), e.group.c_str(), e.path.c_str());
    return refuse_entry(strict);
  case Refusal::not_a_choice:
    printerr(_("override for key '%s' in schema '%s' in override file '%s' is not in the "
               "list of valid choices"),
             e.key.c_str(), e.group.c_str(), e.path.c_str());
    return refuse_entry(strict);
  case Refusal::none:
    break;
  }
  StoredValue replaced;
  stored_value_with_default(*stored, *value, replaced);
  StoredKey key = *stored;
  key.value_type = replaced.type;
  key.bytes = replaced.bytes;
  schema.keys.put(e.key, key);
  return true;
}

// Translations ("title[de]") are not kept: only untranslated entries override.
bool is_translation(const std::string &key) {
  return key.size() > 2 && key.back() == ']' && key.find('[') != std::string::npos;
}

// Applies the entries of KEY_FILE, read from PATH, to the schemas its groups name;
// false when STRICT and an entry was refused.
bool apply_file(SchemaTable &schema_table, const KeyFile &key_file, const std::string &path,
                bool strict) {
  for (const std::string &group : key_file.groups()) {
    auto schema_it = schema_table.find(group);
    if (schema_it == schema_table.end())
      continue;
    auto keys = key_file.keys(group);
    if (!keys)
      continue;
    for (const std::string &key : *keys)
      if (!is_translation(key) &&
          !apply_entry(*schema_it->second, key_file, {path, group, key}, strict))
        return false;
  }
  return true;
}

} // namespace

bool set_overrides(SchemaTable &schema_table, const std::vector<std::string> &files, bool strict) {
  for (const std::string &path : files) {
    // Loaded from the data so that the parser's message does not name the path a
    // second time.
    KeyFile key_file;
    auto data = file_get_contents(path);
    if (auto st = data ? key_file.load_from_data(*data) : Status(data.error()); !st) {
      printerr("%s: %s.  ", path.c_str(), st.error().message.c_str());
      if (strict) {
        printerr("%s", _("--strict was specified; exiting.\n"));
        return false;
      }
      printerr("%s", _("Ignoring this file.\n"));
      continue;
    }
    if (!apply_file(schema_table, key_file, path, strict))
      return false;
  }
  return true;
}

} // namespace yprefc
