// Test helpers: temporary directories, files, and running programs as a user would.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace ylem::test {

// A fresh directory under $TMPDIR, removed with its contents on destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // PATH joined under the directory.
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

void write_file(const std::string &path, const std::string &contents);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
void make_dirs(const std::string &path);

struct RunResult {
  int status = -1; // exit status, or -1 when killed by a signal
  int signal = 0;  // terminating signal, if any
  std::string out; // standard output
  std::string err; // standard error
};

struct RunOptions {
  std::string input;                                     // fed to standard input
  std::map<std::string, std::optional<std::string>> env; // set (value) or unset (nullopt)
  std::string cwd;                                       // working directory, if not empty
  int timeout_seconds = 20; // killed after this (before ctest stops the test)
  // The program runs in a process group of its own; what it leaves running there
  // (background jobs of a script, say) is killed when it ends, unless this is false.
  bool end_leftovers = true;
};

// Runs ARGV (argv[0] is a path, or a name looked up in PATH) and collects its output.
RunResult run(const std::vector<std::string> &argv, const RunOptions &options = {});

// A program stopped by a signal while a process it started was running.
struct StopResult {
  int wait_status = 0;     // of the program, as from waitpid
  int inner_pid = 0;       // the process it started, as read from the pid file
  bool inner_gone = false; // that process no longer exists (it is killed if it does)
};

// Starts ARGV (standard output discarded) with OPTIONS' environment and directory,
// waits until the process it starts has written its process id to PID_FILE, sends SIG
// to the program and waits for it to end.
StopResult stop_while_running(const std::vector<std::string> &argv, const RunOptions &options,
                              const std::string &pid_file, int sig);

// Called in a child the test process forked: the child is killed when the test
// process ends, however it ends. PARENT is the test process's id from before the fork.
void die_with_parent(pid_t parent);

// Kills process group PGID when dropped, and also when the test process ends before
// that, however it ends: a process of its own waits for either.
class GroupGuard {
public:
  explicit GroupGuard(pid_t pgid);
  ~GroupGuard() { end(true); }
  GroupGuard(const GroupGuard &) = delete;
  GroupGuard &operator=(const GroupGuard &) = delete;
  // Kills the group now (KILL), or lets it run on, and stops guarding it.
  void end(bool kill);

private:
  int pipe_ = -1; // the watcher sees its end close when this process ends
  pid_t watcher_ = -1;
};

// The path of a built program ("yprefc"), test program ("testprog:name") or example
// program ("example:name").
std::string program(const std::string &name);

// The words of TEXT split at white space (a command's flags, say).
std::vector<std::string> words(const std::string &text);

} // namespace ylem::test
