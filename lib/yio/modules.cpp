// Loadable modules over the system's dynamic loader.
#include "yio/modules.h"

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
    return make_error(error_domain::io, 0, "%s: not a regular file", path.c_str());
  dlerror();
  void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char *why = dlerror();
    return make_error(error_domain::io, 0, "%s", why ? why : "cannot load module");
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

} // namespace ylem
