// yprefc: compiles the schema files of a directory (and its vendor override files)
// into the compiled schema cache "yschemas.compiled".
#include "overrides.h"
#include "parse.h"
#include "write_cache.h"

#include "ylem/config.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/options.h"
#include "ylem/internal/print.h"
#include "ylem/internal/signal_cleanup.h"

#include <algorithm>
#include <cstring>

using namespace ylem;
using namespace yprefc;

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Enumeration files first, so every schema file can use them; then byte-wise.
bool compare_strings(const std::string &a, const std::string &b) {
  const bool a_enums = ends_with(a, ".enums.xml");
  const bool b_enums = ends_with(b, ".enums.xml");
  if (a_enums != b_enums)
    return a_enums;
  return std::strcmp(a.c_str(), b.c_str()) < 0;
}

// One run: what the command line asked for.
struct Invocation {
  std::optional<std::string> srcdir; // the DIRECTORY argument
  std::optional<std::string> targetdir;
  bool strict = false;
  bool dry_run = false;
  std::vector<std::string> schema_files; // --schema-file, in place of a directory
};

// Compiles what INV names; returns the exit status.
int compile(const Invocation &inv) {
  const std::string target =
      build_filename({inv.targetdir.value_or(inv.srcdir.value_or("")), "yschemas.compiled"});

  std::vector<std::string> schema_files;
  std::optional<std::vector<std::string>> override_files;
  if (!inv.schema_files.empty()) {
    schema_files = inv.schema_files;
  } else {
    auto entries_list = dir_list(*inv.srcdir);
    if (!entries_list) {
      printerr("%s\n", entries_list.error().message.c_str());
      return 1;
    }
    override_files.emplace();
    for (const std::string &name : *entries_list) {
      if (ends_with(name, ".yschema.xml") || ends_with(name, ".enums.xml"))
        schema_files.push_back(build_filename({*inv.srcdir, name}));
      else if (ends_with(name, ".yschema.override"))
        override_files->push_back(build_filename({*inv.srcdir, name}));
    }
    if (schema_files.empty()) {
      print("%s", _("No schema files found: "));
      if (file_delete(target).ok())
        print("%s", _("removed existing output file.\n"));
      else
        print("%s", _("doing nothing.\n"));
      return 0;
    }
    std::sort(schema_files.begin(), schema_files.end(), compare_strings);
    std::sort(override_files->begin(), override_files->end(), compare_strings);
  }

  auto schema_table = parse_yschema_files(schema_files, inv.strict);
  if (!schema_table)
    return 1;
  if (override_files && !set_overrides(*schema_table, *override_files, inv.strict))
    return 1;
  if (!inv.dry_run) {
    if (auto st = write_to_file(*schema_table, target); !st) {
      printerr("%s\n", st.error().message.c_str());
      return 1;
    }
  }
  // Tearing down tens of thousands of records one by one only delays the exit;
  // the process's end releases them (they stay reachable, so leak checkers agree).
  static SchemaTable *const kept_until_exit = schema_table.release();
  (void)kept_until_exit;
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  i18n_init();
  fail_writes_past_size_limit();
  ylem::check_output_at_exit("yprefc");
  // Temporary files of the outputs go when the program is stopped by a signal.
  ylem::signal_cleanup::track_replacement_files();

  Invocation inv;
  OptionContext context("DIRECTORY");
  context.set_translation_domain(YLEM_GETTEXT_PACKAGE);
  context.set_summary(N_("Compile all YPrefs schema files into a schema cache.\n"
                         "Schema files are required to have the extension .yschema.xml,\n"
                         "and the cache file is called yschemas.compiled."));
  const OptionEntry entries[] = {
      {"targetdir", 0, OptionFlags::none, OptionArg::filename, &inv.targetdir,
       N_("where to store the yschemas.compiled file"), N_("DIRECTORY")},
      {"strict", 0, OptionFlags::none, OptionArg::none, &inv.strict,
       N_("Abort on any errors in schemas"), nullptr},
      {"dry-run", 0, OptionFlags::none, OptionArg::none, &inv.dry_run,
       N_("Do not write the yschema.compiled file"), nullptr},
      {"allow-any-name", 0, OptionFlags::none, OptionArg::none, &allow_any_name,
       N_("Do not enforce key name restrictions"), nullptr},
      {"schema-file", 0, OptionFlags::hidden, OptionArg::filename_array, &inv.schema_files, nullptr,
       nullptr},
  };
  context.add_main_entries(entries, YLEM_GETTEXT_PACKAGE);

  if (auto st = context.parse(argc, argv); !st) {
    printerr("%s\n", st.error().message.c_str());
    return 1;
  }

  if (inv.schema_files.empty() && argc != 2) {
    printerr("%s", _("You should give exactly one directory name\n"));
    return 1;
  }
  if (argc >= 2)
    inv.srcdir = argv[1];
  // Without a directory there is nowhere to write the cache.
  if (!inv.targetdir && !inv.srcdir && !inv.dry_run) {
    printerr("%s", _("No target directory: give a DIRECTORY argument or --targetdir\n"));
    return 1;
  }
  return compile(inv);
}
