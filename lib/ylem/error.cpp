// Error construction helpers.
#include "ylem/internal/error.h"

#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"

#include <cstdarg>
#include <cstring>

namespace ylem {

// Builds Error values from a printf format or from a system error number, which becomes the code
// while its text ends the message.
Error make_error(std::string_view domain, int code, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string message = vstrprintf(format, ap);
  va_end(ap);
  return Error(domain, code, std::move(message));
}

Error io_error_from_errno(int errnum, std::string_view what) {
  std::string message(what);
  // With an empty WHAT the message is the system text alone, without a leading ": ".
  if (!message.empty())
    message += ": ";
  message += ylem::system_message(errnum);
  return Error(error_domain::io, errnum, std::move(message));
}

Error file_error_from_errno(int errnum, const char *format, std::string_view path) {
  return Error(error_domain::file, errnum,
               strprintf(_(format), std::string(path).c_str(), ylem::system_message(errnum)));
}

} // namespace ylem
