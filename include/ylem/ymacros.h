/* Basic C definitions shared by the public headers and the generated C code:
 * declaration guards, attributes and the platform's integer types.
 *
 * Threads: definitions only; nothing here runs or holds state. */
#ifndef YLEM_YMACROS_H
#define YLEM_YMACROS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define Y_BEGIN_DECLS extern "C" {
#define Y_END_DECLS }
#else
#define Y_BEGIN_DECLS
#define Y_END_DECLS
#endif

/* Y_API marks a function or variable of the installed libraries' public interface:
 * the only symbols they export. */
#if defined(__GNUC__) && !defined(_WIN32)
#define Y_API __attribute__((visibility("default")))
#define Y_GNUC_INTERNAL __attribute__((visibility("hidden")))
#define Y_GNUC_UNUSED __attribute__((__unused__))
#else
#define Y_API
#define Y_GNUC_INTERNAL
#define Y_GNUC_UNUSED
#endif

#define Y_STMT_START do
#define Y_STMT_END while (0)

#ifndef FALSE
#define FALSE (0)
#endif
#ifndef TRUE
#define TRUE (!FALSE)
#endif

Y_BEGIN_DECLS

typedef char ychar;
typedef unsigned char yuchar;
typedef int yint;
typedef unsigned int yuint;
typedef long ylong;
typedef unsigned long yulong;
typedef short yshort;
typedef unsigned short yushort;
typedef yint yboolean;
typedef int8_t yint8;
typedef uint8_t yuint8;
typedef int16_t yint16;
typedef uint16_t yuint16;
typedef int32_t yint32;
typedef uint32_t yuint32;
typedef int64_t yint64;
typedef uint64_t yuint64;
typedef float yfloat;
typedef double ydouble;
typedef size_t ysize;
typedef ptrdiff_t yssize;
typedef void *ypointer;
typedef const void *yconstpointer;

Y_END_DECLS

#endif
