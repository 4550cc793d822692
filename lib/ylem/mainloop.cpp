// The main loop: one poll(2) per iteration over the descriptor watches, a process
// descriptor per child watch, and an eventfd that wakeup(), sources added from other
// threads and the signal handlers write to. Without process descriptors, children are
// reaped only after a SIGCHLD. The source list is guarded by a lock that is never held
// while a callback runs.
#include "ylem/internal/mainloop.h"
#include "ylem/internal/i18n.h"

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

#include "ylem/internal/log.h"
#include "ylem/internal/thread_safety.h"
#include "ylem/internal/timer.h"

namespace ylem {

namespace {

// Contexts with signal watches, or with child watches that have no process descriptor,
// register their wake descriptor here, so that the signal handlers can wake every one of
// them without taking a lock. SIGCHLD wakes only the second kind.
constexpr int kMaxWakeContexts = 64;
std::atomic<int> wake_fds[kMaxWakeContexts];
std::atomic<bool> wake_on_sigchld[kMaxWakeContexts];
std::once_flag wake_fds_once;

// SIGCHLD arrivals: children without a process descriptor are looked at only after one.
std::atomic<unsigned> sigchld_count{0};
// Whether child watches wait on a process descriptor; cleared when the system has none.
std::atomic<bool> use_pidfds{true};

// Per signal: how many times it arrived, and what was installed before our handler.
constexpr int kMaxSignal = 65;
std::atomic<unsigned> signal_counts[kMaxSignal];
struct sigaction previous_actions[kMaxSignal];
Mutex signal_lock;
int signal_watchers[kMaxSignal] Y_GUARDED_BY(signal_lock);

void wake_all(bool sigchld) {
  for (int i = 0; i < kMaxWakeContexts; i++) {
    int fd = wake_fds[i].load(std::memory_order_relaxed);
    if (fd >= 0 && (!sigchld || wake_on_sigchld[i].load(std::memory_order_relaxed))) {
      uint64_t one = 1;
      ssize_t r = write(fd, &one, sizeof one);
      (void)r;
    }
  }
}

void sigchld_handler(int signo, siginfo_t *info, void *uctx) {
  int saved = errno;
  sigchld_count.fetch_add(1, std::memory_order_relaxed);
  wake_all(true);
  // Keep a handler someone else had installed working.
  const struct sigaction &previous = previous_actions[SIGCHLD];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction)
      previous.sa_sigaction(signo, info, uctx);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signo);
  }
  errno = saved;
}

void watched_signal_handler(int signo) {
  int saved = errno;
  if (signo > 0 && signo < kMaxSignal)
    signal_counts[signo].fetch_add(1, std::memory_order_relaxed);
  wake_all(false);
  errno = saved;
}

std::atomic<bool> sigchld_handler_installed{false};

void install_sigchld_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa = {};
    sa.sa_sigaction = sigchld_handler;
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, &previous_actions[SIGCHLD]);
    sigchld_handler_installed.store(true, std::memory_order_release);
  });
}

// Whether the disposition of SIGCHLD has the system reap children on its own, which
// would leave a child watch nothing to wait for.
bool children_reaped_by_system() {
  struct sigaction current = {};
  if (sigaction(SIGCHLD, nullptr, &current) != 0)
    return false;
  return (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) ||
         (current.sa_flags & SA_NOCLDWAIT);
}

// A close-on-exec descriptor that becomes readable when PID exits, or -1.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  if (!use_pidfds.load(std::memory_order_relaxed))
    return -1;
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0 && errno == ENOSYS)
    use_pidfds.store(false, std::memory_order_relaxed);
  return fd;
#else
  (void)pid;
  return -1;
#endif
}

// The first watch of SIGNO installs the handler; removing the last one restores
// the disposition that was there before.
void hold_signal(int signo) {
  MutexLock guard(signal_lock);
  if (signal_watchers[signo]++ == 0) {
    struct sigaction sa = {};
    sa.sa_handler = watched_signal_handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, &previous_actions[signo]);
  }
}

void release_signal(int signo) {
  MutexLock guard(signal_lock);
  if (--signal_watchers[signo] == 0)
    sigaction(signo, &previous_actions[signo], nullptr);
}

int register_wake_fd(int fd) {
  std::call_once(wake_fds_once, [] {
    for (auto &slot : wake_fds)
      slot.store(-1);
  });
  for (int i = 0; i < kMaxWakeContexts; i++) {
    int expected = -1;
    if (wake_fds[i].compare_exchange_strong(expected, fd)) {
      wake_on_sigchld[i].store(false);
      return i;
    }
  }
  return -1;
}

enum class Kind { fd, child, timeout, idle, signal };

// A signal watch holds its signal's handler while it exists.
struct SignalHold {
  int signo;
  explicit SignalHold(int s) : signo(s) { hold_signal(s); }
  ~SignalHold() { release_signal(signo); }
};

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
  int pidfd = -1;         // polled for the child's exit; -1: looked at after each SIGCHLD
  bool looked_at = false; // reaped once since added, in case it exited before
  bool exited = false;
  int wait_status = 0;
  ChildWatchFunc child_callback;

  unsigned interval_ms = 0;
  std::int64_t expiry_us = 0;
  SourceFunc callback;

  std::unique_ptr<SignalHold> signal;
  unsigned signals_seen = 0;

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
  Mutex lock; // guards the members marked so, and the fields of every source
  std::vector<std::shared_ptr<Source>> sources Y_GUARDED_BY(lock);
  SourceId next_id Y_GUARDED_BY(lock) = 1;
  int wake_fd = -1; // set once, before any other thread sees the context
  int wake_slot Y_GUARDED_BY(lock) = -1;
  // The SIGCHLD count when the children without a process descriptor were last looked
  // at, and whether a child watch was added since.
  unsigned reaped_at_sigchld Y_GUARDED_BY(lock) = 0;
  bool child_added Y_GUARDED_BY(lock) = false;
  // An iteration is blocked in poll(): changes to the sources must wake it.
  bool polling Y_GUARDED_BY(lock) = false;
  // Held by the thread iterating; a second thread's iteration waits for it. Recursive
  // because a callback may iterate the context again (a nested loop waiting for a
  // reply): its thread already holds it. It guards no field, only that one thread
  // iterates at a time, and is never taken with `lock` held.
  std::recursive_mutex iterating;

  SourceId add(std::shared_ptr<Source> s) {
    SourceId id;
    {
      MutexLock guard(lock);
      s->id = next_id++;
      if (next_id == 0)
        next_id = 1;
      id = s->id;
      // Under the same lock as the list, so that the next collect() finds it there.
      if (s->kind == Kind::child)
        child_added = true;
      sources.push_back(std::move(s));
      if (!polling)
        return id; // the next collect() sees it
    }
    wake(); // the poll of another thread recomputes its sources
    return id;
  }

  void wake() {
    uint64_t one = 1;
    ssize_t r = write(wake_fd, &one, sizeof one);
    (void)r;
  }

  // Registers the wake descriptor for the signal handlers; SIGCHLD wakes it too when
  // FOR_SIGCHLD.
  void register_wake(bool for_sigchld) {
    MutexLock guard(lock);
    if (wake_slot < 0) {
      wake_slot = register_wake_fd(wake_fd);
      if (wake_slot < 0)
        y_warning(_("Too many main contexts with child or signal watches; events are seen late"));
    }
    if (wake_slot >= 0 && for_sigchld)
      wake_on_sigchld[wake_slot].store(true);
  }

  // Marks S destroyed and takes it out of the list into DROPPED, which the caller
  // frees after unlocking (a callback's destructor may call back into the context).
  void destroy_locked(const std::shared_ptr<Source> &s,
                      std::vector<std::shared_ptr<Source>> &dropped) Y_REQUIRES(lock) {
    s->destroyed = true;
    auto it = std::find(sources.begin(), sources.end(), s);
    if (it != sources.end()) {
      dropped.push_back(std::move(*it));
      sources.erase(it);
    }
  }

  // Every child is looked at once after its watch was added (it may be gone already, or
  // be none of ours); those without a process descriptor again after each SIGCHLD.
  void reap_children_locked() Y_REQUIRES(lock) {
    unsigned count = sigchld_count.load(std::memory_order_relaxed);
    if (count == reaped_at_sigchld && !child_added)
      return;
    reaped_at_sigchld = count;
    child_added = false;
    for (auto &s : sources) {
      if (s->destroyed || s->kind != Kind::child || s->exited || (s->looked_at && s->pidfd >= 0))
        continue;
      s->looked_at = true;
      s->reap();
    }
  }

  void drain_wake() {
    uint64_t v;
    while (read(wake_fd, &v, sizeof v) > 0) {
    }
  }

  static bool signal_arrived(const Source &s) {
    return s.signals_seen != signal_counts[s.signal->signo].load(std::memory_order_relaxed);
  }

  // Waits (when MAY_BLOCK) until some source is ready and fills READY with the
  // sources of the most urgent ready priority. With DRAIN false (pending()) nothing
  // of the sources or the wake descriptor is changed but the reaping of children. A
  // child with a process descriptor is reaped once the descriptor is readable.
  void collect(bool may_block, bool drain, std::vector<std::shared_ptr<Source>> &ready)
      Y_EXCLUDES(lock) {
    std::vector<struct pollfd> pollfds;
    std::vector<std::shared_ptr<Source>> polled;
    int timeout = -1;
    {
      MutexLock guard(lock);
      reap_children_locked();
      std::int64_t now = monotonic_time_us();
      bool any_ready = false;
      for (auto &s : sources) {
        if (s->destroyed)
          continue;
        if (s->kind == Kind::idle || (s->kind == Kind::child && s->exited) ||
            (s->kind == Kind::signal && signal_arrived(*s))) {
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
      pollfds.push_back({wake_fd, POLLIN, 0});
      for (auto &s : sources) {
        if (s->destroyed)
          continue;
        if (s->kind == Kind::fd)
          pollfds.push_back({s->fd, static_cast<short>(s->condition), 0});
        else if (s->kind == Kind::child && s->pidfd >= 0 && !s->exited)
          pollfds.push_back({s->pidfd, POLLIN, 0});
        else
          continue;
        polled.push_back(s);
      }
      polling = timeout != 0;
    }
    int n = poll(pollfds.data(), pollfds.size(), timeout);
    if (n > 0 && drain && (pollfds[0].revents & POLLIN))
      drain_wake();

    MutexLock guard(lock);
    polling = false;
    std::vector<short> revents(polled.size(), 0);
    if (n > 0)
      for (size_t i = 0; i < polled.size(); i++)
        revents[i] = pollfds[i + 1].revents;
    for (size_t i = 0; i < polled.size(); i++) {
      Source &s = *polled[i];
      if (s.kind == Kind::child) {
        if (revents[i] && !s.destroyed && !s.exited)
          s.reap();
      } else if (drain) {
        s.revents = revents[i];
      }
    }
    // A child without a process descriptor may have exited while we slept.
    if (n != 0)
      reap_children_locked();

    std::int64_t now = monotonic_time_us();
    int best = INT_MAX;
    for (auto &s : sources) {
      if (s->destroyed)
        continue;
      bool is_ready = false;
      switch (s->kind) {
      case Kind::fd: {
        short got = s->revents;
        if (!drain) {
          auto it = std::find(polled.begin(), polled.end(), s);
          got = it == polled.end() ? 0 : revents[it - polled.begin()];
        }
        is_ready = (got & (static_cast<short>(s->condition) | kAlwaysReported)) != 0;
        break;
      }
      case Kind::child:
        is_ready = s->exited;
        break;
      case Kind::timeout:
        is_ready = s->expiry_us <= now;
        break;
      case Kind::idle:
        is_ready = true;
        break;
      case Kind::signal:
        is_ready = signal_arrived(*s);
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

  // Runs the callback of S without the lock; the copy it runs from keeps it alive
  // while it runs, even if it removes its own source.
  void dispatch(const std::shared_ptr<Source> &s) Y_EXCLUDES(lock) {
    std::vector<std::shared_ptr<Source>> dropped;
    MutexLock guard(lock);
    if (s->destroyed)
      return;
    switch (s->kind) {
    case Kind::fd: {
      auto cond = static_cast<IOCondition>(
          static_cast<unsigned>(s->revents & (static_cast<short>(s->condition) | kAlwaysReported)));
      s->revents = 0;
      FdWatchFunc cb = s->fd_callback;
      int fd = s->fd;
      guard.unlock();
      bool keep = cb(fd, cond);
      guard.lock();
      if (!keep && !s->destroyed)
        destroy_locked(s, dropped);
      break;
    }
    case Kind::child: {
      destroy_locked(s, dropped);
      ChildWatchFunc cb = std::move(s->child_callback);
      pid_t pid = s->pid;
      int status = s->wait_status;
      guard.unlock();
      cb(pid, status);
      guard.lock();
      break;
    }
    case Kind::timeout:
    case Kind::idle:
    case Kind::signal: {
      if (s->kind == Kind::signal)
        s->signals_seen = signal_counts[s->signal->signo].load(std::memory_order_relaxed);
      SourceFunc cb = s->callback;
      guard.unlock();
      bool keep = cb();
      guard.lock();
      if (!keep) {
        if (!s->destroyed)
          destroy_locked(s, dropped);
      } else if (s->kind == Kind::timeout) {
        s->expiry_us = monotonic_time_us() + static_cast<std::int64_t>(s->interval_ms) * 1000;
      }
      break;
    }
    }
    guard.unlock();
    dropped.clear();
  }
};

MainContext::MainContext() : s_(std::make_unique<State>()) {
  s_->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s_->wake_fd < 0)
    y_error("Cannot create an eventfd for the main loop: %s", std::strerror(errno));
}

MainContext::~MainContext() {
  if (s_->wake_slot >= 0)
    wake_fds[s_->wake_slot].store(-1);
  std::vector<std::shared_ptr<Source>> dropped;
  {
    MutexLock guard(s_->lock);
    dropped.swap(s_->sources);
    for (auto &s : dropped)
      s->destroyed = true;
  }
  dropped.clear();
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
  // Children the system reaps by itself would be gone before we could wait for them.
  if (!sigchld_handler_installed.load(std::memory_order_acquire) && children_reaped_by_system())
    install_sigchld_handler();
  s->pidfd = open_pidfd(pid);
  if (s->pidfd < 0) {
    s_->register_wake(true);
    install_sigchld_handler();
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

SourceId MainContext::add_signal_watch(int signo, SourceFunc callback, int priority) {
  y_return_val_if_fail(signo == SIGINT || signo == SIGTERM || signo == SIGHUP || signo == SIGUSR1 ||
                           signo == SIGUSR2,
                       0);
  y_return_val_if_fail(callback != nullptr, 0);
  s_->register_wake(false);
  auto s = std::make_shared<Source>();
  s->kind = Kind::signal;
  s->priority = priority;
  s->callback = std::move(callback);
  s->signals_seen = signal_counts[signo].load();
  s->signal = std::make_unique<SignalHold>(signo);
  return s_->add(std::move(s));
}

bool MainContext::remove_source(SourceId id) {
  std::vector<std::shared_ptr<Source>> dropped;
  bool polling;
  {
    MutexLock guard(s_->lock);
    for (auto &s : s_->sources) {
      if (s->id == id && !s->destroyed) {
        s_->destroy_locked(std::shared_ptr<Source>(s), dropped);
        break;
      }
    }
    polling = s_->polling;
  }
  if (dropped.empty())
    return false;
  if (polling)
    s_->wake(); // the poll of another thread stops watching its descriptor
  return true;
}

bool MainContext::pending() {
  std::vector<std::shared_ptr<Source>> ready;
  s_->collect(false, false, ready);
  return !ready.empty();
}

bool MainContext::iteration(bool may_block) {
  std::lock_guard iterating(s_->iterating);
  std::vector<std::shared_ptr<Source>> ready;
  s_->collect(may_block, true, ready);
  for (auto &s : ready)
    s_->dispatch(s);
  return !ready.empty();
}

void MainContext::wakeup() {
  s_->wake();
}

void set_child_watch_pidfds_for_testing(bool enabled) {
  use_pidfds.store(enabled);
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
