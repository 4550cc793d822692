/** @file
 * YVariant for C callers: reference-counted typed values. A new value starts
 * with a floating reference that the first container or y_variant_ref_sink takes.
 *
 * Threads: a value never changes once made, so one value may be read, referenced
 * and released from any number of threads at once. A builder or an iterator
 * belongs to one thread at a time. */
#ifndef YLEM_YVARIANT_H
#define YLEM_YVARIANT_H

#include <stdarg.h>

#include "ylem/yerror.h"
#include "ylem/ymacros.h"

Y_BEGIN_DECLS

/** Arrays, maybes, tuples, dictionary entries and variants (counting the content of
 * each variant) nest at most this many levels deep together; the unit tuple "()",
 * having no member, adds no level. A deeper type is invalid; a deeper value is
 * refused everywhere: the parser gives an error, constructors a critical message and
 * NULL, and serialised bytes read the too-deep content of a variant as "()". */
#define Y_VARIANT_MAX_DEPTH 128

/** A typed value: reference-counted, never changed once made. */
typedef struct _YVariant YVariant;
/** Makes a container value child by child. */
typedef struct _YVariantBuilder YVariantBuilder;
/** Walks the children of a container value. */
typedef struct _YVariantIter YVariantIter;

/** The class of a value: the first character of its type string. */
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

/** @{ */
/** Reference counting. */
Y_API YVariant *y_variant_ref(YVariant *value);
Y_API void y_variant_unref(YVariant *value);
Y_API YVariant *y_variant_ref_sink(YVariant *value);
Y_API YVariant *y_variant_take_ref(YVariant *value);
Y_API yboolean y_variant_is_floating(const YVariant *value);
/** @} */

/** @{ */
/** Type. */
Y_API const char *y_variant_get_type_string(const YVariant *value);
Y_API yboolean y_variant_is_of_type(const YVariant *value, const char *type_pattern);
Y_API YVariantClass y_variant_classify(const YVariant *value);
/** @} */

/** @{ */
/** Basic values (floating). */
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
/** @} */
/** @{ */
/** Texts must be valid UTF-8, a valid object path, a valid signature: else a critical
 * message and NULL. */
Y_API YVariant *y_variant_new_string(const char *text);
/** Takes over TEXT, which was allocated with malloc (and is freed also when refused). */
Y_API YVariant *y_variant_new_take_string(char *text);
Y_API YVariant *y_variant_new_object_path(const char *path);
Y_API YVariant *y_variant_new_signature(const char *signature);
/** @} */
/** The containers below are NULL, with a critical message, when they would nest deeper
 * than Y_VARIANT_MAX_DEPTH. Sinks a floating CHILD. */
Y_API YVariant *y_variant_new_variant(YVariant *child);
/** A value of TYPE over a copy of SIZE bytes of DATA. */
Y_API YVariant *y_variant_new_from_data(const char *type_string, const void *data, size_t size);
/** A tuple of N_CHILDREN values, sinking floating ones. */
Y_API YVariant *y_variant_new_tuple(YVariant *const *children, size_t n_children);
/** An array of N_CHILDREN values of ELEMENT_TYPE (may be NULL when N_CHILDREN > 0). */
Y_API YVariant *y_variant_new_array(const char *element_type, YVariant *const *children,
                                    size_t n_children);

/** @{ */
/** Getters. */
Y_API yboolean y_variant_get_boolean(const YVariant *value);
Y_API yuint8 y_variant_get_byte(const YVariant *value);
Y_API yint16 y_variant_get_int16(const YVariant *value);
Y_API yuint16 y_variant_get_uint16(const YVariant *value);
Y_API yint32 y_variant_get_int32(const YVariant *value);
Y_API yuint32 y_variant_get_uint32(const YVariant *value);
Y_API yint64 y_variant_get_int64(const YVariant *value);
Y_API yuint64 y_variant_get_uint64(const YVariant *value);
Y_API yint32 y_variant_get_handle(const YVariant *value);
Y_API double y_variant_get_double(const YVariant *value);
/** @} */
/** The text of a string, object path or signature, valid while VALUE lives; *LENGTH when given. */
Y_API const char *y_variant_get_string(const YVariant *value, size_t *length);
/** A new reference to the content of a variant. */
Y_API YVariant *y_variant_get_variant(const YVariant *value);
/** The number of children of a container value. */
Y_API size_t y_variant_n_children(const YVariant *value);
/** A new reference to child I. */
Y_API YVariant *y_variant_get_child_value(const YVariant *value, size_t index);

/** @{ */
/** Serialised form. */
Y_API size_t y_variant_get_size(const YVariant *value);
Y_API const void *y_variant_get_data(YVariant *value);
Y_API void y_variant_store(const YVariant *value, void *data);
Y_API yboolean y_variant_equal(const YVariant *a, const YVariant *b);
Y_API yuint32 y_variant_hash(const YVariant *value);
/** @} */

/** Text form: a malloc'd string. */
Y_API char *y_variant_print(const YVariant *value, yboolean type_annotate);

/** @{ */
/** Type strings. A pattern may hold '*' (any type), '?' (any basic type) and 'r'
 * (any tuple). The element, key and value functions return a malloc'd type string,
 * or NULL (with a critical message) when TYPE_STRING has no such part. */
Y_API yboolean y_variant_type_string_is_valid(const char *type_string);
Y_API yboolean y_variant_type_is_subtype_of(const char *type_string, const char *pattern);
/** @} */
/** The element of an array or maybe type. */
Y_API char *y_variant_type_element(const char *type_string);
/** @{ */
/** The key and the value of a dictionary entry type or of an array of entries. */
Y_API char *y_variant_type_key(const char *type_string);
Y_API char *y_variant_type_value(const char *type_string);
/** @} */

/** @{ */
/** Format strings make and take apart values by their type string, with these codes:
 *   b y n q i u x t h d   a number; y_variant_new takes it as promoted by C (int for
 *                         b y n q, yboolean for b, double for d), y_variant_get a
 *                         pointer to its own type (yboolean *, yuint8 *, yint16 *, ...)
 *   s o g                 new: const char *; get: char ** set to a malloc'd copy
 *   &s &o &g              get: const char ** set to the text lent by the value
 *   v                     new: YVariant * of the content; get: YVariant ** set to it
 *   \@TYPE * ? r           new: YVariant * of that type (a pattern matches any fitting
 *                         type); get: YVariant ** set to the member
 *   aTYPE                 new: YVariantBuilder * ended for the array, or NULL for an
 *                         empty one (TYPE then definite); get: YVariantIter ** set to
 *                         a new iterator over it
 *   mFORMAT               a maybe: when FORMAT passes its member through a pointer
 *                         (s o g v \@ * ? r a &), that pointer, NULL for Nothing;
 *                         otherwise a yboolean (TRUE for Just) and then the member's
 *                         arguments, which get sets to zero for Nothing
 *   (FORMAT...) {KEY VALUE}  the members in order
 * A value passed in sinks when floating. y_variant_get stores nothing where a pointer
 * is NULL, and stores nothing at all (after a critical message) when the value does
 * not have the format's type. New values are floating; values and iterators got are
 * the caller's to release.
 * With ENDPTR NULL the whole FORMAT_STRING is one format; otherwise the first complete
 * format is used and *ENDPTR set to its end. An invalid format, or an argument that
 * does not fit it, is a critical message: y_variant_new then returns NULL. */
Y_API YVariant *y_variant_new(const char *format_string, ...);
Y_API YVariant *y_variant_new_va(const char *format_string, const char **endptr, va_list *app);
Y_API void y_variant_get(const YVariant *value, const char *format_string, ...);
Y_API void y_variant_get_va(const YVariant *value, const char *format_string, const char **endptr,
                            va_list *app);
/** @} */

/** @{ */
/** Builders make a container child by child. TYPE_STRING is a container type or a
 * pattern ("a*", "r", "m*"); the type then follows from the children. */
Y_API YVariantBuilder *y_variant_builder_new(const char *type_string);
Y_API YVariantBuilder *y_variant_builder_ref(YVariantBuilder *builder);
Y_API void y_variant_builder_unref(YVariantBuilder *builder);
/** @} */
/** Adds VALUE (sinking it when floating) as the next child. */
Y_API void y_variant_builder_add_value(YVariantBuilder *builder, YVariant *value);
/** Adds the value of FORMAT_STRING and its arguments (as y_variant_new). */
Y_API void y_variant_builder_add(YVariantBuilder *builder, const char *format_string, ...);
/** @{ */
/** Starts a child container of TYPE_STRING; y_variant_builder_close adds it. */
Y_API void y_variant_builder_open(YVariantBuilder *builder, const char *type_string);
Y_API void y_variant_builder_close(YVariantBuilder *builder);
/** @} */
/** The finished value, floating; the builder is then spent. NULL (with a critical
 * message) when containers are still open or the children do not make a value of
 * the builder's type. */
Y_API YVariant *y_variant_builder_end(YVariantBuilder *builder);

/** @{ */
/** Iterators walk the children of a container, which they keep alive. */
Y_API YVariantIter *y_variant_iter_new(YVariant *container);
Y_API size_t y_variant_iter_n_children(const YVariantIter *iter);
/** @} */
/** The next child (a new reference), or NULL after the last. */
Y_API YVariant *y_variant_iter_next_value(YVariantIter *iter);
/** Takes the next child apart by FORMAT_STRING (as y_variant_get); FALSE after the last,
 * and FALSE (with a critical message, the child not taken) when it does not fit. */
Y_API yboolean y_variant_iter_next(YVariantIter *iter, const char *format_string, ...);
/** Frees ITER. */
Y_API void y_variant_iter_free(YVariantIter *iter);

/** @{ */
/** Dictionaries (a{s*} or a{o*}): the value under KEY. A value boxed in a variant is
 * unboxed unless a variant is asked for. y_variant_lookup takes it apart by
 * FORMAT_STRING and returns TRUE, or FALSE without storing anything when KEY is
 * missing or its value does not have the format's type. y_variant_lookup_value
 * returns a new reference, or NULL likewise (EXPECTED_TYPE may be NULL). */
Y_API yboolean y_variant_lookup(const YVariant *dictionary, const char *key,
                                const char *format_string, ...);
Y_API YVariant *y_variant_lookup_value(const YVariant *dictionary, const char *key,
                                       const char *expected_type);
/** @} */

/** -1, 0 or 1 for two values of one basic type (numbers by value, texts byte-wise). */
Y_API int y_variant_compare(const YVariant *a, const YVariant *b);

/** @{ */
/** The value with its bytes in normal form, and with every multi-byte number's bytes
 * reversed: new references. */
Y_API YVariant *y_variant_get_normal_form(const YVariant *value);
Y_API yboolean y_variant_is_normal_form(const YVariant *value);
Y_API YVariant *y_variant_byteswap(const YVariant *value);
/** @} */

/** @{ */
/** Arrays of a fixed-size ELEMENT_TYPE (numbers, booleans, fixed-size tuples) made from
 * and read as a C array: one copy of N_ELEMENTS elements of ELEMENT_SIZE bytes, which
 * must be the type's size. The elements read lie in the value, valid while it lives;
 * NULL for an empty array. */
Y_API YVariant *y_variant_new_fixed_array(const char *element_type, const void *elements,
                                          size_t n_elements, size_t element_size);
Y_API const void *y_variant_get_fixed_array(const YVariant *value, size_t *n_elements,
                                            size_t element_size);
/** @} */

/** @{ */
/** String arrays (as, ao, ag). LENGTH -1 for a NULL-terminated STRV. Both getters give
 * a NULL-terminated array and its length in *LENGTH when given. y_variant_get_strv's
 * strings are lent by the value: free() the array alone. y_variant_dup_strv's are
 * copies: free the array and its strings with y_strfreev (ylem/ystrv.h). */
Y_API YVariant *y_variant_new_strv(const char *const *strv, yssize length);
Y_API const char **y_variant_get_strv(const YVariant *value, size_t *length);
Y_API char **y_variant_dup_strv(const YVariant *value, size_t *length);
/** @} */
/** A malloc'd copy of the text of a string, object path or signature. */
Y_API char *y_variant_dup_string(const YVariant *value, size_t *length);

/** Text form: parsing. Errors are of domain Y_VARIANT_PARSE_ERROR with a
 * YVariantParseError code, their message "START-END:TEXT" giving the byte range of
 * TEXT they concern. */
#define Y_VARIANT_PARSE_ERROR "ylem-variant-parse-error"
/** The codes of Y_VARIANT_PARSE_ERROR errors. */
typedef enum {
  Y_VARIANT_PARSE_ERROR_FAILED,
  Y_VARIANT_PARSE_ERROR_BASIC_TYPE_EXPECTED,
  Y_VARIANT_PARSE_ERROR_CANNOT_INFER_TYPE,
  Y_VARIANT_PARSE_ERROR_DEFINITE_TYPE_EXPECTED,
  Y_VARIANT_PARSE_ERROR_INPUT_NOT_AT_END,
  Y_VARIANT_PARSE_ERROR_INVALID_CHARACTER,
  Y_VARIANT_PARSE_ERROR_INVALID_FORMAT_STRING,
  Y_VARIANT_PARSE_ERROR_INVALID_OBJECT_PATH,
  Y_VARIANT_PARSE_ERROR_INVALID_SIGNATURE,
  Y_VARIANT_PARSE_ERROR_INVALID_TYPE_STRING,
  Y_VARIANT_PARSE_ERROR_NO_COMMON_TYPE,
  Y_VARIANT_PARSE_ERROR_NUMBER_OUT_OF_RANGE,
  Y_VARIANT_PARSE_ERROR_NUMBER_TOO_BIG,
  Y_VARIANT_PARSE_ERROR_TYPE_ERROR,
  Y_VARIANT_PARSE_ERROR_UNEXPECTED_TOKEN,
  Y_VARIANT_PARSE_ERROR_UNKNOWN_KEYWORD,
  Y_VARIANT_PARSE_ERROR_UNTERMINATED_STRING_CONSTANT,
  Y_VARIANT_PARSE_ERROR_VALUE_EXPECTED,
  Y_VARIANT_PARSE_ERROR_RECURSION
} YVariantParseError;
/** Parses one value from TEXT, which ends at LIMIT (NULL: at its zero byte), as a value
 * of TYPE_STRING (NULL to infer the type). With ENDPTR NULL all of the text must be
 * consumed (trailing white space allowed); otherwise *ENDPTR is set to the end of the
 * value. Returns a floating value, or NULL and sets *ERROR. */
Y_API YVariant *y_variant_parse(const char *type_string, const char *text, const char *limit,
                                const char **endptr, YError **error);
/** The context text of a parse ERROR against the text SOURCE_STR it came from: the
 * message, then the input line(s) indented by two spaces and a line of '^' under the
 * range. Malloc'd. */
Y_API char *y_variant_parse_error_print_context(const YError *error, const char *source_str);

Y_END_DECLS

#endif
