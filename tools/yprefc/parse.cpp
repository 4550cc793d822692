// Markup callbacks of the schema vocabulary and the file loop of the parse phase.
#include "parse.h"

#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/markup.h"
#include "ylem/internal/print.h"
#include "ylem/internal/strings.h"

#include <algorithm>
#include <utility>

using namespace ylem;

namespace yprefc {

namespace {

using Names = std::span<const std::string_view>;

// The elements of the vocabulary; "top" stands for the top level.
enum class Tag : unsigned char {
  // An empty container name maps to this value, so allowed_in can treat the top level as one more
  // container. As an element it is refused everywhere.
  top,
  schemalist,
  schema,
  enum_,
  flags,
  value,
  key,
  child,
  override_,
  default_,
  summary,
  description,
  range,
  choices,
  choice,
  aliases,
  alias,
  // Any name outside the vocabulary ends up here. allowed_in has no case for it, neither as
  // element nor as container, so an unknown element is refused wherever it stands.
  other,
};

// The length picks the few names worth comparing: a name of three letters is tested against "key"
// alone, one of five against value, range, alias, child and flags. A new element needs its
// comparison under the case of its exact length, or it comes out as Tag::other.
Tag tag_of(std::string_view name) {
  switch (name.size()) {
  case 0:
    return Tag::top;
  case 3:
    return name == "key" ? Tag::key : Tag::other;
  case 4:
    return name == "enum" ? Tag::enum_ : Tag::other;
  case 5:
    if (name == "value")
      return Tag::value;
    if (name == "range")
      return Tag::range;
    if (name == "alias")
      return Tag::alias;
    if (name == "child")
      return Tag::child;
    return name == "flags" ? Tag::flags : Tag::other;
  case 6:
    if (name == "choice")
      return Tag::choice;
    return name == "schema" ? Tag::schema : Tag::other;
  case 7:
    if (name == "default")
      return Tag::default_;
    if (name == "summary")
      return Tag::summary;
    if (name == "choices")
      return Tag::choices;
    return name == "aliases" ? Tag::aliases : Tag::other;
  case 8:
    return name == "override" ? Tag::override_ : Tag::other;
  case 10:
    return name == "schemalist" ? Tag::schemalist : Tag::other;
  case 11:
    return name == "description" ? Tag::description : Tag::other;
  default:
    return Tag::other;
  }
}

// Whether ELEMENT may stand directly inside CONTAINER.
bool allowed_in(Tag element, Tag container) {
  // Each element has exactly one permitted container. start_element relies on this: the
  // container's own start callback has set the state pointer that the inner element goes on to use
  // without a null check.
  switch (element) {
  case Tag::schemalist:
    return container == Tag::top;
  case Tag::schema:
  case Tag::enum_:
  case Tag::flags:
    return container == Tag::schemalist;
  case Tag::value:
    return container == Tag::enum_ || container == Tag::flags;
  case Tag::key:
  case Tag::child:
  case Tag::override_:
    return container == Tag::schema;
  case Tag::default_:
  case Tag::summary:
  case Tag::description:
  case Tag::range:
  case Tag::choices:
  case Tag::aliases:
    return container == Tag::key;
  case Tag::choice:
    return container == Tag::choices;
  case Tag::alias:
    return container == Tag::aliases;
  default:
    return false;
  }
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

Status collect(std::string_view element, Names names, Names values,
               std::initializer_list<MarkupCollect> spec) {
  // An element that takes no attributes and has none needs no collecting.
  if (spec.size() == 0 && names.empty())
    return ok();
  return markup_collect_attributes(element, names, values, spec);
}

// The element's text is collected from here to its end.
void start_text(ParseState &state) {
  state.text.clear();
  state.collecting_text = true;
}

Status parse_state_start_enum(ParseState &state, const std::string &id, bool is_flags) {
  // Enumerations and flags live in separate tables, so an <enum> and a <flags> may share an id;
  // only a second one of the same kind is refused.
  EnumTable &table = is_flags ? *state.flags_table : *state.enum_table;
  if (table.count(id))
    return key_error(_("<%s id='%s'> already specified"), is_flags ? "flags" : "enum", id.c_str());
  auto e = enum_state_new(is_flags);
  // The raw pointer is taken before ownership moves into the table. It stays good because the
  // object itself does not move, and the <value> elements that follow fill the entry already in
  // the table.
  state.enum_state = e.get();
  table.emplace(id, std::move(e));
  (is_flags ? state.this_file_flagss : state.this_file_enums).push_back(id);
  return ok();
}

Status start_element(MarkupParseContext &context, std::string_view element, Names names,
                     Names values, void *user_data) {
  auto &state = *static_cast<ParseState *>(user_data);
  const std::string_view container = context.element_at(1);
  const Tag tag = tag_of(element);
  if (!allowed_in(tag, tag_of(container))) {
    const std::string e(element), c(container);
    if (container.empty())
      return make_error(error_domain::markup, int(MarkupError::unknown_element),
                        _("Element <%s> not allowed at the top level"), e.c_str());
    return make_error(error_domain::markup, int(MarkupError::unknown_element),
                      _("Element <%s> not allowed inside <%s>"), e.c_str(), c.c_str());
  }

  if (tag == Tag::schemalist) {
    std::optional<std::string> domain;
    if (auto st = collect(element, names, values,
                          {MarkupCollect::optional_string("gettext-domain", &domain)});
        !st)
      return st;
    state.schemalist_domain = std::move(domain);
    return ok();
  }
  if (tag == Tag::schema) {
    std::string id;
    std::optional<std::string> path, domain, extends, list_of;
    if (auto st = collect(element, names, values,
                          {MarkupCollect::string("id", &id),
                           MarkupCollect::optional_string("path", &path),
                           MarkupCollect::optional_string("gettext-domain", &domain),
                           MarkupCollect::optional_string("extends", &extends),
                           MarkupCollect::optional_string("list-of", &list_of)});
        !st)
      return st;
    if (!domain)
      domain = state.schemalist_domain;
    if (auto st = parse_state_start_schema(*state.schema_table, id, path, domain, extends, list_of,
                                           &state.schema_state);
        !st)
      return st;
    state.this_file_schemas.push_back(id);
    return ok();
  }
  if (tag == Tag::enum_ || tag == Tag::flags) {
    std::string id;
    if (auto st = collect(element, names, values, {MarkupCollect::string("id", &id)}); !st)
      return st;
    return parse_state_start_enum(state, id, tag == Tag::flags);
  }
  if (tag == Tag::value) {
    std::string nick, value;
    if (auto st =
            collect(element, names, values,
                    {MarkupCollect::string("nick", &nick), MarkupCollect::string("value", &value)});
        !st)
      return st;
    return enum_state_add_value(*state.enum_state, nick, value);
  }
  if (tag == Tag::key) {
    std::string name;
    std::optional<std::string> type, enum_type, flags_type;
    if (auto st = collect(element, names, values,
                          {MarkupCollect::string("name", &name),
                           MarkupCollect::optional_string("type", &type),
                           MarkupCollect::optional_string("enum", &enum_type),
                           MarkupCollect::optional_string("flags", &flags_type)});
        !st)
      return st;
    if (auto st = schema_state_add_key(*state.schema_state, *state.enum_table, *state.flags_table,
                                       name, type, enum_type, flags_type, state.key_record);
        !st)
      return st;
    state.key_state = &state.key_record;
    state.key_name = std::move(name);
    return ok();
  }
  if (tag == Tag::child) {
    std::string name, schema;
    if (auto st = collect(
            element, names, values,
            {MarkupCollect::string("name", &name), MarkupCollect::string("schema", &schema)});
        !st)
      return st;
    return schema_state_add_child(*state.schema_state, name, schema);
  }
  if (tag == Tag::override_) {
    std::string name;
    std::optional<std::string> l10n, context_attr;
    if (auto st = collect(element, names, values,
                          {MarkupCollect::string("name", &name),
                           MarkupCollect::optional_string("l10n", &l10n),
                           MarkupCollect::optional_string("context", &context_attr)});
        !st)
      return st;
    if (auto st = schema_state_add_override(*state.schema_state, name, l10n, context_attr,
                                            state.key_record);
        !st)
      return st;
    state.key_state = &state.key_record;
    state.key_name = std::move(name);
    start_text(state);
    return ok();
  }
  if (tag == Tag::default_) {
    std::optional<std::string> l10n, context_attr;
    if (auto st = collect(element, names, values,
                          {MarkupCollect::optional_string("l10n", &l10n),
                           MarkupCollect::optional_string("context", &context_attr)});
        !st)
      return st;
    if (auto st = key_state_start_default(*state.key_state, l10n, context_attr); !st)
      return st;
    start_text(state);
    return ok();
  }
  if (tag == Tag::summary || tag == Tag::description) {
    if (auto st = collect(element, names, values, {}); !st)
      return st;
    start_text(state);
    return ok();
  }
  if (tag == Tag::range) {
    std::optional<std::string> min, max;
    if (auto st = collect(element, names, values,
                          {MarkupCollect::optional_string("min", &min),
                           MarkupCollect::optional_string("max", &max)});
        !st)
      return st;
    return key_state_set_range(*state.key_state, min, max);
  }
  if (tag == Tag::choices) {
    if (auto st = collect(element, names, values, {}); !st)
      return st;
    return key_state_start_choices(*state.key_state);
  }
  if (tag == Tag::choice) {
    std::string value;
    if (auto st = collect(element, names, values, {MarkupCollect::string("value", &value)}); !st)
      return st;
    return key_state_add_choice(*state.key_state, value);
  }
  if (tag == Tag::aliases) {
    if (auto st = collect(element, names, values, {}); !st)
      return st;
    return key_state_start_aliases(*state.key_state);
  }
  // alias
  std::string value, target;
  if (auto st = collect(
          element, names, values,
          {MarkupCollect::string("value", &value), MarkupCollect::string("target", &target)});
      !st)
    return st;
  return key_state_add_alias(*state.key_state, value, target);
}

Status end_element_op(ParseState &state, std::string_view element) {
  const Tag tag = tag_of(element);
  if (tag == Tag::schemalist) {
    state.schemalist_domain.reset();
  } else if (tag == Tag::schema) {
    schema_state_end(*state.schema_state);
    state.schema_state = nullptr;
  } else if (tag == Tag::enum_ || tag == Tag::flags) {
    return enum_state_end(&state.enum_state);
  } else if (tag == Tag::key) {
    KeyState *key = std::exchange(state.key_state, nullptr);
    if (!key->has_default)
      return Error(error_domain::markup, MarkupError::invalid_content,
                   "element <default> is required in <key>");
    schema_state_store_key(*state.schema_state, state.key_name, *key);
  } else if (tag == Tag::override_) {
    KeyState *key = std::exchange(state.key_state, nullptr);
    if (auto st = key_state_end_default(*key, state.text); !st)
      return st;
    schema_state_store_key(*state.schema_state, state.key_name, *key);
  } else if (tag == Tag::default_) {
    return key_state_end_default(*state.key_state, state.text);
  } else if (tag == Tag::choices) {
    return key_state_end_choices(*state.key_state);
  } else if (tag == Tag::aliases) {
    return key_state_end_aliases(*state.key_state);
  }
  return ok();
}

Status end_element(MarkupParseContext &, std::string_view element, void *user_data) {
  auto &state = *static_cast<ParseState *>(user_data);
  Status st = end_element_op(state, element);
  state.collecting_text = false;
  return st;
}

Status text(MarkupParseContext &context, std::string_view text, void *user_data) {
  auto &state = *static_cast<ParseState *>(user_data);
  if (state.collecting_text) {
    state.text.append(text);
    return ok();
  }
  for (char c : text)
    if (!is_blank(c)) {
      const std::string e(context.element());
      return make_error(error_domain::markup, int(MarkupError::invalid_content),
                        _("text may not appear inside <%s>"), e.c_str());
    }
  return ok();
}

constexpr MarkupParser parser_callbacks = {start_element, end_element, text, nullptr, nullptr};

} // namespace

Status parse_schema_data(ParseState &state, std::string_view data) {
  state.schemalist_domain.reset();
  state.schema_state = nullptr;
  state.key_state = nullptr;
  state.enum_state = nullptr;
  state.collecting_text = false;
  MarkupParseContext context(parser_callbacks, schema_markup_flags, &state);
  if (auto st = context.parse(data); !st)
    return st;
  return context.end_parse();
}

void parse_state_roll_back(ParseState &state) {
  // Erasing a schema takes its keys, overrides and children with it. Schemas of earlier files
  // cannot point at the erased ones, because extending needs a schema that already exists.
  for (const auto &id : state.this_file_schemas)
    state.schema_table->erase(id);
  for (const auto &id : state.this_file_flagss)
    state.flags_table->erase(id);
  for (const auto &id : state.this_file_enums)
    state.enum_table->erase(id);
  state.this_file_schemas.clear();
  state.this_file_flagss.clear();
  state.this_file_enums.clear();
}

std::unique_ptr<SchemaTable> parse_yschema_files(const std::vector<std::string> &files,
                                                 bool strict) {
  auto schema_table = std::make_unique<SchemaTable>();
  EnumTable enum_table, flags_table;
  ParseState state;
  state.schema_table = schema_table.get();
  state.enum_table = &enum_table;
  state.flags_table = &flags_table;

  // One buffer for every file: its memory is used again rather than freed and taken anew.
  std::string contents;
  for (const std::string &path : files) {
    contents.clear();
    if (auto read = file_append_contents(path, contents); !read) {
      printerr("%s\n", read.error().message.c_str());
      continue;
    }
    state.this_file_schemas.clear();
    state.this_file_flagss.clear();
    state.this_file_enums.clear();
    Status st = parse_schema_data(state, contents);
    if (!st) {
      parse_state_roll_back(state);
      printerr("%s: %s.  ", path.c_str(), st.error().message.c_str());
      if (strict) {
        printerr("%s", _("--strict was specified; exiting.\n"));
        return nullptr;
      }
      printerr("%s", _("This entire file has been ignored.\n"));
    }
    state.this_file_schemas.clear();
    state.this_file_flagss.clear();
    state.this_file_enums.clear();
  }
  return schema_table;
}

} // namespace yprefc
