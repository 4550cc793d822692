// Vendor override files: each group a schema id, each key a new default in text form.
#include "overrides.h"

#include "yio/strinfo.h"
#include "ylem/files.h"
#include "ylem/i18n.h"
#include "ylem/keyfile.h"
#include "ylem/print.h"

using namespace ylem;

namespace yprefc {

namespace {

// Prints the ending after a refused entry; false when the run must stop.
bool refuse_entry(bool strict) {
  printerr("%s", strict ? _(" and --strict was specified; exiting.\n")
                        : _("; ignoring override for this key.\n"));
  return !strict;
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

    for (const std::string &group : key_file.groups()) {
      auto schema_it = schema_table.find(group);
      if (schema_it == schema_table.end())
        continue;
      SchemaState &schema = *schema_it->second;
      auto keys = key_file.keys(group);
      if (!keys)
        continue;
      for (const std::string &key : *keys) {
        // Translations ("title[de]") are not kept: only untranslated entries override.
        if (key.size() > 2 && key.back() == ']' && key.find('[') != std::string::npos)
          continue;
        auto key_it = schema.keys.find(key);
        // A name ending in "/" is a child entry, which takes no value.
        if (key_it == schema.keys.end() || key_it->second->child_schema) {
          printerr(_("No such key '%s' in schema '%s' as specified in override file '%s'"),
                   key.c_str(), group.c_str(), path.c_str());
          if (!refuse_entry(strict))
            return false;
          continue;
        }
        KeyState &state = *key_it->second;
        auto raw = key_file.get_value(group, key);
        auto value = raw ? Variant::parse(*raw, &*state.type) : Result<Variant>(raw.error());
        if (!value) {
          printerr(_("error parsing key '%s' in schema '%s' as specified in override file "
                     "'%s': %s."),
                   key.c_str(), group.c_str(), path.c_str(), value.error().message.c_str());
          if (strict) {
            printerr("%s", _("--strict was specified; exiting.\n"));
            return false;
          }
          printerr("%s", _("Ignoring override for this key.\n"));
          continue;
        }
        if (state.minimum) {
          if (!key_state_in_range(state, *value)) {
            printerr(_("override for key '%s' in schema '%s' in override file '%s' is outside "
                       "the range given in the schema"),
                     key.c_str(), group.c_str(), path.c_str());
            if (!refuse_entry(strict))
              return false;
            continue;
          }
        } else if (!state.strinfo.empty() && !is_valid_choices(*value, state.strinfo)) {
          printerr(_("override for key '%s' in schema '%s' in override file '%s' is not in the "
                     "list of valid choices"),
                   key.c_str(), group.c_str(), path.c_str());
          if (!refuse_entry(strict))
            return false;
          continue;
        }
        key_state_set_default(state, *value);
      }
    }
  }
  return true;
}

} // namespace yprefc
