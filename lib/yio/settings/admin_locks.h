// Keys an administrator has locked: every file of a locks directory lists one key
// path ("/org/app/key") or path prefix ending in '/' ("/org/app/") per line; blank
// lines and lines starting with '#' are ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ylem::settings {

class AdminLocks {
public:
  // $YPREFS_LOCKS_DIR, else <sysconfdir>/ylem/prefs-locks.
  static std::string default_directory();

  // Reads the files of DIRECTORY (a missing directory locks nothing).
  static AdminLocks load(const std::string &directory);
  // Parses the text of one locks file into this set.
  void add_from_text(std::string_view text);

  bool is_locked(std::string_view path) const;

private:
  std::vector<std::string> keys_;
  std::vector<std::string> prefixes_;
};

} // namespace ylem::settings
