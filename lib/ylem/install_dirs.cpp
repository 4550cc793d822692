// Configured installation directories, relocated with the tree that holds the code.
#include "ylem/internal/install_dirs.h"

#include "ylem/config.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

namespace ylem {

namespace {

bool is_dir(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The real path of the file this code was loaded from: the shared library, or the
// program that links the platform statically.
std::string loaded_from() {
  Dl_info info;
  struct link_map *map = nullptr;
  if (!dladdr1(reinterpret_cast<void *>(&loaded_from), &info, reinterpret_cast<void **>(&map),
               RTLD_DL_LINKMAP) ||
      !map)
    return "";
  char resolved[PATH_MAX];
  if (!map->l_name || !*map->l_name) {
    // The program itself: the path it was started by, resolved. The kernel's link
    // /proc/self/exe names it too, but the first look into /proc of a new process costs
    // more than resolving a path of a few directories.
    const auto *started_as = reinterpret_cast<const char *>(::getauxval(AT_EXECFN));
    if (started_as && started_as[0] == '/' && ::realpath(started_as, resolved))
      return resolved;
    // Started by a relative path (the working directory may have changed since), or by
    // one that no longer resolves.
    ssize_t n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n <= 0)
      return "";
    return std::string(resolved, size_t(n));
  }
  if (!::realpath(map->l_name, resolved))
    return "";
  return resolved;
}

// The prefix of a tree laid out as configured that holds this code, or "".
std::string loaded_prefix() {
  std::string path = loaded_from();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return "";
  std::string dir = path.substr(0, slash);
  for (std::string_view rel : {YLEM_LIBDIR_IN_PREFIX, YLEM_BINDIR_IN_PREFIX}) {
    if (rel.empty() || dir.size() <= rel.size() + 1)
      continue;
    std::string_view tail = std::string_view(dir).substr(dir.size() - rel.size() - 1);
    if (tail[0] == '/' && tail.substr(1) == rel)
      return dir.substr(0, dir.size() - rel.size() - 1);
  }
  return "";
}

// CONFIGURED, or REL under the prefix the code was found in when that is another one
// and has the directory.
std::string relocated(const char *configured, std::string_view rel) {
  if (rel.empty())
    return configured;
  std::string prefix = loaded_prefix();
  if (prefix.empty() || prefix == YLEM_PREFIX)
    return configured;
  std::string moved = prefix + "/" + std::string(rel);
  return is_dir(moved) ? moved : configured;
}

} // namespace

const std::string &installed_localedir() {
  static const std::string dir = relocated(YLEM_LOCALEDIR, YLEM_LOCALEDIR_IN_PREFIX);
  return dir;
}

const std::string &installed_datadir() {
  static const std::string dir = [] {
    // Only code in an installed tree has one: not the build tree's, nor a lone copy.
    std::string prefix = loaded_prefix();
    if (prefix.empty())
      return std::string();
    if (prefix == YLEM_PREFIX)
      return std::string(YLEM_DATADIR);
    std::string moved = prefix + "/" + YLEM_DATADIR_IN_PREFIX;
    return is_dir(moved + "/ylem-" YLEM_API_VERSION) ? moved : std::string();
  }();
  return dir;
}

} // namespace ylem
