// Loadable modules: shared objects opened with lazy binding and symbols kept local
// to them, symbol lookup and closing.
#pragma once

#include "ylem/internal/error.h"

#include <string>
#include <string_view>
#include <vector>

namespace ylem {

// The codes of the errors of Module::open (in error_domain::io).
enum class ModuleError {
  failed = 0,   // the loader's refusal, with its text
  cut_short = 1 // a file that ends before its load segments do, never given to the loader
};

class Module {
public:
  // Whether this system can load modules at all.
  static bool supported();
  // Opens PATH (lazy binding, local symbols); the error carries the loader's text, or
  // says the file is cut short.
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

// Whether the shared object open as FD (named PATH in the error) holds every byte its
// program headers say it has: the loader maps the load segments as the headers give
// them, and a segment past the end of the file faults when first touched. An error of
// code cut_short when it does not; a file that is not an object of this machine's kind
// is left to the loader, which refuses it.
Status check_load_segments(int fd, const std::string &path);

// A module file name: begins with "lib" and ends with ".so".
bool is_valid_module_name(std::string_view file_name);

// An extension-point name: printable ASCII (33 to 126) other than ',', not empty.
bool is_valid_extension_point(std::string_view name);

// The cache of a module directory: "yiomodule.cache", one line per module that
// answered its query, "NAME: POINT,POINT...".
inline constexpr std::string_view module_cache_name = "yiomodule.cache";
std::string module_cache_path(std::string_view directory);

struct ModuleCacheEntry {
  std::string file_name;
  std::vector<std::string> extension_points;
};
// The first line of CONTENTS (counted from 1) that read_module_cache would not read
// back as written: a module file name without '/', ": " or line break, ": ", valid
// extension-point names separated by ','. Zero when every line is such a line.
size_t first_malformed_cache_line(std::string_view contents);
// The entries of the cache TEXT in file order; lines without ": " or naming no valid
// module file are skipped, and so are empty extension-point names.
std::vector<ModuleCacheEntry> parse_module_cache(std::string_view text);
// The entries of DIRECTORY's cache. Fails when there is no readable cache.
Result<std::vector<ModuleCacheEntry>> read_module_cache(std::string_view directory);

} // namespace ylem
