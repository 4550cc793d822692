// Logging for C++ callers: the C interface of ylem/ylog.h plus a handler hook
// that lets tests and programs capture messages.
#pragma once

#include "ylem/ylog.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ylem {

using LogHandler =
    std::function<void(const char *domain, YLogLevelFlags level, std::string_view message)>;

// Replaces the output of messages (fatal levels still end the process after the
// handler returns). An empty handler restores printing to standard error.
// Returns the previous handler.
LogHandler set_log_handler(LogHandler handler);

// The text the default handler prints for a message, without the newline.
std::string format_log_message(const char *domain, YLogLevelFlags level, std::string_view message);

// Captures log messages while alive (for tests): keeps the formatted lines.
class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;
  const std::vector<std::string> &lines() const { return lines_; }
  std::string text() const;
  void clear() { lines_.clear(); }

private:
  std::vector<std::string> lines_;
  LogHandler previous_;
};

} // namespace ylem
