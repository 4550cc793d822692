/** @file
 * Type ids of the object layer: the fundamental types at multiples of four, derived
 * types registered at run time, and the queries over the type tree.
 *
 * Threads: every function may be called from any thread. The type registry is
 * process-wide and guarded by a lock; a type id, once given, names the same
 * type until the process ends. */
#ifndef YOBJECT_YTYPE_H
#define YOBJECT_YTYPE_H

#include "ylem/ymacros.h"

Y_BEGIN_DECLS

/** A type id. Bit 0 is never set in a valid id (signal code keeps a flag there). */
typedef ysize YType;

/** The shift from a fundamental type's number to its id. */
#define Y_TYPE_FUNDAMENTAL_SHIFT (2)
/** The id of the fundamental type number X. */
#define Y_TYPE_MAKE_FUNDAMENTAL(x) ((YType)((x) << Y_TYPE_FUNDAMENTAL_SHIFT))
/** The highest id of a fundamental type. */
#define Y_TYPE_FUNDAMENTAL_MAX (255 << Y_TYPE_FUNDAMENTAL_SHIFT)

/** @{ */
/** A fundamental type. */
#define Y_TYPE_INVALID Y_TYPE_MAKE_FUNDAMENTAL(0)
#define Y_TYPE_NONE Y_TYPE_MAKE_FUNDAMENTAL(1)
#define Y_TYPE_INTERFACE Y_TYPE_MAKE_FUNDAMENTAL(2)
#define Y_TYPE_CHAR Y_TYPE_MAKE_FUNDAMENTAL(3)
#define Y_TYPE_UCHAR Y_TYPE_MAKE_FUNDAMENTAL(4)
#define Y_TYPE_BOOLEAN Y_TYPE_MAKE_FUNDAMENTAL(5)
#define Y_TYPE_INT Y_TYPE_MAKE_FUNDAMENTAL(6)
#define Y_TYPE_UINT Y_TYPE_MAKE_FUNDAMENTAL(7)
#define Y_TYPE_LONG Y_TYPE_MAKE_FUNDAMENTAL(8)
#define Y_TYPE_ULONG Y_TYPE_MAKE_FUNDAMENTAL(9)
#define Y_TYPE_INT64 Y_TYPE_MAKE_FUNDAMENTAL(10)
#define Y_TYPE_UINT64 Y_TYPE_MAKE_FUNDAMENTAL(11)
#define Y_TYPE_ENUM Y_TYPE_MAKE_FUNDAMENTAL(12)
#define Y_TYPE_FLAGS Y_TYPE_MAKE_FUNDAMENTAL(13)
#define Y_TYPE_FLOAT Y_TYPE_MAKE_FUNDAMENTAL(14)
#define Y_TYPE_DOUBLE Y_TYPE_MAKE_FUNDAMENTAL(15)
#define Y_TYPE_STRING Y_TYPE_MAKE_FUNDAMENTAL(16)
#define Y_TYPE_POINTER Y_TYPE_MAKE_FUNDAMENTAL(17)
#define Y_TYPE_BOXED Y_TYPE_MAKE_FUNDAMENTAL(18)
#define Y_TYPE_PARAM Y_TYPE_MAKE_FUNDAMENTAL(19)
#define Y_TYPE_OBJECT Y_TYPE_MAKE_FUNDAMENTAL(20)
#define Y_TYPE_VARIANT Y_TYPE_MAKE_FUNDAMENTAL(21)
/** @} */
/** The number of the last fundamental type the layer reserves. */
#define Y_TYPE_RESERVED_FUNDAMENTAL_LAST 21

/** @{ */
/** Derived types the layer itself registers (looked up once, then cached). */
Y_API YType y_initially_unowned_get_type(void);
Y_API YType y_value_get_type(void);
Y_API YType y_closure_get_type(void);
Y_API YType y_strv_get_type(void);
Y_API YType y_bytes_get_type(void);
Y_API YType y_type_get_type(void); /**< boxed-free pointer type holding a YType */
/** @} */
/** @{ */
/** The id of a derived type the layer registers. */
#define Y_TYPE_INITIALLY_UNOWNED (y_initially_unowned_get_type())
#define Y_TYPE_VALUE (y_value_get_type())
#define Y_TYPE_CLOSURE (y_closure_get_type())
#define Y_TYPE_STRV (y_strv_get_type())
#define Y_TYPE_BYTES (y_bytes_get_type())
#define Y_TYPE_YTYPE (y_type_get_type())
/** @} */

/** Registers the built-in types. Idempotent and thread-safe; every entry point of the
 * layer calls it, so modules and programs may call it any number of times. */
Y_API void y_type_init(void);
/** Makes sure TYPE is registered (as y_type_init). */
Y_API void y_type_ensure(YType type);

/** NULL for an id that names no type. */
Y_API const ychar *y_type_name(YType type);
/** 0 for a name that names no type. */
Y_API YType y_type_from_name(const ychar *name);
/** The parent of TYPE; 0 for a fundamental type or an id that names no type. */
Y_API YType y_type_parent(YType type);
/** The fundamental type TYPE derives from. */
Y_API YType y_type_fundamental(YType type);
/** The number of types from the fundamental one down to TYPE, both counted; 0 for an
 * id that names no type. */
Y_API yuint y_type_depth(YType type);
/** Whether TYPE is IS_A_TYPE or derives from it. */
Y_API yboolean y_type_is_a(YType type, YType is_a_type);
/** Direct children in registration order, ending with 0; free with y_free. */
Y_API YType *y_type_children(YType type, yuint *n_children);

/** Derives a plain type (enum, flags, pointer, interface kinds) with no data of its own. */
Y_API YType y_type_register_static_simple(YType parent, const ychar *type_name);

/** The fundamental type TYPE derives from. */
#define Y_TYPE_FUNDAMENTAL(type) (y_type_fundamental(type))
/** Whether TYPE is a fundamental type. */
#define Y_TYPE_IS_FUNDAMENTAL(type) ((type) <= Y_TYPE_FUNDAMENTAL_MAX)

Y_END_DECLS

#endif
