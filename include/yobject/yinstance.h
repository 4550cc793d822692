/** @file
 * Reference-counted instances of the object layer: objects (with the floating
 * reference of initially-unowned objects), parameter specifications, boxed copies
 * by type and byte buffers.
 *
 * Threads: references (and the floating reference) are counted atomically, so
 * an instance may be referenced and released from any thread; the last unref
 * frees it in the thread that makes it. The contents of an object or buffer
 * are not guarded: change them from one thread at a time. */
#ifndef YOBJECT_YINSTANCE_H
#define YOBJECT_YINSTANCE_H

#include "yobject/ytype.h"

#include "ylem/yvariant.h"

Y_BEGIN_DECLS

typedef struct _YObject YObject;
typedef YObject YInitiallyUnowned;
typedef void (*YObjectFinalizeFunc)(YObject *object);

/** The instance header; a derived type's record starts with it. */
struct _YObject {
  YType y_type;
  yuint ref_count;
  yuint floating;
};

/** Derives an object type from PARENT (Y_TYPE_OBJECT or a descendant). INSTANCE_SIZE
 * is at least sizeof(YObject); FINALIZE (may be NULL) runs before the memory is
 * released, after the finalizers of derived types run first. */
Y_API YType y_object_type_register(YType parent, const ychar *type_name, ysize instance_size,
                                   YObjectFinalizeFunc finalize);
/** A new zeroed instance; floating when TYPE derives from Y_TYPE_INITIALLY_UNOWNED. */
Y_API ypointer y_object_new(YType object_type);
Y_API ypointer y_object_ref(ypointer object);
Y_API void y_object_unref(ypointer object);
Y_API ypointer y_object_ref_sink(ypointer object);
Y_API yboolean y_object_is_floating(ypointer object);
#define Y_OBJECT_TYPE(object) (((YObject *)(object))->y_type)
#define Y_IS_OBJECT(object) ((object) != NULL && y_type_is_a(Y_OBJECT_TYPE(object), Y_TYPE_OBJECT))

typedef struct _YParamSpec YParamSpec;
struct _YParamSpec {
  YType y_type; /**< the param-spec kind, a descendant of Y_TYPE_PARAM */
  ychar *name;
  YType value_type; /**< type of the values it describes */
  yuint flags;
  yuint ref_count;
  yuint floating;
};

/** A new floating param spec of kind PARAM_TYPE describing values of VALUE_TYPE. */
Y_API YParamSpec *y_param_spec_new(YType param_type, const ychar *name, YType value_type,
                                   yuint flags);
Y_API YParamSpec *y_param_spec_ref(YParamSpec *pspec);
Y_API void y_param_spec_unref(YParamSpec *pspec);
Y_API YParamSpec *y_param_spec_ref_sink(YParamSpec *pspec);
Y_API const ychar *y_param_spec_get_name(YParamSpec *pspec);

/** The param-spec kinds registered under Y_TYPE_PARAM. */
Y_API YType y_param_spec_type(const ychar *kind); /**< e.g. "int" gives the type "YParamInt" */

typedef ypointer (*YBoxedCopyFunc)(ypointer boxed);
typedef void (*YBoxedFreeFunc)(ypointer boxed);
Y_API YType y_boxed_type_register_static(const ychar *name, YBoxedCopyFunc boxed_copy,
                                         YBoxedFreeFunc boxed_free);
Y_API ypointer y_boxed_copy(YType boxed_type, yconstpointer src_boxed);
Y_API void y_boxed_free(YType boxed_type, ypointer boxed);

/** An immutable, reference-counted byte buffer. */
typedef struct _YBytes YBytes;
Y_API YBytes *y_bytes_new(yconstpointer data, ysize size);
Y_API YBytes *y_bytes_ref(YBytes *bytes);
Y_API void y_bytes_unref(YBytes *bytes);
Y_API yconstpointer y_bytes_get_data(YBytes *bytes, ysize *size);
Y_API ysize y_bytes_get_size(YBytes *bytes);

Y_END_DECLS

#endif
