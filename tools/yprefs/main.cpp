// yprefs: lists settings schemas and keys, reads, writes and resets values, shows
// ranges and watches for changes. This file holds the command table, the help texts
// and the resolution of SCHEMA[:PATH] and KEY.
#include "state.h"

#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/print.h"
#include "ylem/internal/signal_cleanup.h"
#include "ylem/internal/strings.h"
#include "ylem/yversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

using namespace ylem;
using namespace ylem::settings;
using namespace yprefs;

namespace {

// Turns the command line into an Invocation and runs one handler from the command table on it. An
// optional --schemadir pair is shifted away first, and help is answered before any schema is
// looked up. The table's argument limits are checked next, then schema, path and key are resolved
// in that order, each step relying on the one before. The globals own what was resolved while the
// handler borrows it, so they are released only after it returns. Handler and help results pass
// through a last check that standard output was really written.
int yprefs_print_version(const Invocation &) {
  print("%d.%d.%d\n", static_cast<int>(ylem_major_version), static_cast<int>(ylem_minor_version),
        static_cast<int>(ylem_micro_version));
  return 0;
}

// One row drives three things: finding the command, checking its argument count and composing its
// help text. The limits count what follows the command name, so 1 and 2 for "monitor" mean a
// required SCHEMA and an optional KEY.
struct Command {
  const char *name;
  int min_args, max_args; // -1: any number
  int (*handler)(const Invocation &);
  const char *synopsis;    // msgid, or "" (never translated)
  const char *description; // msgid
};

// N_ only marks the texts for translation; the help function translates them with _() when it
// prints them, after i18n_init has run. "help" has no handler because main answers it directly,
// but it needs a row so that "help help" finds its text.
const Command commands[] = {
    {"help", 0, -1, nullptr, N_("[COMMAND]"), N_("Print help")},
    {"--version", 0, 0, yprefs_print_version, "", N_("Print version information and exit")},
    {"list-schemas", 0, 0, yprefs_list_schemas, "",
     N_("List the installed (non-relocatable) schemas")},
    {"list-relocatable-schemas", 0, 0, yprefs_list_relocatable_schemas, "",
     N_("List the installed relocatable schemas")},
    {"list-keys", 1, 1, yprefs_list_keys, N_("SCHEMA[:PATH]"), N_("List the keys in SCHEMA")},
    {"list-children", 1, 1, yprefs_list_children, N_("SCHEMA[:PATH]"),
     N_("List the children of SCHEMA")},
    {"list-recursively", 0, 1, yprefs_list_recursively, N_("[SCHEMA[:PATH]]"),
     N_("List keys and values, recursively\nIf no SCHEMA is given, list all keys\n")},
    {"range", 2, 2, yprefs_range, N_("SCHEMA[:PATH] KEY"),
     N_("Query the range of valid values for KEY")},
    {"get", 2, 2, yprefs_get, N_("SCHEMA[:PATH] KEY"), N_("Get the value of KEY")},
    {"set", 3, 3, yprefs_set, N_("SCHEMA[:PATH] KEY VALUE"), N_("Set the value of KEY to VALUE")},
    {"reset", 2, 2, yprefs_reset, N_("SCHEMA[:PATH] KEY"), N_("Reset KEY to its default value")},
    {"reset-recursively", 1, 1, yprefs_reset_recursively, N_("SCHEMA[:PATH]"),
     N_("Reset all keys in SCHEMA to their defaults")},
    {"writable", 2, 2, yprefs_writable, N_("SCHEMA[:PATH] KEY"), N_("Check if KEY is writable")},
    {"monitor", 1, 2, yprefs_monitor, N_("SCHEMA[:PATH] [KEY]"),
     N_("Monitor KEY for changes.\nIf no KEY is specified, monitor all keys in SCHEMA.\nUse ^C "
        "to stop monitoring.\n")},
};

// Names must match exactly, abbreviations are not accepted. The result points into the static
// table, or is null for an unknown name.
const Command *find_command(const char *name) {
  for (const Command &c : commands)
    if (std::strcmp(c.name, name) == 0)
      return &c;
  return nullptr;
}

// REQUESTED tells whether the user asked for help: then the text goes to standard output with
// status 0, otherwise to standard error with status 1. A null COMMAND gives the general usage.
int yprefs_help(bool requested, const char *command) {
  std::string text;
  const Command *found = command ? find_command(command) : nullptr;
  if (command && !found) {
    text += strprintf(_("Unknown command %s\n\n"), command);
    // Asking for help on an unknown command is an error too, so the text moves to standard error
    // and the status becomes 1.
    requested = false;
  }
  if (!found) {
    text += _("Usage:\n"
              "  yprefs --version\n"
              "  yprefs [--schemadir SCHEMADIR] COMMAND [ARGS...]\n"
              "\n"
              "Commands:\n"
              "  help                      Show this information\n"
              "  list-schemas              List installed schemas\n"
              "  list-relocatable-schemas  List relocatable schemas\n"
              "  list-keys                 List keys in a schema\n"
              "  list-children             List children of a schema\n"
              "  list-recursively          List keys and values, recursively\n"
              "  range                     Queries the range of a key\n"
              "  get                       Get the value of a key\n"
              "  set                       Set the value of a key\n"
              "  reset                     Reset the value of a key\n"
              "  reset-recursively         Reset all values in a given schema\n"
              "  writable                  Check if a key is writable\n"
              "  monitor                   Watch for changes\n"
              "\n"
              "Use 'yprefs help COMMAND' to get detailed help.\n\n");
  } else {
    // An empty synopsis must not reach _(), because gettext answers an empty msgid with the header
    // of the catalogue.
    const char *synopsis = found->synopsis[0] ? _(found->synopsis) : "";
    text += strprintf(_("Usage:\n  yprefs [--schemadir SCHEMADIR] %s %s\n\n%s\n\n"), found->name,
                      synopsis, _(found->description));
    text += _("Arguments:\n");
    text += _("  SCHEMADIR A directory to search for additional schemas\n");
    // The argument list is derived from the untranslated synopsis, so a translation cannot hide a
    // placeholder from the searches below.
    std::string_view s = found->synopsis;
    auto has = [&](const char *part) { return s.find(part) != std::string_view::npos; };
    if (has("[COMMAND]"))
      text += _("  COMMAND   The (optional) command to explain\n");
    else if (has("SCHEMA"))
      text += _("  SCHEMA    The name of the schema\n"
                "  PATH      The path, for relocatable schemas\n");
    // The bracketed form has to be tested first, since "[KEY]" also contains "KEY" and would
    // otherwise be described as required.
    if (has("[KEY]"))
      text += _("  KEY       The (optional) key within the schema\n");
    else if (has("KEY"))
      text += _("  KEY       The key within the schema\n");
    if (has("VALUE"))
      text += _("  VALUE     The value to set\n");
    text += "\n";
  }
  if (requested) {
    print("%s", text.c_str());
    return 0;
  }
  printerr("%s\n", text.c_str());
  return 1;
}

bool is_relocatable_schema(const Schema &schema) {
  return !schema.path();
}

// For an argument without a colon: the schema must exist and have its own path. The null test
// comes first because the next check dereferences the schema.
bool check_schema(const Schema *schema, const std::string &schema_id) {
  if (!schema) {
    printerr(_("No such schema '%s'\n"), schema_id.c_str());
    return false;
  }
  if (is_relocatable_schema(*schema)) {
    printerr(_("Schema '%s' is relocatable (path must be specified)\n"), schema_id.c_str());
    return false;
  }
  return true;
}

// The counterpart for an argument with a colon: a path may be given only if the schema does not
// fix one itself.
bool check_relocatable_schema(const Schema *schema, const std::string &schema_id) {
  if (!schema) {
    printerr(_("No such schema '%s'\n"), schema_id.c_str());
    return false;
  }
  if (!is_relocatable_schema(*schema)) {
    printerr(_("Schema '%s' is not relocatable (path must not be specified)\n"), schema_id.c_str());
    return false;
  }
  return true;
}

// Accepts paths such as "/" and "/org/app/", and refuses "org/app/", "/org/app" and "/org//app/".
// The empty case must be handled first, as front() and back() need at least one character.
bool check_path(const std::string &path) {
  if (path.empty()) {
    printerr("%s", _("Empty path given.\n"));
    return false;
  }
  if (path.front() != '/') {
    printerr("%s", _("Path must begin with a slash (/)\n"));
    return false;
  }
  if (path.back() != '/') {
    printerr("%s", _("Path must end with a slash (/)\n"));
    return false;
  }
  if (path.find("//") != std::string::npos) {
    printerr("%s", _("Path must not contain two adjacent slashes (//)\n"));
    return false;
  }
  return true;
}

// A successful run whose output did not reach its reader is no success.
int output_status(int status) {
  if (ylem::output_failed() && status == 0) {
    printerr(_("yprefs: failed to write the output: %s\n"), ylem::system_message(errno));
    return 1;
  }
  return status;
}

} // namespace

int main(int argc, char **argv) {
  i18n_init();
  fail_writes_past_size_limit();
  ylem::check_output_at_exit("yprefs");
  // Temporary files of the outputs go when the program is stopped by a signal.
  ylem::signal_cleanup::track_replacement_files();

  if (argc < 2)
    return yprefs_help(false, nullptr);

  std::shared_ptr<SchemaSource> schema_source;
  if (argc > 3 && std::strcmp(argv[1], "--schemadir") == 0) {
    auto source = SchemaSource::new_from_directory(argv[2], SchemaSource::get_default(), false);
    if (!source) {
      printerr(_("Could not load schemas from %s: %s\n"), argv[2], source.error().message.c_str());
      return 1;
    }
    schema_source = std::move(*source);
    argv += 2;
    argc -= 2;
  }

  if (std::strcmp(argv[1], "help") == 0)
    return output_status(yprefs_help(true, argc > 2 ? argv[2] : nullptr));

  int n_args = argc - 2;
  const Command *command = find_command(argv[1]);
  if (!command || command->handler == nullptr || n_args < command->min_args ||
      (command->max_args >= 0 && n_args > command->max_args))
    return yprefs_help(false, argv[1]);

  // Every command but the version reads the schemas.
  if (!schema_source && command->handler != yprefs_print_version)
    schema_source = SchemaSource::get_default();

  std::shared_ptr<Schema> schema;
  std::shared_ptr<Settings> settings;
  if (n_args >= 1) {
    std::string argument = argv[2];
    if (argument.empty()) {
      printerr("%s", _("Empty schema name given\n"));
      return 1;
    }
    size_t colon = argument.find(':');
    std::string schema_id = argument.substr(0, colon);
    schema = schema_source->lookup(schema_id, true);
    std::optional<std::string> path;
    if (colon != std::string::npos) {
      path = argument.substr(colon + 1);
      if (!check_relocatable_schema(schema.get(), schema_id) || !check_path(*path))
        return 1;
    } else if (!check_schema(schema.get(), schema_id)) {
      return 1;
    }
    auto created = Settings::create(schema, nullptr, path);
    if (!created) {
      printerr("%s\n", created.error().message.c_str());
      return 1;
    }
    settings = std::move(*created);
  }

  const char *key = nullptr;
  std::shared_ptr<SchemaKey> schema_key;
  if (n_args >= 2) {
    if (!schema->has_key(argv[3])) {
      printerr(_("No such key '%s'\n"), argv[3]);
      return 1;
    }
    key = argv[3];
    schema_key = schema->get_key(argv[3]);
  }

  const char *value = n_args >= 3 ? argv[4] : nullptr;

  Invocation invocation{schema_source.get(), schema.get(), settings.get(),
                        schema_key.get(),    key,          value};
  int status = command->handler(invocation);

  schema_source.reset();
  schema_key.reset();
  schema.reset();
  settings.reset();
  return output_status(status);
}
