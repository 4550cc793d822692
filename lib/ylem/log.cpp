// Log message output, fatal levels and precondition reports.
#include "ylem/internal/log.h"

#include "ylem/internal/strings.h"
#include "ylem/internal/thread_safety.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace ylem {
namespace {

Mutex log_mutex;
LogHandler log_handler Y_GUARDED_BY(log_mutex);
std::atomic<int> always_fatal{Y_LOG_LEVEL_ERROR};

// Flag bits are masked off first, so a message marked fatal keeps its level's name. No level, or
// several at once, gives "LOG".
const char *level_name(YLogLevelFlags level) {
  switch (level & Y_LOG_LEVEL_MASK) {
  case Y_LOG_LEVEL_ERROR:
    return "ERROR";
  case Y_LOG_LEVEL_CRITICAL:
    return "CRITICAL";
  case Y_LOG_LEVEL_WARNING:
    return "WARNING";
  case Y_LOG_LEVEL_MESSAGE:
    return "Message";
  case Y_LOG_LEVEL_INFO:
    return "INFO";
  case Y_LOG_LEVEL_DEBUG:
    return "DEBUG";
  default:
    return "LOG";
  }
}

} // namespace

// Domain "Test" at warning level gives "Test-WARNING **: boom"; a null or empty domain is left out
// along with its dash.
std::string format_log_message(const char *domain, YLogLevelFlags level, std::string_view message) {
  std::string out;
  if (domain && *domain) {
    out += domain;
    out += '-';
  }
  out += level_name(level);
  out +=
      (level & (Y_LOG_LEVEL_ERROR | Y_LOG_LEVEL_CRITICAL | Y_LOG_LEVEL_WARNING)) ? " **: " : ": ";
  out += message;
  return out;
}

LogHandler set_log_handler(LogHandler handler) {
  MutexLock lock(log_mutex);
  LogHandler old = std::move(log_handler);
  log_handler = std::move(handler);
  return old;
}

// The handler holds a pointer to this object. Nested captures must end in reverse order, since
// each one puts back the handler it found.
LogCapture::LogCapture() {
  previous_ = set_log_handler([this](const char *domain, YLogLevelFlags level, std::string_view m) {
    lines_.push_back(format_log_message(domain, level, m));
  });
}

LogCapture::~LogCapture() {
  set_log_handler(std::move(previous_));
}

std::string LogCapture::text() const {
  return str_join(lines_, "\n");
}

} // namespace ylem

using namespace ylem;

extern "C" void y_logv(const char *log_domain, YLogLevelFlags level, const char *format,
                       va_list args) {
  std::string message = vstrprintf(format, args);
  int lvl = level & Y_LOG_LEVEL_MASK;
  bool fatal = (level & Y_LOG_FLAG_FATAL) || (lvl & always_fatal.load());
  if (lvl == Y_LOG_LEVEL_DEBUG && !std::getenv("YLEM_DEBUG") && !fatal)
    return;
  LogHandler handler;
  {
    MutexLock lock(log_mutex);
    handler = log_handler;
  }
  if (handler) {
    handler(log_domain, level, message);
  } else {
    std::string line = format_log_message(log_domain, level, message);
    line += '\n';
    std::fflush(stdout);
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
  if (fatal) {
    std::fflush(stdout);
    std::abort();
  }
}

extern "C" void y_log(const char *log_domain, YLogLevelFlags level, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  y_logv(log_domain, level, format, ap);
  va_end(ap);
}

extern "C" YLogLevelFlags y_log_set_always_fatal(YLogLevelFlags fatal_mask) {
  int mask = (fatal_mask & Y_LOG_LEVEL_MASK) | Y_LOG_LEVEL_ERROR;
  return static_cast<YLogLevelFlags>(always_fatal.exchange(mask));
}

// Changes just these two bits. Turning it off also clears them if y_log_set_always_fatal had set
// them.
extern "C" void y_log_set_fatal_warnings(yboolean fatal) {
  if (fatal)
    always_fatal.fetch_or(Y_LOG_LEVEL_WARNING | Y_LOG_LEVEL_CRITICAL);
  else
    always_fatal.fetch_and(~(Y_LOG_LEVEL_WARNING | Y_LOG_LEVEL_CRITICAL));
}

// Returns to the caller after logging, unless critical messages have been made fatal.
extern "C" void y_return_if_fail_warning(const char *log_domain, const char *pretty_function,
                                         const char *expression) {
  y_log(log_domain, Y_LOG_LEVEL_CRITICAL, "%s: assertion '%s' failed",
        pretty_function ? pretty_function : "?", expression ? expression : "?");
}

extern "C" void y_assertion_message(const char *log_domain, const char *file, int line,
                                    const char *func, const char *expression) {
  y_log(log_domain, Y_LOG_LEVEL_ERROR, "%s:%d:%s: assertion failed: (%s)", file, line,
        func ? func : "?", expression);
  // The ERROR message above already aborts; this makes sure that control never returns from here.
  std::abort();
}
