/** @file
 * Message catalogues of the platform for C callers.
 *
 * Threads: y_i18n_init changes the process's locale, which every thread
 * shares: call it in main before other threads start. y_i18n_get_localedir
 * may be called from any thread. */
#ifndef YLEM_YI18N_H
#define YLEM_YI18N_H

#include "ylem/ymacros.h"

Y_BEGIN_DECLS

/** The message domain of the platform's own texts and programs. */
#define Y_GETTEXT_PACKAGE "ylem20"

/** Sets the locale from the environment (all categories) and makes
 * Y_GETTEXT_PACKAGE the default message domain, bound to the platform's
 * locale directory with UTF-8 output. Call it once, early in main. */
Y_API void y_i18n_init(void);
/** The locale directory the platform's catalogues are installed in; static. */
Y_API const char *y_i18n_get_localedir(void);

Y_END_DECLS

#endif
