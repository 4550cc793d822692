/** @file
 * The resource facility's C interface: resource bundles, the process-wide
 * registry of bundles, and the static resources that generated source embeds.
 *
 * Threads: every function may be called from any thread. Bundles and resource
 * data are immutable and counted atomically, so they may be shared between
 * threads; the registry and the bundles of static resources are guarded by
 * locks of the facility. */
#ifndef YIO_YIO_H
#define YIO_YIO_H

#include <ylem/yerror.h>
#include <ylem/ymacros.h>
#include <ylem/ystrv.h>

Y_BEGIN_DECLS

/** A resource bundle: a tree of paths ("/org/app/a.png"), each file entry
 * holding data. Reference-counted; immutable once made. */
typedef struct _YBundle YBundle;

/** The data of one file entry. Reference-counted; it keeps whatever it points
 * into alive, except the bytes of a static resource whose code was unloaded. */
typedef struct _YResourceData YResourceData;

/** The facility's errors are YErrors (ylem/yerror.h, freed with y_error_free)
 * of the domain Y_RESOURCE_ERROR, with a YResourceErrorCode. */
#define Y_RESOURCE_ERROR "ylem-resource-error"

/** The codes of Y_RESOURCE_ERROR errors. */
typedef enum {
  Y_RESOURCE_ERROR_NOT_FOUND, /**< no such path (or not a file, where one is needed) */
  Y_RESOURCE_ERROR_INTERNAL   /**< the bundle or the stored data is damaged */
} YResourceErrorCode;

/** Bit 0 of an entry's flags: the data is stored as a zlib stream. */
#define Y_RESOURCE_FLAGS_COMPRESSED (1u << 0)

/** A bundle embedded by generated source. Initialise it as
 * { data, sizeof data, NULL, NULL, NULL }; the last three fields belong to
 * the facility. */
typedef struct _YStaticResource YStaticResource;
/** The record behind YStaticResource. */
struct _YStaticResource {
  const yuint8 *data;    /**< the bundle's bytes */
  ysize data_len;        /**< their number */
  YBundle *resource;     /**< the facility's */
  YStaticResource *next; /**< the facility's */
  ypointer padding;      /**< the facility's */
};

/** Bundles. The data is validated; a buffer that is not a bundle gives NULL
 * and an error. */
Y_API YBundle *y_bundle_new_from_data(const void *data, ysize size, YError **error);
/** As above, but borrows DATA, which must outlive the bundle. */
Y_API YBundle *y_bundle_new_from_static_data(const void *data, ysize size, YError **error);
/** Maps the bundle file FILENAME. */
Y_API YBundle *y_bundle_load(const char *filename, YError **error);
/** Adds a reference to BUNDLE and returns it. */
Y_API YBundle *y_bundle_ref(YBundle *bundle);
/** Drops a reference; the last one frees BUNDLE. */
Y_API void y_bundle_unref(YBundle *bundle);

/** The data of the file entry PATH (inflated when stored compressed), or NULL. */
Y_API YResourceData *y_bundle_lookup_data(const YBundle *bundle, const char *path, YError **error);
/** The names directly below the directory PATH (directories end in '/'), in
 * stored order, as a NULL-terminated array; NULL when PATH is no directory. */
Y_API char **y_bundle_enumerate_children(const YBundle *bundle, const char *path, YError **error);
/** Size (uncompressed) and flags of the file entry PATH; FALSE for anything else. */
Y_API yboolean y_bundle_get_info(const YBundle *bundle, const char *path, ysize *size,
                                 yuint32 *flags, YError **error);

/** The data's bytes (not NUL-terminated by contract) and their number. */
Y_API const void *y_resource_data_get_data(const YResourceData *data, ysize *size);
/** Adds a reference to DATA and returns it. */
Y_API YResourceData *y_resource_data_ref(YResourceData *data);
/** Drops a reference; the last one frees DATA. */
Y_API void y_resource_data_unref(YResourceData *data);

/** @{ */
/** The process-wide registry. Lookups try the registered bundles, the most
 * recently registered first; children are merged across bundles. */
Y_API void y_resources_register(YBundle *bundle);
Y_API void y_resources_unregister(YBundle *bundle);
Y_API YResourceData *y_resources_lookup_data(const char *path, YError **error);
Y_API char **y_resources_enumerate_children(const char *path, YError **error);
Y_API yboolean y_resources_get_info(const char *path, ysize *size, yuint32 *flags, YError **error);
/** @} */

/** @{ */
/** Static resources: init registers the embedded bundle, fini unregisters it
 * and drops it; get_resource gives the bundle (made on first use). */
Y_API void y_static_resource_init(YStaticResource *static_resource);
Y_API void y_static_resource_fini(YStaticResource *static_resource);
/** @} */
/** The bundle belongs to the static resource: do not unref it. */
Y_API YBundle *y_static_resource_get_resource(YStaticResource *static_resource);

Y_END_DECLS

#endif
