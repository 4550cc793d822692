/** @file
 * YValue: a type id and two data slots holding one value of any registered type,
 * with the accessors, setters and take-functions of every fundamental kind.
 *
 * Threads: a YValue is the caller's storage, to be used by one thread at a
 * time; the references it holds are counted atomically (yobject/yinstance.h),
 * so the instances in it may be shared. */
#ifndef YOBJECT_YVALUE_H
#define YOBJECT_YVALUE_H

#include "yobject/yinstance.h"

Y_BEGIN_DECLS

/** One value of any registered type. */
typedef struct _YValue YValue;
/** The record behind YValue. */
struct _YValue {
  YType y_type; /**< the value's type; 0 while not initialised */
  union {
    yint v_int;
    yuint v_uint;
    ylong v_long;
    yulong v_ulong;
    yint64 v_int64;
    yuint64 v_uint64;
    yfloat v_float;
    ydouble v_double;
    ypointer v_pointer;
  } data[2]; /**< the type's data */
};

/** The initialiser of an unset value (a zero-filled YValue). */
#define Y_VALUE_INIT                                                                               \
  {                                                                                                \
    0, {                                                                                           \
      {0}, {                                                                                       \
        0                                                                                          \
      }                                                                                            \
    }                                                                                              \
  }
/** The type of VALUE. */
#define Y_VALUE_TYPE(value) (((YValue *)(value))->y_type)
/** Whether VALUE holds a value of TYPE or of a type derived from it. */
#define Y_VALUE_HOLDS(value, type) (y_type_is_a(Y_VALUE_TYPE(value), (type)))
/** Whether VALUE is not NULL and initialised. */
#define Y_IS_VALUE(value) ((value) != NULL && Y_VALUE_TYPE(value) != 0)

/** VALUE must be zero-filled (Y_VALUE_INIT); TYPE must be a value type. */
Y_API YValue *y_value_init(YValue *value, YType type);
/** Releases what VALUE holds and leaves it zero-filled. */
Y_API void y_value_unset(YValue *value);
/** Back to the type's default, releasing what the value held. */
Y_API YValue *y_value_reset(YValue *value);
/** DEST must be initialised with a type that SRC's type is. */
Y_API void y_value_copy(const YValue *src_value, YValue *dest_value);
/** Whether a YValue can hold values of TYPE. */
Y_API yboolean y_type_is_value_type(YType type);

/** @{ */
/** Sets or gets the value of a VALUE of that kind. */
Y_API void y_value_set_boolean(YValue *value, yboolean v_boolean);
Y_API yboolean y_value_get_boolean(const YValue *value);
Y_API void y_value_set_char(YValue *value, ychar v_char);
Y_API ychar y_value_get_char(const YValue *value);
Y_API void y_value_set_schar(YValue *value, yint8 v_char);
Y_API yint8 y_value_get_schar(const YValue *value);
Y_API void y_value_set_uchar(YValue *value, yuchar v_uchar);
Y_API yuchar y_value_get_uchar(const YValue *value);
Y_API void y_value_set_int(YValue *value, yint v_int);
Y_API yint y_value_get_int(const YValue *value);
Y_API void y_value_set_uint(YValue *value, yuint v_uint);
Y_API yuint y_value_get_uint(const YValue *value);
Y_API void y_value_set_long(YValue *value, ylong v_long);
Y_API ylong y_value_get_long(const YValue *value);
Y_API void y_value_set_ulong(YValue *value, yulong v_ulong);
Y_API yulong y_value_get_ulong(const YValue *value);
Y_API void y_value_set_int64(YValue *value, yint64 v_int64);
Y_API yint64 y_value_get_int64(const YValue *value);
Y_API void y_value_set_uint64(YValue *value, yuint64 v_uint64);
Y_API yuint64 y_value_get_uint64(const YValue *value);
Y_API void y_value_set_enum(YValue *value, yint v_enum);
Y_API yint y_value_get_enum(const YValue *value);
Y_API void y_value_set_flags(YValue *value, yuint v_flags);
Y_API yuint y_value_get_flags(const YValue *value);
Y_API void y_value_set_float(YValue *value, yfloat v_float);
Y_API yfloat y_value_get_float(const YValue *value);
Y_API void y_value_set_double(YValue *value, ydouble v_double);
Y_API ydouble y_value_get_double(const YValue *value);
/** @} */

/** @{ */
/** Strings: set copies, set_static borrows (the text must outlive the value), take
 * adopts a y_malloc'd string; dup_string returns a copy for the caller. */
Y_API void y_value_set_string(YValue *value, const ychar *v_string);
Y_API void y_value_set_static_string(YValue *value, const ychar *v_string);
Y_API void y_value_take_string(YValue *value, ychar *v_string);
Y_API const ychar *y_value_get_string(const YValue *value);
Y_API ychar *y_value_dup_string(const YValue *value);
/** @} */

/** @{ */
/** Sets or gets the pointer of a VALUE of a pointer type. */
Y_API void y_value_set_pointer(YValue *value, ypointer v_pointer);
Y_API ypointer y_value_get_pointer(const YValue *value);
/** @} */
/** The first data slot as a pointer, whatever the value's type (instances, boxed). */
Y_API ypointer y_value_peek_pointer(const YValue *value);

/** @{ */
/** Parameter descriptions, boxed copies and objects: set takes a new reference (a
 * copy of boxed data; set_static borrows it), take adopts the caller's, get lends
 * the one held and dup returns a new one (a new copy of boxed data). */
Y_API void y_value_set_param(YValue *value, YParamSpec *param);
Y_API void y_value_take_param(YValue *value, YParamSpec *param);
Y_API YParamSpec *y_value_get_param(const YValue *value);
Y_API YParamSpec *y_value_dup_param(const YValue *value);

Y_API void y_value_set_boxed(YValue *value, yconstpointer v_boxed);
Y_API void y_value_set_static_boxed(YValue *value, yconstpointer v_boxed);
Y_API void y_value_take_boxed(YValue *value, yconstpointer v_boxed);
Y_API ypointer y_value_get_boxed(const YValue *value);
Y_API ypointer y_value_dup_boxed(const YValue *value);

Y_API void y_value_set_object(YValue *value, ypointer v_object);
Y_API void y_value_take_object(YValue *value, ypointer v_object);
Y_API ypointer y_value_get_object(const YValue *value);
Y_API ypointer y_value_dup_object(const YValue *value);
/** @} */

/** @{ */
/** Variants: set takes a new reference (sinking a floating one), take adopts it. */
Y_API void y_value_set_variant(YValue *value, YVariant *variant);
Y_API void y_value_take_variant(YValue *value, YVariant *variant);
Y_API YVariant *y_value_get_variant(const YValue *value);
Y_API YVariant *y_value_dup_variant(const YValue *value);
/** @} */

#ifndef Y_ENABLE_DEBUG
/** Release builds read the slot directly; debug builds go through the checked call. */
#define y_value_peek_pointer(value) ((value)->data[0].v_pointer)
#endif

Y_END_DECLS

#endif
