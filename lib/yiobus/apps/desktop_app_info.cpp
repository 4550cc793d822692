// Desktop entries: reading, the desktop-file id walk over the application folders, and
// URIs for command-line arguments.
#include "yiobus/internal/apps/desktop_app_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"
#include "ylem/internal/thread_safety.h"

namespace ylem::apps {
namespace {

constexpr const char *group = "Desktop Entry";

// The directories one walk has entered, by device and inode.
using Visited = std::set<std::pair<dev_t, ino_t>>;

// Desktop-file ids under DIR: "sub/x.desktop" is "sub-x.desktop". Each directory is
// entered once, however many symbolic links lead to it, so a loop of links cannot
// repeat ids or run away; names are taken in sorted order, so the first name that
// reaches a directory is stable. Depth stays bounded for trees that are merely deep.
void collect(const std::string &dir, const std::string &prefix, int depth, Visited &visited,
             std::map<std::string, std::string> &out) {
  struct stat st;
  if (depth > 16 || ::stat(dir.c_str(), &st) != 0 || !visited.emplace(st.st_dev, st.st_ino).second)
    return;
  auto entries = dir_list(dir);
  if (!entries)
    return;
  std::sort(entries->begin(), entries->end());
  for (const auto &name : *entries) {
    std::string path = build_filename({dir, name});
    if (file_test_is_dir(path)) {
      collect(path, prefix + name + "-", depth + 1, visited, out);
    } else if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) {
      out.emplace(prefix + name, path);
    }
  }
}

// The desktop-file ids of the applications folder DIR.
std::map<std::string, std::string> ids_in(const std::string &dir) {
  std::map<std::string, std::string> ids;
  Visited visited;
  collect(dir, "", 0, visited, ids);
  return ids;
}

void warn_once(const std::string &path, const std::string &message) {
  static ylem::Mutex lock;
  static std::set<std::string> warned Y_GUARDED_BY(lock);
  ylem::MutexLock guard(lock);
  if (warned.insert(path).second)
    y_warning(_("Skipping the desktop entry %s: %s"), path.c_str(), message.c_str());
}

// Every id with the file that provides it (the first folder wins), in listing order.
std::vector<std::pair<std::string, std::string>> all_ids() {
  std::vector<std::pair<std::string, std::string>> result;
  std::set<std::string> taken;
  for (const auto &dir : application_dirs()) {
    for (auto &[id, path] : ids_in(dir))
      if (taken.insert(id).second)
        result.emplace_back(id, path);
  }
  return result;
}

bool is_scheme_char(char c, bool first) {
  return ascii_isalpha(c) || (!first && (ascii_isdigit(c) || c == '+' || c == '-' || c == '.'));
}

// Removes "." and ".." elements and doubled slashes of an absolute PATH.
std::string normalise(const std::string &path) {
  std::vector<std::string> parts;
  for (const auto &p : str_split(path, '/')) {
    if (p.empty() || p == ".")
      continue;
    if (p == "..") {
      if (!parts.empty())
        parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }
  return "/" + str_join(parts, "/");
}

// PREFIX followed by TEXT, with every byte that KEEP refuses written as %XX.
template <typename Keep>
std::string escape_uri_bytes(const char *prefix, const std::string &text, Keep keep) {
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = prefix;
  for (unsigned char c : text) {
    if (keep(c)) {
      uri += char(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

} // namespace

Result<std::shared_ptr<DesktopAppInfo>> DesktopAppInfo::load(const std::string &path,
                                                             const std::string &id) {
  auto info = std::make_shared<DesktopAppInfo>();
  if (auto st = info->file_.load_from_file(path); !st)
    return std::move(st).error();
  if (!info->file_.has_group(group))
    return Error(error_domain::key_file, KeyFileError::group_not_found,
                 _("no [Desktop Entry] group"));
  auto type = info->file_.get_string(group, "Type");
  if (!type)
    return Error(error_domain::key_file, KeyFileError::key_not_found, _("no Type key"));
  info->id_ = id;
  info->path_ = path;
  return info;
}

bool DesktopAppInfo::get_boolean(const std::string &key) const {
  auto v = file_.get_boolean(group, key);
  return v && *v;
}

std::optional<std::string> DesktopAppInfo::get_string(const std::string &key) const {
  auto v = file_.get_string(group, key);
  if (!v)
    return std::nullopt;
  return *v;
}

std::vector<std::string> DesktopAppInfo::list_actions() const {
  auto v = file_.get_string_list(group, "Actions");
  if (!v)
    return {};
  std::vector<std::string> out;
  for (auto &a : *v)
    if (!a.empty())
      out.push_back(a);
  return out;
}

std::vector<std::string> application_dirs() {
  std::vector<std::string> dirs;
  dirs.push_back(build_filename({get_user_data_dir(), "applications"}));
  for (const auto &d : get_system_data_dirs())
    dirs.push_back(build_filename({d, "applications"}));
  return dirs;
}

std::vector<std::shared_ptr<DesktopAppInfo>> app_info_get_all() {
  std::vector<std::shared_ptr<DesktopAppInfo>> apps;
  for (const auto &[id, path] : all_ids()) {
    auto info = DesktopAppInfo::load(path, id);
    if (!info) {
      warn_once(path, info.error().message);
      continue;
    }
    if (!(*info)->hidden() && (*info)->is_application())
      apps.push_back(std::move(*info));
  }
  return apps;
}

std::shared_ptr<DesktopAppInfo> app_info_for_desktop_id(const std::string &id) {
  if (id.find('/') != std::string::npos || id.empty())
    return nullptr;
  for (const auto &dir : application_dirs()) {
    auto ids = ids_in(dir);
    auto it = ids.find(id);
    if (it == ids.end())
      continue;
    auto info = DesktopAppInfo::load(it->second, id);
    if (!info) {
      warn_once(it->second, info.error().message);
      return nullptr;
    }
    return (*info)->hidden() || !(*info)->is_application() ? nullptr : *info;
  }
  return nullptr;
}

Result<std::string> file_uri_for_commandline_arg(const std::string &arg, const std::string &cwd) {
  size_t i = 0;
  while (i < arg.size() && is_scheme_char(arg[i], i == 0))
    ++i;
  if (i > 0 && i < arg.size() && arg[i] == ':') {
    if (utf8_validate(arg))
      return arg;
    // Raw bytes that are not text would not survive as a string: escape them.
    return escape_uri_bytes("", arg, [](unsigned char c) { return c < 0x80; });
  }
  std::string path = arg;
  if (path.empty() || path[0] != '/') {
    std::string base = cwd;
    if (base.empty()) {
      // Without a buffer, getcwd also finds a directory deeper than PATH_MAX.
      std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
      if (!current || current.get()[0] != '/') {
        int err = current ? ENOENT : errno;
        return make_error(error_domain::file, err,
                          _("Cannot resolve \xe2\x80\x9c%s\xe2\x80\x9d: the current directory "
                            "cannot be read: %s"),
                          arg.c_str(), std::strerror(err));
      }
      base = current.get();
    }
    path = base + "/" + path;
  }
  path = normalise(path);
  return escape_uri_bytes("file://", path, [](unsigned char c) {
    return ascii_isalnum(char(c)) ||
           std::string_view("-._~/!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
  });
}

} // namespace ylem::apps
