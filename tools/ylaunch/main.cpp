// ylaunch: lists, launches and activates the actions of D-Bus-activatable applications
// through org.freedesktop.Application.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "yiobus/internal/apps/desktop_app_info.h"
#include "yiobus/internal/bus/connection.h"
#include "yiobus/internal/bus/names.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/print.h"
#include "ylem/internal/strings.h"
#include "ylem/yversion.h"

using namespace ylem;

namespace {

// One entry of the built-in help. The command is matched and printed untranslated; the other texts
// are translated when printed, and a null synopsis means the command takes no arguments.
struct help_topic {
  const char *command;
  const char *summary;
  const char *description;
  const char *synopsis;
};

// N_ only marks the texts for translation, because this table is initialised before i18n_init
// runs; app_help applies _ to them. The order here is the order of the printed command list.
const help_topic topics[] = {
    {"help", N_("Print help"), N_("Print help"), N_("[COMMAND]")},
    {"version", N_("Print version"), N_("Print version information and exit"), nullptr},
    {"list-apps", N_("List applications"),
     N_("List the installed D-Bus activatable applications (by .desktop files)"), nullptr},
    {"launch", N_("Launch an application"),
     N_("Launch the application (with optional files to open)"), N_("APPID [FILE...]")},
    {"action", N_("Activate an action"), N_("Invoke an action on the application"),
     N_("APPID ACTION [PARAMETER]")},
    {"list-actions", N_("List available actions"),
     N_("List static actions for an application (from .desktop file)"), N_("APPID")},
};

// Explains one placeholder of a synopsis. VAR is searched for in its untranslated form, so it must
// be spelled exactly as in the synopsis.
struct help_substvar {
  const char *var;
  const char *description;
};

const help_substvar substvars[] = {
    {N_("COMMAND"), N_("The command to print detailed help for")},
    {N_("APPID"), N_("Application identifier in D-Bus format (eg: org.example.viewer)")},
    {N_("FILE"), N_("Optional relative or relative filenames, or URIs to open")},
    {N_("ACTION"), N_("The action name to invoke")},
    {N_("PARAMETER"), N_("Optional parameter to the action invocation, in YVariant format")},
};

using Args = std::vector<std::string>;

// Builds the whole help text first and then picks the stream and exit status. With a known COMMAND
// it describes that command; with null or an unknown one it lists all of them.
int app_help(bool requested, const char *command) {
  std::string text;
  const help_topic *topic = nullptr;
  if (command) {
    for (const auto &t : topics)
      if (std::strcmp(t.command, command) == 0)
        topic = &t;
    if (!topic) {
      text += strprintf(_("Unknown command %s\n\n"), command);
      // An unknown command makes even an explicit help request an error: the general list still
      // follows, but on standard error and with status 1.
      requested = false;
    }
  }
  text += _("Usage:\n");
  if (topic) {
    text += strprintf("\n  %s %s %s\n\n", "ylaunch", topic->command,
                      topic->synopsis ? _(topic->synopsis) : "");
    text += strprintf("%s\n\n", _(topic->description));
    if (topic->synopsis) {
      text += _("Arguments:\n");
      // The column is as wide as the widest placeholder this synopsis uses. For launch,
      // untranslated, APPID and FILE match, so the width is 5.
      int width = 0;
      for (const auto &s : substvars)
        if (std::strstr(topic->synopsis, s.var))
          width = std::max(width, int(std::strlen(_(s.var))));
      // Matching by substring finds FILE inside "[FILE...]". The lines come out in the order of
      // substvars, not of the synopsis.
      for (const auto &s : substvars)
        if (std::strstr(topic->synopsis, s.var))
          text += strprintf("  %-*.*s   %s\n", width, width, _(s.var), _(s.description));
      text += "\n";
    }
  } else {
    text += strprintf("\n  %s %s %s\n\n", "ylaunch", _("COMMAND"), _("[ARGS...]"));
    text += _("Commands:\n");
    int width = 0;
    // WIDTH is passed below as both field width and precision, so it has to cover the longest
    // name, here the 12 characters of list-actions.
    for (const auto &t : topics)
      width = std::max(width, int(std::strlen(t.command)));
    for (const auto &t : topics)
      text += strprintf("  %-*.*s   %s\n", width, width, t.command, _(t.summary));
    text += "\n";
    text += strprintf(_("Use '%s help COMMAND' to get detailed help.\n\n"), "ylaunch");
  }
  // Help that was asked for is ordinary output; help shown because of a mistake goes to standard
  // error and fails.
  if (requested) {
    print("%s", text.c_str());
    return 0;
  }
  printerr("%s\n", text.c_str());
  return 1;
}

// Shared first step of the commands that take an application id. It prints the reason itself, so
// callers just return 1, and after success they may read args[0].
bool app_check_name(const Args &args, const char *command) {
  if (args.empty()) {
    printerr(_("%s command requires an application id to directly follow\n\n"), command);
    return false;
  }
  // The id must be a valid bus name because app_call uses it as the destination and derives the
  // object path from it.
  if (!bus::is_name(args[0])) {
    printerr(_("invalid application id: '%s'\n"), args[0].c_str());
    return false;
  }
  return true;
}

// The result is 1, since app_help is called as not requested.
int app_no_args(const char *command) {
  printerr(_("'%s' takes no arguments\n\n"), command);
  return app_help(false, command);
}

int app_version(const Args &args) {
  if (!args.empty())
    return app_no_args("version");
  print("%u.%u.%u\n", ylem_major_version, ylem_minor_version, ylem_micro_version);
  return 0;
}

int app_list(const Args &args) {
  if (!args.empty())
    return app_no_args("list-apps");
  for (const auto &info : apps::app_info_get_all()) {
    const std::string &id = info->id();
    if (info->get_boolean("DBusActivatable") && id.size() > 8 &&
        id.compare(id.size() - 8, 8, ".desktop") == 0)
      print("%s\n", id.substr(0, id.size() - 8).c_str());
  }
  return 0;
}

// Derives the object path at which the application exports its interface: "org.example.my-app"
// becomes "/org/example/my_app". Dashes are replaced because D-Bus object paths do not allow them.
std::string app_path_for_id(const std::string &app_id) {
  std::string path = "/" + app_id;
  for (char &c : path) {
    if (c == '.')
      c = '/';
    else if (c == '-')
      c = '_';
  }
  return path;
}

// Builds the a{sv} dictionary that ends the parameters of all three calls: Activate, Open and
// ActivateAction.
Variant app_get_platform_data() {
  std::vector<Variant> entries;
  // An id that is not text cannot travel as a string; it is left out, as if unset.
  const char *startup_id = std::getenv("DESKTOP_STARTUP_ID");
  if (startup_id && utf8_validate(startup_id))
    entries.push_back(Variant::dict_entry(Variant::string("desktop-startup-id"),
                                          Variant::variant(Variant::string(startup_id))));
  // The element type is given explicitly because an empty list has no entry to take it from.
  return Variant::array(VariantType::checked("{sv}"), entries);
}

// Sends one method call on the session bus and waits for the reply. Failures are printed here, and
// the result is the exit status, so callers return it unchanged.
int app_call(const std::string &app_id, const char *method_name, const Variant &parameters) {
  auto session = bus::Connection::get(bus::BusType::session);
  if (!session) {
    printerr(_("unable to connect to D-Bus: %s\n"), session.error().message.c_str());
    return 1;
  }
  // The methods return nothing, so the expected reply is the empty tuple. Being static, the type
  // outlives the call that points to it.
  static const VariantType unit = VariantType::checked("()");
  auto reply = (*session)->call_sync({.destination = app_id,
                                      .object_path = app_path_for_id(app_id),
                                      .interface_name = "org.freedesktop.Application",
                                      .method_name = method_name,
                                      .parameters = parameters,
                                      .reply_type = &unit});
  if (!reply) {
    printerr(_("error sending %s message to application: %s\n"), method_name,
             reply.error().message.c_str());
    return 1;
  }
  return 0;
}

int app_activate(const std::string &app_id) {
  return app_call(app_id, "Activate", Variant::tuple({app_get_platform_data()}));
}

int app_launch(const Args &args) {
  if (!app_check_name(args, "launch"))
    return 1;
  // Without files the call is Activate; with at least one it is Open, which carries the URIs as
  // well.
  if (args.size() < 2)
    return app_activate(args[0]);
  std::vector<std::string> uris;
  // All arguments are converted before anything is sent, so one bad argument means that no file is
  // opened.
  for (size_t i = 1; i < args.size(); ++i) {
    auto uri = apps::file_uri_for_commandline_arg(args[i]);
    if (!uri) {
      printerr("%s\n", uri.error().message.c_str());
      return 1;
    }
    uris.push_back(std::move(*uri));
  }
  return app_call(args[0], "Open",
                  Variant::tuple({Variant::string_array(uris), app_get_platform_data()}));
}

int app_action(const Args &args) {
  if (!app_check_name(args, "action"))
    return 1;
  if (args.size() < 2) {
    printerr(_("action name must be given after application id\n"));
    return 1;
  }
  if (!bus::is_action_name(args[1])) {
    printerr(_("invalid action name: '%s'\n"
               "action names must consist of only alphanumerics, '-' and '.'\n"),
             args[1].c_str());
    return 1;
  }
  // Sent as an array of variants holding zero or one element, which is how an absent parameter is
  // expressed.
  std::vector<Variant> parameters;
  if (args.size() > 2) {
    // No expected type is passed, so the text alone determines the type of the value.
    auto value = Variant::parse(args[2]);
    if (!value) {
      printerr(_("error parsing action parameter: %s\n"),
               variant_parse_error_print_context(value.error(), args[2]).c_str());
      return 1;
    }
    parameters.push_back(Variant::variant(*value));
    // Checked after parsing, so a malformed first parameter is reported before a surplus one.
    if (args.size() > 3) {
      printerr(_("actions accept a maximum of one parameter\n"));
      return 1;
    }
  }
  return app_call(
      args[0], "ActivateAction",
      Variant::tuple({Variant::string(args[1]), Variant::array(VariantType::variant, parameters),
                      app_get_platform_data()}));
}

int app_list_actions(const Args &args) {
  if (!app_check_name(args, "list-actions"))
    return 1;
  if (args.size() > 1) {
    printerr(_("list-actions command takes only the application id"));
    app_help(false, "list-actions");
    return 1;
  }
  // Puts back the suffix that app_list strips. The actions come from the desktop file, so this
  // command makes no bus call.
  auto info = apps::app_info_for_desktop_id(args[0] + ".desktop");
  if (!info) {
    printerr(_("unable to find desktop file for application %s\n"), args[0].c_str());
    return 1;
  }
  for (const auto &action : info->list_actions())
    print("%s\n", action.c_str());
  return 0;
}

int app_help_command(const Args &args) {
  // Only the first argument selects a topic; further ones are ignored.
  return app_help(true, args.empty() ? nullptr : args[0].c_str());
}

// The commands with their handlers: each gets the arguments after the command and
// returns the exit status.
struct Command {
  const char *name;
  int (*run)(const Args &args);
};

// The names must agree with those in topics: main dispatches through this table, while app_help
// knows only the other one, so a new command needs an entry in both.
const Command commands[] = {
    {"help", app_help_command}, {"version", app_version}, {"list-apps", app_list},
    {"launch", app_launch},     {"action", app_action},   {"list-actions", app_list_actions},
};

} // namespace

int main(int argc, char **argv) {
  i18n_init();
  fail_writes_past_size_limit();
  ylem::check_output_at_exit("ylaunch");
  if (argc < 2)
    return app_help(true, nullptr);
  std::string command = argv[1];
  Args args(argv + 2, argv + argc);
  for (const Command &c : commands)
    if (command == c.name)
      return c.run(args);
  printerr(_("unrecognised command: %s\n\n"), command.c_str());
  app_help(false, nullptr);
  return 1;
}
