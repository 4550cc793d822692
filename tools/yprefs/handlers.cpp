// The yprefs command handlers: listings, range, get, set, reset, writability and
// the change monitor.
#include "state.h"

#include "ylem/internal/i18n.h"
#include "ylem/internal/mainloop.h"
#include "ylem/internal/print.h"
#include "ylem/internal/strings.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace ylem;
using namespace ylem::settings;

namespace yprefs {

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

// Depth-first: a schema's own keys come out before those of its children. The root has depth 0 and
// the limit is tested after printing, so a schema at depth 64 is still listed but its children are
// not.
void list_recursively(Settings &settings, int depth = 0) {
  enumerate(settings);
  if (depth >= max_child_depth)
    return;
  for (auto &name : settings.list_children())
    if (auto child = settings.get_child(name))
      list_recursively(*child, depth + 1);
}

// The first error of the resets; a locked key keeps its value and is no error.
Status reset_all_keys(Settings &settings) {
  // Stops at the first failure, with the earlier keys already reset. The caller undoes those with
  // revert, which is why it calls delay beforehand.
  for (auto &key : settings.list_keys())
    if (auto st = settings.reset(key); !st)
      return st;
  return ok();
}

// Says why a change was not stored.
int write_failed(const Error &error) {
  printerr("%s\n", error.message.c_str());
  return 1;
}

void value_changed(Settings &settings, std::string_view key) {
  std::string name(key);
  print("%s: %s\n", name.c_str(), settings.get(name).print(true).c_str());
  // The monitor never returns, and output to a pipe is normally block-buffered, so without this
  // flush a reader would not see changes as they happen.
  std::fflush(stdout);
}

} // namespace

int yprefs_list_schemas(const Invocation &in) {
  std::vector<std::string> schemas;
  in.schema_source->list_schemas(true, &schemas, nullptr);
  output_list(schemas);
  return 0;
}

int yprefs_list_relocatable_schemas(const Invocation &in) {
  std::vector<std::string> schemas;
  in.schema_source->list_schemas(true, nullptr, &schemas);
  output_list(schemas);
  return 0;
}

int yprefs_list_keys(const Invocation &in) {
  output_list(in.settings->list_keys());
  return 0;
}

int yprefs_list_children(const Invocation &in) {
  auto children = in.settings->list_children();
  int width = 0;
  // The column fits the longest name: for "a" and "fonts" the width is 5, and "a" is padded with
  // four blanks. Children that cannot be opened below still count.
  for (auto &name : children)
    width = std::max(width, static_cast<int>(name.size()));
  for (auto &name : children) {
    auto child = in.settings->get_child(name);
    if (!child)
      continue;
    std::shared_ptr<Schema> schema = child->schema();
    std::string path = child->path();
    // A schema without a path of its own is printed as ID:PATH, the form that main accepts as
    // SCHEMA[:PATH].
    if (schema->path())
      print("%-*s   %s\n", width, name.c_str(), schema->id().c_str());
    else
      print("%-*s   %s:%s\n", width, name.c_str(), schema->id().c_str(), path.c_str());
  }
  return 0;
}

int yprefs_list_recursively(const Invocation &in) {
  if (in.settings) {
    list_recursively(*in.settings);
    return 0;
  }
  // Relocatable schemas are left out, since no path is known for them here.
  std::vector<std::string> schemas;
  in.schema_source->list_schemas(true, &schemas, nullptr);
  for (auto &id : schemas) {
    auto schema = in.schema_source->lookup(id, true);
    if (!schema)
      continue;
    auto settings = Settings::create(schema);
    if (settings)
      list_recursively(**settings);
  }
  return 0;
}

int yprefs_range(const Invocation &in) {
  Variant range = in.schema_key->range();
  std::string kind(range.child(0).get_string());
  Variant detail = range.child(1).get_variant();
  if (kind == "type") {
    // The detail's type string has one leading character more than the value type, so "ai" is
    // printed as "i".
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
  return 0;
}

int yprefs_get(const Invocation &in) {
  print("%s\n", in.settings->get(in.key).print(true).c_str());
  return 0;
}

int yprefs_set(const Invocation &in) {
  const VariantType &type = in.schema_key->value_type();
  std::string_view text = in.value;
  auto parsed = Variant::parse(text, &type);
  std::optional<Variant> value;
  // A string key takes unquoted text as it stands, unless it is not UTF-8 (which
  // makes no string value and is refused like any text that does not parse).
  if (parsed)
    value = *parsed;
  else if (type.str() == "s" && text.substr(0, 1) != "'" && text.substr(0, 1) != "\"" &&
           utf8_validate(text))
    value = Variant::string(text);
  // No value implies that parsing failed, so parsed.error() can be read here.
  if (!value) {
    printerr("%s", variant_parse_error_print_context(parsed.error(), text).c_str());
    return 1;
  }
  if (!in.schema_key->range_check(*value)) {
    printerr("%s", _("The provided value is outside of the valid range\n"));
    return 1;
  }
  if (auto st = in.settings->set(in.key, *value); !st) {
    if (st.error().matches(ylem::settings::error_domain::settings, SettingsError::not_writable)) {
      printerr("%s", _("The key is not writable\n"));
      return 1;
    }
    return write_failed(st.error());
  }
  Settings::sync();
  return 0;
}

int yprefs_reset(const Invocation &in) {
  if (auto st = in.settings->reset(in.key); !st)
    return write_failed(st.error());
  Settings::sync();
  return 0;
}

int yprefs_reset_recursively(const Invocation &in) {
  Settings &settings = *in.settings;
  // From here on the resets are held back until apply, so they can be dropped together if one
  // fails.
  settings.delay();
  Status reset = reset_all_keys(settings);
  // After a failure the loop does no more resets, which keeps the first error for the message
  // below.
  for (auto &name : settings.list_children())
    if (auto child = settings.get_child(name); child && reset)
      reset = reset_all_keys(*child);
  if (!reset) {
    settings.revert();
    return write_failed(reset.error());
  }
  if (auto st = settings.apply(); !st)
    return write_failed(st.error());
  Settings::sync();
  return 0;
}

int yprefs_writable(const Invocation &in) {
  print("%s\n", in.settings->is_writable(in.key) ? "true" : "false");
  return 0;
}

int yprefs_monitor(const Invocation &in) {
  // With the key "font" this gives "changed::font"; without a key, the plain signal reports every
  // key.
  std::string signal = in.key ? std::string("changed::") + in.key : "changed";
  in.settings->connect(signal, value_changed);
  for (;;)
    MainContext::default_context().iteration(true);
}

} // namespace yprefs
