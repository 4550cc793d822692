/* The standard marshallers the object layer provides, each with its va_list form
 * (the same name with a trailing "v"). */
#ifndef YOBJECT_YMARSHAL_H
#define YOBJECT_YMARSHAL_H

#include "yobject/yclosure.h"

Y_BEGIN_DECLS

#define Y_DECLARE_CCLOSURE_MARSHAL(name)                                                           \
  void y_cclosure_marshal_##name(YClosure *closure, YValue *return_value, yuint n_param_values,    \
                                 const YValue *param_values, ypointer invocation_hint,             \
                                 ypointer marshal_data);                                           \
  void y_cclosure_marshal_##name##v(YClosure *closure, YValue *return_value, ypointer instance,    \
                                    va_list args, ypointer marshal_data, int n_params,             \
                                    YType *param_types)

Y_DECLARE_CCLOSURE_MARSHAL(VOID__VOID);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__BOOLEAN);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__CHAR);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__UCHAR);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__INT);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__UINT);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__LONG);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__ULONG);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__ENUM);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__FLAGS);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__FLOAT);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__DOUBLE);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__STRING);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__PARAM);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__BOXED);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__POINTER);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__OBJECT);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__VARIANT);
Y_DECLARE_CCLOSURE_MARSHAL(VOID__UINT_POINTER);
Y_DECLARE_CCLOSURE_MARSHAL(BOOLEAN__FLAGS);
Y_DECLARE_CCLOSURE_MARSHAL(STRING__OBJECT_POINTER);
Y_DECLARE_CCLOSURE_MARSHAL(BOOLEAN__BOXED_BOXED);

/* The short spellings under which these two are listed. */
#define y_cclosure_marshal_BOOL__FLAGS y_cclosure_marshal_BOOLEAN__FLAGS
#define y_cclosure_marshal_BOOL__FLAGSv y_cclosure_marshal_BOOLEAN__FLAGSv
#define y_cclosure_marshal_BOOL__BOXED_BOXED y_cclosure_marshal_BOOLEAN__BOXED_BOXED
#define y_cclosure_marshal_BOOL__BOXED_BOXEDv y_cclosure_marshal_BOOLEAN__BOXED_BOXEDv

Y_END_DECLS

#endif
