/** @file
 * Logging with named domains and levels, and the precondition macros.
 * Usable from C and C++; a file sets Y_LOG_DOMAIN before including it.
 *
 * Threads: every function may be called from any thread. Each message goes to
 * standard error in one write, so messages of several threads do not mix; the
 * fatal masks are process-wide, shared by every thread. */
#ifndef YLEM_YLOG_H
#define YLEM_YLOG_H

#include <stdarg.h>

#include "ylem/ymacros.h"

/* Gives C and C++ code printf-style logging and argument checks that report under the including
   file's own domain. The level macros and the check macros expand in the caller, so they pick up
   its Y_LOG_DOMAIN and, for checks, its function name and the text of the condition. Level macros
   pass these to y_log; a failed precondition goes to y_return_if_fail_warning and then returns
   from the caller, while a failed y_assert goes to a function that does not return. */
Y_BEGIN_DECLS

/** The level of a message, and the flag that makes it fatal. */
typedef enum {
  Y_LOG_FLAG_FATAL = 1 << 1,           /**< the message ends the process */
  Y_LOG_LEVEL_ERROR = 1 << 2,          /**< always fatal */
  Y_LOG_LEVEL_CRITICAL = 1 << 3,       /**< a critical warning */
  Y_LOG_LEVEL_WARNING = 1 << 4,        /**< a warning */
  Y_LOG_LEVEL_MESSAGE = 1 << 5,        /**< a message */
  Y_LOG_LEVEL_INFO = 1 << 6,           /**< information */
  Y_LOG_LEVEL_DEBUG = 1 << 7,          /**< debugging output */
  Y_LOG_LEVEL_MASK = ~Y_LOG_FLAG_FATAL /**< every level */
} YLogLevelFlags;

#ifndef Y_LOG_DOMAIN
/** The domain of the messages of a file; define it before including this header. */
#define Y_LOG_DOMAIN "Ylem"
#endif

/** Logs a printf-style message of LEVEL in LOG_DOMAIN. */
Y_API void y_log(const char *log_domain, YLogLevelFlags level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/** As y_log, with a va_list. */
Y_API void y_logv(const char *log_domain, YLogLevelFlags level, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

/** Levels that end the process after printing (ERROR always does). Returns the old mask. */
Y_API YLogLevelFlags y_log_set_always_fatal(YLogLevelFlags fatal_mask);
/** Makes WARNING and CRITICAL fatal for the whole process. */
Y_API void y_log_set_fatal_warnings(yboolean fatal);

/** The critical message of a failed precondition (y_return_if_fail). */
Y_API void y_return_if_fail_warning(const char *log_domain, const char *pretty_function,
                                    const char *expression);
/** The fatal message of a failed y_assert. */
Y_API void y_assertion_message(const char *log_domain, const char *file, int line, const char *func,
                               const char *expression) __attribute__((noreturn));

/** Logs an ERROR message in Y_LOG_DOMAIN and ends the process. */
#define y_error(...) (y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_ERROR, __VA_ARGS__), __builtin_unreachable())
/** Logs a CRITICAL message in Y_LOG_DOMAIN. */
#define y_critical(...) y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_CRITICAL, __VA_ARGS__)
/** Logs a WARNING message in Y_LOG_DOMAIN. */
#define y_warning(...) y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_WARNING, __VA_ARGS__)
/** Logs a MESSAGE in Y_LOG_DOMAIN. */
#define y_message(...) y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_MESSAGE, __VA_ARGS__)
/** Logs an INFO message in Y_LOG_DOMAIN. */
#define y_info(...) y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_INFO, __VA_ARGS__)
/** Logs a DEBUG message in Y_LOG_DOMAIN. */
#define y_debug(...) y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_DEBUG, __VA_ARGS__)

/** Returns from the calling function, with a critical message, when EXPR is false. */
#define y_return_if_fail(expr)                                                                     \
  Y_STMT_START {                                                                                   \
    if (__builtin_expect(!(expr), 0)) {                                                            \
      y_return_if_fail_warning(Y_LOG_DOMAIN, __func__, #expr);                                     \
      return;                                                                                      \
    }                                                                                              \
  }                                                                                                \
  Y_STMT_END

/** Returns VAL from the calling function, with a critical message, when EXPR is false. */
#define y_return_val_if_fail(expr, val)                                                            \
  Y_STMT_START {                                                                                   \
    if (__builtin_expect(!(expr), 0)) {                                                            \
      y_return_if_fail_warning(Y_LOG_DOMAIN, __func__, #expr);                                     \
      return (val);                                                                                \
    }                                                                                              \
  }                                                                                                \
  Y_STMT_END

/** Always checked; a failure is fatal. */
#define y_assert(expr)                                                                             \
  Y_STMT_START {                                                                                   \
    if (__builtin_expect(!(expr), 0))                                                              \
      y_assertion_message(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__, #expr);                      \
  }                                                                                                \
  Y_STMT_END

Y_END_DECLS

#endif
