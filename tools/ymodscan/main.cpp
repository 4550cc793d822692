// ymodscan: asks each I/O module of the given directories which extension points it
// implements and writes the answers to the directory's module cache.
#include "yio/modules.h"
#include "ylem/files.h"
#include "ylem/i18n.h"
#include "yobject/ymem.h"
#include "yobject/ytype.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using QueryFunc = char **(*)(void);

bool is_valid_module_name(const std::string &basename) {
  return basename.size() >= 6 && basename.compare(0, 3, "lib") == 0 &&
         basename.compare(basename.size() - 3, 3, ".so") == 0;
}

void query_dir(const std::string &dirname) {
  if (!ylem::Module::supported())
    return;

  auto entries = ylem::dir_list(dirname);
  if (!entries) {
    std::fprintf(stderr, _("Unable to open directory %s: %s\n"), dirname.c_str(),
                 entries.error().message.c_str());
    return;
  }

  std::string data;
  for (const std::string &name : *entries) {
    if (!is_valid_module_name(name))
      continue;
    auto module = ylem::Module::open(ylem::build_filename({dirname, name}));
    if (!module)
      continue;
    if (auto query = reinterpret_cast<QueryFunc>(module->symbol("y_io_module_query"))) {
      if (char **extension_points = query()) {
        data += name;
        data += ": ";
        for (size_t i = 0; extension_points[i]; i++) {
          if (i > 0)
            data += ',';
          data += extension_points[i];
        }
        data += '\n';
        y_strfreev(extension_points);
      }
    }
    module->close();
  }

  std::string cachename = ylem::build_filename({dirname, "yiomodule.cache"});
  if (!data.empty()) {
    ylem::Status written = ylem::file_set_contents(cachename, data);
    if (!written)
      std::fprintf(stderr, _("Unable to create %s: %s\n"), cachename.c_str(),
                   written.error().message.c_str());
  } else {
    ylem::Status deleted = ylem::file_delete(cachename);
    if (!deleted && deleted.error().code != ENOENT)
      std::fprintf(stderr, _("Unable to unlink %s: %s\n"), cachename.c_str(),
                   ylem::system_message(deleted.error().code));
  }
}

} // namespace

int main(int argc, char **argv) {
  ylem::i18n_init();
  if (argc == 1) {
    std::printf(_("Usage: ymodscan <directory1> [<directory2> ...]\n"));
    std::printf(_("Will update yiomodule.cache in the listed directories\n"));
    return 1;
  }
  y_type_init();
  for (int i = 1; i < argc; i++)
    query_dir(argv[i]);
  return 0;
}
