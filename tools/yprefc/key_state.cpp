// KeyState operations: defaults, ranges, choices, aliases, checks, serialisation.
#include "key_state.h"

#include "yio/strinfo.h"
#include "ylem/strings.h"

#include <cstdarg>
#include <cstring>

using namespace ylem;

namespace yprefc {

Error key_error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string message = vstrprintf(format, ap);
  va_end(ap);
  return Error(error_domain::markup, MarkupError::invalid_content, std::move(message));
}

KeyStatePtr key_state_new(const std::string &type_string, bool have_gettext_domain, bool is_enum,
                          bool is_flags, const std::string *strinfo) {
  auto state = std::make_unique<KeyState>();
  state->type = VariantType::checked(type_string);
  state->have_gettext_domain = have_gettext_domain;
  state->is_enum = is_enum;
  state->is_flags = is_flags;
  if (strinfo)
    state->strinfo = *strinfo;
  return state;
}

KeyStatePtr key_state_override(const KeyState &inherited, bool have_gettext_domain) {
  auto state = std::make_unique<KeyState>();
  state->type = inherited.type;
  state->have_gettext_domain = have_gettext_domain;
  state->strinfo = inherited.strinfo;
  state->is_enum = inherited.is_enum;
  state->is_flags = inherited.is_flags;
  state->minimum = inherited.minimum;
  state->maximum = inherited.maximum;
  state->is_override = true;
  return state;
}

KeyStatePtr key_state_new_child(const std::string &child_schema) {
  auto state = std::make_unique<KeyState>();
  state->child_schema = child_schema;
  return state;
}

Status key_state_start_default(KeyState &state, const std::optional<std::string> &l10n,
                               const std::optional<std::string> &context) {
  if (l10n) {
    if (*l10n == "messages")
      state.l10n = 'm';
    else if (*l10n == "time")
      state.l10n = 't';
    else
      return key_error("unsupported l10n category: %s", l10n->c_str());
    if (!state.have_gettext_domain)
      return key_error("l10n requested, but no gettext domain given");
    if (context)
      state.l10n_context = *context;
  } else if (context) {
    return key_error("translation context given for  value without l10n enabled");
  }
  return ok();
}

Status key_state_end_default(KeyState &state, std::string text) {
  auto value = Variant::parse(text, &*state.type);
  // The stored form repeats a translated default's text, for the translation.
  if (state.l10n)
    state.unparsed_default_value = std::move(text);
  if (!value)
    return std::move(value).error();
  state.default_value = std::move(*value);
  return key_state_check_range(state);
}

namespace {

struct RangeDefault {
  char type;
  const char *min, *max;
};
constexpr RangeDefault range_defaults[] = {
    {'y', "0", "255"},
    {'n', "-32768", "32767"},
    {'q', "0", "65535"},
    {'i', "-2147483648", "2147483647"},
    {'u', "0", "4294967295"},
    {'x', "-9223372036854775808", "9223372036854775807"},
    {'t', "0", "18446744073709551615"},
    {'d', "-inf", "inf"},
};

// The type with every leading maybe and array level removed.
std::string_view base_type(std::string_view type) {
  while (!type.empty() && (type[0] == 'a' || type[0] == 'm'))
    type.remove_prefix(1);
  return type;
}

Status name_length_error(const char *element, const std::string &name) {
  return key_error("<%s value='%s'/> is longer than %zu bytes", element, name.c_str(),
                   strinfo_max_name_length);
}

} // namespace

Status key_state_set_range(KeyState &state, const std::optional<std::string> &min,
                           const std::optional<std::string> &max) {
  if (state.minimum)
    return key_error("<range/> already specified for this key");
  const std::string &type = state.type->str();
  const RangeDefault *row = nullptr;
  for (const auto &r : range_defaults)
    if (r.type == type[0])
      row = &r;
  if (!row)
    return key_error("<range> not allowed for keys of type '%s'", type.c_str());

  auto minimum = Variant::parse(min ? *min : row->min, &*state.type);
  if (!minimum)
    return std::move(minimum).error();
  auto maximum = Variant::parse(max ? *max : row->max, &*state.type);
  if (!maximum)
    return std::move(maximum).error();
  if (Variant::compare(*minimum, *maximum) > 0)
    return key_error("<range> specified minimum is greater than maxmimum");
  state.minimum = std::move(*minimum);
  state.maximum = std::move(*maximum);
  return key_state_check_range(state);
}

Status key_state_start_choices(KeyState &state) {
  if (state.is_enum)
    return key_error("<choices> cannot be specified for keys tagged as having an enumerated type");
  if (state.has_choices)
    return key_error("<choices> already specified for this key");
  if (base_type(state.type->string()) != "s")
    return key_error("<choices> not allowed for keys of type '%s'", state.type->str().c_str());
  return ok();
}

Status key_state_add_choice(KeyState &state, const std::string &choice) {
  if (choice.size() > strinfo_max_name_length)
    return name_length_error("choice", choice);
  if (strinfo_builder_contains(state.strinfo, choice))
    return key_error("<choice value='%s'/> already given", choice.c_str());
  strinfo_builder_append_item(state.strinfo, choice, 0);
  state.has_choices = true;
  return ok();
}

Status key_state_end_choices(KeyState &state) {
  if (!state.has_choices)
    return key_error("<choices> must contain at least one <choice>");
  return key_state_check_range(state);
}

Status key_state_start_aliases(KeyState &state) {
  if (state.has_aliases)
    return key_error("<aliases> already specified for this key");
  if (!state.is_flags && !state.is_enum && !state.has_choices)
    return key_error(
        "<aliases> can only be specified for keys with enumerated or flags types or after "
        "<choices>");
  return ok();
}

Status key_state_add_alias(KeyState &state, const std::string &alias, const std::string &target) {
  if (alias.size() > strinfo_max_name_length)
    return name_length_error("alias", alias);
  if (strinfo_builder_contains(state.strinfo, alias)) {
    if (strinfo_is_string_valid(state.strinfo, alias)) {
      if (state.is_enum)
        return key_error("<alias value='%s'/> given when '%s' is already a member of the "
                         "enumerated type",
                         alias.c_str(), alias.c_str());
      return key_error("<alias value='%s'/> given when <choice value='%s'/> was already given",
                       alias.c_str(), alias.c_str());
    }
    return key_error("<alias value='%s'/> already specified", alias.c_str());
  }
  if (!strinfo_builder_append_alias(state.strinfo, alias, target))
    return key_error("alias target '%s' is not in %s", target.c_str(),
                     state.is_enum ? "enumerated type" : "<choices>");
  state.has_aliases = true;
  return ok();
}

Status key_state_end_aliases(KeyState &state) {
  if (!state.has_aliases)
    return key_error("<aliases> must contain at least one <alias>");
  return ok();
}

bool key_state_in_range(const KeyState &state, const Variant &value) {
  if (!state.minimum)
    return true;
  return Variant::compare(value, *state.minimum) >= 0 &&
         Variant::compare(value, *state.maximum) <= 0;
}

Status key_state_check_range(KeyState &state) {
  if (!state.default_value)
    return ok();
  const char *tag = state.is_override ? "override" : "default";
  if (state.minimum) {
    if (!key_state_in_range(state, *state.default_value))
      return key_error("<%s> is not contained in the specified range", tag);
  } else if (!state.strinfo.empty() && !is_valid_choices(*state.default_value, state.strinfo)) {
    if (state.is_enum)
      return key_error("<%s> is not a valid member of the specified enumerated type", tag);
    if (state.is_flags)
      return key_error("<%s> contains string not in the specified flags type", tag);
    return key_error("<%s> contains string not in <choices>", tag);
  }
  return ok();
}

static bool key_state_check(KeyState &state) {
  state.checked = true;
  return true;
}

Variant key_state_take_serialised(KeyState &state) {
  if (state.child_schema)
    return Variant::string(*state.child_schema);
  key_state_check(state);
  // At most four members: the default, then the translation, strinfo and range entries.
  Variant members[4] = {*state.default_value, {}, {}, {}};
  size_t n_members = 1;
  if (state.l10n) {
    std::string text(str_trim(*state.unparsed_default_value));
    if (state.l10n_context)
      text = *state.l10n_context + '\004' + text;
    members[n_members++] = Variant::tuple(
        {Variant::byte('l'), Variant::tuple({Variant::byte(uint8_t(state.l10n)),
                                             Variant::take_string(std::move(text))})});
  }
  if (!state.strinfo.empty()) {
    const char tag = state.is_flags ? 'f' : state.is_enum ? 'e' : 'c';
    members[n_members++] =
        Variant::tuple({Variant::byte(uint8_t(tag)), strinfo_to_array(state.strinfo)});
  }
  if (state.minimum || state.maximum)
    members[n_members++] =
        Variant::tuple({Variant::byte('r'), Variant::tuple({*state.minimum, *state.maximum})});
  // The key cannot change once stored: what only the stored form needed goes.
  state.strinfo.clear();
  state.strinfo.shrink_to_fit();
  state.unparsed_default_value.reset();
  return Variant::tuple_of(members, n_members);
}

} // namespace yprefc
