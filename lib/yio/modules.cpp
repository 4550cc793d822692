// Loadable modules over the system's dynamic loader.
#include "yio/modules.h"

#include "ylem/files.h"
#include "ylem/i18n.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace ylem {

bool Module::supported() {
  return true;
}

Result<Module> Module::open(const std::string &path) {
  // The loader would wait for ever in open() on a FIFO.
  struct stat st;
  if (path.find('/') != std::string::npos && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return make_error(error_domain::io, 0, _("%s: not a regular file"), path.c_str());
  dlerror();
  void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char *why = dlerror();
    return make_error(error_domain::io, 0, "%s", why ? why : _("cannot load module"));
  }
  return Module(handle, path);
}

Module &Module::operator=(Module &&other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = nullptr;
  }
  return *this;
}

void *Module::symbol(const std::string &name) const {
  if (!handle_)
    return nullptr;
  return dlsym(handle_, name.c_str());
}

void Module::close() {
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

bool is_valid_module_name(std::string_view file_name) {
  return file_name.size() >= 6 && file_name.starts_with("lib") && file_name.ends_with(".so");
}

std::string module_cache_path(std::string_view directory) {
  return build_filename({directory, module_cache_name});
}

Result<std::vector<ModuleCacheEntry>> read_module_cache(std::string_view directory) {
  auto text = file_get_contents(module_cache_path(directory));
  if (!text)
    return std::move(text).error();
  std::vector<ModuleCacheEntry> entries;
  std::string_view rest = *text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos || !is_valid_module_name(line.substr(0, colon)) ||
        line.substr(0, colon).find('/') != std::string_view::npos)
      continue;
    ModuleCacheEntry entry{std::string(line.substr(0, colon)), {}};
    std::string_view points = line.substr(colon + 2);
    while (!points.empty()) {
      size_t comma = points.find(',');
      if (comma != 0)
        entry.extension_points.emplace_back(points.substr(0, comma));
      points = comma == std::string_view::npos ? std::string_view() : points.substr(comma + 1);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

} // namespace ylem
