// Locale and message-catalogue set-up.
#include "ylem/i18n.h"

#include "ylem/config.h"
#include "ylem/install_dirs.h"
#include "ylem/yi18n.h"

#include <clocale>
#include <cstring>

namespace ylem {

void i18n_init() {
  std::setlocale(LC_ALL, "");
  textdomain(YLEM_GETTEXT_PACKAGE);
  bindtextdomain(YLEM_GETTEXT_PACKAGE, installed_localedir().c_str());
  bind_textdomain_codeset(YLEM_GETTEXT_PACKAGE, "UTF-8");
}

const char *i18n_localedir() {
  return installed_localedir().c_str();
}

} // namespace ylem

const char *ylem_dpgettext(const char *domain, const char *msgctxtid, unsigned long msgidoffset) {
  const char *translation = dgettext(domain, msgctxtid);
  if (translation == msgctxtid)
    return msgctxtid + msgidoffset;
  return translation;
}

extern "C" {

void y_i18n_init(void) {
  ylem::i18n_init();
}

const char *y_i18n_get_localedir(void) {
  return ylem::i18n_localedir();
}

} // extern "C"
