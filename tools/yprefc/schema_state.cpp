// Schema, enumeration and flags operations of the schema compiler.
#include "schema_state.h"

#include "yio/internal/strinfo.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/print.h"
#include "ylem/internal/strings.h"

#include <bit>

using namespace ylem;

namespace yprefc {

// While true, is_valid_keyname refuses nothing but the empty name. Names with dots, slashes or
// capitals then reach the table, which is why the callers have checks of their own.
bool allow_any_name = false;

std::unique_ptr<SchemaState> schema_state_new() {
  return std::make_unique<SchemaState>();
}

std::unique_ptr<EnumState> enum_state_new(bool is_flags) {
  auto state = std::make_unique<EnumState>();
  state->is_flags = is_flags;
  return state;
}

// Follows extends_name from CLASS_NAME upwards until it meets POSSIBLE_PARENT. A schema counts as
// its own subclass, and that case needs no table entry. If c extends b and b extends a, then (c,
// a) is true after two steps and (a, c) is false, since a extends nothing.
bool is_subclass(const std::string &class_name, const std::string &possible_parent,
                 const SchemaTable &schema_table) {
  // Ids are registered before anything can extend them, so the chain is finite.
  const std::string *name = &class_name;
  while (*name != possible_parent) {
    auto it = schema_table.find(*name);
    if (it == schema_table.end() || !it->second->extends_name)
      return false;
    name = &*it->second->extends_name;
  }
  return true;
}

Status is_valid_keyname(const std::string &name) {
  if (name.empty())
    return key_error("%s", _("empty names are not permitted"));
  // Placed after the empty test on purpose, as the empty name is refused in either mode.
  if (allow_any_name)
    return ok();
  if (!(name[0] >= 'a' && name[0] <= 'z'))
    return key_error(_("invalid name '%s': names must begin with a lowercase letter"),
                     name.c_str());
  // Starting at 1 is enough because the first character has been checked, and it makes name[i - 1]
  // valid. "a-b" passes, "a--b" fails at the second hyphen, and "a-" gets through the loop to be
  // refused below.
  for (size_t i = 1; i < name.size(); i++) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return key_error(_("invalid name '%s': invalid character '%c'; only lowercase letters, "
                         "numbers and hyphen ('-') are permitted."),
                       name.c_str(), c);
    if (c == '-' && name[i - 1] == '-')
      return key_error(_("invalid name '%s': two successive hyphens ('--') are not permitted."),
                       name.c_str());
  }
  if (name.back() == '-')
    return key_error(_("invalid name '%s': the last character may not be a hyphen ('-')."),
                     name.c_str());
  // Counted in bytes: 1024 is accepted, 1025 is not.
  if (name.size() > 1024)
    return key_error(_("invalid name '%s': maximum length is 1024"), name.c_str());
  return ok();
}

Status parse_state_start_schema(SchemaTable &schema_table, const std::string &id,
                                const std::optional<std::string> &path,
                                const std::optional<std::string> &gettext_domain,
                                const std::optional<std::string> &extends_name,
                                const std::optional<std::string> &list_of_attr, SchemaState **out) {
  // The cache lists its schemas under the empty key, so no schema may take it.
  if (id.empty())
    return key_error("%s", _("empty schema ids are not permitted"));
  if (schema_table.count(id))
    return key_error(_("<schema id='%s'> already specified"), id.c_str());

  // All checks come before the schema is created, so a refused one leaves the table and *out
  // untouched. The parent must already be in the table, which rules out cycles and a schema
  // extending itself.
  SchemaState *extends = nullptr;
  if (extends_name) {
    auto it = schema_table.find(*extends_name);
    if (it == schema_table.end())
      return key_error(_("<schema id='%s'> extends not yet existing schema '%s'"), id.c_str(),
                       extends_name->c_str());
    extends = it->second.get();
  }

  // A copy, because a schema that gives no list-of of its own takes over its parent's further
  // down.
  std::optional<std::string> list_of = list_of_attr;
  if (list_of) {
    auto it = schema_table.find(*list_of);
    if (it == schema_table.end())
      return key_error(_("<schema id='%s'> is list of not yet existing schema '%s'"), id.c_str(),
                       list_of->c_str());
    if (it->second->path)
      return key_error("%s", _("Can not be a list of a schema with a path"));
  }

  if (extends) {
    if (extends->path)
      return key_error("%s", _("Can not extend a schema with a path"));
    if (list_of) {
      if (!extends->list_of)
        return key_error(_("<schema id='%s'> is a list, extending <schema id='%s'> which is not "
                           "a list"),
                         id.c_str(), extends_name->c_str());
      // A list may narrow its parent's element type but not change it: extending a list of a needs
      // list-of to be a itself or something that extends a, directly or through others.
      if (!is_subclass(*list_of, *extends->list_of, schema_table))
        return key_error(_("<schema id='%s' list-of='%s'> extends <schema id='%s' list-of='%s'> "
                           "but '%s' does not extend '%s'"),
                         id.c_str(), list_of->c_str(), extends_name->c_str(),
                         extends->list_of->c_str(), list_of->c_str(), extends->list_of->c_str());
    } else {
      // May be absent as well, in which case the schema is no list. An inherited value counts
      // fully: the path rule below and the ban on keys apply to it too.
      list_of = extends->list_of;
    }
  }

  if (path) {
    // The empty test comes first because front() and back() need a character. "/" alone passes,
    // being both first and last.
    if (path->empty() || path->front() != '/' || path->back() != '/')
      return key_error("%s", _("a path, if given, must begin and end with a slash"));
    // For a list, "/org/items:/" is accepted and "/org/items/" is not. This looks at list_of after
    // inheritance, so it must stay behind the block above.
    if (list_of && !(path->size() >= 2 && path->compare(path->size() - 2, 2, ":/") == 0))
      return key_error("%s", _("the path of a list must end with ':/'"));
    if (path->starts_with("/apps/") || path->starts_with("/desktop/") ||
        path->starts_with("/system/"))
      printerr("warning: Schema '%s' has path '%s'.  Paths starting with '/apps/', '/desktop/' "
               "or '/system/' are deprecated.\n",
               id.c_str(), path->c_str());
  }

  auto schema = schema_state_new();
  schema->id = id;
  schema->extends = extends;
  schema->path = path;
  schema->gettext_domain = gettext_domain;
  schema->extends_name = extends_name;
  schema->list_of = list_of;
  *out = schema.get();
  // *out was taken from the pointer before this move; the table owns the schema, and the caller
  // only borrows it.
  schema_table.emplace(id, std::move(schema));
  return ok();
}

namespace {

// A 64-bit integer in C syntax with automatic base, after optional blanks and sign;
// absent when nothing (or something other than blanks at the end) is left over.
std::optional<int64_t> parse_int64(std::string_view text) {
  // Empty text reads as zero, whereas text of blanks or a sign alone is refused below for want of
  // digits.
  if (text.empty())
    return 0;
  size_t i = 0;
  while (i < text.size() && ascii_isspace(text[i]))
    i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  unsigned base = 10;
  // The prefix counts only if a hex digit follows. "0x1f" gives 31; a bare "0x" is taken as octal,
  // stops at the x and is refused as having something left over.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      i + 2 < text.size() && ascii_isxdigit(text[i + 2])) {
    base = 16;
    i += 2;
  } else if (i < text.size() && text[i] == '0') {
    // The zero is not skipped, so it counts as a digit and "0" itself is valid. "010" gives 8, and
    // "08" stops at the 8 and is refused.
    base = 8;
  }
  const size_t digits_start = i;
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size(); i++) {
    const char c = ascii_tolower(text[i]);
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = unsigned(c - 'a' + 10);
    else
      break;
    if (d >= base)
      break;
    // Tests before multiplying, as the product would wrap unnoticed. With base 10 and value
    // 1844674407370955161, the digit 5 still fits and gives UINT64_MAX, while 6 sets overflow. The
    // flag stays set for the rest of the digits.
    if (value > (UINT64_MAX - d) / base)
      overflow = true;
    else
      value = value * base + d;
  }
  if (i == digits_start || i != text.size() || overflow)
    return std::nullopt;
  if (negative) {
    // The negative range reaches one further than the positive, so a magnitude of 2^63 is allowed
    // here. Subtracting in unsigned arithmetic avoids negating a number that int64_t cannot hold.
    if (value > uint64_t(INT64_MAX) + 1)
      return std::nullopt;
    return int64_t(0 - value);
  }
  if (value > uint64_t(INT64_MAX))
    return std::nullopt;
  return int64_t(value);
}

} // namespace

Status enum_state_add_value(EnumState &state, const std::string &nick,
                            const std::string &valuestr) {
  if (nick.size() < 2)
    return key_error("nick must be a minimum of 2 characters");
  if (nick.size() > strinfo_max_name_length)
    return key_error("nick '%s' is longer than %zu bytes", nick.c_str(), strinfo_max_name_length);

  auto value = parse_int64(valuestr);
  // Flags take the unsigned 32-bit range and enumerations the signed one: 4294967295 passes the
  // range test only for flags, -1 only for an enumeration.
  if (!value || (state.is_flags ? (*value < 0 || *value > int64_t(UINT32_MAX))
                                : (*value < INT32_MIN || *value > INT32_MAX)))
    return key_error("invalid numeric value");
  // The range test above makes this lossless for flags; a negative enumeration value keeps its bit
  // pattern, so -1 becomes 0xffffffff.
  const uint32_t word = uint32_t(*value);

  if (strinfo_builder_contains(state.strinfo, nick))
    return key_error("<value nick='%s'/> already specified", nick.c_str());
  // Compares the number and not its spelling, so "16" and "0x10" clash.
  if (strinfo_builder_contains_value(state.strinfo, word))
    return key_error("value='%s' already specified", valuestr.c_str());
  if (state.is_flags) {
    // Zero is accepted but not stored. A <flags> whose only value is zero therefore still counts
    // as empty in enum_state_end.
    if (word == 0)
      return ok();
    // Zero has been dealt with, so exactly one bit is left: 4 passes, 6 has two bits and fails.
    if (std::popcount(word) > 1)
      return key_error("flags values must have at most 1 bit set");
  }
  strinfo_builder_append_item(state.strinfo, nick, word);
  return ok();
}

Status enum_state_end(EnumState **state) {
  // The caller's pointer is cleared on failure too; the object belongs to its table, so nothing is
  // freed here.
  EnumState *s = *state;
  *state = nullptr;
  if (s->strinfo.empty())
    return key_error("<%s> must contain at least one <value>", s->is_flags ? "flags" : "enum");
  return ok();
}

namespace {
// is_valid_keyname already refuses a leading dot, so the comparison with these in
// schema_state_add_key matters only while allow_any_name is set.
constexpr const char *meta_names[] = {".path", ".extends", ".list-of", ".gettext-domain"};
}

Status schema_state_add_key(SchemaState &schema, const EnumTable &enum_table,
                            const EnumTable &flags_table, const std::string &name,
                            const std::optional<std::string> &type_string,
                            const std::optional<std::string> &enum_type,
                            const std::optional<std::string> &flags_type, KeyState &out) {
  if (schema.list_of)
    return key_error("%s", _("cannot add keys to a 'list-of' schema"));
  if (auto st = is_valid_keyname(name); !st)
    return st;
  // The cache keeps the schema's own entries under these names.
  for (const char *meta : meta_names)
    if (name[0] == '.' && name == meta)
      return key_error(_("invalid name '%s': the name is reserved for the schema's own entries"),
                       name.c_str());
  if (schema.keys.contains(name))
    return key_error(_("<key name='%s'> already specified"), name.c_str());

  for (SchemaState *s = schema.extends; s; s = s->extends) {
    auto inherited = s->keys.find(name);
    if (inherited && !inherited->is_override)
      return key_error(_("<key name='%s'> shadows <key name='%s'> in <schema id='%s'>; use "
                         "<override> to modify value"),
                       name.c_str(), name.c_str(), s->id.c_str());
  }

  if (int(bool(type_string)) + int(bool(enum_type)) + int(bool(flags_type)) != 1)
    return Error(error_domain::markup, MarkupError::missing_attribute,
                 _("exactly one of 'type', 'enum' or 'flags' must be specified as an attribute "
                   "to <key>"));

  std::string type;
  const std::string *strinfo = nullptr;
  if (type_string) {
    if (!VariantType::is_valid(*type_string))
      return key_error(_("invalid YVariant type string '%s'"), type_string->c_str());
    type = *type_string;
  } else {
    const bool flags = bool(flags_type);
    const std::string &id = flags ? *flags_type : *enum_type;
    const EnumTable &table = flags ? flags_table : enum_table;
    auto it = table.find(id);
    if (it == table.end())
      return key_error(_("<%s id='%s'> not (yet) defined."), flags ? "flags" : "enum", id.c_str());
    type = flags ? "as" : "s";
    strinfo = &it->second->strinfo;
  }

  key_state_new(out, type, bool(schema.gettext_domain), bool(enum_type), bool(flags_type), strinfo);
  return ok();
}

Status schema_state_add_child(SchemaState &schema, const std::string &name,
                              const std::string &child_schema) {
  if (auto st = is_valid_keyname(name); !st)
    return st;
  const std::string entry = name + "/";
  if (schema.keys.contains(entry))
    return key_error(_("<child name='%s'> already specified"), name.c_str());
  // The stored value is the child schema's id.
  const std::string id(child_schema.c_str(), child_schema.size() + 1);
  StoredKey child;
  child.value_type = "s";
  child.bytes = id;
  child.is_child = true;
  schema.keys.put(entry, child);
  return ok();
}

Status schema_state_add_override(SchemaState &schema, const std::string &name,
                                 const std::optional<std::string> &l10n,
                                 const std::optional<std::string> &context, KeyState &out) {
  if (!schema.extends)
    return key_error("%s", _("<override> given but schema isn't extending anything"));
  std::optional<StoredKey> inherited;
  // An entry ending in "/" is a child, which has no value to override.
  if (name.empty() || name.back() != '/')
    for (SchemaState *s = schema.extends; s && !inherited; s = s->extends)
      inherited = s->keys.find(name);
  if (!inherited)
    return key_error(_("no <key name='%s'> to override"), name.c_str());
  if (schema.keys.contains(name))
    return key_error(_("<override name='%s'> already specified"), name.c_str());

  key_state_override(out, *inherited, bool(schema.gettext_domain));
  return key_state_start_default(out, l10n, context);
}

void schema_state_store_key(SchemaState &schema, const std::string &name, const KeyState &key) {
  static StoredValue value; // reused from key to key
  key_state_store(key, value);
  schema.keys.put(name, key_state_stored_key(key, value));
}

void schema_state_end(SchemaState &schema) {
  schema.keys.seal();
}

} // namespace yprefc
