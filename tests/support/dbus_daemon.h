// Test fixtures for the bus: a private dbus-daemon with a temporary configuration, and
// child processes whose output the tests follow while they run.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testutil.h"

namespace ylem::test {

// A child process with standard output (and standard error) read through pipes.
class ChildProcess {
public:
  // ENV entries are added to (or replace those of) the test's environment.
  ChildProcess(const std::vector<std::string> &argv,
               const std::map<std::string, std::string> &env = {});
  ~ChildProcess(); // stops the child and reaps it
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t pid() const { return pid_; }
  // Reads until the standard output holds NEEDLE (after what was already consumed by
  // earlier waits, when FROM_MARK) or TIMEOUT_MS pass; true when it was seen.
  bool wait_for_output(const std::string &needle, int timeout_ms = 10000);
  // Everything read from standard output so far.
  const std::string &output() const { return out_; }
  const std::string &errors() const { return err_; }
  // Stops the child and what it started in its process group (SIGTERM, then SIGKILL
  // after 5 s for the child, at once for the rest) and returns its wait status.
  int stop();

private:
  void pump(int timeout_ms);
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  bool reaped_ = false;
  int status_ = 0;
  std::unique_ptr<GroupGuard> group_;
};

// A private message bus. The configuration lives in a temporary directory and the
// daemon is stopped with its process group, which holds the services it started; the
// machine's buses are never touched.
class DBusDaemon {
public:
  // SERVICE_DIR, when not empty, is where the bus looks for activatable services.
  explicit DBusDaemon(const std::string &service_dir = {});
  ~DBusDaemon();
  DBusDaemon(const DBusDaemon &) = delete;
  DBusDaemon &operator=(const DBusDaemon &) = delete;

  const std::string &address() const { return address_; }
  pid_t pid() const { return pid_; }

private:
  TempDir dir_;
  std::string address_;
  pid_t pid_ = -1;
  std::unique_ptr<GroupGuard> group_;
};

} // namespace ylem::test
