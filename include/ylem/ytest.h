/** @file
 * The platform's test framework: test registration, fixtures, assertions, results,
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

/** @name Set-up and running
 * @{ */

/** Reads the framework's options from the command line and removes them from it:
 * --quiet, --verbose, --tap, -k/--keep-going, -m MODE (quick, slow, thorough, perf, undefined,
 * no-undefined), -l, --seed=SEED, -p PATH, -s PATH, --YTestLogFD=N, --YTestSkipCount=N,
 * each also in the "--opt=VALUE" form; -h/--help prints them and exits. */
Y_API void y_test_init(int *argc, char ***argv, ...);
/** Runs the registered test cases; the result is the exit status for main (0: all passed). */
Y_API int y_test_run(void);

/** A test case without data. */
typedef void (*YTestFunc)(void);
/** A test case given its TEST_DATA. */
typedef void (*YTestDataFunc)(yconstpointer test_data);
/** A fixture's set-up, test or tear-down, given the FIXTURE and the TEST_DATA. */
typedef void (*YTestFixtureFunc)(ypointer fixture, yconstpointer test_data);

/** @{ */
/** Test paths start with '/' and are unique; test cases run in registration order. */
Y_API void y_test_add_func(const char *testpath, YTestFunc test_func);
Y_API void y_test_add_data_func(const char *testpath, yconstpointer test_data,
                                YTestDataFunc test_func);
/** @} */
/** A fixture of DATA_SIZE zero-filled bytes is passed to set-up, test and tear-down (any of
 * which may be NULL); TEST_DATA is passed unchanged as their second argument. */
Y_API void y_test_add_vtable(const char *testpath, ysize data_size, yconstpointer test_data,
                             YTestFixtureFunc data_setup, YTestFixtureFunc data_test,
                             YTestFixtureFunc data_teardown);
/** Registers a test case with a fixture of type FIXTURE (as y_test_add_vtable). */
#define y_test_add(testpath, Fixture, tdata, fsetup, ftest, fteardown)                             \
  y_test_add_vtable((testpath), sizeof(Fixture), (yconstpointer)(tdata),                           \
                    (YTestFixtureFunc)(void (*)(Fixture *, yconstpointer))(fsetup),                \
                    (YTestFixtureFunc)(void (*)(Fixture *, yconstpointer))(ftest),                 \
                    (YTestFixtureFunc)(void (*)(Fixture *, yconstpointer))(fteardown))

/** @{ */
/** Modes chosen with -m. */
Y_API yboolean y_test_quick(void);
Y_API yboolean y_test_slow(void);
Y_API yboolean y_test_thorough(void);
Y_API yboolean y_test_perf(void);
Y_API yboolean y_test_undefined(void);
/** @} */
/** Whether --verbose was given. */
Y_API yboolean y_test_verbose(void);
/** Whether --quiet was given. */
Y_API yboolean y_test_quiet(void);
/** The path of the running test case, or NULL between test cases. */
Y_API const char *y_test_get_path(void);

/** @} */

/** @name Results and messages from inside a test case
 * @{ */

/** Reports a printf-style message of the running test case. */
Y_API void y_test_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
/** A base address for bug references: a "%s" in it is replaced by the bug id, otherwise
 * the id is appended. */
Y_API void y_test_bug_base(const char *uri_pattern);
/** Reports a bug reference: BUG_URI_SNIPPET put into the base address (y_test_bug_base). */
Y_API void y_test_bug(const char *bug_uri_snippet);
/** @{ */
/** Marks the running test case as skipped or incomplete; it goes on until it returns. */
Y_API void y_test_skip(const char *msg);
Y_API void y_test_incomplete(const char *msg);
/** @} */
/** Marks the running test case as failed without ending it. */
Y_API void y_test_fail(void);
/** Whether the running test case is marked as failed. */
Y_API yboolean y_test_failed(void);
/** Reports a result to be minimised: MINIMIZED_QUANTITY and a printf-style text. */
Y_API void y_test_minimized_result(double minimized_quantity, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/** Reports a result to be maximised: MAXIMIZED_QUANTITY and a printf-style text. */
Y_API void y_test_maximized_result(double maximized_quantity, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/** @} */

/** @name Seeded random numbers (the seed is reported; each test case restarts from it)
 * @{ */

/** A number of the whole yint32 range. */
Y_API yint32 y_test_rand_int(void);
/** A number in [begin, end). */
Y_API yint32 y_test_rand_int_range(yint32 begin, yint32 end);
/** A number in [0, 1). */
Y_API double y_test_rand_double(void);
/** A number in [range_start, range_end). */
Y_API double y_test_rand_double_range(double range_start, double range_end);
/** A random bit: TRUE or FALSE. */
#define y_test_rand_bit() (0 != (y_test_rand_int() & (1 << 15)))

/** @} */

/** @name Assertions: a failure ends the running test case as failed
 * The case is left with longjmp (its tear-down still runs), so in C++ the objects of
 * the failing function are not destroyed. Outside a test case a failure aborts.
 * @{ */

/** Fails the running test case on the failed check EXPR. */
Y_API void y_assertion_message_expr(const char *domain, const char *file, int line,
                                    const char *func, const char *expr) __attribute__((noreturn));
/** Fails the running test case on a failed comparison of two numbers, ARG1 CMP ARG2.
 * NUMTYPE: 'i' integer, 'x' hexadecimal, 'f' floating point. */
Y_API void y_assertion_message_cmpnum(const char *domain, const char *file, int line,
                                      const char *func, const char *expr, long double arg1,
                                      const char *cmp, long double arg2, char numtype)
    __attribute__((noreturn));
/** Fails the running test case on a failed comparison of two strings, ARG1 CMP ARG2. */
Y_API void y_assertion_message_cmpstr(const char *domain, const char *file, int line,
                                      const char *func, const char *expr, const char *arg1,
                                      const char *cmp, const char *arg2) __attribute__((noreturn));
/** strcmp that orders NULL before every string. */
Y_API int y_strcmp0(const char *str1, const char *str2);

/** Compares two numbers of type T (the typed forms below use it). */
#define y_assert_cmpnum_(n1, cmp, n2, T, numtype)                                                  \
  Y_STMT_START {                                                                                   \
    T y__n1 = (n1), y__n2 = (n2);                                                                  \
    if (!(y__n1 cmp y__n2))                                                                        \
      y_assertion_message_cmpnum(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__, #n1 " " #cmp " " #n2, \
                                 (long double)y__n1, #cmp, (long double)y__n2, numtype);           \
  }                                                                                                \
  Y_STMT_END
/** Asserts N1 CMP N2 of signed integers (CMP: ==, !=, <, <=, >, >=). */
#define y_assert_cmpint(n1, cmp, n2) y_assert_cmpnum_(n1, cmp, n2, yint64, 'i')
/** As y_assert_cmpint, of unsigned integers. */
#define y_assert_cmpuint(n1, cmp, n2) y_assert_cmpnum_(n1, cmp, n2, yuint64, 'i')
/** As y_assert_cmpuint, the numbers reported in hexadecimal. */
#define y_assert_cmphex(n1, cmp, n2) y_assert_cmpnum_(n1, cmp, n2, yuint64, 'x')
/** As y_assert_cmpint, of floating-point numbers. */
#define y_assert_cmpfloat(n1, cmp, n2) y_assert_cmpnum_(n1, cmp, n2, long double, 'f')
/** Asserts S1 CMP S2 of strings by y_strcmp0. */
#define y_assert_cmpstr(s1, cmp, s2)                                                               \
  Y_STMT_START {                                                                                   \
    const char *y__s1 = (s1), *y__s2 = (s2);                                                       \
    if (!(y_strcmp0(y__s1, y__s2) cmp 0))                                                          \
      y_assertion_message_cmpstr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__, #s1 " " #cmp " " #s2, \
                                 y__s1, #cmp, y__s2);                                              \
  }                                                                                                \
  Y_STMT_END
/** Asserts that EXPR is true. */
#define y_assert_true(expr)                                                                        \
  Y_STMT_START {                                                                                   \
    if (!(expr))                                                                                   \
      y_assertion_message_expr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__,                         \
                               "'" #expr "' should be TRUE");                                      \
  }                                                                                                \
  Y_STMT_END
/** Asserts that EXPR is false. */
#define y_assert_false(expr)                                                                       \
  Y_STMT_START {                                                                                   \
    if (expr)                                                                                      \
      y_assertion_message_expr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__,                         \
                               "'" #expr "' should be FALSE");                                     \
  }                                                                                                \
  Y_STMT_END
/** Asserts that EXPR is NULL. */
#define y_assert_null(expr)                                                                        \
  Y_STMT_START {                                                                                   \
    if ((expr) != NULL)                                                                            \
      y_assertion_message_expr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__,                         \
                               "'" #expr "' should be NULL");                                      \
  }                                                                                                \
  Y_STMT_END
/** Asserts that EXPR is not NULL. */
#define y_assert_nonnull(expr)                                                                     \
  Y_STMT_START {                                                                                   \
    if ((expr) == NULL)                                                                            \
      y_assertion_message_expr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__,                         \
                               "'" #expr "' should not be NULL");                                  \
  }                                                                                                \
  Y_STMT_END
/** A condition check inside tests (never compiled out). */
#define y_test_assert(expr)                                                                        \
  Y_STMT_START {                                                                                   \
    if (!(expr))                                                                                   \
      y_assertion_message_expr(Y_LOG_DOMAIN, __FILE__, __LINE__, __func__, #expr);                 \
  }                                                                                                \
  Y_STMT_END

/** @} */

/** @name The log stream and its decoder
 * @{ */

/** The kind of a message of the log stream. */
typedef enum {
  Y_TEST_LOG_NONE = 0,         /**< none */
  Y_TEST_LOG_ERROR = 1,        /**< an error */
  Y_TEST_LOG_START_BINARY = 2, /**< a test program starts */
  Y_TEST_LOG_LIST_CASE = 3,    /**< a test case listed (-l) */
  Y_TEST_LOG_SKIP_CASE = 4,    /**< a test case skipped */
  Y_TEST_LOG_START_CASE = 5,   /**< a test case starts */
  Y_TEST_LOG_STOP_CASE = 6,    /**< a test case ends, with its result */
  Y_TEST_LOG_MIN_RESULT = 7,   /**< a result to be minimised */
  Y_TEST_LOG_MAX_RESULT = 8,   /**< a result to be maximised */
  Y_TEST_LOG_MESSAGE = 9,      /**< a message */
  Y_TEST_LOG_START_SUITE = 10, /**< a suite starts */
  Y_TEST_LOG_STOP_SUITE = 11   /**< a suite ends */
} YTestLogType;

/** One message of the log stream. */
typedef struct {
  YTestLogType log_type; /**< its kind */
  yuint n_strings;       /**< the number of its strings */
  char **strings;        /**< NULL-terminated */
  yuint n_nums;          /**< the number of its numbers */
  long double *nums;     /**< its numbers */
} YTestLogMsg;

/** A decoder of the log stream. */
typedef struct YTestLogBuffer YTestLogBuffer;

/** A new decoder. */
Y_API YTestLogBuffer *y_test_log_buffer_new(void);
/** Frees TBUFFER. */
Y_API void y_test_log_buffer_free(YTestLogBuffer *tbuffer);
/** Appends N_BYTES of the stream, in chunks of any size. */
Y_API void y_test_log_buffer_push(YTestLogBuffer *tbuffer, yuint n_bytes, const yuint8 *bytes);
/** The next complete message in stream order, or NULL; free it with y_test_log_msg_free. */
Y_API YTestLogMsg *y_test_log_buffer_pop(YTestLogBuffer *tbuffer);
/** Frees TMSG. */
Y_API void y_test_log_msg_free(YTestLogMsg *tmsg);
/** The name of a message kind ("start-case"), or NULL for unknown kinds. */
Y_API const char *y_test_log_type_name(YTestLogType log_type);

/** @} */

Y_END_DECLS

#endif
