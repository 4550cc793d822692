// YValue: initialisation, release and copy per fundamental kind, and the typed
// accessors, setters and take-functions.
#include "yobject/internal/type_registry.h"

#include "ylem/ylog.h"
#include "yobject/ymem.h"
#include "yobject/yvalue.h"

using namespace ylem::object;

namespace {

// data[1] flag: the first slot is borrowed (static string, static boxed) and not freed.
constexpr yuint kNoCopyContents = 1u << 27;

// Compares fundamental kinds rather than exact types, so a value of a registered boxed or object
// type passes the check for Y_TYPE_BOXED or Y_TYPE_OBJECT. A null VALUE gives false, which lets
// callers use this as their only guard.
bool holds(const YValue *value, YType fundamental) {
  return value && y_type_fundamental(value->y_type) == fundamental;
}

// Gives up whatever the value owns and leaves both slots zero, but keeps y_type. Strings and boxed
// contents are freed unless borrowed; params, objects and variants lose one reference. The other
// kinds own nothing and are only zeroed.
void release_contents(YValue *value) {
  void *p = value->data[0].v_pointer;
  bool borrowed = value->data[1].v_uint & kNoCopyContents;
  switch (y_type_fundamental(value->y_type)) {
  case Y_TYPE_STRING:
    if (!borrowed)
      y_free(p);
    break;
  case Y_TYPE_PARAM:
    if (p)
      y_param_spec_unref(static_cast<YParamSpec *>(p));
    break;
  case Y_TYPE_OBJECT:
    if (p)
      y_object_unref(p);
    break;
  case Y_TYPE_BOXED:
    if (p && !borrowed)
      y_boxed_free(value->y_type, p);
    break;
  case Y_TYPE_VARIANT:
    if (p)
      y_variant_unref(static_cast<YVariant *>(p));
    break;
  default:
    break;
  }
  // Zeroing the second slot also clears kNoCopyContents. The take-functions rely on this: without
  // it, a string taken after a static one would still count as borrowed and never be freed.
  value->data[0].v_uint64 = 0;
  value->data[1].v_uint64 = 0;
}

} // namespace

extern "C" {

// A range test on the fundamental type, both ends included, so it depends on the value kinds being
// numbered contiguously from Y_TYPE_CHAR to Y_TYPE_VARIANT.
yboolean y_type_is_value_type(YType type) {
  YType f = y_type_fundamental(type);
  return f >= Y_TYPE_CHAR && f <= Y_TYPE_VARIANT;
}

// VALUE must have y_type 0, either freshly zeroed or after y_value_unset; otherwise it comes back
// untouched, because overwriting the slots would lose contents it still owns.
YValue *y_value_init(YValue *value, YType type) {
  y_return_val_if_fail(value != nullptr, nullptr);
  y_return_val_if_fail(y_type_is_value_type(type), value);
  y_return_val_if_fail(value->y_type == 0, value);
  value->y_type = type;
  value->data[0].v_uint64 = 0;
  value->data[1].v_uint64 = 0;
  return value;
}

// A value that was never initialised is accepted and stays empty. Clearing y_type is what allows a
// later y_value_init.
void y_value_unset(YValue *value) {
  y_return_if_fail(value != nullptr);
  if (value->y_type)
    release_contents(value);
  value->y_type = 0;
}

// Empties the value but keeps its type, so it can be set again without another y_value_init.
YValue *y_value_reset(YValue *value) {
  y_return_val_if_fail(Y_IS_VALUE(value), value);
  release_contents(value);
  return value;
}

// DEST must already be initialised, to the type of SRC or one of its ancestors, and it keeps that
// type: copying a derived object into a Y_TYPE_OBJECT value leaves it a Y_TYPE_OBJECT value.
void y_value_copy(const YValue *src, YValue *dest) {
  y_return_if_fail(Y_IS_VALUE(src));
  y_return_if_fail(Y_IS_VALUE(dest));
  y_return_if_fail(y_type_is_a(src->y_type, dest->y_type));
  // Releasing DEST first would destroy the very contents about to be copied.
  if (src == dest)
    return;
  YType type = dest->y_type;
  release_contents(dest);
  // Both slots are copied raw, which is the whole job for scalars and also carries the borrowed
  // flag over. The switch then makes DEST an owner in its own right, by duplicating the contents
  // or adding a reference.
  dest->data[0] = src->data[0];
  dest->data[1] = src->data[1];
  void *p = src->data[0].v_pointer;
  bool borrowed = src->data[1].v_uint & kNoCopyContents;
  switch (y_type_fundamental(type)) {
  case Y_TYPE_STRING:
    // A borrowed string stays borrowed in the copy: both values point at the same memory and
    // neither frees it, so that memory must outlive both.
    if (!borrowed)
      dest->data[0].v_pointer = y_strdup(static_cast<const char *>(p));
    break;
  case Y_TYPE_PARAM:
    if (p)
      y_param_spec_ref(static_cast<YParamSpec *>(p));
    break;
  case Y_TYPE_OBJECT:
    if (p)
      y_object_ref(p);
    break;
  case Y_TYPE_BOXED:
    if (p && !borrowed)
      dest->data[0].v_pointer = y_boxed_copy(src->y_type, p);
    break;
  case Y_TYPE_VARIANT:
    if (p)
      y_variant_ref_sink(static_cast<YVariant *>(p));
    break;
  default:
    break;
  }
}

// Generates a setter and getter pair for one kind. The check is written out so that the logged
// message can name the fundamental type; after a mismatch the setter changes nothing and the
// getter returns 0. Narrow kinds are stored widened and cast back on reading: schar -100 sits in
// v_int as -100. Only the first slot is written, since scalars own nothing.
#define Y_DEFINE_SCALAR(kind, ctype, fundamental, slot)                                            \
  void y_value_set_##kind(YValue *value, ctype v) {                                                \
    if (!holds(value, fundamental)) {                                                              \
      y_return_if_fail_warning(Y_LOG_DOMAIN, __func__, "Y_VALUE_HOLDS (value, " #fundamental ")"); \
      return;                                                                                      \
    }                                                                                              \
    value->data[0].slot = v;                                                                       \
  }                                                                                                \
  ctype y_value_get_##kind(const YValue *value) {                                                  \
    if (!holds(value, fundamental)) {                                                              \
      y_return_if_fail_warning(Y_LOG_DOMAIN, __func__, "Y_VALUE_HOLDS (value, " #fundamental ")"); \
      return 0;                                                                                    \
    }                                                                                              \
    return (ctype)value->data[0].slot;                                                             \
  }

// The slots match the ones generated marshallers read directly.
Y_DEFINE_SCALAR(boolean, yboolean, Y_TYPE_BOOLEAN, v_int)
Y_DEFINE_SCALAR(char, ychar, Y_TYPE_CHAR, v_int)
Y_DEFINE_SCALAR(schar, yint8, Y_TYPE_CHAR, v_int)
Y_DEFINE_SCALAR(uchar, yuchar, Y_TYPE_UCHAR, v_uint)
Y_DEFINE_SCALAR(int, yint, Y_TYPE_INT, v_int)
Y_DEFINE_SCALAR(uint, yuint, Y_TYPE_UINT, v_uint)
Y_DEFINE_SCALAR(long, ylong, Y_TYPE_LONG, v_long)
Y_DEFINE_SCALAR(ulong, yulong, Y_TYPE_ULONG, v_ulong)
Y_DEFINE_SCALAR(int64, yint64, Y_TYPE_INT64, v_int64)
Y_DEFINE_SCALAR(uint64, yuint64, Y_TYPE_UINT64, v_uint64)
Y_DEFINE_SCALAR(enum, yint, Y_TYPE_ENUM, v_long)
Y_DEFINE_SCALAR(flags, yuint, Y_TYPE_FLAGS, v_ulong)
Y_DEFINE_SCALAR(float, yfloat, Y_TYPE_FLOAT, v_float)
Y_DEFINE_SCALAR(double, ydouble, Y_TYPE_DOUBLE, v_double)
Y_DEFINE_SCALAR(pointer, ypointer, Y_TYPE_POINTER, v_pointer)

#undef Y_DEFINE_SCALAR

void y_value_set_string(YValue *value, const ychar *v_string) {
  y_return_if_fail(holds(value, Y_TYPE_STRING));
  char *copy = y_strdup(v_string); // before release: V_STRING may be the old contents
  release_contents(value);
  value->data[0].v_pointer = copy;
}

// The caller keeps ownership, and V_STRING must stay valid for as long as this value or a copy of
// it points there.
void y_value_set_static_string(YValue *value, const ychar *v_string) {
  y_return_if_fail(holds(value, Y_TYPE_STRING));
  release_contents(value);
  value->data[0].v_pointer = const_cast<ychar *>(v_string);
  value->data[1].v_uint = kNoCopyContents;
}

// Ownership of V_STRING passes to the value, which later releases it with y_free. It must not be
// the string the value already owns, as that is released first.
void y_value_take_string(YValue *value, ychar *v_string) {
  y_return_if_fail(holds(value, Y_TYPE_STRING));
  release_contents(value);
  value->data[0].v_pointer = v_string;
}

// The result still belongs to the value and is valid only until the value is next set, reset or
// unset.
const ychar *y_value_get_string(const YValue *value) {
  y_return_val_if_fail(holds(value, Y_TYPE_STRING), nullptr);
  return static_cast<const ychar *>(value->data[0].v_pointer);
}

// The caller owns the returned copy and frees it with y_free.
ychar *y_value_dup_string(const YValue *value) {
  y_return_val_if_fail(holds(value, Y_TYPE_STRING), nullptr);
  return y_strdup(static_cast<const ychar *>(value->data[0].v_pointer));
}

// Returns the first slot without checking the kind, so the caller must know that it holds a
// pointer. The parentheses around the name keep a function-like macro of the same name from
// expanding here.
ypointer(y_value_peek_pointer)(const YValue *value) {
  y_return_val_if_fail(value != nullptr, nullptr);
  return value->data[0].v_pointer;
}

void y_value_set_param(YValue *value, YParamSpec *param) {
  y_return_if_fail(holds(value, Y_TYPE_PARAM));
  // The new reference is taken before the old one is dropped; if PARAM is already held and this is
  // its last reference, the reverse order would destroy it.
  if (param)
    y_param_spec_ref(param);
  release_contents(value);
  value->data[0].v_pointer = param;
}

// Takes over the caller's reference without adding one, so the caller must not unref it
// afterwards.
void y_value_take_param(YValue *value, YParamSpec *param) {
  y_return_if_fail(holds(value, Y_TYPE_PARAM));
  release_contents(value);
  value->data[0].v_pointer = param;
}

YParamSpec *y_value_get_param(const YValue *value) {
  y_return_val_if_fail(holds(value, Y_TYPE_PARAM), nullptr);
  return static_cast<YParamSpec *>(value->data[0].v_pointer);
}

// Returns a new reference that the caller must drop, or null when the value is empty or of the
// wrong kind.
YParamSpec *y_value_dup_param(const YValue *value) {
  YParamSpec *p = y_value_get_param(value);
  return p ? y_param_spec_ref(p) : nullptr;
}

void y_value_set_boxed(YValue *value, yconstpointer v_boxed) {
  y_return_if_fail(holds(value, Y_TYPE_BOXED));
  // Copied with the value's own registered type, and before the release because V_BOXED may point
  // into the old contents.
  void *copy = v_boxed ? y_boxed_copy(value->y_type, v_boxed) : nullptr;
  release_contents(value);
  value->data[0].v_pointer = copy;
}

void y_value_set_static_boxed(YValue *value, yconstpointer v_boxed) {
  y_return_if_fail(holds(value, Y_TYPE_BOXED));
  release_contents(value);
  value->data[0].v_pointer = const_cast<void *>(v_boxed);
  // Null has nothing to borrow, so the flag is set only for a real pointer.
  value->data[1].v_uint = v_boxed ? kNoCopyContents : 0;
}

void y_value_take_boxed(YValue *value, yconstpointer v_boxed) {
  y_return_if_fail(holds(value, Y_TYPE_BOXED));
  release_contents(value);
  value->data[0].v_pointer = const_cast<void *>(v_boxed);
}

ypointer y_value_get_boxed(const YValue *value) {
  y_return_val_if_fail(holds(value, Y_TYPE_BOXED), nullptr);
  return value->data[0].v_pointer;
}

ypointer y_value_dup_boxed(const YValue *value) {
  void *p = y_value_get_boxed(value);
  // A null VALUE has already produced a null p, so value->y_type is read only when VALUE is valid.
  return p ? y_boxed_copy(value->y_type, p) : nullptr;
}

void y_value_set_object(YValue *value, ypointer v_object) {
  y_return_if_fail(holds(value, Y_TYPE_OBJECT));
  if (v_object) {
    // Checked before any reference changes hands, so a refused object keeps its count and the
    // value keeps its old contents. The object may be of the value's type or derived from it.
    y_return_if_fail(y_type_is_a(Y_OBJECT_TYPE(v_object), value->y_type));
    y_object_ref(v_object);
  }
  release_contents(value);
  value->data[0].v_pointer = v_object;
}

// Consumes the caller's reference on success. Null is allowed and simply empties the value.
void y_value_take_object(YValue *value, ypointer v_object) {
  y_return_if_fail(holds(value, Y_TYPE_OBJECT));
  if (v_object)
    y_return_if_fail(y_type_is_a(Y_OBJECT_TYPE(v_object), value->y_type));
  release_contents(value);
  value->data[0].v_pointer = v_object;
}

ypointer y_value_get_object(const YValue *value) {
  y_return_val_if_fail(holds(value, Y_TYPE_OBJECT), nullptr);
  return value->data[0].v_pointer;
}

ypointer y_value_dup_object(const YValue *value) {
  void *p = y_value_get_object(value);
  return p ? y_object_ref(p) : nullptr;
}

void y_value_set_variant(YValue *value, YVariant *variant) {
  y_return_if_fail(holds(value, Y_TYPE_VARIANT));
  // A floating variant hands its reference to the value, while any other gains a new one, so the
  // value owns exactly one reference either way.
  if (variant)
    y_variant_ref_sink(variant);
  release_contents(value);
  value->data[0].v_pointer = variant;
}

void y_value_take_variant(YValue *value, YVariant *variant) {
  y_return_if_fail(holds(value, Y_TYPE_VARIANT));
  if (variant)
    y_variant_take_ref(variant); // adopts a floating reference as the value's own
  release_contents(value);
  value->data[0].v_pointer = variant;
}

YVariant *y_value_get_variant(const YValue *value) {
  y_return_val_if_fail(holds(value, Y_TYPE_VARIANT), nullptr);
  return static_cast<YVariant *>(value->data[0].v_pointer);
}

// The caller receives a reference of its own and must unref it.
YVariant *y_value_dup_variant(const YValue *value) {
  YVariant *v = y_value_get_variant(value);
  return v ? y_variant_ref_sink(v) : nullptr;
}

} // extern "C"
