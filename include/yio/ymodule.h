/** @file
 * Loadable I/O modules: the entry points a module exports, and the calls an
 * application uses to open modules and to load those of a directory through
 * the directory's cache "yiomodule.cache" (written by ymodscan).
 *
 * A module is a shared object whose file name begins with "lib" and ends
 * with ".so". It is opened with lazy binding and its symbols kept local to it.
 *
 * Threads: every function may be called from any thread; a module's load and
 * unload entry points run in the thread that calls y_io_modules_load_directory
 * or y_io_modules_unload. Bad input (NULL where a pointer is needed) gives a
 * critical message and the function's empty result. */
#ifndef YIO_YMODULE_H
#define YIO_YMODULE_H

#include "ylem/yerror.h"
#include "ylem/ymacros.h"
#include "ylem/ystrv.h"

Y_BEGIN_DECLS

/** An opened module. */
typedef struct _YIOModule YIOModule;

/** @name Entry points a module exports (defined by the module, not the library)
 * @{ */

/** Marks a module's entry points as exported from the module. */
#if defined(__GNUC__) && !defined(_WIN32)
#define Y_MODULE_EXPORT __attribute__((visibility("default")))
#else
#define Y_MODULE_EXPORT
#endif

/** Called once after the module was loaded through y_io_modules_load_directory;
 * MODULE is the application's handle of it. The module registers what it
 * implements here. */
Y_MODULE_EXPORT void y_io_module_load(YIOModule *module);
/** Called once before the module is closed by y_io_modules_unload. */
Y_MODULE_EXPORT void y_io_module_unload(YIOModule *module);
/** The names of the extension points the module implements, as a new
 * NULL-terminated array whose strings and array were allocated with malloc
 * (the caller frees them), or NULL. Called by ymodscan without a load. */
Y_MODULE_EXPORT char **y_io_module_query(void);

/** @} */

/** @name Opening modules
 * @{ */

/** Whether this system can load modules at all. */
Y_API yboolean y_io_module_supported(void);
/** Whether FILE_NAME (without directory) names a module file. */
Y_API yboolean y_io_module_name_is_valid(const char *file_name);
/** The codes of the Y_IO_ERROR errors of y_io_module_open. */
typedef enum {
  Y_IO_MODULE_ERROR_FAILED = 0,   /**< the loader refused the file; the message is its text */
  Y_IO_MODULE_ERROR_CUT_SHORT = 1 /**< the file ends before the parts its program headers
                                     describe; it is never given to the loader */
} YIOModuleError;

/** Opens the module at PATH without calling its entry points. NULL and an error
 * (Y_IO_ERROR, a YIOModuleError code; the message names the file) when it cannot be
 * loaded. Close it with y_io_module_close. */
Y_API YIOModule *y_io_module_open(const char *path, YError **error);
/** The address of the symbol NAME of MODULE, or NULL when it exports none. */
Y_API void *y_io_module_lookup_symbol(const YIOModule *module, const char *name);
/** The path MODULE was opened from, owned by MODULE. */
Y_API const char *y_io_module_get_path(const YIOModule *module);
/** Unloads MODULE and frees the handle; NULL is allowed. Its unload entry point
 * is not called (see y_io_modules_unload). */
Y_API void y_io_module_close(YIOModule *module);

/** @} */

/** @name Module directories and their cache
 * @{ */

/** The names of the module files of DIRECTORY in byte order, as a new
 * NULL-terminated array (free it with y_strfreev). NULL and an
 * error when the directory cannot be read. */
Y_API char **y_io_module_list_directory(const char *directory, YError **error);
/** The path of DIRECTORY's cache file, a new string (free with free()). */
Y_API char *y_io_module_cache_path(const char *directory);
/** Whether NAME is a valid extension-point name: one or more printable ASCII
 * characters (33 to 126) other than ','. Only such names are written to a cache. */
Y_API yboolean y_io_module_extension_point_is_valid(const char *name);
/** Replaces DIRECTORY's cache with CONTENTS in one atomic write. CONTENTS is a
 * sequence of lines "FILE: POINT,POINT...", FILE a module file name without '/',
 * ": " or line break and each POINT a valid extension-point name. FALSE and an error
 * (Y_FILE_ERROR) when it cannot be written, EINVAL when a line of CONTENTS is not of
 * that form (and would not be read back as written); the old cache stays. */
Y_API yboolean y_io_module_cache_write(const char *directory, const char *contents, YError **error);
/** Deletes DIRECTORY's cache. FALSE and an error (Y_FILE_ERROR, whose code is
 * the system error number) when it cannot; ENOENT when there is none. */
Y_API yboolean y_io_module_cache_remove(const char *directory, YError **error);

/** Opens the modules of DIRECTORY that implement EXTENSION_POINT (NULL: every
 * module) and calls the load entry point of each, in the order of the cache.
 * Without a cache every module file is opened and, when EXTENSION_POINT is
 * given, kept only when its query entry point names it. A module that cannot be
 * opened (a file cut short among them) or exports no load entry point is skipped
 * with a warning. Returns a new NULL-terminated array of the loaded modules
 * (possibly empty), to be given to y_io_modules_unload; NULL and an error when
 * DIRECTORY cannot be read. */
Y_API YIOModule **y_io_modules_load_directory(const char *directory, const char *extension_point,
                                              YError **error);
/** Calls the unload entry point of each module of MODULES (from
 * y_io_modules_load_directory), in reverse order, closes them and frees the
 * array; NULL is allowed. */
Y_API void y_io_modules_unload(YIOModule **modules);

/** @} */

Y_END_DECLS

#endif
