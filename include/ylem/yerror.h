/** @file
 * Errors of the C interface: a record of domain, code and message, returned
 * through a `YError **error` out-parameter. A function that fails sets *ERROR
 * to a new record (when ERROR is not NULL) and the caller frees it with
 * y_error_free. *ERROR must be NULL on entry; a function never replaces an
 * error already set (it logs a warning instead).
 * All functions may be called from any thread. */
#ifndef YLEM_YERROR_H
#define YLEM_YERROR_H

#include "ylem/ymacros.h"

Y_BEGIN_DECLS

/** An error: its domain, code and message. */
typedef struct _YError YError;
/** The record behind YError. */
struct _YError {
  const char *domain; /**< a stable string naming the domain; lives as long as the process */
  yint code;          /**< a code of that domain */
  char *message;      /**< for people; UTF-8, owned by the record */
};

/** A new error of DOMAIN and CODE with a copy of MESSAGE. DOMAIN and MESSAGE
 * must not be NULL (else a critical message and NULL). The caller frees it. */
Y_API YError *y_error_new_literal(const char *domain, yint code, const char *message);
/** As y_error_new_literal, with a printf-style message. */
Y_API YError *y_error_new(const char *domain, yint code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/** Frees ERROR; NULL is allowed and does nothing. */
Y_API void y_error_free(YError *error);
/** A new copy of ERROR, which must not be NULL (else a critical message and NULL). */
Y_API YError *y_error_copy(const YError *error);
/** TRUE when ERROR is not NULL and has DOMAIN and CODE. */
Y_API yboolean y_error_matches(const YError *error, const char *domain, yint code);

/** Sets *ERROR (when ERROR is not NULL) to a new error; warns and keeps the old
 * one when *ERROR is already set. */
Y_API void y_set_error_literal(YError **error, const char *domain, yint code, const char *message);
/** As y_set_error_literal, with a printf-style message. */
Y_API void y_set_error(YError **error, const char *domain, yint code, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
/** Frees *ERROR and sets it to NULL; ERROR or *ERROR may be NULL. */
Y_API void y_clear_error(YError **error);

/** The domain of input and output errors (see also the facilities' headers). */
#define Y_IO_ERROR "ylem-io-error"
/** The domain of file errors, whose code is the system error number. */
#define Y_FILE_ERROR "ylem-file-error"

Y_END_DECLS

#endif
