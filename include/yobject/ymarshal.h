/** @file
 * The standard marshallers the object layer provides, each with its va_list form
 * (the same name with a trailing "v").
 *
 * Threads: the marshallers hold no state; each runs the callback in the
 * thread that invokes the closure. */
#ifndef YOBJECT_YMARSHAL_H
#define YOBJECT_YMARSHAL_H

#include "yobject/yclosure.h"

/* Turns a closure invocation into a direct C call for a fixed set of callback signatures. In a
   name, the part before the double underscore is the result and the part after it lists the
   arguments between the instance and the user data. The array form fits YClosureMarshal and is
   reached through y_closure_invoke, while the trailing-v form fits YVaClosureMarshal and is
   reached through y_closure_invoke_va. A closure keeps the two in separate fields, so both must
   describe the same signature as its callback. YCClosure stores that callback as an untyped
   pointer, so the compiler cannot catch a mismatch. */
Y_BEGIN_DECLS

/** @{ */
/** A standard marshaller: calls the closure's C callback with the instance, the
 * parameters named after the double underscore and the user data, and stores its
 * result, of the type named before it, in RETURN_VALUE. */
Y_API void y_cclosure_marshal_VOID__VOID(YClosure *closure, YValue *return_value,
                                         yuint n_param_values, const YValue *param_values,
                                         ypointer invocation_hint, ypointer marshal_data);
/* The instance comes as its own parameter here, not as the first element of an array, so args
   holds just what follows it. A closure without a va_list marshaller makes y_closure_invoke_va
   return FALSE, and the caller then has to go through the array form. */
Y_API void y_cclosure_marshal_VOID__VOIDv(YClosure *closure, YValue *return_value,
                                          ypointer instance, va_list args, ypointer marshal_data,
                                          int n_params, YType *param_types);
/* Element 0 of param_values is the instance, so the boolean sits at index 1 and the array holds
   two values. With derivative_flag set, the callback gets the user data first and the instance
   last, and the boolean stays in the middle. */
Y_API void y_cclosure_marshal_VOID__BOOLEAN(YClosure *closure, YValue *return_value,
                                            yuint n_param_values, const YValue *param_values,
                                            ypointer invocation_hint, ypointer marshal_data);
/* C has no narrow integers in variable arguments: a type smaller than int is promoted, so it has
   to be fetched as int and then narrowed. */
Y_API void y_cclosure_marshal_VOID__BOOLEANv(YClosure *closure, YValue *return_value,
                                             ypointer instance, va_list args, ypointer marshal_data,
                                             int n_params, YType *param_types);
Y_API void y_cclosure_marshal_VOID__CHAR(YClosure *closure, YValue *return_value,
                                         yuint n_param_values, const YValue *param_values,
                                         ypointer invocation_hint, ypointer marshal_data);
/* A char is promoted to int on its way into args. Fetching it with va_arg as char would be
   undefined behaviour. */
Y_API void y_cclosure_marshal_VOID__CHARv(YClosure *closure, YValue *return_value,
                                          ypointer instance, va_list args, ypointer marshal_data,
                                          int n_params, YType *param_types);
Y_API void y_cclosure_marshal_VOID__UCHAR(YClosure *closure, YValue *return_value,
                                          yuint n_param_values, const YValue *param_values,
                                          ypointer invocation_hint, ypointer marshal_data);
/* An unsigned char is also promoted to int, which can hold its full range, so 255 arrives as 255
   and not as -1. */
Y_API void y_cclosure_marshal_VOID__UCHARv(YClosure *closure, YValue *return_value,
                                           ypointer instance, va_list args, ypointer marshal_data,
                                           int n_params, YType *param_types);
Y_API void y_cclosure_marshal_VOID__INT(YClosure *closure, YValue *return_value,
                                        yuint n_param_values, const YValue *param_values,
                                        ypointer invocation_hint, ypointer marshal_data);
/* Once a function has used va_arg on args, the caller's va_list is indeterminate. Y_VA_COPY exists
   so that a marshaller can walk its own copy, which then needs its own va_end. */
Y_API void y_cclosure_marshal_VOID__INTv(YClosure *closure, YValue *return_value, ypointer instance,
                                         va_list args, ypointer marshal_data, int n_params,
                                         YType *param_types);
Y_API void y_cclosure_marshal_VOID__UINT(YClosure *closure, YValue *return_value,
                                         yuint n_param_values, const YValue *param_values,
                                         ypointer invocation_hint, ypointer marshal_data);
Y_API void y_cclosure_marshal_VOID__UINTv(YClosure *closure, YValue *return_value,
                                          ypointer instance, va_list args, ypointer marshal_data,
                                          int n_params, YType *param_types);
/* Long is kept apart from int because their widths differ on some platforms: 8 and 4 bytes on
   64-bit Linux, but 4 and 4 on 64-bit Windows. Using the INT marshaller for a long callback can
   therefore work on one platform and fail on another. */
Y_API void y_cclosure_marshal_VOID__LONG(YClosure *closure, YValue *return_value,
                                         yuint n_param_values, const YValue *param_values,
                                         ypointer invocation_hint, ypointer marshal_data);
Y_API void y_cclosure_marshal_VOID__LONGv(YClosure *closure, YValue *return_value,
                                          ypointer instance, va_list args, ypointer marshal_data,
                                          int n_params, YType *param_types);
Y_API void y_cclosure_marshal_VOID__ULONG(YClosure *closure, YValue *return_value,
                                          yuint n_param_values, const YValue *param_values,
                                          ypointer invocation_hint, ypointer marshal_data);
/* The type used to fetch from args must match the width the caller passed. Reading a long as an
   int may lose the high half or misplace the arguments after it. */
Y_API void y_cclosure_marshal_VOID__ULONGv(YClosure *closure, YValue *return_value,
                                           ypointer instance, va_list args, ypointer marshal_data,
                                           int n_params, YType *param_types);
/* Enum types are registered at run time below Y_TYPE_ENUM, whose id is 12 << 2 = 48. One
   marshaller serves the derived types because the callback receives just the number. */
Y_API void y_cclosure_marshal_VOID__ENUM(YClosure *closure, YValue *return_value,
                                         yuint n_param_values, const YValue *param_values,
                                         ypointer invocation_hint, ypointer marshal_data);
Y_API void y_cclosure_marshal_VOID__ENUMv(YClosure *closure, YValue *return_value,
                                          ypointer instance, va_list args, ypointer marshal_data,
                                          int n_params, YType *param_types);
/* Flags have a fundamental type of their own, 13 << 2 = 52, so a flags value is not an enum value
   to the type system even where both are passed as plain integers. */
Y_API void y_cclosure_marshal_VOID__FLAGS(YClosure *closure, YValue *return_value,
                                          yuint n_param_values, const YValue *param_values,
                                          ypointer invocation_hint, ypointer marshal_data);
Y_API void y_cclosure_marshal_VOID__FLAGSv(YClosure *closure, YValue *return_value,
                                           ypointer instance, va_list args, ypointer marshal_data,
                                           int n_params, YType *param_types);
Y_API void y_cclosure_marshal_VOID__FLOAT(YClosure *closure, YValue *return_value,
                                          yuint n_param_values, const YValue *param_values,
                                          ypointer invocation_hint, ypointer marshal_data);
/* A float is promoted to double in variable arguments, so it must be fetched as double and
   converted back before a callback that takes a float is called. */
Y_API void y_cclosure_marshal_VOID__FLOATv(YClosure *closure, YValue *return_value,
                                           ypointer instance, va_list args, ypointer marshal_data,
                                           int n_params, YType *param_types);
Y_API void y_cclosure_marshal_VOID__DOUBLE(YClosure *closure, YValue *return_value,
                                           yuint n_param_values, const YValue *param_values,
                                           ypointer invocation_hint, ypointer marshal_data);
Y_API void y_cclosure_marshal_VOID__DOUBLEv(YClosure *closure, YValue *return_value,
                                            ypointer instance, va_list args, ypointer marshal_data,
                                            int n_params, YType *param_types);
Y_API void y_cclosure_marshal_VOID__STRING(YClosure *closure, YValue *return_value,
                                           yuint n_param_values, const YValue *param_values,
                                           ypointer invocation_hint, ypointer marshal_data);
/* An entry of param_types may carry Y_SIGNAL_TYPE_STATIC_SCOPE in bit 0, which says the text
   outlives the call and needs no copy. A string parameter is then 64 | 1 = 65 and no longer equals
   Y_TYPE_STRING (64), so the bit has to be masked off before the entry is used as a type id. */
Y_API void y_cclosure_marshal_VOID__STRINGv(YClosure *closure, YValue *return_value,
                                            ypointer instance, va_list args, ypointer marshal_data,
                                            int n_params, YType *param_types);
Y_API void y_cclosure_marshal_VOID__PARAM(YClosure *closure, YValue *return_value,
                                          yuint n_param_values, const YValue *param_values,
                                          ypointer invocation_hint, ypointer marshal_data);
/* Param specs are counted with y_param_spec_ref and y_param_spec_unref. They do not share the
   YObject header, so the object functions must not be used on them. */
Y_API void y_cclosure_marshal_VOID__PARAMv(YClosure *closure, YValue *return_value,
                                           ypointer instance, va_list args, ypointer marshal_data,
                                           int n_params, YType *param_types);
Y_API void y_cclosure_marshal_VOID__BOXED(YClosure *closure, YValue *return_value,
                                          yuint n_param_values, const YValue *param_values,
                                          ypointer invocation_hint, ypointer marshal_data);
/* Boxed values are the case where param_types matters beyond its flag bit: y_boxed_copy and
   y_boxed_free need the exact boxed type, which the bare pointer in args does not reveal. The
   static-scope bit must be cleared before the entry is passed to them. */
Y_API void y_cclosure_marshal_VOID__BOXEDv(YClosure *closure, YValue *return_value,
                                           ypointer instance, va_list args, ypointer marshal_data,
                                           int n_params, YType *param_types);
/* A plain pointer has no copy or reference function attached to its type, so whoever emits it must
   keep the target alive until the callback returns. */
Y_API void y_cclosure_marshal_VOID__POINTER(YClosure *closure, YValue *return_value,
                                            yuint n_param_values, const YValue *param_values,
                                            ypointer invocation_hint, ypointer marshal_data);
Y_API void y_cclosure_marshal_VOID__POINTERv(YClosure *closure, YValue *return_value,
                                             ypointer instance, va_list args, ypointer marshal_data,
                                             int n_params, YType *param_types);
Y_API void y_cclosure_marshal_VOID__OBJECT(YClosure *closure, YValue *return_value,
                                           yuint n_param_values, const YValue *param_values,
                                           ypointer invocation_hint, ypointer marshal_data);
/* Objects are held by reference count, not copied, so the callback sees the very instance the
   caller passed and changes to it are visible to both. */
Y_API void y_cclosure_marshal_VOID__OBJECTv(YClosure *closure, YValue *return_value,
                                            ypointer instance, va_list args, ypointer marshal_data,
                                            int n_params, YType *param_types);
/* YVariant is a separate counted type with its own y_variant_ref and y_variant_unref. A value can
   still be floating when it is passed, in which case the first y_variant_ref_sink takes over that
   reference without adding one. */
Y_API void y_cclosure_marshal_VOID__VARIANT(YClosure *closure, YValue *return_value,
                                            yuint n_param_values, const YValue *param_values,
                                            ypointer invocation_hint, ypointer marshal_data);
Y_API void y_cclosure_marshal_VOID__VARIANTv(YClosure *closure, YValue *return_value,
                                             ypointer instance, va_list args, ypointer marshal_data,
                                             int n_params, YType *param_types);
/* Two arguments after the instance make three values: the unsigned integer at index 1 and the
   pointer at index 2. */
Y_API void y_cclosure_marshal_VOID__UINT_POINTER(YClosure *closure, YValue *return_value,
                                                 yuint n_param_values, const YValue *param_values,
                                                 ypointer invocation_hint, ypointer marshal_data);
/* The order of fetches from args is fixed by the signature. The unsigned integer must be taken
   before the pointer, since the two may differ in size and a swap would misread both. */
Y_API void y_cclosure_marshal_VOID__UINT_POINTERv(YClosure *closure, YValue *return_value,
                                                  ypointer instance, va_list args,
                                                  ypointer marshal_data, int n_params,
                                                  YType *param_types);
/* Unlike the VOID forms, this one has a result to deliver, so the caller has to supply a
   return_value able to hold a boolean. */
Y_API void y_cclosure_marshal_BOOLEAN__FLAGS(YClosure *closure, YValue *return_value,
                                             yuint n_param_values, const YValue *param_values,
                                             ypointer invocation_hint, ypointer marshal_data);
Y_API void y_cclosure_marshal_BOOLEAN__FLAGSv(YClosure *closure, YValue *return_value,
                                              ypointer instance, va_list args,
                                              ypointer marshal_data, int n_params,
                                              YType *param_types);
/* The callback's result is a string, so ownership matters as well as the value: the callback and
   whoever reads return_value must agree on who frees the text. */
Y_API void y_cclosure_marshal_STRING__OBJECT_POINTER(YClosure *closure, YValue *return_value,
                                                     yuint n_param_values,
                                                     const YValue *param_values,
                                                     ypointer invocation_hint,
                                                     ypointer marshal_data);
Y_API void y_cclosure_marshal_STRING__OBJECT_POINTERv(YClosure *closure, YValue *return_value,
                                                      ypointer instance, va_list args,
                                                      ypointer marshal_data, int n_params,
                                                      YType *param_types);
Y_API void y_cclosure_marshal_BOOLEAN__BOXED_BOXED(YClosure *closure, YValue *return_value,
                                                   yuint n_param_values, const YValue *param_values,
                                                   ypointer invocation_hint, ypointer marshal_data);
/* The two boxed arguments may have different types, so each goes with its own entry in
   param_types, and one may carry the static-scope bit while the other does not. */
Y_API void y_cclosure_marshal_BOOLEAN__BOXED_BOXEDv(YClosure *closure, YValue *return_value,
                                                    ypointer instance, va_list args,
                                                    ypointer marshal_data, int n_params,
                                                    YType *param_types);

/** @} */

/** @{ */
/** The short spellings under which these two are listed. */
#define y_cclosure_marshal_BOOL__FLAGS y_cclosure_marshal_BOOLEAN__FLAGS
/* These are object-like macros, so they work both in a call and where the function's address is
   taken. They add no symbol, so a lookup by name at run time has to use the BOOLEAN spelling. */
#define y_cclosure_marshal_BOOL__FLAGSv y_cclosure_marshal_BOOLEAN__FLAGSv
#define y_cclosure_marshal_BOOL__BOXED_BOXED y_cclosure_marshal_BOOLEAN__BOXED_BOXED
#define y_cclosure_marshal_BOOL__BOXED_BOXEDv y_cclosure_marshal_BOOLEAN__BOXED_BOXEDv
/** @} */

Y_END_DECLS

#endif
