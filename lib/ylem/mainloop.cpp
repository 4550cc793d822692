// The main loop: one poll(2) per iteration over the descriptor watches, a process
// descriptor per child watch, and an eventfd that wakeup() and the SIGCHLD handler
// write to. Without process descriptors, children are reaped after a SIGCHLD.
#include "ylem/mainloop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "ylem/log.h"
#include "ylem/timer.h"

namespace ylem {

namespace {

// Contexts with child watches register their wake descriptor here, so that the SIGCHLD
// handler can wake every one of them without taking a lock.
constexpr int kMaxChildContexts = 64;
std::atomic<int> child_wake_fds[kMaxChildContexts];
// Counts SIGCHLD deliveries, so that children without a process descriptor are only
// looked for after one.
std::atomic<unsigned> sigchld_count{0};
struct sigaction previous_sigchld;
std::once_flag sigchld_once;

void sigchld_handler(int signo, siginfo_t *info, void *uctx) {
  int saved = errno;
  sigchld_count.fetch_add(1, std::memory_order_relaxed);
  for (auto &slot : child_wake_fds) {
    int fd = slot.load(std::memory_order_relaxed);
    if (fd >= 0) {
      uint64_t one = 1;
      ssize_t r = write(fd, &one, sizeof one);
      (void)r;
    }
  }
  // Keep a handler someone else had installed working.
  if (previous_sigchld.sa_flags & SA_SIGINFO) {
    if (previous_sigchld.sa_sigaction)
      previous_sigchld.sa_sigaction(signo, info, uctx);
  } else if (previous_sigchld.sa_handler != SIG_DFL && previous_sigchld.sa_handler != SIG_IGN) {
    previous_sigchld.sa_handler(signo);
  }
  errno = saved;
}

void install_sigchld_handler() {
  std::call_once(sigchld_once, [] {
    struct sigaction sa = {};
    sa.sa_sigaction = sigchld_handler;
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, &previous_sigchld);
  });
}

int register_child_wake_fd(int fd) {
  static std::once_flag init;
  std::call_once(init, [] {
    for (auto &slot : child_wake_fds)
      slot.store(-1);
  });
  for (int i = 0; i < kMaxChildContexts; i++) {
    int expected = -1;
    if (child_wake_fds[i].compare_exchange_strong(expected, fd))
      return i;
  }
  return -1;
}

// A descriptor that becomes readable when PID exits, or -1 where the system has none.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

enum class Kind { fd, child, timeout, idle };

struct Source {
  SourceId id = 0;
  int priority = 0;
  Kind kind = Kind::idle;
  bool destroyed = false;

  int fd = -1;
  IOCondition condition = IOCondition::none;
  short revents = 0;
  FdWatchFunc fd_callback;

  pid_t pid = 0;
  int pidfd = -1; // polled in place of SIGCHLD when available
  bool exited = false;
  int wait_status = 0;
  ChildWatchFunc child_callback;

  unsigned interval_ms = 0;
  std::int64_t expiry_us = 0;
  SourceFunc callback;

  Source() = default;
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;
  ~Source() {
    if (pidfd >= 0)
      close(pidfd);
  }

  // Reaps the child if it has exited; true once it has.
  bool reap() {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      exited = true;
      wait_status = status;
    } else if (r < 0 && errno == ECHILD) {
      // Not our child, or reaped elsewhere: report it gone rather than wait for ever.
      exited = true;
      wait_status = 255 << 8;
    }
    return exited;
  }
};

constexpr short kAlwaysReported = POLLERR | POLLHUP | POLLNVAL;

} // namespace

struct MainContext::State {
  std::vector<std::shared_ptr<Source>> sources;
  SourceId next_id = 1;
  int wake_fd = -1;
  int child_slot = -1;
  int depth = 0; // nesting of iteration()
  // SIGCHLD count when the children without a process descriptor were last looked at;
  // a new such child makes them be looked at again.
  unsigned reaped_at_sigchld = 0;
  bool unpolled_child_added = false;
  std::vector<struct pollfd> pollfds;

  SourceId add(std::shared_ptr<Source> s) {
    s->id = next_id++;
    if (next_id == 0)
      next_id = 1;
    SourceId id = s->id;
    sources.push_back(std::move(s));
    return id;
  }

  void sweep() {
    std::erase_if(sources, [](const std::shared_ptr<Source> &s) { return s->destroyed; });
  }

  // Children without a process descriptor, looked at only after a SIGCHLD.
  void reap_unpolled_children() {
    unsigned count = sigchld_count.load(std::memory_order_relaxed);
    if (count == reaped_at_sigchld && !unpolled_child_added)
      return;
    reaped_at_sigchld = count;
    unpolled_child_added = false;
    for (auto &s : sources)
      if (!s->destroyed && s->kind == Kind::child && !s->exited && s->pidfd < 0)
        s->reap();
  }

  void drain_wake() {
    uint64_t v;
    while (read(wake_fd, &v, sizeof v) > 0) {
    }
  }

  // Polls for at most TIMEOUT_MS (-1: no limit unless a timeout source is due) and
  // fills READY with the sources of the most urgent ready priority.
  void collect(bool may_block, std::vector<std::shared_ptr<Source>> &ready) {
    reap_unpolled_children();
    std::int64_t now = monotonic_time_us();
    bool any_ready = false;
    int timeout = -1;
    for (auto &s : sources) {
      if (s->destroyed)
        continue;
      if (s->kind == Kind::idle || (s->kind == Kind::child && s->exited)) {
        any_ready = true;
      } else if (s->kind == Kind::timeout) {
        if (s->expiry_us <= now) {
          any_ready = true;
        } else {
          std::int64_t ms = (s->expiry_us - now + 999) / 1000;
          if (timeout < 0 || ms < timeout)
            timeout = static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
        }
      }
    }
    if (any_ready || !may_block)
      timeout = 0;

    pollfds.clear();
    pollfds.push_back({wake_fd, POLLIN, 0});
    std::vector<Source *> polled;
    for (auto &s : sources) {
      if (s->destroyed)
        continue;
      if (s->kind == Kind::fd) {
        pollfds.push_back({s->fd, static_cast<short>(s->condition), 0});
      } else if (s->kind == Kind::child && s->pidfd >= 0 && !s->exited) {
        pollfds.push_back({s->pidfd, POLLIN, 0});
      } else {
        continue;
      }
      s->revents = 0;
      polled.push_back(s.get());
    }
    int n = poll(pollfds.data(), pollfds.size(), timeout);
    if (n > 0) {
      if (pollfds[0].revents & POLLIN)
        drain_wake();
      for (size_t i = 0; i < polled.size(); i++) {
        Source *s = polled[i];
        s->revents = pollfds[i + 1].revents;
        if (s->kind == Kind::child && s->revents)
          s->reap();
      }
    }
    // A child without a process descriptor may have exited while we slept.
    if (n != 0)
      reap_unpolled_children();

    now = monotonic_time_us();
    int best = INT_MAX;
    for (auto &s : sources) {
      if (s->destroyed)
        continue;
      bool is_ready = false;
      switch (s->kind) {
      case Kind::fd:
        is_ready = (s->revents & (static_cast<short>(s->condition) | kAlwaysReported)) != 0;
        break;
      case Kind::child:
        is_ready = s->exited;
        break;
      case Kind::timeout:
        is_ready = s->expiry_us <= now;
        break;
      case Kind::idle:
        is_ready = true;
        break;
      }
      if (!is_ready)
        continue;
      if (s->priority < best) {
        best = s->priority;
        ready.clear();
      }
      if (s->priority == best)
        ready.push_back(s);
    }
  }

  void dispatch(Source &s) {
    switch (s.kind) {
    case Kind::fd: {
      auto cond = static_cast<IOCondition>(
          static_cast<unsigned>(s.revents & (static_cast<short>(s.condition) | kAlwaysReported)));
      s.revents = 0;
      FdWatchFunc cb = s.fd_callback; // the source may be removed while it runs
      if (!cb(s.fd, cond))
        s.destroyed = true;
      break;
    }
    case Kind::child: {
      s.destroyed = true;
      ChildWatchFunc cb = std::move(s.child_callback);
      cb(s.pid, s.wait_status);
      break;
    }
    case Kind::timeout: {
      SourceFunc cb = s.callback;
      if (!cb())
        s.destroyed = true;
      else
        s.expiry_us = monotonic_time_us() + static_cast<std::int64_t>(s.interval_ms) * 1000;
      break;
    }
    case Kind::idle: {
      SourceFunc cb = s.callback;
      if (!cb())
        s.destroyed = true;
      break;
    }
    }
  }
};

MainContext::MainContext() : s_(std::make_unique<State>()) {
  s_->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s_->wake_fd < 0)
    y_error("Cannot create an eventfd for the main loop: %s", std::strerror(errno));
}

MainContext::~MainContext() {
  if (s_->child_slot >= 0)
    child_wake_fds[s_->child_slot].store(-1);
  close(s_->wake_fd);
}

MainContext &MainContext::default_context() {
  static MainContext context;
  return context;
}

SourceId MainContext::add_fd_watch(int fd, IOCondition condition, FdWatchFunc callback,
                                   int priority) {
  y_return_val_if_fail(fd >= 0, 0);
  y_return_val_if_fail(callback != nullptr, 0);
  auto s = std::make_shared<Source>();
  s->kind = Kind::fd;
  s->priority = priority;
  s->fd = fd;
  s->condition = condition;
  s->fd_callback = std::move(callback);
  return s_->add(std::move(s));
}

SourceId MainContext::add_child_watch(pid_t pid, ChildWatchFunc callback, int priority) {
  y_return_val_if_fail(pid > 0, 0);
  y_return_val_if_fail(callback != nullptr, 0);
  auto s = std::make_shared<Source>();
  s->kind = Kind::child;
  s->priority = priority;
  s->pid = pid;
  s->child_callback = std::move(callback);
  // One look now: a child that is gone already, or is none of ours, has no process
  // descriptor to wait on.
  if (!s->reap()) {
    s->pidfd = open_pidfd(pid);
    if (s->pidfd < 0) {
      if (s_->child_slot < 0) {
        s_->child_slot = register_child_wake_fd(s_->wake_fd);
        if (s_->child_slot < 0)
          y_warning("Too many main contexts with child watches; child exits are seen late");
      }
      install_sigchld_handler();
      s_->unpolled_child_added = true;
    }
  }
  return s_->add(std::move(s));
}

SourceId MainContext::add_timeout(unsigned interval_ms, SourceFunc callback, int priority) {
  y_return_val_if_fail(callback != nullptr, 0);
  auto s = std::make_shared<Source>();
  s->kind = Kind::timeout;
  s->priority = priority;
  s->interval_ms = interval_ms;
  s->expiry_us = monotonic_time_us() + static_cast<std::int64_t>(interval_ms) * 1000;
  s->callback = std::move(callback);
  return s_->add(std::move(s));
}

SourceId MainContext::add_idle(SourceFunc callback, int priority) {
  y_return_val_if_fail(callback != nullptr, 0);
  auto s = std::make_shared<Source>();
  s->kind = Kind::idle;
  s->priority = priority;
  s->callback = std::move(callback);
  return s_->add(std::move(s));
}

bool MainContext::remove_source(SourceId id) {
  for (auto &s : s_->sources) {
    if (s->id == id && !s->destroyed) {
      s->destroyed = true;
      if (s_->depth == 0)
        s_->sweep();
      return true;
    }
  }
  return false;
}

bool MainContext::pending() {
  std::vector<std::shared_ptr<Source>> ready;
  s_->collect(false, ready);
  return !ready.empty();
}

bool MainContext::iteration(bool may_block) {
  std::vector<std::shared_ptr<Source>> ready;
  s_->depth++;
  s_->collect(may_block, ready);
  for (auto &s : ready)
    if (!s->destroyed)
      s_->dispatch(*s);
  if (--s_->depth == 0)
    s_->sweep();
  return !ready.empty();
}

void MainContext::wakeup() {
  uint64_t one = 1;
  ssize_t r = write(s_->wake_fd, &one, sizeof one);
  (void)r;
}

MainLoop::MainLoop(MainContext *context)
    : context_(context ? context : &MainContext::default_context()) {}

void MainLoop::run() {
  running_ = true;
  while (running_)
    context_->iteration(true);
}

void MainLoop::quit() {
  running_ = false;
  context_->wakeup();
}

} // namespace ylem
