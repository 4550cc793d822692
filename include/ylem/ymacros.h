/** @file
 * Basic C definitions shared by the public headers and the generated C code:
 * declaration guards, attributes and the platform's integer types.
 *
 * Threads: definitions only; nothing here runs or holds state. */
#ifndef YLEM_YMACROS_H
#define YLEM_YMACROS_H

#include <stddef.h>
#include <stdint.h>

/** @def Y_BEGIN_DECLS
 * Opens a block of C declarations: `extern "C" {` in C++, nothing in C. */
/** @def Y_END_DECLS
 * Closes the block Y_BEGIN_DECLS opened. */
#ifdef __cplusplus
#define Y_BEGIN_DECLS extern "C" {
#define Y_END_DECLS }
#else
#define Y_BEGIN_DECLS
#define Y_END_DECLS
#endif

/** @def Y_API
 * Marks a function or variable of the installed libraries' public interface:
 * the only symbols they export. */
/** @def Y_GNUC_INTERNAL
 * Marks a symbol hidden from outside its shared library. */
/** @def Y_GNUC_UNUSED
 * Marks a variable or parameter that may go unused. */
#if defined(__GNUC__) && !defined(_WIN32)
#define Y_API __attribute__((visibility("default")))
#define Y_GNUC_INTERNAL __attribute__((visibility("hidden")))
#define Y_GNUC_UNUSED __attribute__((__unused__))
#else
#define Y_API
#define Y_GNUC_INTERNAL
#define Y_GNUC_UNUSED
#endif

/** Opens a macro body that acts as one statement (closed by Y_STMT_END). */
#define Y_STMT_START do
/** Closes a macro body opened by Y_STMT_START. */
#define Y_STMT_END while (0)

#ifndef FALSE
/** The false yboolean. */
#define FALSE (0)
#endif
#ifndef TRUE
/** The true yboolean. */
#define TRUE (!FALSE)
#endif

Y_BEGIN_DECLS

typedef char ychar;                /**< char */
typedef unsigned char yuchar;      /**< unsigned char */
typedef int yint;                  /**< int */
typedef unsigned int yuint;        /**< unsigned int */
typedef long ylong;                /**< long */
typedef unsigned long yulong;      /**< unsigned long */
typedef short yshort;              /**< short */
typedef unsigned short yushort;    /**< unsigned short */
typedef yint yboolean;             /**< a truth value: FALSE or TRUE */
typedef int8_t yint8;              /**< 8-bit signed integer */
typedef uint8_t yuint8;            /**< 8-bit unsigned integer */
typedef int16_t yint16;            /**< 16-bit signed integer */
typedef uint16_t yuint16;          /**< 16-bit unsigned integer */
typedef int32_t yint32;            /**< 32-bit signed integer */
typedef uint32_t yuint32;          /**< 32-bit unsigned integer */
typedef int64_t yint64;            /**< 64-bit signed integer */
typedef uint64_t yuint64;          /**< 64-bit unsigned integer */
typedef float yfloat;              /**< float */
typedef double ydouble;            /**< double */
typedef size_t ysize;              /**< size_t */
typedef ptrdiff_t yssize;          /**< ptrdiff_t, the signed size */
typedef void *ypointer;            /**< an untyped pointer */
typedef const void *yconstpointer; /**< an untyped pointer to constant data */

Y_END_DECLS

#endif
