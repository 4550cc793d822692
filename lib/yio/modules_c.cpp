// The module facility's C interface (include/yio/ymodule.h) over ylem::Module.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "yio/internal/modules.h"
#include "yio/ymodule.h"
#include "ylem/internal/c_support.h"
#include "ylem/internal/error_c.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/log.h"
#include "ylem/ystrv.h"

// Gives C callers a heap-allocated handle that owns one ylem::Module, so deleting the handle
// closes the library. Loading a directory picks modules by its cache if that can be read, and
// otherwise by opening each module file and asking its query function; the chosen ones then have
// their load entry point run. y_io_modules_unload undoes this in reverse order. Plain
// y_io_module_open and y_io_module_close run neither entry point.
struct _YIOModule {
  ylem::Module module;
  explicit _YIOModule(ylem::Module m) : module(std::move(m)) {}
};

namespace {

using LoadFunc = void (*)(YIOModule *);
using QueryFunc = char **(*)(void);

// Whether the module at PATH names POINT among its query's answers.
bool answers(YIOModule *module, const char *point) {
  auto query = reinterpret_cast<QueryFunc>(module->module.symbol("y_io_module_query"));
  if (!query)
    return false;
  char **points = query();
  bool found = false;
  for (char **p = points; p && *p; p++)
    found = found || std::strcmp(*p, point) == 0;
  y_strfreev(points);
  return found;
}

// Opens PATH and runs its load entry point; null (with a warning) when it cannot.
YIOModule *open_and_load(const std::string &path, const char *point, bool check_query) {
  auto opened = ylem::Module::open(path);
  if (!opened) {
    y_warning(_("Cannot load module %s: %s"), path.c_str(), opened.error().message.c_str());
    return nullptr;
  }
  auto *module = new _YIOModule(std::move(opened).value());
  if (check_query && point && !answers(module, point)) {
    delete module;
    return nullptr;
  }
  auto load = reinterpret_cast<LoadFunc>(module->module.symbol("y_io_module_load"));
  if (!load) {
    y_warning(_("Module %s exports no y_io_module_load"), path.c_str());
    delete module;
    return nullptr;
  }
  load(module);
  return module;
}

} // namespace

extern "C" {

yboolean y_io_module_supported(void) {
  return ylem::Module::supported();
}

yboolean y_io_module_name_is_valid(const char *file_name) {
  y_return_val_if_fail(file_name != nullptr, FALSE);
  return ylem::is_valid_module_name(file_name);
}

YIOModule *y_io_module_open(const char *path, YError **error) {
  y_return_val_if_fail(path != nullptr, nullptr);
  auto opened = ylem::Module::open(path);
  if (!opened) {
    ylem::set_c_error(error, opened.error());
    return nullptr;
  }
  // The caller owns the handle and releases it with y_io_module_close.
  return new _YIOModule(std::move(opened).value());
}

void *y_io_module_lookup_symbol(const YIOModule *module, const char *name) {
  y_return_val_if_fail(module != nullptr, nullptr);
  y_return_val_if_fail(name != nullptr, nullptr);
  return module->module.symbol(name);
}

const char *y_io_module_get_path(const YIOModule *module) {
  y_return_val_if_fail(module != nullptr, nullptr);
  return module->module.path().c_str();
}

void y_io_module_close(YIOModule *module) {
  // Closes the library through the destructor without calling y_io_module_unload; a null module is
  // ignored.
  delete module;
}

char **y_io_module_list_directory(const char *directory, YError **error) {
  y_return_val_if_fail(directory != nullptr, nullptr);
  auto entries = ylem::dir_list(directory);
  if (!entries) {
    ylem::set_c_error(error, entries.error());
    return nullptr;
  }
  std::erase_if(*entries,
                [](const std::string &name) { return !ylem::is_valid_module_name(name); });
  // Byte order of the names, so that what is built from the list (the module cache)
  // does not depend on the file system's order.
  std::sort(entries->begin(), entries->end());
  return ylem::strv_to_c(*entries);
}

char *y_io_module_cache_path(const char *directory) {
  y_return_val_if_fail(directory != nullptr, nullptr);
  // The path is a temporary string, so the caller gets a malloc'd copy to free.
  return strdup(ylem::module_cache_path(directory).c_str());
}

yboolean y_io_module_extension_point_is_valid(const char *name) {
  y_return_val_if_fail(name != nullptr, FALSE);
  return ylem::is_valid_extension_point(name);
}

yboolean y_io_module_cache_write(const char *directory, const char *contents, YError **error) {
  y_return_val_if_fail(directory != nullptr, FALSE);
  y_return_val_if_fail(contents != nullptr, FALSE);
  if (size_t line = ylem::first_malformed_cache_line(contents)) {
    y_set_error(error, Y_FILE_ERROR, EINVAL, "Line %zu of the module cache is malformed", line);
    return FALSE;
  }
  ylem::Status written = ylem::file_set_contents(ylem::module_cache_path(directory), contents);
  if (!written)
    ylem::set_c_error(error, written.error());
  return written.ok();
}

yboolean y_io_module_cache_remove(const char *directory, YError **error) {
  y_return_val_if_fail(directory != nullptr, FALSE);
  ylem::Status deleted = ylem::file_delete(ylem::module_cache_path(directory));
  if (!deleted)
    ylem::set_c_error(error, deleted.error());
  return deleted.ok();
}

YIOModule **y_io_modules_load_directory(const char *directory, const char *extension_point,
                                        YError **error) {
  y_return_val_if_fail(directory != nullptr, nullptr);
  std::vector<YIOModule *> loaded;
  // Any failure to read the cache, not just a missing file, leads to the directory scan, and the
  // read error is dropped.
  if (auto cache = ylem::read_module_cache(directory)) {
    for (auto &entry : *cache) {
      // A module whose line lacks the point is skipped without being opened at all.
      if (extension_point && std::find(entry.extension_points.begin(), entry.extension_points.end(),
                                       extension_point) == entry.extension_points.end())
        continue;
      // The recorded points replace the query, hence check_query is false. A module that fails to
      // load is warned about and left out, and the rest still load.
      if (YIOModule *m = open_and_load(ylem::build_filename({directory, entry.file_name}),
                                       extension_point, false))
        loaded.push_back(m);
    }
  } else {
    auto entries = ylem::dir_list(directory);
    // This is the only failure reported through the error argument; a directory with no matching
    // module gives an array holding just the final null.
    if (!entries) {
      ylem::set_c_error(error, entries.error());
      return nullptr;
    }
    for (auto &name : *entries) {
      if (!ylem::is_valid_module_name(name))
        continue;
      if (YIOModule *m =
              open_and_load(ylem::build_filename({directory, name}), extension_point, true))
        loaded.push_back(m);
    }
  }
  // One slot more than the modules, for the null that y_io_modules_unload counts up to: two
  // modules take three slots. It must come from malloc because that function releases it with
  // free.
  auto **out = static_cast<YIOModule **>(std::malloc((loaded.size() + 1) * sizeof(YIOModule *)));
  std::copy(loaded.begin(), loaded.end(), out);
  out[loaded.size()] = nullptr;
  return out;
}

void y_io_modules_unload(YIOModule **modules) {
  if (!modules)
    return;
  size_t n = 0;
  while (modules[n])
    n++;
  // Last loaded goes first: with n = 2 the loop visits index 1, then 0.
  while (n-- > 0) {
    YIOModule *m = modules[n];
    // The unload entry point is optional, and must run before the delete, which closes the library
    // holding its code.
    if (auto unload = reinterpret_cast<LoadFunc>(m->module.symbol("y_io_module_unload")))
      unload(m);
    delete m;
  }
  std::free(modules);
}

} // extern "C"
