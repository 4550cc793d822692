/* The platform's test framework: test registration, fixtures, assertions, results,
 * seeded random numbers, and the binary log stream read by the test runner.
 *
 * Threads: the framework keeps its state (registered tests, the current test,
 * results, the random generator) without locks: call it from one thread, the
 * one that runs the tests. */
#ifndef YLEM_YTEST_H
#define YLEM_YTEST_H

#include <stdarg.h>

#include "ylem/ylog.h"
#include "ylem/ymacros.h"

Y_BEGIN_DECLS

/* ---- Set-up and running ---- */

/* Reads the framework's options from the command line and removes them from it:
 * --quiet, --verbose, --tap, -k/--keep-going, -m MODE (quick, slow, thorough, perf, undefined,
 * no-undefined), -l, --seed=SEED, -p PATH, -s PATH, --YTestLogFD=N, --YTestSkipCount=N,
 * each also in the "--opt=VALUE" form; -h/--help prints them and exits. */
Y_API void y_test_init(int *argc, char ***argv, ...);
/* Runs the registered test cases; the result is the exit status for main (0: all passed). */
Y_API int y_test_run(void);

typedef void (*YTestFunc)(void);
typedef void (*YTestDataFunc)(yconstpointer test_data);
typedef void (*YTestFixtureFunc)(ypointer fixture, yconstpointer test_data);

/* Test paths start with '/' and are unique; test cases run in registration order. */
Y_API void y_test_add_func(const char *testpath, YTestFunc test_func);
Y_API void y_test_add_data_func(const char *testpath, yconstpointer test_data,
                                YTestDataFunc test_func);
/* A fixture of DATA_SIZE zero-filled bytes is passed to set-up, test and tear-down (any of
 * which may be NULL); TEST_DATA is passed unchanged as their second argument. */
Y_API void y_test_add_vtable(const char *testpath, ysize data_size, yconstpointer test_data,
                             YTestFixtureFunc data_setup, YTestFixtureFunc data_test,
                             YTestFixtureFunc data_teardown);
#define y_test_add(testpath, Fixture, tdata, fsetup, ftest, fteardown)                             \
  y_test_add_vtable((testpath), sizeof(Fixture), (yconstpointer)(tdata),                           \
                    (YTestFixtureFunc)(void (*)(Fixture *, yconstpointer))(fsetup),                \
                    (YTestFixtureFunc)(void (*)(Fixture *, yconstpointer))(ftest),                 \
                    (YTestFixtureFunc)(void (*)(Fixture *, yconstpointer))(fteardown))

/* Modes chosen with -m. */
Y_API yboolean y_test_quick(void);
Y_API yboolean y_test_slow(void);
Y_API yboolean y_test_thorough(void);
Y_API yboolean y_test_perf(void);
Y_API yboolean y_test_undefined(void);
Y_API yboolean y_test_verbose(void);
Y_API yboolean y_test_quiet(void);
/* The path of the running test case, or NULL between test cases. */
Y_API const char *y_test_get_path(void);

/* ---- Results and messages from inside a test case ---- */

Y_API void y_test_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* A base address for bug references: a "%s" in it is replaced by the bug id, otherwise
 * the id is appended. */
Y_API void y_test_bug_base(const char *uri_pattern);
Y_API void y_test_bug(const char *bug_uri_snippet);
/* Marks the running test case as skipped or incomplete; it goes on until it returns. */
Y_API void y_test_skip(const char *msg);
Y_API void y_test_incomplete(const char *msg);
/* Marks the running test case as failed without ending it. */
Y_API void y_test_fail(void);
Y_API yboolean y_test_failed(void);
Y_API void y_test_minimized_result(double minimized_quantity, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
Y_API void y_test_maximized_result(double maximized_quantity, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/* ---- Seeded random numbers (the seed is reported; each test case restarts from it) ---- */

Y_API yint32 y_test_rand_int(void);
/* A number in [begin, end). */
Y_API yint32 y_test_rand_int_range(yint32 begin, yint32 end);
/* A number in [0, 1). */
Y_API double y_test_rand_double(void);
Y_API double y_test_rand_double_range(double range_start, double range_end);
#define y_test_rand_bit() (0 != (y_test_rand_int() & (1 << 15)))

/* ---- Assertions: a failure ends the running test case as failed ----
 * The case is left with longjmp (its tear-down still runs), so in C++ the objects of
 * the failing function are not destroyed. Outside a test case a failure aborts. */

Y_API void y_assertion_message_expr(const char *domain, const char *file, int line,
                                    const char *func, const char *expr) __attribute__((noreturn));
/* NUMTYPE: 'i' integer, 'x' hexadecimal, 'f' floating point. */
Y_API void y_assertion_message_cmpnum(const char *domain, const char *file, int line,
                                      const char *func, const char *expr, long double arg1,
                                      const char *cmp, long double arg2, char numtype)
    __attribute__((noreturn));
Y_API void y_assertion_message_cmpstr(const char *domain, const char *file, int line,
                                      const char *func, const char *expr, const char *arg1,
                                      const char *cmp, const char *arg2) __attribute__((noreturn));
/* strcmp that orders NULL before every string. */
Y_API int y_strcmp0(const char *str1, const char *str2);

#define y_assert_cmpnum_(n1, cmp, n2, T, numtype)                                                  \
  Y_STMT_START {                                                                                   \
    T y__n1 = (n1), y__n2 = (n2);                                                                  \
    if (!(y__n1 cmp y__n2))                                                                        \
      y_assertion_message_cmpnum(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__, #n1 " " #cmp " " #n2, \
                                 (long double)y__n1, #cmp, (long double)y__n2, numtype);           \
  }                                                                                                \
  Y_STMT_END
#define y_assert_cmpint(n1, cmp, n2) y_assert_cmpnum_(n1, cmp, n2, yint64, 'i')
#define y_assert_cmpuint(n1, cmp, n2) y_assert_cmpnum_(n1, cmp, n2, yuint64, 'i')
#define y_assert_cmphex(n1, cmp, n2) y_assert_cmpnum_(n1, cmp, n2, yuint64, 'x')
#define y_assert_cmpfloat(n1, cmp, n2) y_assert_cmpnum_(n1, cmp, n2, long double, 'f')
#define y_assert_cmpstr(s1, cmp, s2)                                                               \
  Y_STMT_START {                                                                                   \
    const char *y__s1 = (s1), *y__s2 = (s2);                                                       \
    if (!(y_strcmp0(y__s1, y__s2) cmp 0))                                                          \
      y_assertion_message_cmpstr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__, #s1 " " #cmp " " #s2, \
                                 y__s1, #cmp, y__s2);                                              \
  }                                                                                                \
  Y_STMT_END
#define y_assert_true(expr)                                                                        \
  Y_STMT_START {                                                                                   \
    if (!(expr))                                                                                   \
      y_assertion_message_expr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__,                         \
                               "'" #expr "' should be TRUE");                                      \
  }                                                                                                \
  Y_STMT_END
#define y_assert_false(expr)                                                                       \
  Y_STMT_START {                                                                                   \
    if (expr)                                                                                      \
      y_assertion_message_expr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__,                         \
                               "'" #expr "' should be FALSE");                                     \
  }                                                                                                \
  Y_STMT_END
#define y_assert_null(expr)                                                                        \
  Y_STMT_START {                                                                                   \
    if ((expr) != NULL)                                                                            \
      y_assertion_message_expr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__,                         \
                               "'" #expr "' should be NULL");                                      \
  }                                                                                                \
  Y_STMT_END
#define y_assert_nonnull(expr)                                                                     \
  Y_STMT_START {                                                                                   \
    if ((expr) == NULL)                                                                            \
      y_assertion_message_expr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__,                         \
                               "'" #expr "' should not be NULL");                                  \
  }                                                                                                \
  Y_STMT_END
/* A condition check inside tests (never compiled out). */
#define y_test_assert(expr)                                                                        \
  Y_STMT_START {                                                                                   \
    if (!(expr))                                                                                   \
      y_assertion_message_expr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__, #expr);                 \
  }                                                                                                \
  Y_STMT_END

/* ---- The log stream and its decoder ---- */

typedef enum {
  Y_TEST_LOG_NONE = 0,
  Y_TEST_LOG_ERROR = 1,
  Y_TEST_LOG_START_BINARY = 2,
  Y_TEST_LOG_LIST_CASE = 3,
  Y_TEST_LOG_SKIP_CASE = 4,
  Y_TEST_LOG_START_CASE = 5,
  Y_TEST_LOG_STOP_CASE = 6,
  Y_TEST_LOG_MIN_RESULT = 7,
  Y_TEST_LOG_MAX_RESULT = 8,
  Y_TEST_LOG_MESSAGE = 9,
  Y_TEST_LOG_START_SUITE = 10,
  Y_TEST_LOG_STOP_SUITE = 11
} YTestLogType;

typedef struct {
  YTestLogType log_type;
  yuint n_strings;
  char **strings; /* NULL-terminated */
  yuint n_nums;
  long double *nums;
} YTestLogMsg;

typedef struct YTestLogBuffer YTestLogBuffer;

Y_API YTestLogBuffer *y_test_log_buffer_new(void);
Y_API void y_test_log_buffer_free(YTestLogBuffer *tbuffer);
/* Appends N_BYTES of the stream, in chunks of any size. */
Y_API void y_test_log_buffer_push(YTestLogBuffer *tbuffer, yuint n_bytes, const yuint8 *bytes);
/* The next complete message in stream order, or NULL; free it with y_test_log_msg_free. */
Y_API YTestLogMsg *y_test_log_buffer_pop(YTestLogBuffer *tbuffer);
Y_API void y_test_log_msg_free(YTestLogMsg *tmsg);
/* The name of a message kind ("start-case"), or NULL for unknown kinds. */
Y_API const char *y_test_log_type_name(YTestLogType log_type);

Y_END_DECLS

#endif
