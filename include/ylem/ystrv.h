/** @file
 * NULL-terminated arrays of strings, the form in which every facility's C
 * interface returns a list of names: the array and each string are malloc'd.
 *
 * Threads: y_strfreev may be called from any thread; it shares nothing. */
#ifndef YLEM_YSTRV_H
#define YLEM_YSTRV_H

#include "ylem/ymacros.h"

Y_BEGIN_DECLS

/** Frees STR_ARRAY and its strings; NULL is allowed. */
Y_API void y_strfreev(ychar **str_array);

Y_END_DECLS

#endif
