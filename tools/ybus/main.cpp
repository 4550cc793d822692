// ybus: command dispatch, usage, connection options, and the completion protocol.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "tool.h"
#include "yiobus/internal/bus/introspection.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/print.h"
#include "ylem/internal/shell.h"
#include "ylem/internal/strings.h"

using namespace ylem;

namespace ybus {
namespace {

// Turns a command line into one handler call and an exit status. main builds an Invocation from
// argv, and run_command looks up args[1] and calls its handler; start_command does the shared part
// of a handler's work: it drops the command word, parses the options and opens the connection.
// Parsing leaves the endpoint choice in the three variables below, which
// connection_get_dbus_connection reads, so the parse has to come first. For "complete LINE POINT",
// start_completion rebuilds the invocation from LINE and run_command runs once more, with the
// print_ and complete_ functions writing the candidates one per line.
bool opt_connection_system = false;
bool opt_connection_session = false;
std::optional<std::string> opt_connection_address;

// The parse works on a copy, so the caller's args keep their entries, and its result is dropped:
// the help is printed whatever the options were. The name falls back to "ybus" for empty args,
// which main passes on when argv has no entries.
void usage(Args &args, bool use_stdout) {
  OptionContext context(_("COMMAND"));
  context.set_help_enabled(false);
  Args copy = args;
  (void)context.parse(copy);
  context.set_description(strprintf(_("Commands:\n"
                                      "  help         Shows this information\n"
                                      "  introspect   Introspect a remote object\n"
                                      "  monitor      Monitor a remote object\n"
                                      "  call         Invoke a method on a remote object\n"
                                      "  emit         Emit a signal\n"
                                      "\n"
                                      "Use \"%s COMMAND --help\" to get help on each command.\n"),
                                    path_get_basename(args.empty() ? "ybus" : args[0]).c_str()));
  std::string help = context.get_help(true);
  if (use_stdout)
    print("%s", help.c_str());
  else
    printerr("%s", help.c_str());
}

// The word of S at CURSOR, and where it begins (-1 for an empty S).
std::optional<std::string> pick_word_at(const std::string &s, long cursor, long *out_begins_at) {
  if (s.empty()) {
    *out_begins_at = -1;
    return std::nullopt;
  }
  // A CURSOR outside the line picks from its nearest end.
  cursor = std::clamp(cursor, 0L, (long)s.size());
  auto at = [&](long i) { return i >= 0 && i < (long)s.size() ? s[i] : '\0'; };
  // A cursor just behind a word still belongs to that word: in "ybus call", cursor 4 is a blank
  // after 's' and picks "ybus". With two blanks between the words, cursor 5 has blanks on both
  // sides and gives an empty word beginning at 5.
  if (ascii_isspace(at(cursor)) && (cursor == 0 || ascii_isspace(at(cursor - 1)))) {
    *out_begins_at = cursor;
    return std::string();
  }
  // At the end of a line, at() gives '\0', which is no blank, so the test above lets it through.
  // For "ybus " and cursor 5 neither loop moves, and the result is again an empty word, beginning
  // at 5.
  long begin = cursor;
  while (begin > 0 && !ascii_isspace(at(begin - 1)))
    --begin;
  long end = begin;
  while (end < (long)s.size() && !ascii_isspace(s[end]))
    ++end;
  *out_begins_at = begin;
  return s.substr(begin, end - begin);
}

} // namespace

void remove_arg(size_t num, Args &args) {
  if (num < args.size())
    args.erase(args.begin() + num);
}

// The size test keeps args[0], the program name, from being taken for an option. The match is on
// the exact spelling, so "-d" or "--dest=x" stays in place for the parser.
bool take_last_arg(Args &args, std::string_view option) {
  if (args.size() <= 1 || args.back() != option)
    return false;
  remove_arg(args.size() - 1, args);
  return true;
}

// {"ybus", "call", "--dest", "x"} becomes {"ybus call", "--dest", "x"}. args[0] must exist; a
// missing args[1] is tolerated by remove_arg.
void modify_argv0_for_command(Args &args, const char *command) {
  args[0] = strprintf("%s %s", args[0].c_str(), command);
  remove_arg(1, args);
}

// The entries point at the variables at the top, so a parse with this group writes its results
// there, and they stay set for the rest of the process.
OptionGroup connection_get_group() {
  OptionGroup group("connection", N_("Connection Endpoint Options:"),
                    N_("Options specifying the connection endpoint"));
  group.set_translation_domain("ylem20");
  group.add_entries({
      {"system", 'y', 0, OptionArg::none, &opt_connection_system, N_("Connect to the system bus"),
       nullptr},
      {"session", 'e', 0, OptionArg::none, &opt_connection_session,
       N_("Connect to the session bus"), nullptr},
      {"address", 'a', 0, OptionArg::string, &opt_connection_address,
       N_("Connect to given D-Bus address"), nullptr},
  });
  return group;
}

Result<std::shared_ptr<bus::Connection>> connection_get_dbus_connection() {
  // Counting the options, instead of taking the first one set, lets contradictory choices be
  // refused: --system together with --address gives 2 and an error. Past both checks exactly one
  // is set, so the address can be dereferenced at the end without a test.
  int n = int(opt_connection_system) + int(opt_connection_session) +
          int(opt_connection_address.has_value());
  if (n == 0)
    return Error(error_domain::io, IoError::failed, _("No connection endpoint specified"));
  if (n > 1)
    return Error(error_domain::io, IoError::failed, _("Multiple connection endpoints specified"));
  if (opt_connection_system)
    return bus::Connection::get(bus::BusType::system);
  if (opt_connection_session)
    return bus::Connection::get(bus::BusType::session);
  return bus::Connection::for_address(*opt_connection_address);
}

namespace {

// Prints the endpoint candidates after a failed connection in completion mode, or the
// error otherwise.
void report_connection_failure(const Completion &completion, const Error &error) {
  // In completion mode the error text itself is not shown. The option candidates end in a blank,
  // the address prefixes do not, since an address goes on after its colon.
  if (completion.request) {
    if (completion.prev_is("--address"))
      print("unix:\ntcp:\nnonce-tcp:\n");
    else
      print("--system \n--session \n--address \n");
  } else {
    printerr(_("Error connecting: %s\n"), error.message.c_str());
  }
}

} // namespace

std::shared_ptr<bus::Connection> start_command(Invocation &invocation, const char *command,
                                               const char *summary,
                                               std::span<const OptionEntry> entries,
                                               bool ignore_unknown, CompletionTargets *targets) {
  Args &args = invocation.args;
  const Completion &completion = invocation.completion;
  // Has to come before the tests on the last argument: "ybus monitor --dest" is now {"ybus
  // monitor", "--dest"}, whose size of 2 is just enough for take_last_arg.
  modify_argv0_for_command(args, command);
  OptionContext context;
  context.set_help_enabled(false);
  context.set_translation_domain("ylem20");
  context.set_summary(summary);
  context.add_main_entries(entries, "ylem20");
  context.add_group(connection_get_group());
  if (completion.request && ignore_unknown)
    context.set_ignore_unknown_options(true);
  // An option still waiting for its value is taken off before the parser sees it. Each removal
  // exposes the next argument, so more than one flag can be set: "--object-path --dest" sets
  // names, then paths. In the reverse order only paths is set, because --dest has already been
  // tested by then.
  if (completion.request && targets) {
    targets->names = take_last_arg(args, "--dest");
    targets->paths = take_last_arg(args, "--object-path");
    if (targets->with_methods)
      targets->methods = take_last_arg(args, "--method");
  }
  // A line being completed may be half typed, so there a failed parse is passed over and the
  // connection is still tried.
  if (auto st = context.parse(args); !st && !completion.request) {
    printerr("%s", context.get_help(false).c_str());
    return nullptr;
  }
  auto c = connection_get_dbus_connection();
  if (!c) {
    report_connection_failure(completion, c.error());
    return nullptr;
  }
  return *c;
}

// A message bus gives each connection a unique name, a direct peer connection has none. The
// commands use this to tell whether destinations make sense at all.
bool has_unique_name(bus::Connection &c) {
  return c.unique_name().has_value();
}

// The set merges the running and the activatable names, drops those in both lists and sorts the
// output. Nothing is printed until both calls have succeeded, so a failure of the second also
// discards the names from the first.
void print_names(bus::Connection &c, bool include_unique_names) {
  std::set<std::string> names;
  static const VariantType as_reply = VariantType::checked("(as)");
  for (const char *method : {"ListNames", "ListActivatableNames"}) {
    auto reply = c.call_sync({.destination = "org.freedesktop.DBus",
                              .object_path = "/org/freedesktop/DBus",
                              .interface_name = "org.freedesktop.DBus",
                              .method_name = method,
                              .reply_type = &as_reply,
                              .timeout_ms = 3000});
    if (!reply) {
      printerr(_("Error: %s\n"), reply.error().message.c_str());
      return;
    }
    for (auto &name : reply->child(0).get_strv())
      names.insert(name);
  }
  // Unique names such as ":1.42" begin with a colon, well-known names do not.
  for (const auto &name : names)
    if (include_unique_names || name[0] != ':')
      print("%s \n", name.c_str());
}

Result<std::string> introspect_xml(bus::Connection &c, const std::optional<std::string> &dest,
                                   const std::string &path) {
  static const VariantType s_reply = VariantType::checked("(s)");
  auto reply = c.call_sync({.destination = dest,
                            .object_path = path,
                            .interface_name = "org.freedesktop.DBus.Introspectable",
                            .method_name = "Introspect",
                            .reply_type = &s_reply,
                            .timeout_ms = 3000});
  if (!reply)
    return std::move(reply).error();
  return std::string(reply->child(0).get_string());
}

// Reports both kinds of failure itself, so callers just test the result and move on.
static Result<bus::YBusNodeInfo> introspect_node(bus::Connection &c,
                                                 const std::optional<std::string> &name,
                                                 const std::string &path) {
  auto xml = introspect_xml(c, name, path);
  if (!xml) {
    printerr(_("Error: %s\n"), xml.error().message.c_str());
    return std::move(xml).error();
  }
  auto node = bus::node_info_new_for_xml(*xml);
  if (!node)
    printerr(_("Error parsing introspection XML: %s\n"), node.error().message.c_str());
  return node;
}

void print_paths(bus::Connection &c, const std::optional<std::string> &name,
                 const std::string &path) {
  // Depth first, in the order the replies list the children, on a stack of its own:
  // a peer decides how deep its tree goes, and below max_object_depth nothing is listed.
  std::vector<std::pair<std::string, size_t>> pending = {{path, 1}};
  while (!pending.empty()) {
    auto [at, depth] = std::move(pending.back());
    pending.pop_back();
    // A failure costs this object and its subtree; the paths already pending are still visited.
    auto node = introspect_node(c, name, at);
    if (!node)
      continue;
    if (bus::list_present(node->interfaces))
      print("%s \n", at.c_str());
    // An object at the last level is still introspected and printed above; just its children are
    // left out.
    if (depth == max_object_depth)
      continue;
    // Pushed in reverse because the stack hands back the last entry first: for children a and b, b
    // goes in before a, so a and its whole subtree come out before b. The root is a special case,
    // as joining with "/" would give "//org" instead of "/org".
    for (auto child = node->nodes.rbegin(); child != node->nodes.rend(); ++child)
      if (child->path)
        pending.emplace_back(at == "/" ? "/" + *child->path : at + "/" + *child->path, depth + 1);
  }
}

void print_methods(bus::Connection &c, const std::optional<std::string> &name,
                   const std::string &path) {
  auto node = introspect_node(c, name, path);
  if (!node)
    return;
  for (const auto &iface : node->interfaces)
    for (const auto &m : iface.methods)
      print("%s.%s \n", iface.name.c_str(), m.name.c_str());
}

void complete_path(bus::Connection &c, const std::optional<std::string> &name,
                   const std::string &path) {
  // Cuts the unfinished last part: "/org/fr" lists from "/org", and "/org" from "/", where the
  // slash itself must be kept. The subtree is listed whole, without filtering by the "fr" already
  // typed. Text without a slash is passed on unchanged.
  std::string copy = path;
  size_t slash = copy.rfind('/');
  if (slash != std::string::npos)
    copy.resize(slash == 0 ? 1 : slash);
  print_paths(c, name, copy);
}

// The order of the steps matters, since each assumes that the earlier ones did not apply. On a
// peer connection the three steps about names are skipped. False means destination and path are
// settled and the caller may offer candidates of its own.
bool complete_dest_and_path(bus::Connection &c, const Completion &completion, bool complete_names,
                            bool complete_paths, const std::optional<std::string> &dest,
                            const std::optional<std::string> &path) {
  bool bus = has_unique_name(c);
  // Must precede the test for a missing dest: after a bare "--dest" the value is still unset, and
  // the names are wanted, not the option again. complete_paths stands before the test of path for
  // the same reason.
  if (bus && complete_names) {
    print_names(c, false);
    return true;
  }
  if (bus && !dest) {
    print("--dest \n");
    return true;
  }
  // The value of --dest is partly typed here. Unique names are offered once it begins with a
  // colon.
  if (bus && completion.prev_is("--dest")) {
    print_names(c, dest && !dest->empty() && (*dest)[0] == ':');
    return true;
  }
  if (complete_paths) {
    print_paths(c, dest, "/");
    return true;
  }
  if (!path) {
    print("--object-path \n");
    return true;
  }
  if (completion.prev_is("--object-path")) {
    complete_path(c, dest, *path);
    return true;
  }
  return false;
}

} // namespace ybus

namespace {

struct Command {
  const char *name;
  bool (*handle)(ybus::Invocation &invocation);
};

// Serves both dispatch and the list of command candidates, so a new entry is picked up by both.
// The help text in usage is separate and needs its own line.
const Command commands[] = {
    {"emit", ybus::handle_emit},
    {"call", ybus::handle_call},
    {"introspect", ybus::handle_introspect},
    {"monitor", ybus::handle_monitor},
};

// "complete LINE POINT": the words of LINE become the arguments of a completion
// request, with the word at POINT and the one before it. False when LINE or POINT
// cannot be read.
bool start_completion(ybus::Invocation &invocation) {
  const std::string line = invocation.args[2];
  // A reference into args, so it must not be read once args is replaced at the end.
  const std::string &point_text = invocation.args[3];
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  long point = std::strtol(point_text.c_str(), &end, 10);
  bool digits = false;
  for (const char *p = point_text.c_str(); p < end; ++p)
    digits |= ascii_isdigit(*p);
  // Rejects empty text, trailing characters as in "12x", and overflow. A negative number passes
  // and is moved to 0 by pick_word_at.
  if (!digits || *end != '\0' || errno == ERANGE)
    return false;
  auto words = shell_parse_argv(line);
  if (!words)
    return false;
  ybus::Completion &completion = invocation.completion;
  completion.request = true;
  long cur_begin = -1;
  completion.cur = ybus::pick_word_at(line, point, &cur_begin);
  if (cur_begin > 0) {
    // Steps back over the blanks to the last character of the word before, from which pick_word_at
    // finds its beginning. If the current word starts the line, prev stays unset.
    for (long i = cur_begin - 1; i >= 0; --i)
      if (i < (long)line.size() && !ascii_isspace(line[i])) {
        long prev_begin = 0;
        completion.prev = ybus::pick_word_at(line, i, &prev_begin);
        break;
      }
  }
  invocation.args = *words;
  return true;
}

// Runs the command of INVOCATION; its exit status.
int run_command(ybus::Invocation &invocation) {
  using namespace ybus;
  Args &args = invocation.args;
  // A copy, because the handlers erase args[1] and a completion replaces args altogether.
  const std::string command = args.size() > 1 ? args[1] : std::string();
  if (command == "help") {
    if (!invocation.completion.request)
      usage(args, true);
    return 0;
  }
  for (const Command &c : commands)
    if (command == c.name)
      return c.handle(invocation) ? 0 : 1;
  // The request flag limits the nesting to one level: once start_completion has set it, a LINE
  // that itself says "complete" falls through to the command candidates.
  if (command == "complete" && args.size() == 4 && !invocation.completion.request) {
    if (!start_completion(invocation))
      return 1;
    run_command(invocation);
    return 0; // a completion request always succeeds
  }
  if (invocation.completion.request) {
    print("help \n");
    for (const Command &c : commands)
      print("%s \n", c.name);
    return 0;
  }
  printerr("Unknown command '%s'\n", command.c_str());
  usage(args, false);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  i18n_init();
  fail_writes_past_size_limit();
  ylem::check_output_at_exit("ybus");
  ybus::Invocation invocation{ybus::Args(argv, argv + argc), {}};
  if (invocation.args.size() < 2) {
    ybus::usage(invocation.args, false);
    return 1;
  }
  return run_command(invocation);
}
