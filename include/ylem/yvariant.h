/* YVariant for C callers: reference-counted typed values. A new value starts
 * with a floating reference that the first container or y_variant_ref_sink takes. */
#ifndef YLEM_YVARIANT_H
#define YLEM_YVARIANT_H

#include "ylem/ymacros.h"

Y_BEGIN_DECLS

typedef struct _YVariant YVariant;

typedef enum {
  Y_VARIANT_CLASS_BOOLEAN = 'b',
  Y_VARIANT_CLASS_BYTE = 'y',
  Y_VARIANT_CLASS_INT16 = 'n',
  Y_VARIANT_CLASS_UINT16 = 'q',
  Y_VARIANT_CLASS_INT32 = 'i',
  Y_VARIANT_CLASS_UINT32 = 'u',
  Y_VARIANT_CLASS_INT64 = 'x',
  Y_VARIANT_CLASS_UINT64 = 't',
  Y_VARIANT_CLASS_HANDLE = 'h',
  Y_VARIANT_CLASS_DOUBLE = 'd',
  Y_VARIANT_CLASS_STRING = 's',
  Y_VARIANT_CLASS_OBJECT_PATH = 'o',
  Y_VARIANT_CLASS_SIGNATURE = 'g',
  Y_VARIANT_CLASS_VARIANT = 'v',
  Y_VARIANT_CLASS_MAYBE = 'm',
  Y_VARIANT_CLASS_ARRAY = 'a',
  Y_VARIANT_CLASS_TUPLE = '(',
  Y_VARIANT_CLASS_DICT_ENTRY = '{'
} YVariantClass;

/* Reference counting. */
YVariant *y_variant_ref(YVariant *value);
void y_variant_unref(YVariant *value);
YVariant *y_variant_ref_sink(YVariant *value);
YVariant *y_variant_take_ref(YVariant *value);
yboolean y_variant_is_floating(YVariant *value);

/* Type. */
const char *y_variant_get_type_string(YVariant *value);
yboolean y_variant_is_of_type(YVariant *value, const char *type_pattern);
YVariantClass y_variant_classify(YVariant *value);
yboolean y_variant_type_string_is_valid(const char *type_string);

/* Basic values (floating). */
YVariant *y_variant_new_boolean(yboolean value);
YVariant *y_variant_new_byte(yuint8 value);
YVariant *y_variant_new_int16(yint16 value);
YVariant *y_variant_new_uint16(yuint16 value);
YVariant *y_variant_new_int32(yint32 value);
YVariant *y_variant_new_uint32(yuint32 value);
YVariant *y_variant_new_int64(yint64 value);
YVariant *y_variant_new_uint64(yuint64 value);
YVariant *y_variant_new_handle(yint32 value);
YVariant *y_variant_new_double(double value);
YVariant *y_variant_new_string(const char *text);
/* Takes over TEXT, which was allocated with malloc. */
YVariant *y_variant_new_take_string(char *text);
YVariant *y_variant_new_object_path(const char *path);
YVariant *y_variant_new_signature(const char *signature);
/* Sinks a floating CHILD. */
YVariant *y_variant_new_variant(YVariant *child);
/* A value of TYPE over a copy of SIZE bytes of DATA. */
YVariant *y_variant_new_from_data(const char *type_string, const void *data, size_t size);
/* A tuple of N_CHILDREN values, sinking floating ones. */
YVariant *y_variant_new_tuple(YVariant *const *children, size_t n_children);
/* An array of N_CHILDREN values of ELEMENT_TYPE (may be NULL when N_CHILDREN > 0). */
YVariant *y_variant_new_array(const char *element_type, YVariant *const *children,
                              size_t n_children);

/* Getters. */
yboolean y_variant_get_boolean(YVariant *value);
yuint8 y_variant_get_byte(YVariant *value);
yint16 y_variant_get_int16(YVariant *value);
yuint16 y_variant_get_uint16(YVariant *value);
yint32 y_variant_get_int32(YVariant *value);
yuint32 y_variant_get_uint32(YVariant *value);
yint64 y_variant_get_int64(YVariant *value);
yuint64 y_variant_get_uint64(YVariant *value);
yint32 y_variant_get_handle(YVariant *value);
double y_variant_get_double(YVariant *value);
/* The text of a string, object path or signature, valid while VALUE lives; *LENGTH when given. */
const char *y_variant_get_string(YVariant *value, size_t *length);
/* A new reference to the content of a variant. */
YVariant *y_variant_get_variant(YVariant *value);
size_t y_variant_n_children(YVariant *value);
/* A new reference to child I. */
YVariant *y_variant_get_child_value(YVariant *value, size_t index);

/* Serialised form. */
size_t y_variant_get_size(YVariant *value);
const void *y_variant_get_data(YVariant *value);
void y_variant_store(YVariant *value, void *data);
yboolean y_variant_equal(YVariant *a, YVariant *b);
yuint32 y_variant_hash(YVariant *value);

/* Text form: a malloc'd string. */
char *y_variant_print(YVariant *value, yboolean type_annotate);
/* Parses TEXT (all of it) as a value of TYPE_STRING (NULL to infer); NULL on error,
 * with the error's context text in *ERROR_MESSAGE (malloc'd) when given. */
YVariant *y_variant_parse(const char *type_string, const char *text, char **error_message);

Y_END_DECLS

#endif
