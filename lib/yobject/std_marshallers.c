/* The standard marshallers of the object layer, as ycallgen writes them:
 *   ycallgen --nostdinc --body --valist-marshallers --skip-source \
 *            --prefix=y_cclosure_marshal yobject/std_marshallers.list
 * Everything after the include line is that output, unchanged. */
/* The va_list forms leave some parameters unused by design. */
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "ylem-object.h"


#ifdef Y_ENABLE_DEBUG
#define y_marshal_value_peek_boolean(v)  y_value_get_boolean (v)
#define y_marshal_value_peek_char(v)     y_value_get_schar (v)
#define y_marshal_value_peek_uchar(v)    y_value_get_uchar (v)
#define y_marshal_value_peek_int(v)      y_value_get_int (v)
#define y_marshal_value_peek_uint(v)     y_value_get_uint (v)
#define y_marshal_value_peek_long(v)     y_value_get_long (v)
#define y_marshal_value_peek_ulong(v)    y_value_get_ulong (v)
#define y_marshal_value_peek_int64(v)    y_value_get_int64 (v)
#define y_marshal_value_peek_uint64(v)   y_value_get_uint64 (v)
#define y_marshal_value_peek_enum(v)     y_value_get_enum (v)
#define y_marshal_value_peek_flags(v)    y_value_get_flags (v)
#define y_marshal_value_peek_float(v)    y_value_get_float (v)
#define y_marshal_value_peek_double(v)   y_value_get_double (v)
#define y_marshal_value_peek_string(v)   (char*) y_value_get_string (v)
#define y_marshal_value_peek_param(v)    y_value_get_param (v)
#define y_marshal_value_peek_boxed(v)    y_value_get_boxed (v)
#define y_marshal_value_peek_pointer(v)  y_value_get_pointer (v)
#define y_marshal_value_peek_object(v)   y_value_get_object (v)
#define y_marshal_value_peek_variant(v)  y_value_get_variant (v)
#else /* !Y_ENABLE_DEBUG */
/* WARNING: This code accesses YValues directly, which is UNSUPPORTED API.
 *          Do not access YValues directly in your code. Instead, use the
 *          y_value_get_*() functions
 */
#define y_marshal_value_peek_boolean(v)  (v)->data[0].v_int
#define y_marshal_value_peek_char(v)     (v)->data[0].v_int
#define y_marshal_value_peek_uchar(v)    (v)->data[0].v_uint
#define y_marshal_value_peek_int(v)      (v)->data[0].v_int
#define y_marshal_value_peek_uint(v)     (v)->data[0].v_uint
#define y_marshal_value_peek_long(v)     (v)->data[0].v_long
#define y_marshal_value_peek_ulong(v)    (v)->data[0].v_ulong
#define y_marshal_value_peek_int64(v)    (v)->data[0].v_int64
#define y_marshal_value_peek_uint64(v)   (v)->data[0].v_uint64
#define y_marshal_value_peek_enum(v)     (v)->data[0].v_long
#define y_marshal_value_peek_flags(v)    (v)->data[0].v_ulong
#define y_marshal_value_peek_float(v)    (v)->data[0].v_float
#define y_marshal_value_peek_double(v)   (v)->data[0].v_double
#define y_marshal_value_peek_string(v)   (v)->data[0].v_pointer
#define y_marshal_value_peek_param(v)    (v)->data[0].v_pointer
#define y_marshal_value_peek_boxed(v)    (v)->data[0].v_pointer
#define y_marshal_value_peek_pointer(v)  (v)->data[0].v_pointer
#define y_marshal_value_peek_object(v)   (v)->data[0].v_pointer
#define y_marshal_value_peek_variant(v)  (v)->data[0].v_pointer
#endif /* !Y_ENABLE_DEBUG */


/* VOID:VOID */
void
y_cclosure_marshal_VOID__VOID (YClosure     *closure,
                               YValue       *return_value Y_GNUC_UNUSED,
                               yuint         n_param_values,
                               const YValue *param_values,
                               ypointer      invocation_hint Y_GNUC_UNUSED,
                               ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__VOID) (ypointer     data1,
                                           ypointer     data2);
  register YMarshalFunc_VOID__VOID callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 1);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__VOID) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            data2);
}
void
y_cclosure_marshal_VOID__VOIDv (YClosure     *closure,
                                YValue       *return_value,
                                ypointer      instance,
                                va_list       args,
                                ypointer      marshal_data,
                                int           n_params,
                                YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__VOID) (ypointer     instance,
                                           ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__VOID callback;

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__VOID) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            data2);
}


/* VOID:BOOLEAN */
void
y_cclosure_marshal_VOID__BOOLEAN (YClosure     *closure,
                                  YValue       *return_value Y_GNUC_UNUSED,
                                  yuint         n_param_values,
                                  const YValue *param_values,
                                  ypointer      invocation_hint Y_GNUC_UNUSED,
                                  ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__BOOLEAN) (ypointer     data1,
                                              yboolean     arg_1,
                                              ypointer     data2);
  register YMarshalFunc_VOID__BOOLEAN callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__BOOLEAN) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_boolean (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__BOOLEANv (YClosure     *closure,
                                   YValue       *return_value,
                                   ypointer      instance,
                                   va_list       args,
                                   ypointer      marshal_data,
                                   int           n_params,
                                   YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__BOOLEAN) (ypointer     instance,
                                              yboolean     arg_0,
                                              ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__BOOLEAN callback;
  yboolean arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (yboolean) va_arg (args_copy, yboolean);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__BOOLEAN) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:CHAR */
void
y_cclosure_marshal_VOID__CHAR (YClosure     *closure,
                               YValue       *return_value Y_GNUC_UNUSED,
                               yuint         n_param_values,
                               const YValue *param_values,
                               ypointer      invocation_hint Y_GNUC_UNUSED,
                               ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__CHAR) (ypointer     data1,
                                           ychar        arg_1,
                                           ypointer     data2);
  register YMarshalFunc_VOID__CHAR callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__CHAR) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_char (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__CHARv (YClosure     *closure,
                                YValue       *return_value,
                                ypointer      instance,
                                va_list       args,
                                ypointer      marshal_data,
                                int           n_params,
                                YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__CHAR) (ypointer     instance,
                                           ychar        arg_0,
                                           ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__CHAR callback;
  ychar arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (ychar) va_arg (args_copy, yint);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__CHAR) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:UCHAR */
void
y_cclosure_marshal_VOID__UCHAR (YClosure     *closure,
                                YValue       *return_value Y_GNUC_UNUSED,
                                yuint         n_param_values,
                                const YValue *param_values,
                                ypointer      invocation_hint Y_GNUC_UNUSED,
                                ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__UCHAR) (ypointer     data1,
                                            yuchar       arg_1,
                                            ypointer     data2);
  register YMarshalFunc_VOID__UCHAR callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__UCHAR) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_uchar (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__UCHARv (YClosure     *closure,
                                 YValue       *return_value,
                                 ypointer      instance,
                                 va_list       args,
                                 ypointer      marshal_data,
                                 int           n_params,
                                 YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__UCHAR) (ypointer     instance,
                                            yuchar       arg_0,
                                            ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__UCHAR callback;
  yuchar arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (yuchar) va_arg (args_copy, yuint);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__UCHAR) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:INT */
void
y_cclosure_marshal_VOID__INT (YClosure     *closure,
                              YValue       *return_value Y_GNUC_UNUSED,
                              yuint         n_param_values,
                              const YValue *param_values,
                              ypointer      invocation_hint Y_GNUC_UNUSED,
                              ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__INT) (ypointer     data1,
                                          yint         arg_1,
                                          ypointer     data2);
  register YMarshalFunc_VOID__INT callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__INT) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_int (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__INTv (YClosure     *closure,
                               YValue       *return_value,
                               ypointer      instance,
                               va_list       args,
                               ypointer      marshal_data,
                               int           n_params,
                               YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__INT) (ypointer     instance,
                                          yint         arg_0,
                                          ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__INT callback;
  yint arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (yint) va_arg (args_copy, yint);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__INT) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:UINT */
void
y_cclosure_marshal_VOID__UINT (YClosure     *closure,
                               YValue       *return_value Y_GNUC_UNUSED,
                               yuint         n_param_values,
                               const YValue *param_values,
                               ypointer      invocation_hint Y_GNUC_UNUSED,
                               ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__UINT) (ypointer     data1,
                                           yuint        arg_1,
                                           ypointer     data2);
  register YMarshalFunc_VOID__UINT callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__UINT) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_uint (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__UINTv (YClosure     *closure,
                                YValue       *return_value,
                                ypointer      instance,
                                va_list       args,
                                ypointer      marshal_data,
                                int           n_params,
                                YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__UINT) (ypointer     instance,
                                           yuint        arg_0,
                                           ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__UINT callback;
  yuint arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (yuint) va_arg (args_copy, yuint);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__UINT) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:LONG */
void
y_cclosure_marshal_VOID__LONG (YClosure     *closure,
                               YValue       *return_value Y_GNUC_UNUSED,
                               yuint         n_param_values,
                               const YValue *param_values,
                               ypointer      invocation_hint Y_GNUC_UNUSED,
                               ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__LONG) (ypointer     data1,
                                           ylong        arg_1,
                                           ypointer     data2);
  register YMarshalFunc_VOID__LONG callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__LONG) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_long (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__LONGv (YClosure     *closure,
                                YValue       *return_value,
                                ypointer      instance,
                                va_list       args,
                                ypointer      marshal_data,
                                int           n_params,
                                YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__LONG) (ypointer     instance,
                                           ylong        arg_0,
                                           ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__LONG callback;
  ylong arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (ylong) va_arg (args_copy, ylong);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__LONG) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:ULONG */
void
y_cclosure_marshal_VOID__ULONG (YClosure     *closure,
                                YValue       *return_value Y_GNUC_UNUSED,
                                yuint         n_param_values,
                                const YValue *param_values,
                                ypointer      invocation_hint Y_GNUC_UNUSED,
                                ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__ULONG) (ypointer     data1,
                                            yulong       arg_1,
                                            ypointer     data2);
  register YMarshalFunc_VOID__ULONG callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__ULONG) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_ulong (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__ULONGv (YClosure     *closure,
                                 YValue       *return_value,
                                 ypointer      instance,
                                 va_list       args,
                                 ypointer      marshal_data,
                                 int           n_params,
                                 YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__ULONG) (ypointer     instance,
                                            yulong       arg_0,
                                            ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__ULONG callback;
  yulong arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (yulong) va_arg (args_copy, yulong);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__ULONG) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:ENUM */
void
y_cclosure_marshal_VOID__ENUM (YClosure     *closure,
                               YValue       *return_value Y_GNUC_UNUSED,
                               yuint         n_param_values,
                               const YValue *param_values,
                               ypointer      invocation_hint Y_GNUC_UNUSED,
                               ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__ENUM) (ypointer     data1,
                                           yint         arg_1,
                                           ypointer     data2);
  register YMarshalFunc_VOID__ENUM callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__ENUM) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_enum (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__ENUMv (YClosure     *closure,
                                YValue       *return_value,
                                ypointer      instance,
                                va_list       args,
                                ypointer      marshal_data,
                                int           n_params,
                                YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__ENUM) (ypointer     instance,
                                           yint         arg_0,
                                           ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__ENUM callback;
  yint arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (yint) va_arg (args_copy, yint);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__ENUM) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:FLAGS */
void
y_cclosure_marshal_VOID__FLAGS (YClosure     *closure,
                                YValue       *return_value Y_GNUC_UNUSED,
                                yuint         n_param_values,
                                const YValue *param_values,
                                ypointer      invocation_hint Y_GNUC_UNUSED,
                                ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__FLAGS) (ypointer     data1,
                                            yuint        arg_1,
                                            ypointer     data2);
  register YMarshalFunc_VOID__FLAGS callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__FLAGS) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_flags (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__FLAGSv (YClosure     *closure,
                                 YValue       *return_value,
                                 ypointer      instance,
                                 va_list       args,
                                 ypointer      marshal_data,
                                 int           n_params,
                                 YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__FLAGS) (ypointer     instance,
                                            yuint        arg_0,
                                            ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__FLAGS callback;
  yuint arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (yuint) va_arg (args_copy, yuint);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__FLAGS) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:FLOAT */
void
y_cclosure_marshal_VOID__FLOAT (YClosure     *closure,
                                YValue       *return_value Y_GNUC_UNUSED,
                                yuint         n_param_values,
                                const YValue *param_values,
                                ypointer      invocation_hint Y_GNUC_UNUSED,
                                ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__FLOAT) (ypointer     data1,
                                            yfloat       arg_1,
                                            ypointer     data2);
  register YMarshalFunc_VOID__FLOAT callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__FLOAT) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_float (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__FLOATv (YClosure     *closure,
                                 YValue       *return_value,
                                 ypointer      instance,
                                 va_list       args,
                                 ypointer      marshal_data,
                                 int           n_params,
                                 YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__FLOAT) (ypointer     instance,
                                            yfloat       arg_0,
                                            ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__FLOAT callback;
  yfloat arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (yfloat) va_arg (args_copy, ydouble);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__FLOAT) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:DOUBLE */
void
y_cclosure_marshal_VOID__DOUBLE (YClosure     *closure,
                                 YValue       *return_value Y_GNUC_UNUSED,
                                 yuint         n_param_values,
                                 const YValue *param_values,
                                 ypointer      invocation_hint Y_GNUC_UNUSED,
                                 ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__DOUBLE) (ypointer     data1,
                                             ydouble      arg_1,
                                             ypointer     data2);
  register YMarshalFunc_VOID__DOUBLE callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__DOUBLE) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_double (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__DOUBLEv (YClosure     *closure,
                                  YValue       *return_value,
                                  ypointer      instance,
                                  va_list       args,
                                  ypointer      marshal_data,
                                  int           n_params,
                                  YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__DOUBLE) (ypointer     instance,
                                             ydouble      arg_0,
                                             ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__DOUBLE callback;
  ydouble arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (ydouble) va_arg (args_copy, ydouble);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__DOUBLE) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:STRING */
void
y_cclosure_marshal_VOID__STRING (YClosure     *closure,
                                 YValue       *return_value Y_GNUC_UNUSED,
                                 yuint         n_param_values,
                                 const YValue *param_values,
                                 ypointer      invocation_hint Y_GNUC_UNUSED,
                                 ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__STRING) (ypointer     data1,
                                             ypointer     arg_1,
                                             ypointer     data2);
  register YMarshalFunc_VOID__STRING callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__STRING) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_string (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__STRINGv (YClosure     *closure,
                                  YValue       *return_value,
                                  ypointer      instance,
                                  va_list       args,
                                  ypointer      marshal_data,
                                  int           n_params,
                                  YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__STRING) (ypointer     instance,
                                             ypointer     arg_0,
                                             ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__STRING callback;
  ypointer arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (ypointer) va_arg (args_copy, ypointer);
  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)
    arg0 = y_strdup (arg0);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__STRING) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)
    y_free (arg0);
}


/* VOID:PARAM */
void
y_cclosure_marshal_VOID__PARAM (YClosure     *closure,
                                YValue       *return_value Y_GNUC_UNUSED,
                                yuint         n_param_values,
                                const YValue *param_values,
                                ypointer      invocation_hint Y_GNUC_UNUSED,
                                ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__PARAM) (ypointer     data1,
                                            ypointer     arg_1,
                                            ypointer     data2);
  register YMarshalFunc_VOID__PARAM callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__PARAM) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_param (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__PARAMv (YClosure     *closure,
                                 YValue       *return_value,
                                 ypointer      instance,
                                 va_list       args,
                                 ypointer      marshal_data,
                                 int           n_params,
                                 YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__PARAM) (ypointer     instance,
                                            ypointer     arg_0,
                                            ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__PARAM callback;
  ypointer arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (ypointer) va_arg (args_copy, ypointer);
  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)
    arg0 = y_param_spec_ref (arg0);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__PARAM) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)
    y_param_spec_unref (arg0);
}


/* VOID:BOXED */
void
y_cclosure_marshal_VOID__BOXED (YClosure     *closure,
                                YValue       *return_value Y_GNUC_UNUSED,
                                yuint         n_param_values,
                                const YValue *param_values,
                                ypointer      invocation_hint Y_GNUC_UNUSED,
                                ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__BOXED) (ypointer     data1,
                                            ypointer     arg_1,
                                            ypointer     data2);
  register YMarshalFunc_VOID__BOXED callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__BOXED) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_boxed (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__BOXEDv (YClosure     *closure,
                                 YValue       *return_value,
                                 ypointer      instance,
                                 va_list       args,
                                 ypointer      marshal_data,
                                 int           n_params,
                                 YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__BOXED) (ypointer     instance,
                                            ypointer     arg_0,
                                            ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__BOXED callback;
  ypointer arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (ypointer) va_arg (args_copy, ypointer);
  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)
    arg0 = y_boxed_copy (param_types[0] & ~Y_SIGNAL_TYPE_STATIC_SCOPE, arg0);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__BOXED) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)
    y_boxed_free (param_types[0] & ~Y_SIGNAL_TYPE_STATIC_SCOPE, arg0);
}


/* VOID:POINTER */
void
y_cclosure_marshal_VOID__POINTER (YClosure     *closure,
                                  YValue       *return_value Y_GNUC_UNUSED,
                                  yuint         n_param_values,
                                  const YValue *param_values,
                                  ypointer      invocation_hint Y_GNUC_UNUSED,
                                  ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__POINTER) (ypointer     data1,
                                              ypointer     arg_1,
                                              ypointer     data2);
  register YMarshalFunc_VOID__POINTER callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__POINTER) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_pointer (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__POINTERv (YClosure     *closure,
                                   YValue       *return_value,
                                   ypointer      instance,
                                   va_list       args,
                                   ypointer      marshal_data,
                                   int           n_params,
                                   YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__POINTER) (ypointer     instance,
                                              ypointer     arg_0,
                                              ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__POINTER callback;
  ypointer arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (ypointer) va_arg (args_copy, ypointer);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__POINTER) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
}


/* VOID:OBJECT */
void
y_cclosure_marshal_VOID__OBJECT (YClosure     *closure,
                                 YValue       *return_value Y_GNUC_UNUSED,
                                 yuint         n_param_values,
                                 const YValue *param_values,
                                 ypointer      invocation_hint Y_GNUC_UNUSED,
                                 ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__OBJECT) (ypointer     data1,
                                             ypointer     arg_1,
                                             ypointer     data2);
  register YMarshalFunc_VOID__OBJECT callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__OBJECT) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_object (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__OBJECTv (YClosure     *closure,
                                  YValue       *return_value,
                                  ypointer      instance,
                                  va_list       args,
                                  ypointer      marshal_data,
                                  int           n_params,
                                  YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__OBJECT) (ypointer     instance,
                                             ypointer     arg_0,
                                             ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__OBJECT callback;
  ypointer arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (ypointer) va_arg (args_copy, ypointer);
  if (arg0 != NULL)
    arg0 = y_object_ref (arg0);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__OBJECT) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
  if (arg0 != NULL)
    y_object_unref (arg0);
}


/* VOID:VARIANT */
void
y_cclosure_marshal_VOID__VARIANT (YClosure     *closure,
                                  YValue       *return_value Y_GNUC_UNUSED,
                                  yuint         n_param_values,
                                  const YValue *param_values,
                                  ypointer      invocation_hint Y_GNUC_UNUSED,
                                  ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__VARIANT) (ypointer     data1,
                                              ypointer     arg_1,
                                              ypointer     data2);
  register YMarshalFunc_VOID__VARIANT callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__VARIANT) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_variant (param_values + 1),
            data2);
}
void
y_cclosure_marshal_VOID__VARIANTv (YClosure     *closure,
                                   YValue       *return_value,
                                   ypointer      instance,
                                   va_list       args,
                                   ypointer      marshal_data,
                                   int           n_params,
                                   YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__VARIANT) (ypointer     instance,
                                              ypointer     arg_0,
                                              ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__VARIANT callback;
  ypointer arg0;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (ypointer) va_arg (args_copy, ypointer);
  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)
    arg0 = y_variant_ref_sink (arg0);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__VARIANT) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            data2);
  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)
    y_variant_unref (arg0);
}


/* VOID:UINT,POINTER */
void
y_cclosure_marshal_VOID__UINT_POINTER (YClosure     *closure,
                                       YValue       *return_value Y_GNUC_UNUSED,
                                       yuint         n_param_values,
                                       const YValue *param_values,
                                       ypointer      invocation_hint Y_GNUC_UNUSED,
                                       ypointer      marshal_data)
{
  typedef void (*YMarshalFunc_VOID__UINT_POINTER) (ypointer     data1,
                                                   yuint        arg_1,
                                                   ypointer     arg_2,
                                                   ypointer     data2);
  register YMarshalFunc_VOID__UINT_POINTER callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;

  y_return_if_fail (n_param_values == 3);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__UINT_POINTER) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            y_marshal_value_peek_uint (param_values + 1),
            y_marshal_value_peek_pointer (param_values + 2),
            data2);
}
void
y_cclosure_marshal_VOID__UINT_POINTERv (YClosure     *closure,
                                        YValue       *return_value,
                                        ypointer      instance,
                                        va_list       args,
                                        ypointer      marshal_data,
                                        int           n_params,
                                        YType        *param_types)
{
  typedef void (*YMarshalFunc_VOID__UINT_POINTER) (ypointer     instance,
                                                   yuint        arg_0,
                                                   ypointer     arg_1,
                                                   ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_VOID__UINT_POINTER callback;
  yuint arg0;
  ypointer arg1;
  va_list args_copy;

  Y_VA_COPY (args_copy, args);
  arg0 = (yuint) va_arg (args_copy, yuint);
  arg1 = (ypointer) va_arg (args_copy, ypointer);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_VOID__UINT_POINTER) (marshal_data ? marshal_data : cc->callback);

  callback (data1,
            arg0,
            arg1,
            data2);
}


/* BOOL:FLAGS */
void
y_cclosure_marshal_BOOLEAN__FLAGS (YClosure     *closure,
                                   YValue       *return_value Y_GNUC_UNUSED,
                                   yuint         n_param_values,
                                   const YValue *param_values,
                                   ypointer      invocation_hint Y_GNUC_UNUSED,
                                   ypointer      marshal_data)
{
  typedef yboolean (*YMarshalFunc_BOOLEAN__FLAGS) (ypointer     data1,
                                                   yuint        arg_1,
                                                   ypointer     data2);
  register YMarshalFunc_BOOLEAN__FLAGS callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;
  yboolean v_return;

  y_return_if_fail (return_value != NULL);
  y_return_if_fail (n_param_values == 2);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_BOOLEAN__FLAGS) (marshal_data ? marshal_data : cc->callback);

  v_return = callback (data1,
                       y_marshal_value_peek_flags (param_values + 1),
                       data2);

  y_value_set_boolean (return_value, v_return);
}
void
y_cclosure_marshal_BOOLEAN__FLAGSv (YClosure     *closure,
                                    YValue       *return_value,
                                    ypointer      instance,
                                    va_list       args,
                                    ypointer      marshal_data,
                                    int           n_params,
                                    YType        *param_types)
{
  typedef yboolean (*YMarshalFunc_BOOLEAN__FLAGS) (ypointer     instance,
                                                   yuint        arg_0,
                                                   ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_BOOLEAN__FLAGS callback;
  yuint arg0;
  va_list args_copy;
  yboolean v_return;

  y_return_if_fail (return_value != NULL);

  Y_VA_COPY (args_copy, args);
  arg0 = (yuint) va_arg (args_copy, yuint);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_BOOLEAN__FLAGS) (marshal_data ? marshal_data : cc->callback);

  v_return = callback (data1,
                       arg0,
                       data2);

  y_value_set_boolean (return_value, v_return);
}


/* STRING:OBJECT,POINTER */
void
y_cclosure_marshal_STRING__OBJECT_POINTER (YClosure     *closure,
                                           YValue       *return_value Y_GNUC_UNUSED,
                                           yuint         n_param_values,
                                           const YValue *param_values,
                                           ypointer      invocation_hint Y_GNUC_UNUSED,
                                           ypointer      marshal_data)
{
  typedef ychar* (*YMarshalFunc_STRING__OBJECT_POINTER) (ypointer     data1,
                                                         ypointer     arg_1,
                                                         ypointer     arg_2,
                                                         ypointer     data2);
  register YMarshalFunc_STRING__OBJECT_POINTER callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;
  ychar* v_return;

  y_return_if_fail (return_value != NULL);
  y_return_if_fail (n_param_values == 3);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_STRING__OBJECT_POINTER) (marshal_data ? marshal_data : cc->callback);

  v_return = callback (data1,
                       y_marshal_value_peek_object (param_values + 1),
                       y_marshal_value_peek_pointer (param_values + 2),
                       data2);

  y_value_take_string (return_value, v_return);
}
void
y_cclosure_marshal_STRING__OBJECT_POINTERv (YClosure     *closure,
                                            YValue       *return_value,
                                            ypointer      instance,
                                            va_list       args,
                                            ypointer      marshal_data,
                                            int           n_params,
                                            YType        *param_types)
{
  typedef ychar* (*YMarshalFunc_STRING__OBJECT_POINTER) (ypointer     instance,
                                                         ypointer     arg_0,
                                                         ypointer     arg_1,
                                                         ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_STRING__OBJECT_POINTER callback;
  ypointer arg0;
  ypointer arg1;
  va_list args_copy;
  ychar* v_return;

  y_return_if_fail (return_value != NULL);

  Y_VA_COPY (args_copy, args);
  arg0 = (ypointer) va_arg (args_copy, ypointer);
  if (arg0 != NULL)
    arg0 = y_object_ref (arg0);
  arg1 = (ypointer) va_arg (args_copy, ypointer);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_STRING__OBJECT_POINTER) (marshal_data ? marshal_data : cc->callback);

  v_return = callback (data1,
                       arg0,
                       arg1,
                       data2);
  if (arg0 != NULL)
    y_object_unref (arg0);

  y_value_take_string (return_value, v_return);
}


/* BOOL:BOXED,BOXED */
void
y_cclosure_marshal_BOOLEAN__BOXED_BOXED (YClosure     *closure,
                                         YValue       *return_value Y_GNUC_UNUSED,
                                         yuint         n_param_values,
                                         const YValue *param_values,
                                         ypointer      invocation_hint Y_GNUC_UNUSED,
                                         ypointer      marshal_data)
{
  typedef yboolean (*YMarshalFunc_BOOLEAN__BOXED_BOXED) (ypointer     data1,
                                                         ypointer     arg_1,
                                                         ypointer     arg_2,
                                                         ypointer     data2);
  register YMarshalFunc_BOOLEAN__BOXED_BOXED callback;
  register YCClosure *cc = (YCClosure*) closure;
  register ypointer data1, data2;
  yboolean v_return;

  y_return_if_fail (return_value != NULL);
  y_return_if_fail (n_param_values == 3);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = y_value_peek_pointer (param_values + 0);
    }
  else
    {
      data1 = y_value_peek_pointer (param_values + 0);
      data2 = closure->data;
    }
  callback = (YMarshalFunc_BOOLEAN__BOXED_BOXED) (marshal_data ? marshal_data : cc->callback);

  v_return = callback (data1,
                       y_marshal_value_peek_boxed (param_values + 1),
                       y_marshal_value_peek_boxed (param_values + 2),
                       data2);

  y_value_set_boolean (return_value, v_return);
}
void
y_cclosure_marshal_BOOLEAN__BOXED_BOXEDv (YClosure     *closure,
                                          YValue       *return_value,
                                          ypointer      instance,
                                          va_list       args,
                                          ypointer      marshal_data,
                                          int           n_params,
                                          YType        *param_types)
{
  typedef yboolean (*YMarshalFunc_BOOLEAN__BOXED_BOXED) (ypointer     instance,
                                                         ypointer     arg_0,
                                                         ypointer     arg_1,
                                                         ypointer     data);
  YCClosure *cc = (YCClosure*) closure;
  ypointer data1, data2;
  YMarshalFunc_BOOLEAN__BOXED_BOXED callback;
  ypointer arg0;
  ypointer arg1;
  va_list args_copy;
  yboolean v_return;

  y_return_if_fail (return_value != NULL);

  Y_VA_COPY (args_copy, args);
  arg0 = (ypointer) va_arg (args_copy, ypointer);
  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)
    arg0 = y_boxed_copy (param_types[0] & ~Y_SIGNAL_TYPE_STATIC_SCOPE, arg0);
  arg1 = (ypointer) va_arg (args_copy, ypointer);
  if ((param_types[1] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg1 != NULL)
    arg1 = y_boxed_copy (param_types[1] & ~Y_SIGNAL_TYPE_STATIC_SCOPE, arg1);
  va_end (args_copy);

  if (Y_CCLOSURE_SWAP_DATA (closure))
    {
      data1 = closure->data;
      data2 = instance;
    }
  else
    {
      data1 = instance;
      data2 = closure->data;
    }
  callback = (YMarshalFunc_BOOLEAN__BOXED_BOXED) (marshal_data ? marshal_data : cc->callback);

  v_return = callback (data1,
                       arg0,
                       arg1,
                       data2);
  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)
    y_boxed_free (param_types[0] & ~Y_SIGNAL_TYPE_STATIC_SCOPE, arg0);
  if ((param_types[1] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg1 != NULL)
    y_boxed_free (param_types[1] & ~Y_SIGNAL_TYPE_STATIC_SCOPE, arg1);

  y_value_set_boolean (return_value, v_return);
}


