// Cleanup when the program is stopped by SIGINT, SIGTERM or SIGHUP: temporary files
// and child processes registered here are removed and ended, then the program dies of
// the same signal with its default action (so its parent sees the usual status).
//
// The handler is installed with the first registration; a signal that was ignored when
// the program started (nohup) stays ignored. Registrations are fixed slots that the
// handler reads without allocating: at most 64 files (paths shorter than 1024 bytes)
// and 64 children; a registration beyond that is not kept.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

namespace ylem::signal_cleanup {

void add_file(const std::string &path);
// Makes the temporary files of FileReplacement registered here too. Only programs ask
// for it: a library must not take over the stop signals of the application it serves.
void track_replacement_files();
bool tracking_replacement_files();
void remove_file(const std::string &path);
// A child is sent SIGTERM, given two seconds, then SIGKILL, and reaped.
void add_child(pid_t pid);
void remove_child(pid_t pid);

// Holds the three signals back while alive, so that creating a file or starting a
// child and registering it is one step. A child started meanwhile inherits the held
// mask: give it restore_in_child() as its set-up.
class Hold {
public:
  Hold();
  ~Hold();
  Hold(const Hold &) = delete;
  Hold &operator=(const Hold &) = delete;
  // Async-signal-safe: for a child set-up after fork.
  void restore_in_child() const;

private:
  sigset_t previous_;
};

} // namespace ylem::signal_cleanup
