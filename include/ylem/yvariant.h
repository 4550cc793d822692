/* YVariant for C callers: reference-counted typed values. A new value starts
 * with a floating reference that the first container or y_variant_ref_sink takes. */
#ifndef YLEM_YVARIANT_H
#define YLEM_YVARIANT_H

#include "ylem/ymacros.h"

Y_BEGIN_DECLS

/* Arrays, maybes, tuples, dictionary entries and variants (counting the content of
 * each variant) nest at most this many levels deep together; the unit tuple "()",
 * having no member, adds no level. A deeper type is invalid; a deeper value is
 * refused everywhere: the parser gives an error, constructors a critical message and
 * NULL, and serialised bytes read the too-deep content of a variant as "()". */
#define Y_VARIANT_MAX_DEPTH 128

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
Y_API YVariant *y_variant_ref(YVariant *value);
Y_API void y_variant_unref(YVariant *value);
Y_API YVariant *y_variant_ref_sink(YVariant *value);
Y_API YVariant *y_variant_take_ref(YVariant *value);
Y_API yboolean y_variant_is_floating(YVariant *value);

/* Type. */
Y_API const char *y_variant_get_type_string(YVariant *value);
Y_API yboolean y_variant_is_of_type(YVariant *value, const char *type_pattern);
Y_API YVariantClass y_variant_classify(YVariant *value);
Y_API yboolean y_variant_type_string_is_valid(const char *type_string);

/* Basic values (floating). */
Y_API YVariant *y_variant_new_boolean(yboolean value);
Y_API YVariant *y_variant_new_byte(yuint8 value);
Y_API YVariant *y_variant_new_int16(yint16 value);
Y_API YVariant *y_variant_new_uint16(yuint16 value);
Y_API YVariant *y_variant_new_int32(yint32 value);
Y_API YVariant *y_variant_new_uint32(yuint32 value);
Y_API YVariant *y_variant_new_int64(yint64 value);
Y_API YVariant *y_variant_new_uint64(yuint64 value);
Y_API YVariant *y_variant_new_handle(yint32 value);
Y_API YVariant *y_variant_new_double(double value);
/* Texts must be valid UTF-8, a valid object path, a valid signature: else a critical
 * message and NULL. */
Y_API YVariant *y_variant_new_string(const char *text);
/* Takes over TEXT, which was allocated with malloc (and is freed also when refused). */
Y_API YVariant *y_variant_new_take_string(char *text);
Y_API YVariant *y_variant_new_object_path(const char *path);
Y_API YVariant *y_variant_new_signature(const char *signature);
/* The containers below are NULL, with a critical message, when they would nest deeper
 * than Y_VARIANT_MAX_DEPTH. Sinks a floating CHILD. */
Y_API YVariant *y_variant_new_variant(YVariant *child);
/* A value of TYPE over a copy of SIZE bytes of DATA. */
Y_API YVariant *y_variant_new_from_data(const char *type_string, const void *data, size_t size);
/* A tuple of N_CHILDREN values, sinking floating ones. */
Y_API YVariant *y_variant_new_tuple(YVariant *const *children, size_t n_children);
/* An array of N_CHILDREN values of ELEMENT_TYPE (may be NULL when N_CHILDREN > 0). */
Y_API YVariant *y_variant_new_array(const char *element_type, YVariant *const *children,
                                    size_t n_children);

/* Getters. */
Y_API yboolean y_variant_get_boolean(YVariant *value);
Y_API yuint8 y_variant_get_byte(YVariant *value);
Y_API yint16 y_variant_get_int16(YVariant *value);
Y_API yuint16 y_variant_get_uint16(YVariant *value);
Y_API yint32 y_variant_get_int32(YVariant *value);
Y_API yuint32 y_variant_get_uint32(YVariant *value);
Y_API yint64 y_variant_get_int64(YVariant *value);
Y_API yuint64 y_variant_get_uint64(YVariant *value);
Y_API yint32 y_variant_get_handle(YVariant *value);
Y_API double y_variant_get_double(YVariant *value);
/* The text of a string, object path or signature, valid while VALUE lives; *LENGTH when given. */
Y_API const char *y_variant_get_string(YVariant *value, size_t *length);
/* A new reference to the content of a variant. */
Y_API YVariant *y_variant_get_variant(YVariant *value);
Y_API size_t y_variant_n_children(YVariant *value);
/* A new reference to child I. */
Y_API YVariant *y_variant_get_child_value(YVariant *value, size_t index);

/* Serialised form. */
Y_API size_t y_variant_get_size(YVariant *value);
Y_API const void *y_variant_get_data(YVariant *value);
Y_API void y_variant_store(YVariant *value, void *data);
Y_API yboolean y_variant_equal(YVariant *a, YVariant *b);
Y_API yuint32 y_variant_hash(YVariant *value);

/* Text form: a malloc'd string. */
Y_API char *y_variant_print(YVariant *value, yboolean type_annotate);
/* Parses TEXT (all of it) as a value of TYPE_STRING (NULL to infer); NULL on error,
 * with the error's context text in *ERROR_MESSAGE (malloc'd) when given. */
Y_API YVariant *y_variant_parse(const char *type_string, const char *text, char **error_message);

Y_END_DECLS

#endif
