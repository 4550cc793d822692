/** @file
 * Heap helpers of the object layer's C interface: plain malloc/free underneath, so
 * memory from a module's malloc may be released with y_free and the other way round.
 *
 * Threads: every function may be called from any thread; none shares state. A
 * string vector is the caller's, to be used by one thread at a time. */
#ifndef YOBJECT_YMEM_H
#define YOBJECT_YMEM_H

#include <stdarg.h>

#include "ylem/ymacros.h"
#include "ylem/ystrv.h" /* y_strfreev */

Y_BEGIN_DECLS

/** Copies a va_list (generated va_list marshallers walk a copy of their arguments). */
#define Y_VA_COPY(ap1, ap2) va_copy(ap1, ap2)

/** N_BYTES of new memory (malloc). */
Y_API ypointer y_malloc(ysize n_bytes);
/** N_BYTES of new memory set to zero. */
Y_API ypointer y_malloc0(ysize n_bytes);
/** Frees MEM (free); NULL is allowed. */
Y_API void y_free(ypointer mem);
/** A new copy of STR, or NULL for NULL. */
Y_API ychar *y_strdup(const ychar *str);
/** A new copy of the NULL-terminated STR_ARRAY and its strings (free with y_strfreev), or
 * NULL for NULL. */
Y_API ychar **y_strdupv(ychar **str_array);
/** The number of strings of the NULL-terminated STR_ARRAY; 0 for NULL. */
Y_API yuint y_strv_length(ychar **str_array);

Y_END_DECLS

#endif
