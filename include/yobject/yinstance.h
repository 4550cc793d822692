/** @file
 * Reference-counted instances of the object layer: objects (with the floating
 * reference of initially-unowned objects), parameter descriptions, boxed copies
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

/** An object: a reference-counted instance of an object type. */
typedef struct _YObject YObject;
/** An object that starts with a floating reference. */
typedef YObject YInitiallyUnowned;
/** Finalises the part of OBJECT that its type added. */
typedef void (*YObjectFinalizeFunc)(YObject *object);

/** The instance header; a derived type's record starts with it. */
struct _YObject {
  YType y_type;    /**< the instance's type */
  yuint ref_count; /**< the number of references */
  yuint floating;  /**< whether the floating reference is still there */
};

/** Derives an object type from PARENT (Y_TYPE_OBJECT or a descendant). INSTANCE_SIZE
 * is at least sizeof(YObject); FINALIZE (may be NULL) runs before the memory is
 * released, after the finalizers of derived types run first. */
Y_API YType y_object_type_register(YType parent, const ychar *type_name, ysize instance_size,
                                   YObjectFinalizeFunc finalize);
/** A new zeroed instance; floating when TYPE derives from Y_TYPE_INITIALLY_UNOWNED. */
Y_API ypointer y_object_new(YType object_type);
/** Adds a reference to OBJECT and returns it. */
Y_API ypointer y_object_ref(ypointer object);
/** Drops a reference; the last one finalises and frees OBJECT. */
Y_API void y_object_unref(ypointer object);
/** Takes the floating reference of OBJECT, or adds one when it has none; returns OBJECT. */
Y_API ypointer y_object_ref_sink(ypointer object);
/** Whether OBJECT still has its floating reference. */
Y_API yboolean y_object_is_floating(ypointer object);
/** The type of OBJECT. */
#define Y_OBJECT_TYPE(object) (((YObject *)(object))->y_type)
/** Whether OBJECT is not NULL and an instance of an object type. */
#define Y_IS_OBJECT(object) ((object) != NULL && y_type_is_a(Y_OBJECT_TYPE(object), Y_TYPE_OBJECT))

/** A parameter description: a name and the type of the values it describes. */
typedef struct _YParamSpec YParamSpec;
/** The record behind YParamSpec. */
struct _YParamSpec {
  YType y_type;     /**< the param-spec kind, a descendant of Y_TYPE_PARAM */
  ychar *name;      /**< its name */
  YType value_type; /**< type of the values it describes */
  yuint flags;      /**< its flags */
  yuint ref_count;  /**< the number of references */
  yuint floating;   /**< whether the floating reference is still there */
};

/** A new floating param spec of kind PARAM_TYPE describing values of VALUE_TYPE. */
Y_API YParamSpec *y_param_spec_new(YType param_type, const ychar *name, YType value_type,
                                   yuint flags);
/** Adds a reference to PSPEC and returns it. */
Y_API YParamSpec *y_param_spec_ref(YParamSpec *pspec);
/** Drops a reference; the last one frees PSPEC. */
Y_API void y_param_spec_unref(YParamSpec *pspec);
/** Takes the floating reference of PSPEC, or adds one when it has none; returns PSPEC. */
Y_API YParamSpec *y_param_spec_ref_sink(YParamSpec *pspec);
/** The name of PSPEC, owned by it. */
Y_API const ychar *y_param_spec_get_name(const YParamSpec *pspec);

/** The param-spec kinds registered under Y_TYPE_PARAM. */
Y_API YType y_param_spec_type(const ychar *kind); /**< e.g. "int" gives the type "YParamInt" */

/** A new copy of BOXED. */
typedef ypointer (*YBoxedCopyFunc)(ypointer boxed);
/** Frees BOXED. */
typedef void (*YBoxedFreeFunc)(ypointer boxed);
/** Derives a boxed type NAME whose data BOXED_COPY copies and BOXED_FREE frees. */
Y_API YType y_boxed_type_register_static(const ychar *name, YBoxedCopyFunc boxed_copy,
                                         YBoxedFreeFunc boxed_free);
/** A new copy of SRC_BOXED, of BOXED_TYPE. */
Y_API ypointer y_boxed_copy(YType boxed_type, yconstpointer src_boxed);
/** Frees BOXED, of BOXED_TYPE. */
Y_API void y_boxed_free(YType boxed_type, ypointer boxed);

/** An immutable, reference-counted byte buffer. */
typedef struct _YBytes YBytes;
/** A new buffer holding a copy of SIZE bytes of DATA. */
Y_API YBytes *y_bytes_new(yconstpointer data, ysize size);
/** Adds a reference to BYTES and returns it. */
Y_API YBytes *y_bytes_ref(YBytes *bytes);
/** Drops a reference; the last one frees BYTES. */
Y_API void y_bytes_unref(YBytes *bytes);
/** The bytes of BYTES, and their number in *SIZE when SIZE is not NULL. */
Y_API yconstpointer y_bytes_get_data(const YBytes *bytes, ysize *size);
/** The number of bytes of BYTES. */
Y_API ysize y_bytes_get_size(const YBytes *bytes);

Y_END_DECLS

#endif
