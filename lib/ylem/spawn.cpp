// Child processes: vfork and exec with the standard streams arranged as asked; a failure
// to execute comes back to the parent over a close-on-exec pipe.
#include "ylem/internal/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"

extern char **environ;

namespace ylem {

namespace {

// What the child reports when it cannot go on: the step that failed and errno.
enum ChildStep : int { kStepExec = 1, kStepChdir = 2, kStepDup = 3 };

void close_fd(int &fd) {
  if (fd >= 0) {
    while (close(fd) < 0 && errno == EINTR) {
    }
    fd = -1;
  }
}

// Marks every descriptor from 3 up close-on-exec. Runs in the child: no allocation.
void cloexec_from_3() {
#ifdef SYS_close_range
#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
    return;
#endif
  struct rlimit rl;
  long max = 4096;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    max = static_cast<long>(rl.rlim_cur);
  for (long fd = 3; fd < max; fd++) {
    int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
      fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

[[noreturn]] void child_fail(int report_fd, int step) {
  int msg[2] = {step, errno};
  ssize_t r;
  do {
    r = write(report_fd, msg, sizeof msg);
  } while (r < 0 && errno == EINTR);
  _exit(127);
}

// Puts SRC on descriptor TARGET in the child, without close-on-exec.
bool child_place(int src, int target) {
  if (src == target) {
    int flags = fcntl(target, F_GETFD);
    return flags >= 0 && fcntl(target, F_SETFD, flags & ~FD_CLOEXEC) == 0;
  }
  int r;
  do {
    r = dup2(src, target);
  } while (r < 0 && errno == EINTR);
  return r >= 0;
}

// What the child needs, made before vfork: the child must neither allocate nor write
// anything the parent reads afterwards, so it works from this record and its own frame.
struct ChildPlan {
  const char *program = nullptr;
  char *const *argv = nullptr;
  char *const *envp = nullptr; // null: inherit
  const char *workdir = nullptr;
  int src[3] = {-1, -1, -1}; // descriptor to place on 0, 1 and 2, or -1 to inherit
  bool stderr_to_stdout = false;
  int report_fd = -1;
  const std::function<void()> *setup = nullptr;
};

// Runs in the vfork child with every signal blocked: handlers the program installed
// go back to their default (they would run on the parent's memory), then the child
// gets an empty mask, as a program expects, and executes. Never inlined: its locals
// must live in a frame of their own below the parent's, not in slots of the caller's
// frame that the parent still uses after vfork returns.
[[noreturn]] __attribute__((noinline)) void run_child(const ChildPlan &plan) {
  for (int sig = 1; sig < NSIG; sig++) {
    struct sigaction sa;
    if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &sa) != 0)
      continue;
    if (!(sa.sa_flags & SA_SIGINFO) && (sa.sa_handler == SIG_DFL || sa.sa_handler == SIG_IGN))
      continue;
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  int report = plan.report_fd;
  if (report <= 2) {
    report = fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (report < 0)
      _exit(127);
  }
  // Move our descriptors above 2 first, so placing one cannot clobber another.
  int src[3];
  for (int i = 0; i < 3; i++) {
    src[i] = plan.src[i];
    if (src[i] >= 0 && src[i] <= 2) {
      int moved = fcntl(src[i], F_DUPFD_CLOEXEC, 3);
      if (moved < 0)
        child_fail(report, kStepDup);
      src[i] = moved;
    }
  }
  for (int i = 0; i < 3; i++)
    if (src[i] >= 0 && !child_place(src[i], i))
      child_fail(report, kStepDup);
  if (plan.stderr_to_stdout && !child_place(1, 2))
    child_fail(report, kStepDup);
  if (plan.workdir && chdir(plan.workdir) < 0)
    child_fail(report, kStepChdir);
  cloexec_from_3();
  if (plan.setup)
    (*plan.setup)();
  if (plan.envp)
    execve(plan.program, plan.argv, plan.envp);
  else
    execv(plan.program, plan.argv);
  child_fail(report, kStepExec);
}

// Starts the child, which borrows our memory until it executes the program, so no
// page is copied. Signals stay blocked across vfork: no handler of ours may run in the
// child. A function of its own, so that no frame but this small one returns twice.
__attribute__((noinline)) pid_t start_child(const ChildPlan &plan, int &fork_errno) {
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = vfork();
  if (pid == 0)
    run_child(plan);
  fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return pid;
}

std::optional<std::string> search_path(const std::string &name) {
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "/bin:/usr/bin";
  for (const std::string &dir : str_split(dirs, ':')) {
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

Error start_error(const std::string &program, int err) {
  return make_error(error_domain::process, static_cast<int>(ProcessError::failed_to_start),
                    _("Failed to execute child process “%s”: %s"), program.c_str(),
                    ylem::system_message(err));
}

} // namespace

Status pipe_cloexec(int fds[2], int flags) {
  if (pipe2(fds, O_CLOEXEC | (flags & O_NONBLOCK)) < 0) {
    int err = errno;
    fds[0] = fds[1] = -1;
    return io_error_from_errno(err, _("Failed to create pipe"));
  }
  return ok();
}

Result<SpawnedChild> spawn_async_with_pipes(const std::vector<std::string> &argv,
                                            const SpawnOptions &options) {
  if (argv.empty() || argv[0].empty())
    return Error(error_domain::process, ProcessError::failed_to_start,
                 _("Failed to execute child process: no program given"));

  // Everything that needs memory is made before fork.
  std::string program = argv[0];
  if (options.search_path && program.find('/') == std::string::npos) {
    auto found = search_path(program);
    if (!found)
      return start_error(program, ENOENT);
    program = *found;
  }
  std::vector<char *> cargv;
  for (const std::string &a : argv)
    cargv.push_back(const_cast<char *>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<char *> cenv;
  if (options.envp) {
    for (const std::string &e : *options.envp)
      cenv.push_back(const_cast<char *>(e.c_str()));
    cenv.push_back(nullptr);
  }

  // Descriptors: [stream][0] is the child's side, [stream][1] the parent's.
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  int report[2] = {-1, -1};
  int devnull = -1;
  auto cleanup = [&] {
    for (auto &f : fds) {
      close_fd(f[0]);
      close_fd(f[1]);
    }
    close_fd(report[0]);
    close_fd(report[1]);
    close_fd(devnull);
  };
  const SpawnStdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
  for (int i = 0; i < 3; i++) {
    if (modes[i] == SpawnStdio::pipe) {
      int p[2];
      if (Status st = pipe_cloexec(p); !st) {
        cleanup();
        return std::move(st).error();
      }
      // The child reads stdin from p[0] and writes its outputs to p[1].
      fds[i][0] = i == 0 ? p[0] : p[1];
      fds[i][1] = i == 0 ? p[1] : p[0];
    } else if (modes[i] == SpawnStdio::null && devnull < 0) {
      devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (devnull < 0) {
        int err = errno;
        cleanup();
        return io_error_from_errno(err, _("Failed to open /dev/null"));
      }
    }
  }
  if (Status st = pipe_cloexec(report); !st) {
    cleanup();
    return std::move(st).error();
  }

  ChildPlan plan;
  plan.program = program.c_str();
  plan.argv = cargv.data();
  plan.envp = options.envp ? cenv.data() : nullptr;
  plan.workdir = options.working_directory ? options.working_directory->c_str() : nullptr;
  for (int i = 0; i < 3; i++)
    plan.src[i] = modes[i] == SpawnStdio::pipe   ? fds[i][0]
                  : modes[i] == SpawnStdio::null ? devnull
                                                 : -1;
  plan.stderr_to_stdout = options.stderr_to_stdout;
  plan.report_fd = report[1];
  plan.setup = options.child_setup ? &options.child_setup : nullptr;

  int fork_errno = 0;
  const pid_t pid = start_child(plan, fork_errno);
  if (pid < 0) {
    cleanup();
    return make_error(error_domain::process, static_cast<int>(ProcessError::failed_to_start),
                      _("Failed to fork: %s"), ylem::system_message(fork_errno));
  }

  // The parent.
  for (auto &f : fds)
    close_fd(f[0]);
  close_fd(devnull);
  close_fd(report[1]);
  int msg[2];
  size_t got = 0;
  while (got < sizeof msg) {
    ssize_t r = read(report[0], reinterpret_cast<char *>(msg) + got, sizeof msg - got);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break;
    got += static_cast<size_t>(r);
  }
  close_fd(report[0]);
  if (got == sizeof msg) {
    // The child never ran the program; reap it here since no caller knows of it.
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    cleanup();
    switch (msg[0]) {
    case kStepChdir:
      return make_error(error_domain::process, static_cast<int>(ProcessError::failed_to_start),
                        _("Failed to change to directory “%s”: %s"), plan.workdir,
                        ylem::system_message(msg[1]));
    case kStepDup:
      return make_error(error_domain::process, static_cast<int>(ProcessError::failed_to_start),
                        _("Failed to set up the standard streams of child process “%s”: %s"),
                        argv[0].c_str(), ylem::system_message(msg[1]));
    default:
      return start_error(argv[0], msg[1]);
    }
  }
  SpawnedChild child;
  child.pid = pid;
  child.stdin_fd = fds[0][1];
  child.stdout_fd = fds[1][1];
  child.stderr_fd = fds[2][1];
  return child;
}

Result<SpawnOutput> spawn_sync(const std::vector<std::string> &argv, const SpawnOptions &options,
                               std::string_view input) {
  auto started = spawn_async_with_pipes(argv, options);
  if (!started)
    return std::move(started).error();
  SpawnedChild c = *started;
  SpawnOutput out;

  // A child that stops reading must not kill us with SIGPIPE: block it in this thread
  // while writing and drop one that became pending.
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  bool writing = c.stdin_fd >= 0 && !input.empty();
  if (writing)
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  else
    close_fd(c.stdin_fd);
  if (c.stdin_fd >= 0)
    fcntl(c.stdin_fd, F_SETFL, fcntl(c.stdin_fd, F_GETFL) | O_NONBLOCK);

  size_t written = 0;
  int read_error = 0;
  char chunk[65536];
  while (c.stdin_fd >= 0 || c.stdout_fd >= 0 || c.stderr_fd >= 0) {
    struct pollfd pfd[3];
    int nfds = 0;
    int *which[3];
    if (c.stdin_fd >= 0) {
      pfd[nfds] = {c.stdin_fd, POLLOUT, 0};
      which[nfds++] = &c.stdin_fd;
    }
    if (c.stdout_fd >= 0) {
      pfd[nfds] = {c.stdout_fd, POLLIN, 0};
      which[nfds++] = &c.stdout_fd;
    }
    if (c.stderr_fd >= 0) {
      pfd[nfds] = {c.stderr_fd, POLLIN, 0};
      which[nfds++] = &c.stderr_fd;
    }
    if (poll(pfd, static_cast<nfds_t>(nfds), -1) < 0) {
      if (errno == EINTR)
        continue;
      read_error = errno;
      break;
    }
    for (int i = 0; i < nfds; i++) {
      if (!pfd[i].revents)
        continue;
      int &fd = *which[i];
      if (&fd == &c.stdin_fd) {
        ssize_t r = write(fd, input.data() + written, input.size() - written);
        if (r > 0)
          written += static_cast<size_t>(r);
        if ((r < 0 && errno != EINTR && errno != EAGAIN) || written == input.size())
          close_fd(fd);
        continue;
      }
      ssize_t r = read(fd, chunk, sizeof chunk);
      if (r > 0)
        (&fd == &c.stdout_fd ? out.out : out.err).append(chunk, static_cast<size_t>(r));
      else if (r == 0 || (errno != EINTR && errno != EAGAIN))
        close_fd(fd);
    }
  }
  close_fd(c.stdin_fd);
  close_fd(c.stdout_fd);
  close_fd(c.stderr_fd);
  if (writing) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  }
  int status = 0;
  while (waitpid(c.pid, &status, 0) < 0) {
    if (errno != EINTR)
      return io_error_from_errno(errno, _("Failed to wait for child process"));
  }
  if (read_error)
    return io_error_from_errno(read_error, _("Failed to read from child process"));
  out.wait_status = status;
  return out;
}

Status spawn_check_wait_status(int wait_status) {
  if (WIFEXITED(wait_status)) {
    if (WEXITSTATUS(wait_status) == 0)
      return ok();
    return make_error(error_domain::process, static_cast<int>(ProcessError::exited),
                      _("Child process exited with code %d"), WEXITSTATUS(wait_status));
  }
  if (WIFSIGNALED(wait_status))
    return make_error(error_domain::process, static_cast<int>(ProcessError::signaled),
                      _("Child process killed by signal %d"), WTERMSIG(wait_status));
  if (WIFSTOPPED(wait_status))
    return make_error(error_domain::process, static_cast<int>(ProcessError::signaled),
                      _("Child process stopped by signal %d"), WSTOPSIG(wait_status));
  return make_error(error_domain::process, static_cast<int>(ProcessError::exited),
                    _("Child process exited abnormally"));
}

} // namespace ylem
