// Loadable modules: shared objects opened with lazy binding and symbols kept local
// to them, symbol lookup and closing.
#pragma once

#include "ylem/error.h"

#include <string>
#include <string_view>

namespace ylem {

class Module {
public:
  // Whether this system can load modules at all.
  static bool supported();
  // Opens PATH (lazy binding, local symbols); the error carries the loader's text.
  static Result<Module> open(const std::string &path);

  Module(Module &&other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = nullptr;
  }
  Module &operator=(Module &&other) noexcept;
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;
  ~Module() { close(); }

  // The address of NAME, or null when the module does not export it.
  void *symbol(const std::string &name) const;
  // Unloads the module (also done on destruction).
  void close();
  bool is_open() const { return handle_ != nullptr; }
  const std::string &path() const { return path_; }

private:
  Module(void *handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void *handle_ = nullptr;
  std::string path_;
};

} // namespace ylem
