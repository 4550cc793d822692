// Message catalogue set-up and the translation macros. Library code translates in
// the "ylem20" domain through these macros; programs call i18n_init() at start.
#pragma once

#include <libintl.h>

namespace ylem {

// Sets the locale from the environment (all categories), makes "ylem20" the default
// message domain bound to the configured locale directory, with UTF-8 output.
void i18n_init();

// The locale directory the catalogue is bound to.
const char *i18n_localedir();

} // namespace ylem

#ifndef YLEM_NO_I18N_MACROS
#define _(String) dgettext("ylem20", String)
#define N_(String) (String)
// Translation with a context: "CONTEXT\004STRING" looked up, STRING when untranslated.
#define C_(Context, String) ylem_dpgettext("ylem20", Context "\004" String, sizeof(Context))
#define NC_(Context, String) (String)
#endif

// Looks up MSGCTXTID ("context\004message"); returns the message part when untranslated.
const char *ylem_dpgettext(const char *domain, const char *msgctxtid, unsigned long msgidoffset);
