// The error record of the C interface (include/ylem/yerror.h).
#include "ylem/internal/error_c.h"

#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"
#include "ylem/internal/thread_safety.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace ylem {

const char *intern_error_domain(std::string_view domain) {
  static Mutex lock;
  static auto *domains Y_PT_GUARDED_BY(lock) =
      new std::set<std::string, std::less<>>; // never freed: see header
  MutexLock guard(lock);
  auto it = domains->find(domain);
  if (it == domains->end())
    it = domains->emplace(domain).first;
  return it->c_str();
}

namespace {

YError *make_c_error(const char *domain, int code, std::string_view message) {
  auto *e = static_cast<YError *>(std::malloc(sizeof(YError)));
  e->domain = intern_error_domain(domain);
  e->code = code;
  // The view need not end in NUL, so the copy is bounded by its size.
  e->message = strndup(message.data(), message.size());
  return e;
}

// Takes over E: it is stored in the slot or freed, and the caller must not use it afterwards.
void set_or_warn(YError **error, YError *e) {
  if (!error) {
    y_error_free(e);
    return;
  }
  // The earlier error wins, so a slot has to be null before it can receive one.
  if (*error) {
    y_warning("An error was set over an earlier one; dropped: %s", e->message);
    y_error_free(e);
    return;
  }
  *error = e;
}

} // namespace

YError *error_to_c(const Error &e) {
  return make_c_error(std::string(e.domain).c_str(), e.code, e.message);
}

void set_c_error(YError **error, const Error &e) {
  if (error)
    set_or_warn(error, error_to_c(e));
}

} // namespace ylem

extern "C" {

YError *y_error_new_literal(const char *domain, yint code, const char *message) {
  y_return_val_if_fail(domain != nullptr, nullptr);
  y_return_val_if_fail(message != nullptr, nullptr);
  return ylem::make_c_error(domain, code, message);
}

YError *y_error_new(const char *domain, yint code, const char *format, ...) {
  y_return_val_if_fail(domain != nullptr, nullptr);
  y_return_val_if_fail(format != nullptr, nullptr);
  va_list ap;
  va_start(ap, format);
  std::string message = ylem::vstrprintf(format, ap);
  va_end(ap);
  return ylem::make_c_error(domain, code, message);
}

// The domain is not freed, since it is interned and shared with other records.
void y_error_free(YError *error) {
  if (!error)
    return;
  std::free(error->message);
  std::free(error);
}

// The copy has its own message, so both records must be freed; a null message becomes an empty
// one.
YError *y_error_copy(const YError *error) {
  y_return_val_if_fail(error != nullptr, nullptr);
  return ylem::make_c_error(error->domain, error->code, error->message ? error->message : "");
}

yboolean y_error_matches(const YError *error, const char *domain, yint code) {
  // Domains are compared by content because the caller's string need not be the interned one. A
  // null error matches nothing.
  return error && domain && error->domain && std::strcmp(error->domain, domain) == 0 &&
         error->code == code;
}

void y_set_error_literal(YError **error, const char *domain, yint code, const char *message) {
  if (!error)
    return;
  // A null domain or message yields no record, and the slot is left as it was.
  if (YError *e = y_error_new_literal(domain, code, message))
    ylem::set_or_warn(error, e);
}

void y_set_error(YError **error, const char *domain, yint code, const char *format, ...) {
  if (!error)
    return;
  y_return_if_fail(domain != nullptr);
  y_return_if_fail(format != nullptr);
  va_list ap;
  va_start(ap, format);
  std::string message = ylem::vstrprintf(format, ap);
  va_end(ap);
  ylem::set_or_warn(error, ylem::make_c_error(domain, code, message));
}

void y_clear_error(YError **error) {
  // The slot is reset after freeing, so it can be used again for a later error.
  if (error && *error) {
    y_error_free(*error);
    *error = nullptr;
  }
}

} // extern "C"
