// The private dbus-daemon fixture and the followed child processes.
#include "dbus_daemon.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "testutil.h"

// Runs helper processes for tests and cleans up after them. A child process is started with both
// output streams on pipes, which are drained into memory whenever a caller waits for text or stops
// it. The bus daemon is started separately: its configuration goes into a temporary directory, its
// output into a log there, and its address arrives through a dedicated pipe before the constructor
// returns. Both kinds are ended with SIGTERM and reaped by their destructors at the latest.
extern char **environ;

namespace ylem::test {
namespace {

// The steady clock keeps deadlines right when the system time is changed.
long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Whether PID has ended; it is left to be reaped, so its process group stays.
bool ended(pid_t pid) {
  siginfo_t info = {};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Asks the process group led by PID to end (SIGTERM), waits up to GRACE_MS for the
// leader, calling WHILE_WAITING; then kills whatever is left of the group and reaps
// the leader. Its wait status.
template <typename F>
int end_group(pid_t pid, GroupGuard &group, long long grace_ms, F while_waiting) {
  kill(-pid, SIGTERM);
  const long long deadline = now_ms() + grace_ms;
  while (!ended(pid) && now_ms() < deadline)
    while_waiting();
  group.end(true);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

pid_t spawn(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
            int *out_fd, int *err_fd) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Prepared before fork: only async-signal-safe calls in the child.
  std::vector<std::string> env_strings;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    if (!env.count(key))
      env_strings.push_back(entry);
  }
  for (const auto &[k, v] : env)
    env_strings.push_back(k + "=" + v);
  std::vector<char *> envp, args;
  for (auto &s : env_strings)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto &s : argv_copy)
    args.push_back(s.data());
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    die_with_parent(parent);
    dup2(out[1], 1);
    dup2(err[1], 2);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0)
      dup2(null, 0);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  *out_fd = out[0];
  *err_fd = err[0];
  return pid;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &argv,
                           const std::map<std::string, std::string> &env) {
  pid_ = spawn(argv, env, &out_fd_, &err_fd_);
  group_ = std::make_unique<GroupGuard>(pid_);
}

ChildProcess::~ChildProcess() {
  stop();
}

// Does one poll and at most one read per stream. End of file or a read error closes the descriptor
// and sets it to -1, which poll ignores and the callers take as finished.
void ChildProcess::pump(int timeout_ms) {
  struct pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  int n = poll(fds, 2, timeout_ms);
  if (n <= 0)
    return;
  char buf[4096];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
      continue;
    ssize_t got = read(fds[i].fd, buf, sizeof buf);
    if (got > 0) {
      (i == 0 ? out_ : err_).append(buf, size_t(got));
    } else {
      close(fds[i].fd);
      (i == 0 ? out_fd_ : err_fd_) = -1;
    }
  }
}

// Searches standard output only, though both streams are drained so that the child cannot block on
// a full pipe. Returns false on timeout, or when both streams have ended without the text.
bool ChildProcess::wait_for_output(const std::string &needle, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  while (out_.find(needle) == std::string::npos) {
    long long left = deadline - now_ms();
    if (left <= 0 || (out_fd_ < 0 && err_fd_ < 0))
      return out_.find(needle) != std::string::npos;
    pump(int(left));
  }
  return true;
}

int ChildProcess::stop() {
  if (!reaped_ && pid_ > 0) {
    status_ = end_group(pid_, *group_, 5000, [this] {
      if (out_fd_ >= 0 || err_fd_ >= 0)
        pump(20);
      else
        usleep(10000);
    });
    reaped_ = true;
  }
  while (out_fd_ >= 0 || err_fd_ >= 0)
    pump(100);
  return status_;
}

DBusDaemon::DBusDaemon(const std::string &service_dir) {
  std::string dir = dir_.path();
  std::string config =
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <type>session</type>\n"
      "  <listen>unix:dir=" +
      dir + "</listen>\n";
  if (!service_dir.empty())
    config += "  <servicedir>" + service_dir + "</servicedir>\n";
  config += "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n";
  write_file(dir + "/bus.conf", config);
  // The address comes through a pipe of its own; the daemon's (and its activated
  // services') output goes to a log file that outlives the reading.
  int addr[2];
  if (pipe(addr) != 0)
    throw std::runtime_error("pipe failed");
  std::string conf_arg = "--config-file=" + dir + "/bus.conf";
  std::string fd_arg = "--print-address=3";
  std::string log = dir + "/bus.log";
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    die_with_parent(parent);
    int logfd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(logfd, 1);
    dup2(logfd, 2);
    if (addr[0] != 3)
      close(addr[0]);
    dup2(addr[1], 3);
    if (addr[1] != 3)
      close(addr[1]);
    execl("/usr/bin/dbus-daemon", "dbus-daemon", conf_arg.c_str(), "--nofork", fd_arg.c_str(),
          (char *)nullptr);
    _exit(127);
  }
  group_ = std::make_unique<GroupGuard>(pid_);
  close(addr[1]);
  std::string out;
  long long deadline = now_ms() + 10000;
  while (out.find('\n') == std::string::npos && now_ms() < deadline) {
    struct pollfd p = {addr[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[512];
      ssize_t got = read(addr[0], buf, sizeof buf);
      if (got <= 0)
        break;
      out.append(buf, size_t(got));
    }
  }
  close(addr[0]);
  if (out.find('\n') == std::string::npos) {
    group_->end(true);
    int status = 0;
    waitpid(pid_, &status, 0);
    std::string log_text = "status " + std::to_string(status) + " in " + dir + ": ";
    log_text += file_exists(log) ? read_file(log) : std::string();
    throw std::runtime_error("dbus-daemon did not print its address: " + log_text);
  }
  address_ = out.substr(0, out.find('\n'));
}

DBusDaemon::~DBusDaemon() {
  // The services the bus started are in its process group.
  if (pid_ > 0)
    end_group(pid_, *group_, 5000, [] { usleep(10000); });
}

} // namespace ylem::test
