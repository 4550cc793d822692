// Starting child processes: argument vectors, standard streams inherited, piped or
// discarded, a set-up function run in the child, and checks of wait statuses.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ylem/internal/error.h"

namespace ylem {

enum class SpawnStdio {
  inherit, // the parent's descriptor
  pipe,    // a new pipe; the parent's end is returned (close-on-exec)
  null,    // /dev/null
};

struct SpawnOptions {
  std::optional<std::string> working_directory; // inherit when absent
  std::optional<std::vector<std::string>> envp; // "NAME=value" entries; inherit when absent
  bool search_path = false;                     // look argv[0] up in PATH when it has no '/'
  SpawnStdio stdin_mode = SpawnStdio::inherit;
  SpawnStdio stdout_mode = SpawnStdio::inherit;
  SpawnStdio stderr_mode = SpawnStdio::inherit;
  bool stderr_to_stdout = false; // the child's stderr goes where its stdout goes
  // Runs in the child just before exec, after every descriptor above 2 has been marked
  // close-on-exec (so it may clear the flag on one it wants the program to keep). It
  // runs in a vfork child that borrows this process's memory: only async-signal-safe
  // calls, and no writes to memory the parent uses.
  std::function<void()> child_setup;
};

// The started child. The caller owns the descriptors (-1 when not piped) and reaps the
// process (waitpid, or a child watch of the main loop).
struct SpawnedChild {
  pid_t pid = 0;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts ARGV[0] with ARGV. A program that cannot be executed is reported here as
// ProcessError::failed_to_start with the system's reason, never as a child exit.
Result<SpawnedChild> spawn_async_with_pipes(const std::vector<std::string> &argv,
                                            const SpawnOptions &options = {});

struct SpawnOutput {
  std::string out;     // collected standard output (when stdout_mode is pipe)
  std::string err;     // collected standard error (when stderr_mode is pipe)
  int wait_status = 0; // as from waitpid
};

// Starts ARGV, writes INPUT to its standard input when stdin_mode is pipe (closed
// after), collects the piped outputs and waits for the child. A child that runs and
// fails is not an error here: check wait_status with spawn_check_wait_status.
Result<SpawnOutput> spawn_sync(const std::vector<std::string> &argv,
                               const SpawnOptions &options = {}, std::string_view input = {});

// Ok for a normal exit with status 0; else ProcessError::exited ("Child process exited
// with code N") or ProcessError::signaled ("Child process killed by signal N").
Status spawn_check_wait_status(int wait_status);

// Releases what the platform keeps for a child (nothing on this system).
inline void spawn_close_pid(pid_t) {}

// A pipe with close-on-exec on both ends; FLAGS may add O_NONBLOCK.
Status pipe_cloexec(int fds[2], int flags = 0);

} // namespace ylem
