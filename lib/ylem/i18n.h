// Message catalogue set-up and the translation macros. Library code translates in
// the "ylem20" domain through these macros; programs call i18n_init() at start.
#pragma once

#include <libintl.h>

namespace ylem {

// Has "ylem20" made the default message domain with UTF-8 output, the locale set from
// the environment (all categories) and the domain bound to the installed locale
// directory when first needed: by the first translation, or by i18n_ensure_locale.
void i18n_init();

// Sets the locale from the environment now if i18n_init asked for it and it is not
// set yet; for code that reads the locale other than through the macros below.
void i18n_ensure_locale();

// The system's message for error number ERRNUM, in the user's language: strerror with
// the locale set first, so that it reads as it would have had the locale been set at
// start.
const char *system_message(int errnum);

// The locale directory the catalogue is bound to.
const char *i18n_localedir();

// dgettext and dcgettext, with the locale set first (see i18n_init).
const char *translate(const char *domain, const char *msgid);
const char *translate(const char *domain, const char *msgid, int category);
// Looks up MSGCTXTID ("context\004message"); returns the message part when untranslated.
const char *translate_in_context(const char *domain, const char *msgctxtid,
                                 unsigned long msgidoffset);

} // namespace ylem

#ifndef YLEM_NO_I18N_MACROS
#define _(String) ::ylem::translate("ylem20", String)
#define N_(String) (String)
// Translation with a context: "CONTEXT\004STRING" looked up, STRING when untranslated.
#define C_(Context, String)                                                                        \
  ::ylem::translate_in_context("ylem20", Context "\004" String, sizeof(Context))
#define NC_(Context, String) (String)
#endif
