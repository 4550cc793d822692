// Event loop: a context of sources (descriptor watches, child watches, timeouts, idle
// callbacks) dispatched by priority, and a loop that iterates a context until quit.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>

namespace ylem {

// Poll conditions of a descriptor watch (the values are poll(2)'s).
enum class IOCondition : unsigned {
  none = 0,
  in = 0x001,   // readable
  pri = 0x002,  // urgent data
  out = 0x004,  // writable
  err = 0x008,  // error (always reported)
  hup = 0x010,  // hang-up (always reported)
  nval = 0x020, // descriptor not open (always reported)
};
constexpr IOCondition operator|(IOCondition a, IOCondition b) {
  return static_cast<IOCondition>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr IOCondition operator&(IOCondition a, IOCondition b) {
  return static_cast<IOCondition>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr bool any(IOCondition c) {
  return c != IOCondition::none;
}

// Priorities: lower values run first.
inline constexpr int PRIORITY_HIGH = -100;
inline constexpr int PRIORITY_DEFAULT = 0;
inline constexpr int PRIORITY_HIGH_IDLE = 100;
inline constexpr int PRIORITY_DEFAULT_IDLE = 200;
inline constexpr int PRIORITY_LOW = 300;

using SourceId = unsigned; // never 0

// Callbacks return true to keep their source, false to remove it.
using FdWatchFunc = std::function<bool(int fd, IOCondition condition)>;
using ChildWatchFunc = std::function<void(pid_t pid, int wait_status)>; // runs once
using SourceFunc = std::function<bool()>;

// Every member may be called from any thread. Callbacks run only inside iteration(),
// in the thread that calls it, without the context's lock held; they may add and
// remove sources (their own too) and iterate the context again. One thread iterates
// at a time: an iteration in a second thread waits until the first one returns.
// Adding or removing a source wakes a blocking iteration so it sees the change.
class MainContext {
public:
  MainContext();
  ~MainContext();
  MainContext(const MainContext &) = delete;
  MainContext &operator=(const MainContext &) = delete;

  static MainContext &default_context();

  SourceId add_fd_watch(int fd, IOCondition condition, FdWatchFunc callback,
                        int priority = PRIORITY_DEFAULT);
  // Reaps PID (which must be a child of this process) and reports its wait status.
  SourceId add_child_watch(pid_t pid, ChildWatchFunc callback, int priority = PRIORITY_DEFAULT);
  // First runs INTERVAL_MS after being added, then every INTERVAL_MS while it returns true.
  SourceId add_timeout(unsigned interval_ms, SourceFunc callback, int priority = PRIORITY_DEFAULT);
  SourceId add_idle(SourceFunc callback, int priority = PRIORITY_DEFAULT_IDLE);
  // Runs CALLBACK in an iteration after SIGNO (SIGINT, SIGTERM, SIGHUP, SIGUSR1 or
  // SIGUSR2) arrived, once for any number of arrivals since the last run. While a
  // watch of SIGNO exists the signal's default action is replaced; removing the last
  // watch restores the disposition that was there before.
  SourceId add_signal_watch(int signo, SourceFunc callback, int priority = PRIORITY_DEFAULT);
  // False when no such source is attached.
  bool remove_source(SourceId id);

  // Whether some source is ready to be dispatched now.
  bool pending();
  // Waits (when MAY_BLOCK) until a source is ready, then dispatches the ready sources of
  // the most urgent priority among them. True when something was dispatched.
  bool iteration(bool may_block);
  // Makes a blocking iteration return; callable from any thread and from signal handlers.
  void wakeup();

private:
  struct State;
  std::unique_ptr<State> s_;
};

// For tests: whether child watches added from now on wait on a process descriptor (the
// default where the system has them) or are looked for after each SIGCHLD.
void set_child_watch_pidfds_for_testing(bool enabled);

class MainLoop {
public:
  explicit MainLoop(MainContext *context = nullptr); // null: the default context
  void run();  // iterates until quit(); a quit() before run() is forgotten by run()
  void quit(); // callable from any thread
  // Makes is_running() true before run() is called.
  void mark_running() { running_ = true; }
  bool is_running() const { return running_; }
  MainContext &context() { return *context_; }

private:
  MainContext *context_;
  std::atomic<bool> running_ = false;
};

} // namespace ylem
