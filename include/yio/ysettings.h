/** @file
 * Settings for C callers: the keys of a schema at a path of the settings
 * store, read and written as YVariant values or through typed accessors,
 * changes held back and applied together, notification of changed values and
 * of changed writability, and the schema sources that describe the keys.
 *
 * Threads: every function may be called from any thread; calls on one
 * settings object from several threads are serialised, and the store, the
 * schema sources and the schemas are shared by every thread. A settings
 * object delivers its callbacks through the main context that was the
 * thread-default context (ylem/ymainloop.h) of the thread that created it
 * (the default context unless that thread pushed another), so they run in the
 * thread that iterates that context, without any lock of the facility held.
 *
 * Values: a YVariant returned by a getter is a new, non-floating reference
 * the caller releases with y_variant_unref; a YVariant passed to a setter is
 * sunk when floating and otherwise left to the caller. Strings returned are
 * malloc'd and freed with free(); string arrays are NULL-terminated and freed
 * with y_strfreev (ylem/ystrv.h).
 *
 * References: each *_ref adds a reference to its argument (not NULL) and
 * returns it; each *_unref drops one (NULL is allowed) and the last frees.
 *
 * Bad input: an unknown key, a value of the wrong type, a getter or setter of
 * a type the key does not have, or NULL where a pointer is needed give a
 * critical message and the function's empty result (NULL, 0, FALSE), and a
 * setter also sets Y_SETTINGS_ERROR_INVALID (see the functions). A schema
 * that cannot be found or a path that is not valid gives a YError. */
#ifndef YIO_YSETTINGS_H
#define YIO_YSETTINGS_H

#include "ylem/yerror.h"
#include "ylem/ymacros.h"
#include "ylem/ymainloop.h"
#include "ylem/ystrv.h"
#include "ylem/yvariant.h"

Y_BEGIN_DECLS

/** The keys of a schema at a path of the store. Reference-counted. */
typedef struct _YSettings YSettings;
/** A source of schemas: a compiled cache over an optional parent. Reference-counted. */
typedef struct _YSettingsSchemaSource YSettingsSchemaSource;
/** A schema: its id, path, keys and children. Reference-counted. */
typedef struct _YSettingsSchema YSettingsSchema;
/** A key of a schema. Reference-counted. */
typedef struct _YSettingsSchemaKey YSettingsSchemaKey;

/** The domain of the facility's errors, with a YSettingsErrorCode. */
#define Y_SETTINGS_ERROR "ylem-settings-error"

/** The codes of Y_SETTINGS_ERROR errors. */
typedef enum {
  Y_SETTINGS_ERROR_FAILED = 0,       /**< the store could not be written */
  Y_SETTINGS_ERROR_INVALID_PATH = 1, /**< not a settings path, or the wrong one for the schema */
  Y_SETTINGS_ERROR_NO_SCHEMA = 2,    /**< no such schema */
  Y_SETTINGS_ERROR_NOT_WRITABLE = 3, /**< the key is locked */
  Y_SETTINGS_ERROR_INVALID = 4       /**< unknown key, or a value the key does not take */
} YSettingsErrorCode;

/** Called after the value of KEY changed, here or in another process, or
 * after whether KEY is writable changed (see the connect functions). */
typedef void (*YSettingsChangedFunc)(YSettings *settings, const char *key, ypointer user_data);
/** Called after the value of KEY changed, with VALUE, the value
 * y_settings_get_value gave when the change was seen; borrowed for the call
 * (y_variant_ref keeps it). */
typedef void (*YSettingsValueChangedFunc)(YSettings *settings, const char *key, YVariant *value,
                                          ypointer user_data);

/** @name Settings objects
 * @{ */

/** The settings of the schema SCHEMA_ID (not NULL) of the default schema source
 * at its fixed path. Its callbacks run in the calling thread's thread-default
 * context, which the object holds a reference to. NULL and Y_SETTINGS_ERROR_NO_SCHEMA when there is
 * no such schema, Y_SETTINGS_ERROR_INVALID_PATH when the schema is relocatable. */
Y_API YSettings *y_settings_new(const char *schema_id, YError **error);
/** The settings of a relocatable schema SCHEMA_ID at PATH (begins and ends with
 * '/', no "//"); PATH may be NULL for a schema with a fixed path. */
Y_API YSettings *y_settings_new_with_path(const char *schema_id, const char *path, YError **error);
/** The settings of SCHEMA (not NULL; the object holds its own reference) at
 * PATH (NULL: the schema's fixed path). */
Y_API YSettings *y_settings_new_full(YSettingsSchema *schema, const char *path, YError **error);
/** Adds a reference (see References above). */
Y_API YSettings *y_settings_ref(YSettings *settings);
/** Drops a reference; the last one disconnects every callback. NULL is allowed. */
Y_API void y_settings_unref(YSettings *settings);

/** @{ */
/** The schema id and the path, owned by SETTINGS. */
Y_API const char *y_settings_get_schema_id(const YSettings *settings);
Y_API const char *y_settings_get_path(const YSettings *settings);
/** @} */
/** The keys, sorted; a new array. */
Y_API char **y_settings_list_keys(const YSettings *settings);
/** The child names, sorted; a new array. */
Y_API char **y_settings_list_children(const YSettings *settings);
/** A new settings object for the child NAME (sharing held-back changes while
 * SETTINGS is delayed, and its main context); NULL with a critical message for
 * an unknown child. */
Y_API YSettings *y_settings_get_child(YSettings *settings, const char *name);

/** The value of KEY: the stored one, or the schema's default (translated). A
 * new reference; NULL for an unknown key. */
Y_API YVariant *y_settings_get_value(const YSettings *settings, const char *key);
/** The schema's default of KEY (translated), whatever is stored. A new
 * reference; NULL for an unknown key. */
Y_API YVariant *y_settings_get_default_value(const YSettings *settings, const char *key);
/** The value stored for KEY (a held-back change included), or NULL when KEY has
 * its default (nothing stored, or a stored value the key no longer takes) or
 * is unknown. A new reference. */
Y_API YVariant *y_settings_get_user_value(const YSettings *settings, const char *key);
/** Stores VALUE (of the key's type and within its range) for KEY. FALSE with
 * Y_SETTINGS_ERROR_NOT_WRITABLE for a locked key, Y_SETTINGS_ERROR_INVALID
 * (and a critical message) for an unknown key or a value it does not take,
 * Y_SETTINGS_ERROR_FAILED when the store cannot be written. */
Y_API yboolean y_settings_set_value(YSettings *settings, const char *key, YVariant *value,
                                    YError **error);
/** @{ */
/** Typed accessors: KEY must have the type named ("b", "i", "u", "x", "t", "d",
 * "s", "as"); the setters fail as y_settings_set_value does (text that is not
 * valid UTF-8 being a value no key takes). */
Y_API yboolean y_settings_get_boolean(const YSettings *settings, const char *key);
Y_API yboolean y_settings_set_boolean(YSettings *settings, const char *key, yboolean value,
                                      YError **error);
Y_API yint32 y_settings_get_int(const YSettings *settings, const char *key);
Y_API yboolean y_settings_set_int(YSettings *settings, const char *key, yint32 value,
                                  YError **error);
Y_API yuint32 y_settings_get_uint(const YSettings *settings, const char *key);
Y_API yboolean y_settings_set_uint(YSettings *settings, const char *key, yuint32 value,
                                   YError **error);
Y_API yint64 y_settings_get_int64(const YSettings *settings, const char *key);
Y_API yboolean y_settings_set_int64(YSettings *settings, const char *key, yint64 value,
                                    YError **error);
Y_API yuint64 y_settings_get_uint64(const YSettings *settings, const char *key);
Y_API yboolean y_settings_set_uint64(YSettings *settings, const char *key, yuint64 value,
                                     YError **error);
Y_API double y_settings_get_double(const YSettings *settings, const char *key);
Y_API yboolean y_settings_set_double(YSettings *settings, const char *key, double value,
                                     YError **error);
/** @} */
/** @{ */
/** A new string. */
Y_API char *y_settings_get_string(const YSettings *settings, const char *key);
Y_API yboolean y_settings_set_string(YSettings *settings, const char *key, const char *value,
                                     YError **error);
/** @} */
/** A new NULL-terminated array. */
Y_API char **y_settings_get_strv(const YSettings *settings, const char *key);
/** VALUE is NULL-terminated; NULL stands for the empty array. */
Y_API yboolean y_settings_set_strv(YSettings *settings, const char *key, const char *const *value,
                                   YError **error);
/** Keys of an enumerated type: the nick of the value, a new string. */
Y_API char *y_settings_get_enum(const YSettings *settings, const char *key);
/** NICK must be one of the key's nicks (else Y_SETTINGS_ERROR_INVALID). */
Y_API yboolean y_settings_set_enum(YSettings *settings, const char *key, const char *nick,
                                   YError **error);
/** Keys of a flags type: the nicks of the flags set, a new NULL-terminated array. */
Y_API char **y_settings_get_flags(const YSettings *settings, const char *key);
/** NICKS is NULL-terminated (NULL: no flag); each must be one of the key's nicks. */
Y_API yboolean y_settings_set_flags(YSettings *settings, const char *key, const char *const *nicks,
                                    YError **error);

/** Makes KEY take its default again. TRUE when done, and for a locked key,
 * which keeps its value; FALSE with Y_SETTINGS_ERROR_INVALID (and a critical
 * message) for an unknown key, or with the cause when the store cannot be
 * written (as y_settings_set_value). */
Y_API yboolean y_settings_reset(YSettings *settings, const char *key, YError **error);
/** FALSE when KEY is locked by the administrator or the store is read-only. */
Y_API yboolean y_settings_is_writable(const YSettings *settings, const char *key);

/** Holds back changes made through SETTINGS (and its children got afterwards)
 * until apply stores them together or revert drops them; reads see them. */
Y_API void y_settings_delay(YSettings *settings);
/** Stores the held-back changes in one write; FALSE with
 * Y_SETTINGS_ERROR_FAILED when the store cannot be written. */
Y_API yboolean y_settings_apply(YSettings *settings, YError **error);
/** Drops the held-back changes. */
Y_API void y_settings_revert(YSettings *settings);
/** Whether changes are held back. */
Y_API yboolean y_settings_get_has_unapplied(const YSettings *settings);
/** Returns once every write made through the default store is stored. */
Y_API void y_settings_sync(void);

/** Calls FUNC with USER_DATA after a change of KEY (NULL: of any key) of
 * SETTINGS, made here or in another process, in the thread that iterates the
 * main context of SETTINGS. DESTROY (may be NULL) is called with USER_DATA once
 * the callback is disconnected or SETTINGS is freed. Returns the handler id,
 * or 0 with a critical message for an unknown key or a NULL FUNC. */
Y_API yuint y_settings_connect_changed(YSettings *settings, const char *key,
                                       YSettingsChangedFunc func, ypointer user_data,
                                       YDestroyNotify destroy);
/** As y_settings_connect_changed; FUNC also gets the new value. */
Y_API yuint y_settings_connect_value_changed(YSettings *settings, const char *key,
                                             YSettingsValueChangedFunc func, ypointer user_data,
                                             YDestroyNotify destroy);
/** As y_settings_connect_changed, for changes of whether KEY (NULL: any key) is
 * writable: an administrator lock came or went, or the store became read-only
 * or writable again. Seen while the main context of SETTINGS is iterated. */
Y_API yuint y_settings_connect_writable_changed(YSettings *settings, const char *key,
                                                YSettingsChangedFunc func, ypointer user_data,
                                                YDestroyNotify destroy);
/** Disconnects the handler ID of any connect function (an unknown one gives a
 * critical message); a change already seen but not yet delivered is not
 * delivered to it. */
Y_API void y_settings_disconnect(YSettings *settings, yuint id);

/** @} */

/** @name Schema sources
 * @{ */

/** The default source ($YPREFS_SCHEMA_DIR, then the user's and the system's
 * data directories); a new reference. Never NULL (it may hold no schema). */
Y_API YSettingsSchemaSource *y_settings_schema_source_get_default(void);
/** The compiled cache of DIRECTORY over PARENT (may be NULL; the new source
 * holds its own reference). NULL and an error when DIRECTORY holds no
 * readable cache. The cache is checked as untrusted input either way. */
Y_API YSettingsSchemaSource *
y_settings_schema_source_new_from_directory(const char *directory, YSettingsSchemaSource *parent,
                                            yboolean trusted, YError **error);
/** Adds a reference. */
Y_API YSettingsSchemaSource *y_settings_schema_source_ref(YSettingsSchemaSource *source);
/** Drops a reference. */
Y_API void y_settings_schema_source_unref(YSettingsSchemaSource *source);
/** The schema SCHEMA_ID of SOURCE or, when RECURSIVE, of its parents; a new
 * reference, or NULL when there is none (no message). */
Y_API YSettingsSchema *y_settings_schema_source_lookup(YSettingsSchemaSource *source,
                                                       const char *schema_id, yboolean recursive);
/** The ids of the schemas with a fixed path and of the relocatable ones, as new
 * arrays; either out-parameter may be NULL. */
Y_API void y_settings_schema_source_list_schemas(YSettingsSchemaSource *source, yboolean recursive,
                                                 char ***non_relocatable, char ***relocatable);

/** @} */

/** @name Schemas and their keys
 * @{ */

/** Adds a reference. */
Y_API YSettingsSchema *y_settings_schema_ref(YSettingsSchema *schema);
/** Drops a reference. */
Y_API void y_settings_schema_unref(YSettingsSchema *schema);
/** @{ */
/** Owned by SCHEMA. The path is NULL for a relocatable schema. */
Y_API const char *y_settings_schema_get_id(YSettingsSchema *schema);
Y_API const char *y_settings_schema_get_path(YSettingsSchema *schema);
/** @} */
/** Whether SCHEMA has the key NAME. */
Y_API yboolean y_settings_schema_has_key(YSettingsSchema *schema, const char *name);
/** @{ */
/** New arrays, sorted. */
Y_API char **y_settings_schema_list_keys(YSettingsSchema *schema);
Y_API char **y_settings_schema_list_children(YSettingsSchema *schema);
/** @} */
/** The key NAME; a new reference, NULL with a critical message when unknown. */
Y_API YSettingsSchemaKey *y_settings_schema_get_key(YSettingsSchema *schema, const char *name);

/** Adds a reference. */
Y_API YSettingsSchemaKey *y_settings_schema_key_ref(YSettingsSchemaKey *key);
/** Drops a reference. */
Y_API void y_settings_schema_key_unref(YSettingsSchemaKey *key);
/** Owned by KEY. */
Y_API const char *y_settings_schema_key_get_name(YSettingsSchemaKey *key);
/** The key's type string ("i", "as", ...), owned by KEY. */
Y_API const char *y_settings_schema_key_get_value_type(YSettingsSchemaKey *key);
/** The default, translated through the schema's message domain when localised;
 * a new reference. */
Y_API YVariant *y_settings_schema_key_get_default_value(YSettingsSchemaKey *key);
/** A pair "(sv)": ("type", empty array of the key's type), ("enum", nicks or
 * choices), ("flags", nicks) or ("range", (minimum, maximum)); a new reference. */
Y_API YVariant *y_settings_schema_key_get_range(YSettingsSchemaKey *key);
/** Whether VALUE (not NULL; floating references are sunk) fits the key. */
Y_API yboolean y_settings_schema_key_range_check(YSettingsSchemaKey *key, YVariant *value);
/** @{ */
/** The key's one-line summary and its longer description, new strings, read
 * when asked from the schema description files (*.yschema.xml) installed
 * beside the compiled cache the schema came from (for an inherited key: the
 * cache of the schema it is inherited from), and translated in that schema's
 * message domain. The summary's white space is collapsed to single spaces; the
 * description keeps its paragraphs, one blank line ("\n\n") apart, each
 * collapsed the same way. NULL when the file is missing or does not describe
 * the key. */
Y_API char *y_settings_schema_key_get_summary(YSettingsSchemaKey *key);
Y_API char *y_settings_schema_key_get_description(YSettingsSchemaKey *key);
/** @} */

/** @} */

Y_END_DECLS

#endif
