// The yprefs command handlers: listings, range, get, set, reset, writability and
// the change monitor.
#include "state.h"

#include "ylem/i18n.h"
#include "ylem/mainloop.h"
#include "ylem/print.h"
#include "ylem/strings.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ylem;
using namespace ylem::settings;

namespace yprefs {

std::shared_ptr<SchemaSource> global_schema_source;
std::shared_ptr<Schema> global_schema;
std::shared_ptr<Settings> global_settings;
std::shared_ptr<SchemaKey> global_schema_key;
const char *global_key = nullptr;
const char *global_value = nullptr;

namespace {

void output_list(const std::vector<std::string> &list) {
  for (auto &item : list)
    print("%s\n", item.c_str());
}

void enumerate(Settings &settings) {
  const std::string &schema_id = settings.schema_id();
  for (auto &key : settings.list_keys())
    print("%s %s %s\n", schema_id.c_str(), key.c_str(), settings.get(key).print(true).c_str());
}

// Children may refer back to their ancestors in a hand-made cache; such a chain
// would never end.
constexpr int max_child_depth = 64;

void list_recursively(Settings &settings, int depth = 0) {
  enumerate(settings);
  if (depth >= max_child_depth)
    return;
  for (auto &name : settings.list_children())
    if (auto child = settings.get_child(name))
      list_recursively(*child, depth + 1);
}

void reset_all_keys(Settings &settings) {
  for (auto &key : settings.list_keys())
    settings.reset(key);
}

void value_changed(Settings &settings, std::string_view key) {
  std::string name(key);
  print("%s: %s\n", name.c_str(), settings.get(name).print(true).c_str());
  std::fflush(stdout);
}

} // namespace

void yprefs_list_schemas() {
  std::vector<std::string> schemas;
  global_schema_source->list_schemas(true, &schemas, nullptr);
  output_list(schemas);
}

void yprefs_list_relocatable_schemas() {
  std::vector<std::string> schemas;
  global_schema_source->list_schemas(true, nullptr, &schemas);
  output_list(schemas);
}

void yprefs_list_keys() {
  output_list(global_settings->list_keys());
}

void yprefs_list_children() {
  auto children = global_settings->list_children();
  int width = 0;
  for (auto &name : children)
    width = std::max(width, static_cast<int>(name.size()));
  for (auto &name : children) {
    auto child = global_settings->get_child(name);
    if (!child)
      continue;
    std::shared_ptr<Schema> schema = child->schema();
    std::string path = child->path();
    if (schema->path())
      print("%-*s   %s\n", width, name.c_str(), schema->id().c_str());
    else
      print("%-*s   %s:%s\n", width, name.c_str(), schema->id().c_str(), path.c_str());
  }
}

void yprefs_list_recursively() {
  if (global_settings) {
    list_recursively(*global_settings);
    return;
  }
  std::vector<std::string> schemas;
  global_schema_source->list_schemas(true, &schemas, nullptr);
  for (auto &id : schemas) {
    auto schema = global_schema_source->lookup(id, true);
    if (!schema)
      continue;
    auto settings = Settings::create(schema);
    if (settings)
      list_recursively(**settings);
  }
}

void yprefs_range() {
  Variant range = global_schema_key->range();
  std::string kind(range.child(0).get_string());
  Variant detail = range.child(1).get_variant();
  if (kind == "type") {
    print("type %s\n", std::string(detail.type_string().substr(1)).c_str());
  } else if (kind == "range") {
    Variant min = detail.child(0), max = detail.child(1);
    print("range %s %s %s\n", std::string(min.type_string()).c_str(), min.print(false).c_str(),
          max.print(false).c_str());
  } else if (kind == "enum" || kind == "flags") {
    print("%s\n", kind.c_str());
    for (const Variant &item : detail)
      print("%s\n", item.print(false).c_str());
  }
}

void yprefs_get() {
  print("%s\n", global_settings->get(global_key).print(true).c_str());
}

void yprefs_set() {
  const VariantType &type = global_schema_key->value_type();
  std::string_view text = global_value;
  auto parsed = Variant::parse(text, &type);
  std::optional<Variant> value;
  // A string key takes unquoted text as it stands, unless it is not UTF-8 (which
  // makes no string value and is refused like any text that does not parse).
  if (parsed)
    value = *parsed;
  else if (type.str() == "s" && text.substr(0, 1) != "'" && text.substr(0, 1) != "\"" &&
           utf8_validate(text))
    value = Variant::string(text);
  if (!value) {
    printerr("%s", variant_parse_error_print_context(parsed.error(), text).c_str());
    std::exit(1);
  }
  if (!global_schema_key->range_check(*value)) {
    printerr("%s", _("The provided value is outside of the valid range\n"));
    std::exit(1);
  }
  if (!global_settings->set(global_key, *value)) {
    printerr("%s", _("The key is not writable\n"));
    std::exit(1);
  }
  Settings::sync();
}

void yprefs_reset() {
  global_settings->reset(global_key);
  Settings::sync();
}

void yprefs_reset_recursively() {
  global_settings->delay();
  reset_all_keys(*global_settings);
  for (auto &name : global_settings->list_children())
    if (auto child = global_settings->get_child(name))
      reset_all_keys(*child);
  global_settings->apply();
  Settings::sync();
}

void yprefs_writable() {
  print("%s\n", global_settings->is_writable(global_key) ? "true" : "false");
}

void yprefs_monitor() {
  std::string signal = global_key ? std::string("changed::") + global_key : "changed";
  global_settings->connect(signal, value_changed);
  for (;;)
    MainContext::default_context().iteration(true);
}

} // namespace yprefs
