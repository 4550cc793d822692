// Administrator locks read from a directory of lock files.
#include "yio/internal/settings/admin_locks.h"

#include "ylem/config.h"
#include "ylem/internal/files.h"
#include "ylem/internal/strings.h"

#include <algorithm>

namespace ylem::settings {

// Builds the set of locked keys from the regular, non-hidden files of a directory and answers
// lookups against it. load passes each file's text to add_from_text, which puts a line ending in
// '/' in the prefix list and any other path in the exact-key list. is_locked scans both lists, so
// one match in any file is enough to lock a path.
std::string AdminLocks::default_directory() {
  if (auto env = getenv_str("YPREFS_LOCKS_DIR"); env && !env->empty())
    return *env;
  return build_filename({YLEM_SYSCONFDIR, "ylem", "prefs-locks"});
}

AdminLocks AdminLocks::load(const std::string &directory) {
  AdminLocks locks;
  auto names = dir_list(directory);
  if (!names)
    return locks;
  std::sort(names->begin(), names->end());
  for (auto &name : *names) {
    if (name.empty() || name[0] == '.')
      continue;
    std::string path = build_filename({directory, name});
    if (!file_test_is_regular(path))
      continue;
    if (auto text = file_get_contents(path))
      locks.add_from_text(*text);
  }
  return locks;
}

void AdminLocks::add_from_text(std::string_view text) {
  for (auto &raw : str_split(text, '\n')) {
    std::string line(str_trim(raw));
    if (line.empty() || line[0] == '#' || line[0] != '/')
      continue;
    if (line.back() == '/')
      prefixes_.push_back(std::move(line));
    else
      keys_.push_back(std::move(line));
  }
}

bool AdminLocks::is_locked(std::string_view path) const {
  for (auto &k : keys_)
    if (k == path)
      return true;
  // The prefix keeps its final '/', so "/org/app/" locks "/org/app/key" but not
  // "/org/application/key".
  for (auto &p : prefixes_)
    if (path.substr(0, p.size()) == p)
      return true;
  return false;
}

} // namespace ylem::settings
