/* Logging with named domains and levels, and the precondition macros.
 * Usable from C and C++; a file sets Y_LOG_DOMAIN before including it.
 *
 * Threads: every function may be called from any thread. Each message goes to
 * standard error in one write, so messages of several threads do not mix; the
 * fatal masks are process-wide, shared by every thread. */
#ifndef YLEM_YLOG_H
#define YLEM_YLOG_H

#include <stdarg.h>

#include "ylem/ymacros.h"

Y_BEGIN_DECLS

typedef enum {
  Y_LOG_FLAG_FATAL = 1 << 1,
  Y_LOG_LEVEL_ERROR = 1 << 2, /* always fatal */
  Y_LOG_LEVEL_CRITICAL = 1 << 3,
  Y_LOG_LEVEL_WARNING = 1 << 4,
  Y_LOG_LEVEL_MESSAGE = 1 << 5,
  Y_LOG_LEVEL_INFO = 1 << 6,
  Y_LOG_LEVEL_DEBUG = 1 << 7,
  Y_LOG_LEVEL_MASK = ~Y_LOG_FLAG_FATAL
} YLogLevelFlags;

#ifndef Y_LOG_DOMAIN
#define Y_LOG_DOMAIN "Ylem"
#endif

Y_API void y_log(const char *log_domain, YLogLevelFlags level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
Y_API void y_logv(const char *log_domain, YLogLevelFlags level, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

/* Levels that end the process after printing (ERROR always does). Returns the old mask. */
Y_API YLogLevelFlags y_log_set_always_fatal(YLogLevelFlags fatal_mask);
/* Makes WARNING and CRITICAL fatal for the whole process. */
Y_API void y_log_set_fatal_warnings(yboolean fatal);

Y_API void y_return_if_fail_warning(const char *log_domain, const char *pretty_function,
                                    const char *expression);
Y_API void y_assertion_message(const char *log_domain, const char *file, int line, const char *func,
                               const char *expression) __attribute__((noreturn));

#define y_error(...) (y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_ERROR, __VA_ARGS__), __builtin_unreachable())
#define y_critical(...) y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_CRITICAL, __VA_ARGS__)
#define y_warning(...) y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_WARNING, __VA_ARGS__)
#define y_message(...) y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_MESSAGE, __VA_ARGS__)
#define y_info(...) y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_INFO, __VA_ARGS__)
#define y_debug(...) y_log(Y_LOG_DOMAIN, Y_LOG_LEVEL_DEBUG, __VA_ARGS__)

#define y_return_if_fail(expr)                                                                     \
  Y_STMT_START {                                                                                   \
    if (__builtin_expect(!(expr), 0)) {                                                            \
      y_return_if_fail_warning(Y_LOG_DOMAIN, __func__, #expr);                                     \
      return;                                                                                      \
    }                                                                                              \
  }                                                                                                \
  Y_STMT_END

#define y_return_val_if_fail(expr, val)                                                            \
  Y_STMT_START {                                                                                   \
    if (__builtin_expect(!(expr), 0)) {                                                            \
      y_return_if_fail_warning(Y_LOG_DOMAIN, __func__, #expr);                                     \
      return (val);                                                                                \
    }                                                                                              \
  }                                                                                                \
  Y_STMT_END

/* Always checked; a failure is fatal. */
#define y_assert(expr)                                                                             \
  Y_STMT_START {                                                                                   \
    if (__builtin_expect(!(expr), 0))                                                              \
      y_assertion_message(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__, #expr);                      \
  }                                                                                                \
  Y_STMT_END

Y_END_DECLS

#endif
