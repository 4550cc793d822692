// The C facade: YVariant is a reference-counted box around an ylem::Variant.
#include "ylem/internal/variant/variant_c.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "ylem/internal/log.h"

struct _YVariant {
  std::atomic<int> refs{1};
  std::atomic<bool> floating{true};
  ylem::Variant value;
  std::string type; // NUL-terminated copy for y_variant_get_type_string
  // The normal form of a value not held in it, made once on first use by any thread.
  mutable std::atomic<const ylem::Variant *> normal{nullptr};
  ~_YVariant() { delete normal.load(std::memory_order_relaxed); }
};

namespace ylem {

YVariant *variant_to_c(const Variant &value) {
  auto *v = new _YVariant;
  v->value = value;
  // The box keeps its own string, so the pointer C gets from y_variant_get_type_string lasts as
  // long as the box.
  v->type = std::string(value.type_string());
  return v;
}

const Variant &variant_from_c(const YVariant *value) {
  // This is a reference into the box, so it must not be used after the last y_variant_unref.
  return value->value;
}

} // namespace ylem

using ylem::Variant;
using ylem::variant_to_c;

namespace {
// VALUE in normal form: the value itself, or a normalised copy shared by every caller.
const Variant &normal_form(const YVariant *value) {
  if (const Variant *n = value->normal.load(std::memory_order_acquire))
    return *n;
  if (value->value.is_normal_form())
    return value->value;
  const Variant *made = new Variant(value->value.normal_form());
  const Variant *expected = nullptr;
  if (value->normal.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
    return *made;
  delete made; // another thread was first
  return *expected;
}

// A new container of class CODE with N children, or NULL when the constructor refused
// it (it then gave the unit value with a critical message: too deep).
YVariant *container_to_c(const Variant &made, char code, size_t n) {
  if (made.classify() != ylem::VariantClass(code) || made.n_children() != n)
    return nullptr;
  return variant_to_c(made);
}

// Sinks CHILD into a container that takes it.
const Variant &take_child(YVariant *child) {
  // Leaves this call holding exactly one reference, which drop_child gives back. A floating child
  // stays at count 1 and is freed by the drop; a child the caller owns goes from 1 to 2 and back
  // to 1.
  y_variant_ref_sink(child);
  return child->value;
}
void drop_child(YVariant *child) {
  y_variant_unref(child);
}
} // namespace

extern "C" {

YVariant *y_variant_ref(YVariant *value) {
  y_return_val_if_fail(value != nullptr, nullptr);
  // Relaxed order is enough, as the caller already holds a reference and nothing is published
  // here.
  value->refs.fetch_add(1, std::memory_order_relaxed);
  return value;
}

void y_variant_unref(YVariant *value) {
  y_return_if_fail(value != nullptr);
  // fetch_sub returns the count before the call, so 1 means this was the last reference. The
  // acquire-release order makes the other holders' writes visible before the delete.
  if (value->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete value;
}

YVariant *y_variant_ref_sink(YVariant *value) {
  y_return_val_if_fail(value != nullptr, nullptr);
  // One atomic exchange, so that of two threads sinking the same value just one takes over the
  // floating reference and the other adds its own.
  bool was_floating = value->floating.exchange(false);
  if (!was_floating)
    y_variant_ref(value);
  return value;
}

YVariant *y_variant_take_ref(YVariant *value) {
  y_return_val_if_fail(value != nullptr, nullptr);
  // The count stays as it is: the floating reference becomes the caller's.
  value->floating = false;
  return value;
}

yboolean y_variant_is_floating(const YVariant *value) {
  y_return_val_if_fail(value != nullptr, FALSE);
  return value->floating ? TRUE : FALSE;
}

const char *y_variant_get_type_string(const YVariant *value) {
  y_return_val_if_fail(value != nullptr, nullptr);
  return value->type.c_str();
}

yboolean y_variant_is_of_type(const YVariant *value, const char *type_pattern) {
  y_return_val_if_fail(value != nullptr && type_pattern != nullptr, FALSE);
  auto t = ylem::VariantType::from_string(type_pattern);
  y_return_val_if_fail(t.has_value(), FALSE);
  return value->value.is_of_type(*t);
}

YVariantClass y_variant_classify(const YVariant *value) {
  y_return_val_if_fail(value != nullptr, Y_VARIANT_CLASS_TUPLE);
  return YVariantClass(value->value.classify());
}

yboolean y_variant_type_string_is_valid(const char *type_string) {
  // Null is a plain "not valid" here, not a failed check.
  return type_string && ylem::VariantType::is_valid(type_string);
}

YVariant *y_variant_new_boolean(yboolean v) {
  return variant_to_c(Variant::boolean(v));
}
YVariant *y_variant_new_byte(yuint8 v) {
  return variant_to_c(Variant::byte(v));
}
YVariant *y_variant_new_int16(yint16 v) {
  return variant_to_c(Variant::int16(v));
}
YVariant *y_variant_new_uint16(yuint16 v) {
  return variant_to_c(Variant::uint16(v));
}
YVariant *y_variant_new_int32(yint32 v) {
  return variant_to_c(Variant::int32(v));
}
YVariant *y_variant_new_uint32(yuint32 v) {
  return variant_to_c(Variant::uint32(v));
}
YVariant *y_variant_new_int64(yint64 v) {
  return variant_to_c(Variant::int64(v));
}
YVariant *y_variant_new_uint64(yuint64 v) {
  return variant_to_c(Variant::uint64(v));
}
YVariant *y_variant_new_handle(yint32 v) {
  return variant_to_c(Variant::handle(v));
}
YVariant *y_variant_new_double(double v) {
  return variant_to_c(Variant::double_(v));
}

YVariant *y_variant_new_string(const char *text) {
  y_return_val_if_fail(text != nullptr && Variant::is_string(text), nullptr);
  return variant_to_c(Variant::string(text));
}

YVariant *y_variant_new_take_string(char *text) {
  y_return_val_if_fail(text != nullptr, nullptr);
  YVariant *v = nullptr;
  if (Variant::is_string(text))
    v = variant_to_c(Variant::string(text));
  else
    y_critical("string is not valid UTF-8");
  std::free(text);
  return v;
}

YVariant *y_variant_new_object_path(const char *path) {
  y_return_val_if_fail(path != nullptr && Variant::is_object_path(path), nullptr);
  return variant_to_c(Variant::object_path(path));
}

YVariant *y_variant_new_signature(const char *signature) {
  y_return_val_if_fail(signature != nullptr && Variant::is_signature(signature), nullptr);
  return variant_to_c(Variant::signature(signature));
}

YVariant *y_variant_new_variant(YVariant *child) {
  y_return_val_if_fail(child != nullptr, nullptr);
  YVariant *v = container_to_c(Variant::variant(take_child(child)), 'v', 1);
  drop_child(child);
  return v;
}

YVariant *y_variant_new_from_data(const char *type_string, const void *data, size_t size) {
  y_return_val_if_fail(type_string != nullptr && (data != nullptr || size == 0), nullptr);
  auto t = ylem::VariantType::from_string(type_string);
  // Bytes can be read only by a type without open parts, so an indefinite type is refused.
  y_return_val_if_fail(t.has_value() && t->is_definite(), nullptr);
  return variant_to_c(
      Variant::from_bytes_copy(*t, std::string_view(static_cast<const char *>(data), size)));
}

YVariant *y_variant_new_tuple(YVariant *const *children, size_t n_children) {
  y_return_val_if_fail(children != nullptr || n_children == 0, nullptr);
  std::vector<Variant> items;
  for (size_t i = 0; i < n_children; i++)
    items.push_back(take_child(children[i]));
  YVariant *v = container_to_c(Variant::tuple(items), '(', n_children);
  for (size_t i = 0; i < n_children; i++)
    drop_child(children[i]);
  return v;
}

YVariant *y_variant_new_array(const char *element_type, YVariant *const *children,
                              size_t n_children) {
  y_return_val_if_fail(element_type != nullptr || n_children > 0, nullptr);
  y_return_val_if_fail(children != nullptr || n_children == 0, nullptr);
  std::optional<ylem::VariantType> t;
  if (element_type) {
    t = ylem::VariantType::from_string(element_type);
    y_return_val_if_fail(t.has_value(), nullptr);
  }
  std::vector<Variant> items;
  for (size_t i = 0; i < n_children; i++)
    items.push_back(take_child(children[i]));
  YVariant *v = container_to_c(Variant::array(t ? &*t : nullptr, items), 'a', n_children);
  for (size_t i = 0; i < n_children; i++)
    drop_child(children[i]);
  return v;
}

yboolean y_variant_get_boolean(const YVariant *v) {
  return v->value.get_boolean();
}
yuint8 y_variant_get_byte(const YVariant *v) {
  return v->value.get_byte();
}
yint16 y_variant_get_int16(const YVariant *v) {
  return v->value.get_int16();
}
yuint16 y_variant_get_uint16(const YVariant *v) {
  return v->value.get_uint16();
}
yint32 y_variant_get_int32(const YVariant *v) {
  return v->value.get_int32();
}
yuint32 y_variant_get_uint32(const YVariant *v) {
  return v->value.get_uint32();
}
yint64 y_variant_get_int64(const YVariant *v) {
  return v->value.get_int64();
}
yuint64 y_variant_get_uint64(const YVariant *v) {
  return v->value.get_uint64();
}
yint32 y_variant_get_handle(const YVariant *v) {
  return v->value.get_handle();
}
double y_variant_get_double(const YVariant *v) {
  return v->value.get_double();
}

const char *y_variant_get_string(const YVariant *value, size_t *length) {
  y_return_val_if_fail(value != nullptr, nullptr);
  // Valid text is followed by its zero byte in the value's bytes; defaults are literals.
  std::string_view s = value->value.get_string();
  if (length)
    *length = s.size();
  if (s.empty())
    return "";
  return s.data();
}

YVariant *y_variant_get_variant(const YVariant *value) {
  y_return_val_if_fail(value != nullptr, nullptr);
  return y_variant_take_ref(variant_to_c(value->value.get_variant()));
}

size_t y_variant_n_children(const YVariant *value) {
  y_return_val_if_fail(value != nullptr, 0);
  return value->value.n_children();
}

YVariant *y_variant_get_child_value(const YVariant *value, size_t index) {
  y_return_val_if_fail(value != nullptr, nullptr);
  y_return_val_if_fail(index < value->value.n_children(), nullptr);
  return y_variant_take_ref(variant_to_c(value->value.child(index)));
}

// Size, data and stored bytes are all of the normal form.
size_t y_variant_get_size(const YVariant *value) {
  y_return_val_if_fail(value != nullptr, 0);
  return normal_form(value).serialised_size();
}

const void *y_variant_get_data(YVariant *value) {
  y_return_val_if_fail(value != nullptr, nullptr);
  return normal_form(value).serialised_data().data();
}

void y_variant_store(const YVariant *value, void *data) {
  y_return_if_fail(value != nullptr);
  const Variant &n = normal_form(value);
  std::memcpy(data, n.serialised_data().data(), n.serialised_size());
}

yboolean y_variant_equal(const YVariant *a, const YVariant *b) {
  y_return_val_if_fail(a != nullptr && b != nullptr, FALSE);
  return a->value == b->value;
}

yuint32 y_variant_hash(const YVariant *value) {
  y_return_val_if_fail(value != nullptr, 0);
  return yuint32(value->value.hash());
}

char *y_variant_print(const YVariant *value, yboolean type_annotate) {
  y_return_val_if_fail(value != nullptr, nullptr);
  std::string s = value->value.print(type_annotate);
  char *out = static_cast<char *>(std::malloc(s.size() + 1));
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

} // extern "C"
