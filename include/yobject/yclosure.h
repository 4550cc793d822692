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

typedef struct _YClosure YClosure;
typedef struct _YCClosure YCClosure;

typedef void (*YCallback)(void);
typedef void (*YClosureNotify)(ypointer data, YClosure *closure);
typedef void (*YClosureMarshal)(YClosure *closure, YValue *return_value, yuint n_param_values,
                                const YValue *param_values, ypointer invocation_hint,
                                ypointer marshal_data);
typedef void (*YVaClosureMarshal)(YClosure *closure, YValue *return_value, ypointer instance,
                                  va_list args, ypointer marshal_data, int n_params,
                                  YType *param_types);

struct _YClosure {
  yuint ref_count;
  yuint floating;
  yuint derivative_flag; /**< for a YCClosure: data1 and data2 are swapped */
  yuint is_invalid;
  YClosureMarshal marshal;
  YVaClosureMarshal va_marshal;
  ypointer data;
  ypointer notifiers; /**< private */
};

struct _YCClosure {
  YClosure closure;
  ypointer callback;
};

#define Y_CLOSURE_NEEDS_MARSHAL(closure) (((YClosure *)(closure))->marshal == NULL)
#define Y_CCLOSURE_SWAP_DATA(cclosure) (((YClosure *)(cclosure))->derivative_flag)
#define Y_CALLBACK(f) ((YCallback)(f))

/** Set in a va_list marshaller's parameter type when the argument is known to outlive
 * the call, so no copy of it is taken. */
#define Y_SIGNAL_TYPE_STATIC_SCOPE ((YType)1)

/** A new floating closure of SIZEOF_CLOSURE bytes (at least sizeof(YClosure)). */
Y_API YClosure *y_closure_new_simple(yuint sizeof_closure, ypointer data);
Y_API YClosure *y_closure_ref(YClosure *closure);
Y_API void y_closure_unref(YClosure *closure);
Y_API void y_closure_sink(YClosure *closure);
Y_API void y_closure_invalidate(YClosure *closure);
/** NOTIFY runs with NOTIFY_DATA when the closure is finalised. */
Y_API void y_closure_add_finalize_notifier(YClosure *closure, ypointer notify_data,
                                           YClosureNotify notify);
Y_API void y_closure_set_marshal(YClosure *closure, YClosureMarshal marshal);
Y_API void y_closure_set_va_marshal(YClosure *closure, YVaClosureMarshal va_marshal);
/** Calls the marshaller; PARAM_VALUES[0] is the instance (data1 of a C closure). */
Y_API void y_closure_invoke(YClosure *closure, YValue *return_value, yuint n_param_values,
                            const YValue *param_values, ypointer invocation_hint);
/** Calls the va_list marshaller; falls back to nothing when none is set (returns FALSE). */
Y_API yboolean y_closure_invoke_va(YClosure *closure, YValue *return_value, ypointer instance,
                                   va_list args, int n_params, YType *param_types);

/** C closures: CALLBACK gets the instance first and USER_DATA last (swapped: first). */
Y_API YClosure *y_cclosure_new(YCallback callback_func, ypointer user_data,
                               YClosureNotify destroy_data);
Y_API YClosure *y_cclosure_new_swap(YCallback callback_func, ypointer user_data,
                                    YClosureNotify destroy_data);

Y_END_DECLS

#endif
