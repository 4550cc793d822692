// ybus monitor: follows a name's owner and prints the signals it emits.
#include <cstdio>

#include "tool.h"
#include "yiobus/internal/bus/names.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/mainloop.h"
#include "ylem/internal/print.h"

using namespace ylem;
using namespace ylem::bus;

namespace ybus {
namespace {

// Prints the signals of a D-Bus peer as they arrive. handle_monitor parses the options into the
// two variables below, answers a completion request or checks the values, and then enters a main
// loop that runs the callbacks. On a message bus it watches the name, and the appeared and
// vanished callbacks add and remove the signal subscription as owners come and go, sharing its id
// in monitor_filter_id. On a peer connection it subscribes once, directly.
std::optional<std::string> opt_monitor_dest;
std::optional<std::string> opt_monitor_object_path;
// 0 means that no subscription is held.
unsigned monitor_filter_id = 0;

const OptionEntry monitor_entries[] = {
    {"dest", 'd', 0, OptionArg::string, &opt_monitor_dest, N_("Destination name to monitor"),
     nullptr},
    {"object-path", 'o', 0, OptionArg::string, &opt_monitor_object_path,
     N_("Object path to monitor"), nullptr},
};

void monitor_signal_cb(Connection &, const std::string &, const std::string &object_path,
                       const std::string &interface_name, const std::string &signal_name,
                       const Variant &parameters) {
  print("%s: %s.%s %s\n", object_path.c_str(), interface_name.c_str(), signal_name.c_str(),
        parameters.print(true).c_str());
  fflush(stdout); // the output is followed live, often through a pipe
}

void monitor_on_name_appeared(Connection &connection, const std::string &name,
                              const std::string &name_owner) {
  print("The name %s is owned by %s\n", name.c_str(), name_owner.c_str());
  fflush(stdout);
  // Subscribes to the present owner, not to the name. The id is overwritten, so this relies on the
  // vanished callback running between two owners.
  monitor_filter_id = connection.signal_subscribe(
      {.sender = name_owner, .object_path = opt_monitor_object_path}, monitor_signal_cb);
}

void monitor_on_name_vanished(Connection &connection, const std::string &name) {
  print("The name %s does not have an owner\n", name.c_str());
  fflush(stdout);
  // There is nothing to remove when no owner was seen before. Resetting the id keeps a repeated
  // call from unsubscribing twice.
  if (monitor_filter_id != 0) {
    connection.signal_unsubscribe(monitor_filter_id);
    monitor_filter_id = 0;
  }
}

} // namespace

bool handle_monitor(Invocation &invocation) {
  const Completion &completion = invocation.completion;
  CompletionTargets targets;
  auto conn = start_command(invocation, "monitor", N_("Monitor a remote object."), monitor_entries,
                            true, &targets);
  if (!conn)
    return false;
  Connection &c = *conn;
  // Comes before the checks below, since an incomplete line may well lack a destination or hold
  // half a path.
  if (completion.request) {
    complete_dest_and_path(c, completion, targets.names, targets.paths, opt_monitor_dest,
                           opt_monitor_object_path);
    return true;
  }
  // Also guards the dereference of opt_monitor_dest in the watch_name call, which is made under
  // the same has_unique_name condition.
  if (has_unique_name(c) && !opt_monitor_dest) {
    printerr(_("Error: Destination is not specified\n"));
    return false;
  }
  if (opt_monitor_object_path && !is_object_path(*opt_monitor_object_path)) {
    printerr(_("Error: %s is not a valid object path\n"), opt_monitor_object_path->c_str());
    return false;
  }
  // A peer connection has no names: its signals all come from the one peer.
  std::string dest = opt_monitor_dest.value_or("the peer");
  if (opt_monitor_object_path)
    print("Monitoring signals on object %s owned by %s\n", opt_monitor_object_path->c_str(),
          dest.c_str());
  else
    print("Monitoring signals from all objects owned by %s\n", dest.c_str());
  fflush(stdout);

  MainLoop loop(&MainContext::default_context());
  if (has_unique_name(c))
    c.watch_name(*opt_monitor_dest, WATCH_NAME_FLAGS_AUTO_START, monitor_on_name_appeared,
                 monitor_on_name_vanished);
  else
    monitor_filter_id =
        c.signal_subscribe({.object_path = opt_monitor_object_path}, monitor_signal_cb);
  // None of the callbacks here quits the loop, so monitoring goes on until the process is ended
  // from outside.
  loop.run();
  return true;
}

} // namespace ybus
