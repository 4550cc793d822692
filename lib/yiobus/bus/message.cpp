// Values to D-Bus message arguments and back. The type check runs before anything is
// appended, so a refused value leaves the message untouched.
#include "yiobus/internal/bus/message.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "yiobus/internal/bus/bus_error.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"
#include "ylem/internal/variant/variant_type.h"

namespace ylem::bus {
namespace {

// D-Bus allows 32 levels of arrays and 32 of structures (dict entries count as those).
constexpr int max_array_depth = 32;
// Both counts apply within one signature: the type inside a variant is checked by a call of its
// own, which starts from zero.
constexpr int max_struct_depth = 32;

Error refuse(std::string_view type, const char *why) {
  return make_error(error_domain::bus, static_cast<int>(BusError::invalid_args),
                    _("Type ‘%.*s’ can not be sent over D-Bus: %s"), (int)type.size(), type.data(),
                    why);
}

// Checks one complete type at TYPE[pos], advancing pos.
Status check_one(std::string_view whole, std::string_view type, size_t &pos, int arrays,
                 int structs, bool in_array) {
  if (pos >= type.size())
    return refuse(whole, _("incomplete type"));
  char c = type[pos++];
  if (c == 'v' || (c != 'h' && variant_type_string::is_basic_code(c)))
    return ok();
  switch (c) {
  case 'h':
    return refuse(whole, _("handles need descriptor passing, which this connection does not do"));
  case 'm':
    return refuse(whole, _("D-Bus has no maybe type"));
  case 'a':
    if (arrays + 1 > max_array_depth)
      return refuse(whole, _("arrays nested too deeply"));
    if (pos < type.size() && type[pos] == '{')
      return check_one(whole, type, pos, arrays + 1, structs, true);
    return check_one(whole, type, pos, arrays + 1, structs, false);
  case '(': {
    if (structs + 1 > max_struct_depth)
      return refuse(whole, _("tuples nested too deeply"));
    if (pos < type.size() && type[pos] == ')')
      return refuse(whole, _("D-Bus has no empty tuple"));
    while (pos < type.size() && type[pos] != ')')
      if (auto st = check_one(whole, type, pos, arrays, structs + 1, false); !st)
        return st;
    if (pos >= type.size())
      return refuse(whole, _("incomplete type"));
    ++pos;
    return ok();
  }
  case '{': {
    if (!in_array)
      return refuse(whole, _("a dictionary entry must be the element of an array"));
    if (structs + 1 > max_struct_depth)
      return refuse(whole, _("tuples nested too deeply"));
    for (int member = 0; member < 2; ++member)
      if (auto st = check_one(whole, type, pos, arrays, structs + 1, false); !st)
        return st;
    if (pos >= type.size() || type[pos] != '}')
      return refuse(whole, _("incomplete type"));
    ++pos;
    return ok();
  }
  default:
    return refuse(whole, _("not a definite type"));
  }
}

// D-Bus bounds how deep a variant may sit: counting it and every container around it,
// at most 64 levels.
constexpr int max_variant_depth = 64;

// The type check sees only "v" for a variant: what each one holds is checked here, and
// how deep it sits. DEPTH counts the containers around V.
Status check_variant_contents(const Variant &v, int depth) {
  std::string_view type = v.type_string();
  if (type.find('v') == std::string_view::npos)
    return ok();
  if (v.classify() == VariantClass::variant) {
    if (depth + 1 > max_variant_depth)
      return refuse(type, _("variants nested too deeply"));
    Variant child = v.get_variant();
    if (auto st = check_dbus_type(child.type_string(), false); !st)
      return st;
    if (child.type_string().size() > DBUS_MAXIMUM_SIGNATURE_LENGTH)
      return refuse(child.type_string(), _("signature too long"));
    return check_variant_contents(child, depth + 1);
  }
  for (const Variant &item : v)
    if (auto st = check_variant_contents(item, depth + 1); !st)
      return st;
  return ok();
}

// The D-Bus code of a fixed-size basic type whose arrays libdbus moves in one piece;
// 0 for any other element type.
int fixed_array_code(std::string_view element) {
  if (element.size() != 1)
    return 0;
  switch (element[0]) {
  case 'b':
    return DBUS_TYPE_BOOLEAN;
  case 'y':
    return DBUS_TYPE_BYTE;
  case 'n':
    return DBUS_TYPE_INT16;
  case 'q':
    return DBUS_TYPE_UINT16;
  case 'i':
    return DBUS_TYPE_INT32;
  case 'u':
    return DBUS_TYPE_UINT32;
  case 'x':
    return DBUS_TYPE_INT64;
  case 't':
    return DBUS_TYPE_UINT64;
  case 'd':
    return DBUS_TYPE_DOUBLE;
  default:
    return 0;
  }
}

// The size of one element of the fixed-size type CODE in a message, booleans aside.
size_t element_size(int code) {
  switch (code) {
  case DBUS_TYPE_BYTE:
    return 1;
  case DBUS_TYPE_INT16:
  case DBUS_TYPE_UINT16:
    return 2;
  case DBUS_TYPE_INT32:
  case DBUS_TYPE_UINT32:
    return 4;
  default:
    return 8;
  }
}

// Appends N elements of SIZE bytes at BYTES, which need not be aligned.
void append_fixed_elements(DBusMessageIter *sub, int code, const char *bytes, size_t n,
                           size_t size) {
  if (reinterpret_cast<uintptr_t>(bytes) % size == 0) {
    dbus_message_iter_append_fixed_array(sub, code, &bytes, int(n));
    return;
  }
  std::unique_ptr<uint64_t[]> aligned(new uint64_t[(n * size + 7) / 8]);
  std::memcpy(aligned.get(), bytes, n * size);
  const void *p = aligned.get();
  dbus_message_iter_append_fixed_array(sub, code, &p, int(n));
}

// Appends the elements of V, an array of the fixed-size type CODE, in one piece; false
// when that cannot be done (its bytes do not hold its elements as they stand, or there
// are too many) and they must go one by one.
bool append_fixed_array(DBusMessageIter *sub, int code, const Variant &v) {
  std::string_view bytes = v.get_fixed_array();
  size_t n = v.n_children();
  // libdbus refuses a longer array in one piece.
  if (n * (code == DBUS_TYPE_BOOLEAN ? sizeof(dbus_bool_t) : element_size(code)) >
      DBUS_MAXIMUM_ARRAY_LENGTH)
    return false;
  if (code == DBUS_TYPE_BOOLEAN) {
    // One byte each in a value, four in a message.
    if (bytes.size() != n)
      return false;
    std::vector<dbus_bool_t> items(n);
    for (size_t i = 0; i < n; i++)
      items[i] = bytes[i] != 0;
    const dbus_bool_t *p = items.data();
    dbus_message_iter_append_fixed_array(sub, code, &p, int(n));
    return true;
  }
  size_t size = element_size(code);
  if (bytes.size() != n * size)
    return false;
  append_fixed_elements(sub, code, bytes.data(), n, size);
  return true;
}

void append_value(DBusMessageIter *iter, const Variant &v) {
  switch (v.classify()) {
  case VariantClass::boolean: {
    dbus_bool_t b = v.get_boolean();
    dbus_message_iter_append_basic(iter, DBUS_TYPE_BOOLEAN, &b);
    return;
  }
  case VariantClass::byte: {
    uint8_t x = v.get_byte();
    dbus_message_iter_append_basic(iter, DBUS_TYPE_BYTE, &x);
    return;
  }
  case VariantClass::int16: {
    dbus_int16_t x = v.get_int16();
    dbus_message_iter_append_basic(iter, DBUS_TYPE_INT16, &x);
    return;
  }
  case VariantClass::uint16: {
    dbus_uint16_t x = v.get_uint16();
    dbus_message_iter_append_basic(iter, DBUS_TYPE_UINT16, &x);
    return;
  }
  case VariantClass::int32: {
    dbus_int32_t x = v.get_int32();
    dbus_message_iter_append_basic(iter, DBUS_TYPE_INT32, &x);
    return;
  }
  case VariantClass::uint32: {
    dbus_uint32_t x = v.get_uint32();
    dbus_message_iter_append_basic(iter, DBUS_TYPE_UINT32, &x);
    return;
  }
  case VariantClass::int64: {
    dbus_int64_t x = v.get_int64();
    dbus_message_iter_append_basic(iter, DBUS_TYPE_INT64, &x);
    return;
  }
  case VariantClass::uint64: {
    dbus_uint64_t x = v.get_uint64();
    dbus_message_iter_append_basic(iter, DBUS_TYPE_UINT64, &x);
    return;
  }
  case VariantClass::double_: {
    double x = v.get_double();
    dbus_message_iter_append_basic(iter, DBUS_TYPE_DOUBLE, &x);
    return;
  }
  case VariantClass::string:
  case VariantClass::object_path:
  case VariantClass::signature: {
    std::string text(v.get_string());
    const char *p = text.c_str();
    int code = v.classify() == VariantClass::string        ? DBUS_TYPE_STRING
               : v.classify() == VariantClass::object_path ? DBUS_TYPE_OBJECT_PATH
                                                           : DBUS_TYPE_SIGNATURE;
    dbus_message_iter_append_basic(iter, code, &p);
    return;
  }
  case VariantClass::variant: {
    Variant child = v.get_variant();
    std::string sig(child.type_string());
    DBusMessageIter sub;
    dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, sig.c_str(), &sub);
    append_value(&sub, child);
    dbus_message_iter_close_container(iter, &sub);
    return;
  }
  case VariantClass::array: {
    std::string sig(v.type_string().substr(1));
    DBusMessageIter sub;
    dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, sig.c_str(), &sub);
    int code = fixed_array_code(sig);
    if (!code || !append_fixed_array(&sub, code, v))
      for (const Variant &item : v)
        append_value(&sub, item);
    dbus_message_iter_close_container(iter, &sub);
    return;
  }
  case VariantClass::tuple:
  case VariantClass::dict_entry: {
    DBusMessageIter sub;
    dbus_message_iter_open_container(
        iter, v.classify() == VariantClass::tuple ? DBUS_TYPE_STRUCT : DBUS_TYPE_DICT_ENTRY,
        nullptr, &sub);
    for (const Variant &item : v)
      append_value(&sub, item);
    dbus_message_iter_close_container(iter, &sub);
    return;
  }
  case VariantClass::handle:
  case VariantClass::maybe:
    return; // refused by the type check
  }
}

// The returned string belongs to the caller and has to go back through dbus_free; a null one
// becomes an empty string.
std::string iter_signature(DBusMessageIter *iter) {
  char *sig = dbus_message_iter_get_signature(iter);
  std::string out = sig ? sig : "";
  dbus_free(sig);
  return out;
}

Error malformed(const char *what) {
  return make_error(error_domain::bus, static_cast<int>(BusError::invalid_args),
                    _("Malformed message body: %s"), what);
}

// Declared ahead because containers make read_items and read_value call each other.
Result<Variant> read_value(DBusMessageIter *iter, int depth);

// Reads values up to the end of the container or argument list and leaves SUB there. The first
// failure ends the read and drops the items gathered so far; an empty container gives an empty
// list.
Result<std::vector<Variant>> read_items(DBusMessageIter *sub, int depth) {
  std::vector<Variant> items;
  while (dbus_message_iter_get_arg_type(sub) != DBUS_TYPE_INVALID) {
    auto item = read_value(sub, depth + 1);
    if (!item)
      return std::move(item).error();
    items.push_back(std::move(*item));
    dbus_message_iter_next(sub);
  }
  return items;
}

Result<Variant> read_string(DBusMessageIter *iter, int code) {
  const char *p = nullptr;
  dbus_message_iter_get_basic(iter, &p);
  std::string_view text = p ? p : "";
  if (!utf8_validate(text))
    return malformed(_("string is not valid UTF-8"));
  if (code == DBUS_TYPE_STRING)
    return Variant::string(text);
  if (code == DBUS_TYPE_OBJECT_PATH) {
    if (!Variant::is_object_path(text))
      return malformed(_("invalid object path"));
    return Variant::object_path(text);
  }
  if (!Variant::is_signature(text))
    return malformed(_("invalid signature"));
  return Variant::signature(text);
}

// Reads the array at ITER, of the fixed-size type CODE, in one piece as a value of TYPE.
Variant read_fixed_array(DBusMessageIter *iter, int code, const VariantType &type) {
  DBusMessageIter sub;
  dbus_message_iter_recurse(iter, &sub);
  const char *items = nullptr;
  int n = 0;
  dbus_message_iter_get_fixed_array(&sub, &items, &n);
  if (!items || n <= 0)
    return Variant::from_bytes_take(type, {});
  std::string bytes;
  if (code == DBUS_TYPE_BOOLEAN) {
    // Four bytes each in a message, one in a value.
    bytes.resize(size_t(n));
    for (size_t i = 0; i < size_t(n); i++) {
      dbus_bool_t b;
      std::memcpy(&b, items + i * sizeof b, sizeof b);
      bytes[i] = b != 0;
    }
  } else {
    bytes.assign(items, size_t(n) * element_size(code));
  }
  return Variant::from_bytes_take(type, std::move(bytes));
}

Result<Variant> read_value(DBusMessageIter *iter, int depth) {
  if (depth > variant_max_depth)
    return malformed(_("nested too deeply"));
  int code = dbus_message_iter_get_arg_type(iter);
  switch (code) {
  case DBUS_TYPE_BOOLEAN: {
    dbus_bool_t b = 0;
    dbus_message_iter_get_basic(iter, &b);
    return Variant::boolean(b != 0);
  }
  case DBUS_TYPE_BYTE: {
    uint8_t x = 0;
    dbus_message_iter_get_basic(iter, &x);
    return Variant::byte(x);
  }
  case DBUS_TYPE_INT16: {
    dbus_int16_t x = 0;
    dbus_message_iter_get_basic(iter, &x);
    return Variant::int16(x);
  }
  case DBUS_TYPE_UINT16: {
    dbus_uint16_t x = 0;
    dbus_message_iter_get_basic(iter, &x);
    return Variant::uint16(x);
  }
  case DBUS_TYPE_INT32: {
    dbus_int32_t x = 0;
    dbus_message_iter_get_basic(iter, &x);
    return Variant::int32(x);
  }
  case DBUS_TYPE_UINT32: {
    dbus_uint32_t x = 0;
    dbus_message_iter_get_basic(iter, &x);
    return Variant::uint32(x);
  }
  case DBUS_TYPE_INT64: {
    dbus_int64_t x = 0;
    dbus_message_iter_get_basic(iter, &x);
    return Variant::int64(x);
  }
  case DBUS_TYPE_UINT64: {
    dbus_uint64_t x = 0;
    dbus_message_iter_get_basic(iter, &x);
    return Variant::uint64(x);
  }
  case DBUS_TYPE_DOUBLE: {
    double x = 0;
    dbus_message_iter_get_basic(iter, &x);
    return Variant::double_(x);
  }
  case DBUS_TYPE_UNIX_FD: {
    // Descriptor passing is not negotiated, but never leak one that arrives anyway.
    int fd = -1;
    dbus_message_iter_get_basic(iter, &fd);
    if (fd >= 0)
      close(fd);
    return malformed(_("descriptors are not accepted"));
  }
  case DBUS_TYPE_STRING:
  case DBUS_TYPE_OBJECT_PATH:
  case DBUS_TYPE_SIGNATURE:
    return read_string(iter, code);
  case DBUS_TYPE_VARIANT: {
    DBusMessageIter sub;
    dbus_message_iter_recurse(iter, &sub);
    auto child = read_value(&sub, depth + 1);
    if (!child)
      return child;
    return Variant::variant(*child);
  }
  case DBUS_TYPE_ARRAY: {
    std::string sig = iter_signature(iter);
    auto element = VariantType::from_string(std::string_view(sig).substr(1));
    if (sig.size() < 2 || !element)
      return malformed(_("invalid array signature"));
    // An empty array of descriptors passes no descriptor, but its value can not be sent on.
    if (sig.find(DBUS_TYPE_UNIX_FD_AS_STRING) != std::string::npos)
      return malformed(_("descriptors are not accepted"));
    if (int fixed = fixed_array_code(std::string_view(sig).substr(1)))
      return read_fixed_array(iter, fixed, *VariantType::from_string(sig));
    DBusMessageIter sub;
    dbus_message_iter_recurse(iter, &sub);
    auto items = read_items(&sub, depth);
    if (!items)
      return std::move(items).error();
    return Variant::array(*element, *items);
  }
  case DBUS_TYPE_STRUCT: {
    DBusMessageIter sub;
    dbus_message_iter_recurse(iter, &sub);
    auto items = read_items(&sub, depth);
    if (!items)
      return std::move(items).error();
    return Variant::tuple(*items);
  }
  case DBUS_TYPE_DICT_ENTRY: {
    DBusMessageIter sub;
    dbus_message_iter_recurse(iter, &sub);
    auto items = read_items(&sub, depth);
    if (!items)
      return std::move(items).error();
    if (items->size() != 2 || !(*items)[0].is_basic())
      return malformed(_("invalid dictionary entry"));
    return Variant::dict_entry((*items)[0], (*items)[1]);
  }
  default:
    return malformed(_("unknown type code"));
  }
}

} // namespace

Status check_dbus_type(std::string_view type, bool top_level) {
  if (top_level && type == "()")
    return ok();
  size_t pos = 0;
  if (auto st = check_one(type, type, pos, 0, 0, false); !st)
    return st;
  if (pos != type.size())
    return refuse(type, _("not one complete type"));
  return ok();
}

Status message_append_body(DBusMessage *message, const Variant &body) {
  if (body.classify() != VariantClass::tuple)
    return make_error(error_domain::bus, static_cast<int>(BusError::invalid_args),
                      _("The parameters must be a tuple, not a value of type ‘%.*s’"),
                      (int)body.type_string().size(), body.type_string().data());
  if (auto st = check_dbus_type(body.type_string(), true); !st)
    return st;
  if (body.type_string().size() - 2 > DBUS_MAXIMUM_SIGNATURE_LENGTH)
    return refuse(body.type_string(), _("signature too long"));
  for (const Variant &item : body)
    if (auto st = check_variant_contents(item, 0); !st)
      return st;
  DBusMessageIter iter;
  dbus_message_iter_init_append(message, &iter);
  for (const Variant &item : body)
    append_value(&iter, item);
  return ok();
}

Result<Variant> message_read_body(DBusMessage *message) {
  DBusMessageIter iter;
  std::vector<Variant> items;
  if (dbus_message_iter_init(message, &iter)) {
    auto read = read_items(&iter, 0);
    if (!read)
      return std::move(read).error();
    items = std::move(*read);
  }
  Variant body = Variant::tuple(items);
  const char *sig = dbus_message_get_signature(message);
  if (!sig || body.type_string().substr(1, body.type_string().size() - 2) != sig)
    return malformed(_("the arguments do not match the signature"));
  return body;
}

} // namespace ylem::bus
