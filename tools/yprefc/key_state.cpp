// KeyState operations: defaults, ranges, choices, aliases, checks, the stored form.
#include "key_state.h"

#include "yio/internal/strinfo.h"
#include "ylem/internal/strings.h"

#include <cstdarg>
#include <cstring>
#include <unordered_map>

using namespace ylem;

namespace yprefc {

// Formats the message of an error in the key's markup. The functions below return the result
// directly as their Status, so the first problem found ends the operation.
Error key_error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string message = vstrprintf(format, ap);
  va_end(ap);
  return Error(error_domain::markup, MarkupError::invalid_content, std::move(message));
}

namespace {

// Checks VALUE against the key's range or its choices, enumeration or flags type.
Status check_value(const KeyState &state, const Variant &value);

// Keys share a handful of types: each is checked and held once, for the whole run.
const VariantType *shared_type(const std::string &type_string) {
  // The map is never destroyed, and the types sit behind unique_ptr, so a returned pointer stays
  // valid when the map grows and until the process ends. KeyState can therefore hold it without
  // owning it.
  static auto *const types = new std::unordered_map<std::string, std::unique_ptr<VariantType>>;
  std::unique_ptr<VariantType> &type = (*types)[type_string];
  if (!type)
    type = std::make_unique<VariantType>(VariantType::checked(type_string));
  return type.get();
}

} // namespace

namespace {

// Empties STATE, keeping the room of the buffers every key uses.
void clear(KeyState &state) {
  std::string default_bytes = std::move(state.default_bytes);
  std::string strinfo = std::move(state.strinfo);
  state = KeyState();
  default_bytes.clear();
  strinfo.clear();
  state.default_bytes = std::move(default_bytes);
  state.strinfo = std::move(strinfo);
}

} // namespace

void key_state_new(KeyState &state, const std::string &type_string, bool have_gettext_domain,
                   bool is_enum, bool is_flags, const std::string *strinfo) {
  clear(state);
  state.type = shared_type(type_string);
  state.have_gettext_domain = have_gettext_domain;
  state.is_enum = is_enum;
  state.is_flags = is_flags;
  if (strinfo)
    state.strinfo = *strinfo;
}

namespace {

// A string table stored as words in host order, back as the table's bytes.
std::string strinfo_from_words(std::string_view words) {
  std::string table(words.size(), '\0');
  for (size_t w = 0; w + 4 <= words.size(); w += 4) {
    uint32_t v;
    std::memcpy(&v, words.data() + w, 4);
    for (size_t b = 0; b < 4; b++)
      table[w + b] = char(v >> (8 * b));
  }
  return table;
}

} // namespace

void key_state_override(KeyState &state, const StoredKey &inherited, bool have_gettext_domain) {
  clear(state);
  state.type = inherited.type;
  state.have_gettext_domain = have_gettext_domain;
  state.is_enum = inherited.is_enum;
  state.is_flags = inherited.is_flags;
  state.is_override = true;
  // The entries after the default: ('l', ...), (tag, table words), ('r', (min, max)).
  const Variant tuple =
      Variant::from_bytes_copy(*shared_type(std::string(inherited.value_type)), inherited.bytes);
  for (size_t i = 1; i < tuple.n_children(); i++) {
    const Variant entry = tuple.child(i);
    const char tag = char(entry.child(0).get_byte());
    if (tag == 'r') {
      const Variant bounds = entry.child(1);
      state.minimum = bounds.child(0);
      state.maximum = bounds.child(1);
    } else if (tag != 'l') {
      state.strinfo = strinfo_from_words(entry.child(1).get_fixed_array());
    }
  }
}

Status key_state_start_default(KeyState &state, const std::optional<std::string> &l10n,
                               const std::optional<std::string> &context) {
  // The category is reduced to one letter, which key_state_take_serialised later writes as a byte.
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

Status key_state_end_default(KeyState &state, std::string_view text) {
  auto value = Variant::parse(text, &*state.type);
  // The stored form repeats a translated default's text, for the translation.
  if (state.l10n)
    state.unparsed_default_value = std::string(text);
  if (!value)
    return std::move(value).error();
  key_state_set_default(state, *value);
  return check_value(state, *value);
}

// Keeps the serialised bytes and, only if the value's type differs from the key's, that type too.
// A null default_type means the key's own, and key_state_default decodes by the same rule.
void key_state_set_default(KeyState &state, const Variant &value) {
  state.default_bytes.resize(value.serialised_size());
  if (!state.default_bytes.empty())
    value.store(state.default_bytes.data());
  state.default_type = value.type_string() == state.type->str()
                           ? nullptr
                           : shared_type(std::string(value.type_string()));
  state.has_default = true;
}

Variant key_state_default(const KeyState &state) {
  return Variant::from_bytes_copy(state.default_type ? *state.default_type : *state.type,
                                  state.default_bytes);
}

namespace {

// The limits used when a range gives only one end. They are text so that key_state_set_range
// parses them just like limits from the file: type 'y' with only a maximum of 10 becomes 0 to 10.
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
  // Leaves "s" for "s", "as" and "mas", but "{ss}" for "a{ss}", so key_state_start_choices rejects
  // dictionaries.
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
  // Testing the minimum is enough, because both ends are set together below and an omitted one
  // gets its default.
  if (state.minimum)
    return key_error("<range/> already specified for this key");
  const std::string &type = state.type->str();
  const RangeDefault *row = nullptr;
  // The first character decides: every code in the table is a complete type, while an array such
  // as "ai" starts with 'a' and finds no row.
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
  // Equal ends are accepted and allow exactly one value.
  if (Variant::compare(*minimum, *maximum) > 0)
    return key_error("<range> specified minimum is greater than maxmimum");
  // Assigned only after both ends have parsed and compared well, so an error above leaves the key
  // without a range.
  state.minimum = std::move(*minimum);
  state.maximum = std::move(*maximum);
  // Covers a default that was read before the range.
  return key_state_check_range(state);
}

// Checks only whether choices may begin here. has_choices is set by the first choice, so
// key_state_end_choices can detect an empty list.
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
  // Each name may occur once in the table, so a repeated choice is an error rather than being
  // ignored.
  if (strinfo_builder_contains(state.strinfo, choice))
    return key_error("<choice value='%s'/> already given", choice.c_str());
  // Choices have no numbers of their own, so each is stored with the value 0.
  strinfo_builder_append_item(state.strinfo, choice, 0);
  state.has_choices = true;
  return ok();
}

Status key_state_end_choices(KeyState &state) {
  if (!state.has_choices)
    return key_error("<choices> must contain at least one <choice>");
  // A default read earlier can be checked only now that the table holds all the choices.
  return key_state_check_range(state);
}

Status key_state_start_aliases(KeyState &state) {
  if (state.has_aliases)
    return key_error("<aliases> already specified for this key");
  // An alias needs an existing name to point to, so the table must already have a source of names.
  if (!state.is_flags && !state.is_enum && !state.has_choices)
    return key_error(
        "<aliases> can only be specified for keys with enumerated or flags types or after "
        "<choices>");
  return ok();
}

Status key_state_add_alias(KeyState &state, const std::string &alias, const std::string &target) {
  if (alias.size() > strinfo_max_name_length)
    return name_length_error("alias", alias);
  // A name already in the table is either a proper member or an earlier alias.
  // strinfo_is_string_valid tells them apart, and that only selects the message; both cases are
  // errors.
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
  // The append fails if TARGET is not in the table, so a target must be added before its alias.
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
  // No minimum means no range at all. Otherwise both ends are included: with 0 to 10, the value 10
  // passes and 11 does not.
  if (!state.minimum)
    return true;
  return Variant::compare(value, *state.minimum) >= 0 &&
         Variant::compare(value, *state.maximum) <= 0;
}

Status key_state_check_range(KeyState &state) {
  // Without a default there is nothing to test yet; key_state_end_default will check against the
  // constraints known by then.
  if (!state.has_default)
    return ok();
  return check_value(state, key_state_default(state));
}

namespace {

Status check_value(const KeyState &state, const Variant &value) {
  const char *tag = state.is_override ? "override" : "default";
  // A range takes precedence, and the name table is consulted only without one. With neither,
  // every value passes.
  if (state.minimum) {
    if (!key_state_in_range(state, value))
      return key_error("<%s> is not contained in the specified range", tag);
  } else if (!state.strinfo.empty() && !is_valid_choices(value, state.strinfo)) {
    if (state.is_enum)
      return key_error("<%s> is not a valid member of the specified enumerated type", tag);
    if (state.is_flags)
      return key_error("<%s> contains string not in the specified flags type", tag);
    return key_error("<%s> contains string not in <choices>", tag);
  }
  return ok();
}

} // namespace

namespace {

namespace vts = variant_type_string;

// One member of a tuple being stored: its type, alignment, whether it has a fixed
// size, and its normal form.
struct Member {
  std::string_view type;
  size_t alignment = 1;
  bool fixed = false;
  std::string_view bytes;
};

// The alignment of a basic type code and whether it has a fixed size, or 0 when C
// is not a basic code.
std::pair<size_t, bool> basic_layout(char c) {
  switch (c) {
  case 'b':
  case 'y':
    return {1, true};
  case 'n':
  case 'q':
    return {2, true};
  case 'i':
  case 'u':
  case 'h':
    return {4, true};
  case 'x':
  case 't':
  case 'd':
    return {8, true};
  case 's':
  case 'o':
  case 'g':
    return {1, false};
  default:
    return {0, false};
  }
}

Member member_of_type(std::string_view type, std::string_view bytes) {
  // Most keys have a basic type or an array of one: those need no scan of the type.
  if (type.size() <= 2) {
    // For one character this is the type itself, for two the possible element type. "ai" gets the
    // alignment 4 of "i" but is variable in size; "mi" and "()" fall through to the full scan.
    const auto [alignment, fixed] = basic_layout(type.back());
    if (alignment && type.size() == 1)
      return {type, alignment, fixed, bytes};
    if (alignment && type[0] == 'a')
      return {type, alignment, false, bytes};
  }
  return {type, vts::alignment(type), vts::fixed_size(type) != 0, bytes};
}

size_t align_up(size_t v, size_t alignment) {
  // ALIGNMENT must be a power of two for the mask to work: 5 aligned to 4 is (5 + 3) with the low
  // two bits cleared, which is 8.
  return (v + alignment - 1) & ~(alignment - 1);
}

// The width of the end offsets in a container of CONTENT bytes with N_OFFSETS of them.
size_t offset_width(size_t content, size_t n_offsets) {
  if (n_offsets == 0)
    return 0;
  // The offsets count towards the size they must address: 254 bytes with one offset total 255 and
  // fit width 1, but 255 bytes with one offset need width 2.
  if (content + n_offsets <= 0xFF)
    return 1;
  if (content + 2 * n_offsets <= 0xFFFF)
    return 2;
  if (content + 4 * n_offsets <= 0xFFFFFFFFull)
    return 4;
  return 8;
}

// Sets TYPE and BYTES to the tuple of MEMBERS in normal form: each member at its
// alignment, the end offsets of the variable-size members but the last after them in
// reverse order, a fixed-size tuple padded to a multiple of its alignment. Returns
// the tuple as a member of an enclosing one.
Member store_tuple(const Member *members, size_t n, std::string &type, std::string &bytes) {
  // TYPE and BYTES are overwritten here, so no member may view them. The returned member views
  // both, so they must outlive its use.
  type.assign(1, '(');
  size_t content = 0, n_frames = 0, alignment = 1;
  bool fixed = true;
  // The first pass only measures. It must advance exactly like the writing pass below, or the
  // bytes would not fit TOTAL.
  for (size_t i = 0; i < n; i++) {
    content = align_up(content, members[i].alignment) + members[i].bytes.size();
    if (!members[i].fixed) {
      fixed = false;
      // The last member needs no offset, because it ends where the offsets begin.
      if (i + 1 < n)
        n_frames++;
    }
    alignment = std::max(alignment, members[i].alignment);
    type.append(members[i].type);
  }
  type.push_back(')');
  const size_t width = fixed ? 0 : offset_width(content, n_frames);
  // For ("ab", byte 7) the content is 3 + 1 = 4 bytes and one offset of width 1 follows, 5 in all,
  // the last byte being 3. A fixed (iy) has 5 bytes of content and is padded to 8.
  const size_t total = fixed ? align_up(content, alignment) : content + n_frames * width;
  // Filling with zeros also sets the alignment gaps, which the second pass skips.
  bytes.assign(total, '\0');
  size_t pos = 0, frame = 0;
  for (size_t i = 0; i < n; i++) {
    pos = align_up(pos, members[i].alignment);
    if (!members[i].bytes.empty())
      std::memcpy(bytes.data() + pos, members[i].bytes.data(), members[i].bytes.size());
    pos += members[i].bytes.size();
    if (i + 1 < n && !members[i].fixed) {
      // Counts back from the end, so the first offset lies in the last WIDTH bytes and later ones
      // before it.
      char *offset = bytes.data() + total - (++frame) * width;
      // Least significant byte first: a position of 300 with width 2 is written as 0x2C, 0x01.
      for (size_t b = 0; b < width; b++)
        offset[b] = char(uint64_t(pos) >> (8 * b));
    }
  }
  return {type, alignment, fixed, bytes};
}

void store_variant(const Variant &value, std::string &bytes) {
  bytes.resize(value.serialised_size());
  if (!bytes.empty())
    value.store(bytes.data());
}

// Buffers of the members, kept from key to key so that storing a key allocates nothing.
struct Scratch {
  std::string default_bytes;
  std::string text, inner_type, inner;
  // The l10n and range results have buffers of their own because both are still viewed when the
  // outer tuple is stored. The inner pair can serve both, since each enclosing store_tuple copies
  // it before its next use.
  std::string l10n_type, l10n;
  std::string strinfo;
  std::string range_type, range, minimum, maximum;
};

} // namespace

void key_state_store(const KeyState &state, StoredValue &out) {
  static Scratch scratch;
  Scratch &s = scratch;
  constexpr Member byte_member{"y", 1, true, {}};
  // At most four members: the default, then the translation, strinfo and range entries.
  const VariantType &default_type = state.default_type ? *state.default_type : *state.type;
  Member members[4] = {member_of_type(default_type.string(), state.default_bytes)};
  size_t n_members = 1;
  if (state.l10n) {
    // ('l', (category, text)), the text prefixed by its context and \004.
    s.text.clear();
    if (state.l10n_context) {
      s.text.append(*state.l10n_context);
      s.text.push_back('\004');
    }
    s.text.append(str_trim(*state.unparsed_default_value));
    s.text.push_back('\0');
    const char category = state.l10n;
    Member inner[2] = {byte_member, {"s", 1, false, s.text}};
    inner[0].bytes = {&category, 1};
    Member entry[2] = {byte_member, store_tuple(inner, 2, s.inner_type, s.inner)};
    entry[0].bytes = "l";
    members[n_members++] = store_tuple(entry, 2, s.l10n_type, s.l10n);
  }
  if (!state.strinfo.empty()) {
    // (tag, the table as an array of words in host order)
    s.strinfo.assign(4 + state.strinfo.size() / 4 * 4, '\0');
    s.strinfo[0] = state.is_flags ? 'f' : state.is_enum ? 'e' : 'c';
    const auto *words = reinterpret_cast<const unsigned char *>(state.strinfo.data());
    for (size_t w = 0; w < state.strinfo.size() / 4; w++) {
      const unsigned char *p = words + 4 * w;
      const uint32_t v =
          uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      std::memcpy(s.strinfo.data() + 4 + 4 * w, &v, 4);
    }
    members[n_members++] = {"(yau)", 4, false, s.strinfo};
  }
  if (state.minimum || state.maximum) {
    // ('r', (minimum, maximum)), both of the key's (basic, fixed-size) type
    store_variant(*state.minimum, s.minimum);
    store_variant(*state.maximum, s.maximum);
    const Member bounds[2] = {member_of_type(state.minimum->type_string(), s.minimum),
                              member_of_type(state.maximum->type_string(), s.maximum)};
    Member entry[2] = {byte_member, store_tuple(bounds, 2, s.inner_type, s.inner)};
    entry[0].bytes = "r";
    members[n_members++] = store_tuple(entry, 2, s.range_type, s.range);
  }
  store_tuple(members, n_members, out.type, out.bytes);
}

StoredKey key_state_stored_key(const KeyState &state, const StoredValue &value) {
  StoredKey key;
  key.type = state.type;
  key.value_type = value.type;
  key.bytes = value.bytes;
  key.is_override = state.is_override;
  key.has_l10n = state.l10n != 0;
  key.is_enum = state.is_enum;
  key.is_flags = state.is_flags;
  return key;
}

void stored_value_with_default(const StoredKey &key, const Variant &value, StoredValue &out) {
  static Scratch scratch;
  Scratch &s = scratch;
  store_variant(value, s.default_bytes);
  const Variant tuple =
      Variant::from_bytes_copy(*shared_type(std::string(key.value_type)), key.bytes);
  const size_t n = tuple.n_children();
  // The entries after the default keep their bytes; the tuple's type and framing are
  // worked out again around the new default. The members refer to the entries.
  std::vector<Variant> entries;
  entries.reserve(n);
  std::vector<Member> members{member_of_type(value.type_string(), s.default_bytes)};
  for (size_t i = 1; i < n; i++) {
    const Variant &entry = entries.emplace_back(tuple.child(i));
    members.push_back(member_of_type(entry.type_string(), entry.serialised_data()));
  }
  store_tuple(members.data(), members.size(), out.type, out.bytes);
}

} // namespace yprefc
