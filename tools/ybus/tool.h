// Shared state and helpers of the ybus commands: the connection options, argument
// editing, the completion state and the candidate listers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "yiobus/internal/bus/connection.h"
#include "ylem/internal/options.h"

namespace ybus {

using Args = std::vector<std::string>; // argv[0] is the program name as typed

struct Completion {
  bool request = false;
  std::optional<std::string> cur;
  std::optional<std::string> prev;
  bool prev_is(const char *word) const { return prev && *prev == word; }
};

// One run of a command: its arguments (args[1] the command, which the handler takes
// out) and the completion state.
struct Invocation {
  Args args;
  Completion completion;
};

// Removes args[num]; later entries move one place down.
void remove_arg(size_t num, Args &args);
// In a completion request: whether the last argument is OPTION (whose value is being
// completed), removing it if so.
bool take_last_arg(Args &args, std::string_view option);
// Drops args[1] (COMMAND) and makes args[0] "PROGRAM COMMAND".
void modify_argv0_for_command(Args &args, const char *command);

ylem::OptionGroup connection_get_group();
ylem::Result<std::shared_ptr<ylem::bus::Connection>> connection_get_dbus_connection();

// The options whose values a completion request asks for (the last argument names one).
struct CompletionTargets {
  bool with_methods = false; // "call" also completes --method
  bool names = false, paths = false, methods = false;
};

// The steps every command starts with: COMMAND leaves argv, the options (help off, the
// connection group added) are parsed and the connection is opened. In a completion
// request TARGETS (null: none) learns which value is asked for, unknown options are
// ignored when IGNORE_UNKNOWN, and a failed parse is not an error. Null when the
// command ends here, after printing its help, the connection error or the endpoint
// candidates.
std::shared_ptr<ylem::bus::Connection> start_command(Invocation &invocation, const char *command,
                                                     const char *summary,
                                                     std::span<const ylem::OptionEntry> entries,
                                                     bool ignore_unknown,
                                                     CompletionTargets *targets);

bool has_unique_name(ylem::bus::Connection &c);

// The introspection XML of the object at PATH of DEST (org.freedesktop.DBus.Introspectable).
ylem::Result<std::string> introspect_xml(ylem::bus::Connection &c,
                                         const std::optional<std::string> &dest,
                                         const std::string &path);

// How many levels of objects, the first one counted, introspect --recurse and the
// --object-path candidates go down: a peer's tree may have no end.
constexpr size_t max_object_depth = 128;

void print_names(ylem::bus::Connection &c, bool include_unique_names);
void print_paths(ylem::bus::Connection &c, const std::optional<std::string> &name,
                 const std::string &path);
void print_methods(ylem::bus::Connection &c, const std::optional<std::string> &name,
                   const std::string &path);
// The --object-path completion: lists the tree from the last "/" of PATH.
void complete_path(ylem::bus::Connection &c, const std::optional<std::string> &name,
                   const std::string &path);

// The first steps of the candidate table shared by call, introspect and monitor; true
// when one of them applied and printed.
bool complete_dest_and_path(ylem::bus::Connection &c, const Completion &completion,
                            bool complete_names, bool complete_paths,
                            const std::optional<std::string> &dest,
                            const std::optional<std::string> &path);

// The commands: each prints its output and messages and returns whether it succeeded.
bool handle_emit(Invocation &invocation);
bool handle_call(Invocation &invocation);
bool handle_introspect(Invocation &invocation);
bool handle_monitor(Invocation &invocation);

} // namespace ybus
