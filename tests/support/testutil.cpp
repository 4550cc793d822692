// Test helpers: temporary directories and child processes with captured output.
#include "testutil.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ylem::test {

// Gives tests temporary directories, small file operations and a way to run a program to its end
// with its output captured. Paths made through a TempDir are typically handed to the file helpers
// and to run() as arguments or working directory, so the directory must outlive what uses it.
// program() turns a short name into the path that goes first in run()'s argument list. Set-up
// failures in the parent are thrown as exceptions, while a child that fails is reported through
// RunResult.
TempDir::TempDir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/ylem-test-XXXXXX";
  if (!mkdtemp(templ.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // The error_code overloads keep filesystem errors from throwing out of the destructor; cleanup
  // is best effort.
  std::error_code ec;
  // Make everything removable again (tests chmod things read-only).
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // is_directory() follows symlinks, so links are excluded to keep the chmod from reaching a
    // directory outside the tree. A directory gets its permissions before increment() descends
    // into it.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The iterator yields only what lies below path_, so the top directory needs its own call.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_file(const std::string &path, const std::string &contents) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f)
    throw std::runtime_error("cannot write " + path);
  f << contents;
}

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string &path) {
  return access(path.c_str(), F_OK) == 0;
}

void make_dirs(const std::string &path) {
  fs::create_directories(path);
}

std::vector<std::string> words(const std::string &text) {
  // Splits at runs of white space with no quoting rules: "-a  'b c'" gives three words, and blank
  // text gives an empty vector.
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;)
    out.push_back(w);
  return out;
}

std::string program(const std::string &name) {
  // rfind() with position 0 is a starts-with test. "testprog:foo" loses its 9-character prefix and
  // becomes YLEM_TEST_PROGDIR/foo.
  if (name.rfind("testprog:", 0) == 0)
    return std::string(YLEM_TEST_PROGDIR) + "/" + name.substr(9);
  if (name.rfind("example:", 0) == 0)
    return std::string(YLEM_TEST_EXAMPLEDIR) + "/" + name.substr(8);
  return std::string(YLEM_TEST_BINDIR) + "/" + name;
}

void die_with_parent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) // the test process ended before the call
    _exit(127);
}

GroupGuard::GroupGuard(pid_t pgid) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  watcher_ = fork();
  if (watcher_ < 0)
    throw std::runtime_error("fork failed");
  if (watcher_ == 0) {
    // Only the end of the test process (or of the guard) ends the wait.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      signal(sig, SIG_IGN);
    // Nothing else of the test process's stays open here: not the pipes of the
    // programs it runs, nor its own output.
    const int keep = 3;
    if (fds[0] != keep)
      dup2(fds[0], keep);
    close_range(keep + 1, ~0U, 0);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++)
      dup2(null, fd);
    char c = 0;
    ssize_t n;
    while ((n = read(keep, &c, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1 || c != 'r')
      kill(-pgid, SIGKILL);
    _exit(0);
  }
  close(fds[0]);
  pipe_ = fds[1];
}

void GroupGuard::end(bool kill) {
  if (pipe_ < 0)
    return;
  if (!kill)
    (void)!write(pipe_, "r", 1);
  close(pipe_);
  pipe_ = -1;
  while (waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

namespace {

// In a forked child: OPTIONS' environment and working directory, then ARGV.
[[noreturn]] void exec_with(const std::vector<std::string> &argv, const RunOptions &options) {
  for (const auto &[k, v] : options.env) {
    if (v)
      setenv(k.c_str(), v->c_str(), 1);
    else
      unsetenv(k.c_str());
  }
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
    _exit(126);
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

} // namespace

RunResult run(const std::vector<std::string> &argv, const RunOptions &options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    setpgid(0, 0);
    die_with_parent(parent);
    exec_with(argv, options);
  }
  setpgid(pid, pid); // also here, so that the group exists whichever runs first
  GroupGuard group(pid);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (options.input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  signal(SIGPIPE, SIG_IGN);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  bool killed = false;
  while (out_fd >= 0 || err_fd >= 0) {
    struct pollfd fds[3];
    int n = 0;
    if (out_fd >= 0)
      fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0)
      fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0)
      fds[n++] = {in_fd, POLLOUT, 0};
    int r = poll(fds, n, 200);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!killed && now.tv_sec - start.tv_sec > options.timeout_seconds) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      killed = true;
    }
    if (r <= 0)
      continue;
    for (int i = 0; i < n; i++) {
      if (!fds[i].revents)
        continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0)
          written += static_cast<size_t>(w);
        if (w < 0 || written == options.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      std::string &sink = fds[i].fd == out_fd ? result.out : result.err;
      if (got > 0) {
        sink.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (in_fd >= 0)
    close(in_fd);
  // The group outlives its leader until the leader is reaped: end the rest first.
  siginfo_t info;
  while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  group.end(options.end_leftovers);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = -1;
    result.signal = WTERMSIG(status);
  }
  return result;
}

StopResult stop_while_running(const std::vector<std::string> &argv, const RunOptions &options,
                              const std::string &pid_file, int sig) {
  StopResult result;
  std::remove(pid_file.c_str());
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    die_with_parent(parent);
    signal(SIGINT, SIG_DFL);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    exec_with(argv, options);
  }
  for (int i = 0; i < 1000 && result.inner_pid <= 0; i++) {
    usleep(10000);
    if (file_exists(pid_file))
      result.inner_pid = std::atoi(read_file(pid_file).c_str());
  }
  if (result.inner_pid > 0)
    kill(pid, sig);
  else
    kill(pid, SIGKILL);
  while (waitpid(pid, &result.wait_status, 0) < 0 && errno == EINTR) {
  }
  if (result.inner_pid <= 0)
    return result;
  for (int i = 0; i < 300 && !result.inner_gone; i++) {
    result.inner_gone = kill(result.inner_pid, 0) < 0 && errno == ESRCH;
    if (!result.inner_gone)
      usleep(10000);
  }
  if (!result.inner_gone)
    kill(result.inner_pid, SIGKILL);
  return result;
}

} // namespace ylem::test
