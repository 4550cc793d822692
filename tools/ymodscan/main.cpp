// ymodscan: asks each I/O module of the given directories which extension points it
// implements and writes the answers to the directory's module cache. Written on the
// platform's public C interface alone, so that the modules it loads share the one
// copy of the platform its shared libraries hold.
#include <libintl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "yio/ymodule.h"
#include "ylem/internal/files.h"
#include "ylem/yi18n.h"
#include "yobject/ytype.h"

#define _(String) dgettext(Y_GETTEXT_PACKAGE, String)

namespace {

using QueryFunc = char **(*)(void);

// What the command line asked for.
struct Invocation {
  std::vector<std::string> directories;
};

// NAME with the bytes that are not printable ASCII written as \xNN, to show it whole
// on one line.
std::string printable(const char *name) {
  std::string out;
  for (const char *p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 32 && c < 127 && c != '\\') {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// The cache line of the module FILE_NAME when it answers its query, else "". A module
// file cut short is skipped with a warning, and so is an answer that is no extension-
// point name: written as it is, it could read as lines of other modules.
std::string query_module(const std::string &dirname, const char *file_name) {
  std::string path = dirname + "/" + file_name;
  YError *error = nullptr;
  YIOModule *module = y_io_module_open(path.c_str(), &error);
  if (!module) {
    if (y_error_matches(error, Y_IO_ERROR, Y_IO_MODULE_ERROR_CUT_SHORT))
      std::fprintf(stderr, _("Skipping %s\n"), error->message);
    y_error_free(error);
    return "";
  }
  std::string line;
  if (auto query =
          reinterpret_cast<QueryFunc>(y_io_module_lookup_symbol(module, "y_io_module_query"))) {
    if (char **extension_points = query()) {
      line = std::string(file_name) + ": ";
      bool first = true;
      for (size_t i = 0; extension_points[i]; i++) {
        if (!y_io_module_extension_point_is_valid(extension_points[i])) {
          std::fprintf(stderr,
                       _("Module %s: ignoring “%s”, which is not an extension point name\n"),
                       path.c_str(), printable(extension_points[i]).c_str());
          continue;
        }
        if (!first)
          line += ',';
        line += extension_points[i];
        first = false;
      }
      line += '\n';
      y_strfreev(extension_points);
    }
  }
  y_io_module_close(module);
  return line;
}

void query_dir(const std::string &dirname) {
  if (!y_io_module_supported())
    return;

  YError *error = nullptr;
  char **names = y_io_module_list_directory(dirname.c_str(), &error);
  if (!names) {
    std::fprintf(stderr, _("Unable to open directory %s: %s\n"), dirname.c_str(), error->message);
    y_error_free(error);
    return;
  }
  std::string data;
  for (char **name = names; *name; name++)
    data += query_module(dirname, *name);
  y_strfreev(names);

  char *cachename = y_io_module_cache_path(dirname.c_str());
  if (!data.empty()) {
    if (!y_io_module_cache_write(dirname.c_str(), data.c_str(), &error))
      std::fprintf(stderr, _("Unable to create %s: %s\n"), cachename, error->message);
  } else if (!y_io_module_cache_remove(dirname.c_str(), &error) && error->code != ENOENT) {
    // Translated before the system's text, which follows the locale the catalogue sets.
    const char *format = _("Unable to unlink %s: %s\n");
    std::fprintf(stderr, format, cachename, std::strerror(error->code));
  }
  y_clear_error(&error);
  std::free(cachename);
}

// Scans every directory in order; a failing directory does not change the status.
int scan(const Invocation &invocation) {
  y_type_init();
  for (const std::string &dir : invocation.directories)
    query_dir(dir);
  return 0;
}

int usage() {
  std::printf(_("Usage: ymodscan <directory1> [<directory2> ...]\n"));
  std::printf(_("Will update yiomodule.cache in the listed directories\n"));
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  y_i18n_init();
  ylem::fail_writes_past_size_limit();
  if (argc == 1)
    return usage();
  return scan(Invocation{std::vector<std::string>(argv + 1, argv + argc)});
}
