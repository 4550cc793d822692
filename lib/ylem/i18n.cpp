// Locale and message-catalogue set-up.
#include "ylem/internal/i18n.h"

#include "ylem/config.h"
#include "ylem/internal/install_dirs.h"
#include "ylem/yi18n.h"

#include <cerrno>
#include <clocale>
#include <cstring>

namespace ylem {

namespace {

// Set by i18n_init: the locale and the message domain are set up when first needed, so
// that a run that translates nothing neither loads the locale's files nor runs the
// catalogue code.
bool locale_wanted = false;

} // namespace

void i18n_init() {
  locale_wanted = true;
}

void i18n_ensure_locale() {
  if (!locale_wanted)
    return;
  // Callers pass errno-based messages alongside: loading the locale must not change it.
  const int saved = errno;
  // A guarded local static rather than call_once: the first call makes no futex call.
  [[maybe_unused]] static const bool loaded = [] {
    textdomain(YLEM_GETTEXT_PACKAGE);
    bind_textdomain_codeset(YLEM_GETTEXT_PACKAGE, "UTF-8");
    std::setlocale(LC_ALL, "");
    // Finding the installed tree's catalogues takes a few system calls: only a run
    // that translates pays for them.
    bindtextdomain(YLEM_GETTEXT_PACKAGE, installed_localedir().c_str());
    return true;
  }();
  errno = saved;
}

const char *system_message(int errnum) {
  i18n_ensure_locale();
  return std::strerror(errnum);
}

const char *i18n_localedir() {
  return installed_localedir().c_str();
}

const char *translate(const char *domain, const char *msgid) {
  i18n_ensure_locale();
  return dgettext(domain, msgid);
}

const char *translate(const char *domain, const char *msgid, int category) {
  i18n_ensure_locale();
  return dcgettext(domain, msgid, category);
}

const char *translate_in_context(const char *domain, const char *msgctxtid,
                                 unsigned long msgidoffset) {
  const char *translation = translate(domain, msgctxtid);
  if (translation == msgctxtid)
    return msgctxtid + msgidoffset;
  return translation;
}

} // namespace ylem

extern "C" {

void y_i18n_init(void) {
  // A C program translates through libintl directly: its locale is set now.
  ylem::i18n_init();
  ylem::i18n_ensure_locale();
}

const char *y_i18n_get_localedir(void) {
  return ylem::i18n_localedir();
}

} // extern "C"
