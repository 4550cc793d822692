/** @file
 * Closures: a callback with its data and a marshaller that turns an array of
 * YValues (or a va_list) into a native call. YCClosure is the C-callback kind.
 *
 * Threads: references are counted atomically, so a closure may be held and
 * released from any thread; an invocation runs the callback in the calling
 * thread, and setting a closure's marshaller or notifiers must not race its
 * invocation. */
#ifndef YOBJECT_YCLOSURE_H
#define YOBJECT_YCLOSURE_H

#include <stdarg.h>

#include "yobject/yvalue.h"

Y_BEGIN_DECLS

/** A callback with its data and marshaller. Reference-counted, floating when new. */
typedef struct _YClosure YClosure;
/** A closure whose callback is a C function. */
typedef struct _YCClosure YCClosure;

/** A C callback of any signature, cast to this one. */
typedef void (*YCallback)(void);
/** Called with DATA and CLOSURE when CLOSURE is finalised. */
typedef void (*YClosureNotify)(ypointer data, YClosure *closure);
/** Calls the closure's callback with N_PARAM_VALUES PARAM_VALUES and stores its result in
 * RETURN_VALUE (may be NULL). */
typedef void (*YClosureMarshal)(YClosure *closure, YValue *return_value, yuint n_param_values,
                                const YValue *param_values, ypointer invocation_hint,
                                ypointer marshal_data);
/** As YClosureMarshal, with INSTANCE and N_PARAMS arguments in ARGS of PARAM_TYPES. */
typedef void (*YVaClosureMarshal)(YClosure *closure, YValue *return_value, ypointer instance,
                                  va_list args, ypointer marshal_data, int n_params,
                                  YType *param_types);

/** The record behind YClosure. */
struct _YClosure {
  yuint ref_count;              /**< the number of references */
  yuint floating;               /**< whether the floating reference is still there */
  yuint derivative_flag;        /**< for a YCClosure: data1 and data2 are swapped */
  yuint is_invalid;             /**< set by y_closure_invalidate */
  YClosureMarshal marshal;      /**< the marshaller, or NULL */
  YVaClosureMarshal va_marshal; /**< the va_list marshaller, or NULL */
  ypointer data;                /**< the callback's data */
  ypointer notifiers;           /**< private */
};

/** The record behind YCClosure. */
struct _YCClosure {
  YClosure closure;  /**< the closure it is */
  ypointer callback; /**< the C function */
};

/** Whether CLOSURE has no marshaller yet. */
#define Y_CLOSURE_NEEDS_MARSHAL(closure) (((YClosure *)(closure))->marshal == NULL)
/** Whether the C closure CCLOSURE passes its data first (swapped). */
#define Y_CCLOSURE_SWAP_DATA(cclosure) (((YClosure *)(cclosure))->derivative_flag)
/** Casts the function F to YCallback. */
#define Y_CALLBACK(f) ((YCallback)(f))

/** Set in a va_list marshaller's parameter type when the argument is known to outlive
 * the call, so no copy of it is taken. */
#define Y_SIGNAL_TYPE_STATIC_SCOPE ((YType)1)

/** A new floating closure of SIZEOF_CLOSURE bytes (at least sizeof(YClosure)). */
Y_API YClosure *y_closure_new_simple(yuint sizeof_closure, ypointer data);
/** Adds a reference to CLOSURE and returns it. */
Y_API YClosure *y_closure_ref(YClosure *closure);
/** Drops a reference; the last one finalises CLOSURE. */
Y_API void y_closure_unref(YClosure *closure);
/** Drops the floating reference, if CLOSURE still has it. */
Y_API void y_closure_sink(YClosure *closure);
/** Marks CLOSURE invalid (sets is_invalid). */
Y_API void y_closure_invalidate(YClosure *closure);
/** NOTIFY runs with NOTIFY_DATA when the closure is finalised. */
Y_API void y_closure_add_finalize_notifier(YClosure *closure, ypointer notify_data,
                                           YClosureNotify notify);
/** Sets the marshaller of CLOSURE. */
Y_API void y_closure_set_marshal(YClosure *closure, YClosureMarshal marshal);
/** Sets the va_list marshaller of CLOSURE. */
Y_API void y_closure_set_va_marshal(YClosure *closure, YVaClosureMarshal va_marshal);
/** Calls the marshaller; PARAM_VALUES[0] is the instance (data1 of a C closure). */
Y_API void y_closure_invoke(YClosure *closure, YValue *return_value, yuint n_param_values,
                            const YValue *param_values, ypointer invocation_hint);
/** Calls the va_list marshaller; falls back to nothing when none is set (returns FALSE). */
Y_API yboolean y_closure_invoke_va(YClosure *closure, YValue *return_value, ypointer instance,
                                   va_list args, int n_params, YType *param_types);

/** @{ */
/** C closures: CALLBACK gets the instance first and USER_DATA last (swapped: first). */
Y_API YClosure *y_cclosure_new(YCallback callback_func, ypointer user_data,
                               YClosureNotify destroy_data);
Y_API YClosure *y_cclosure_new_swap(YCallback callback_func, ypointer user_data,
                                    YClosureNotify destroy_data);
/** @} */

Y_END_DECLS

#endif
