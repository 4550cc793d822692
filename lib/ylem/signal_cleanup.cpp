// The stop-signal handler and the slots it reads.
#include "ylem/internal/signal_cleanup.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ylem::signal_cleanup {
namespace {

// Keeps fixed tables of file paths and child pids that a stop-signal handler reads without taking
// a lock. Adding an entry installs the handler once, then claims a free slot by compare-and-swap;
// removing one hands the slot back. Both hold the stop signals back in the calling thread, so the
// handler cannot interrupt a half-made change there. On a signal the handler ends the children,
// unlinks the files and dies of that signal.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSlots = 64;
constexpr size_t kPathMax = 1024;

// kBusy marks a slot whose path is being written or released; the handler skips it and unlinks
// only kUsed ones.
enum SlotState : int { kFree, kBusy, kUsed };

struct FileSlot {
  std::atomic<int> state{kFree};
  char path[kPathMax] = {};
};

// Zero bytes the loader maps on demand: no constructor touches the slots at start-up.
constinit FileSlot file_slots[kSlots];
std::atomic<bool> replacement_files_tracked{false};
// 0 means free, so pids that are not positive are refused on the way in and out.
std::atomic<pid_t> child_slots[kSlots];

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals)
    sigaddset(&set, sig);
  return set;
}

void sleep_ms(long ms) {
  struct timespec ts = {0, ms * 1000000L};
  while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
  }
}

// Ends every registered child: SIGTERM to all, then each is waited for up to two
// seconds before SIGKILL.
void end_children() {
  // Signalling all of them before waiting for one lets the children shut down side by side.
  for (auto &slot : child_slots)
    if (pid_t pid = slot.load(); pid > 0)
      kill(pid, SIGTERM);
  for (auto &slot : child_slots) {
    pid_t pid = slot.load();
    if (pid <= 0)
      continue;
    bool gone = false;
    for (int waited = 0; waited < 200 && !gone; waited++) {
      pid_t r = waitpid(pid, nullptr, WNOHANG);
      // An error such as ECHILD, for a child reaped elsewhere, counts as gone too, so that pid
      // gets no SIGKILL.
      gone = r == pid || (r < 0 && errno != EINTR);
      if (!gone)
        sleep_ms(10);
    }
    if (!gone) {
      kill(pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

void on_stop_signal(int sig) {
  end_children();
  for (FileSlot &slot : file_slots)
    if (slot.state.load() == kUsed)
      unlink(slot.path);
  // The signal is blocked while its handler runs, so without the unblocking below raise() would
  // only leave it pending.
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig); // not reached: the default action ends the process
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : kStopSignals) {
      struct sigaction old = {};
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        continue;
      struct sigaction sa = {};
      sa.sa_handler = on_stop_signal;
      // A second stop signal cannot start the cleanup again on top of this one in the same thread.
      sa.sa_mask = stop_signal_set();
      sa.sa_flags = SA_RESTART;
      sigaction(sig, &sa, nullptr);
    }
  });
}

} // namespace

Hold::Hold() {
  sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

Hold::~Hold() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void Hold::restore_in_child() const {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void add_file(const std::string &path) {
  // 1023 bytes is the longest path that fits with its terminator; an embedded NUL would cut the
  // path short and name another file.
  if (path.size() >= kPathMax || path.find('\0') != std::string::npos)
    return;
  install_handler();
  Hold hold;
  for (FileSlot &slot : file_slots) {
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kBusy))
      continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kUsed);
    return;
  }
}

void track_replacement_files() {
  replacement_files_tracked.store(true);
}

bool tracking_replacement_files() {
  return replacement_files_tracked.load();
}

void remove_file(const std::string &path) {
  Hold hold;
  for (FileSlot &slot : file_slots) {
    int expected = kUsed;
    // A freed slot keeps its old text, so a match counts only while the state is kUsed. One slot
    // is released per call: a path added twice needs two removals.
    if (std::strcmp(slot.path, path.c_str()) == 0 &&
        slot.state.compare_exchange_strong(expected, kBusy)) {
      slot.state.store(kFree);
      return;
    }
  }
}

void add_child(pid_t pid) {
  if (pid <= 0)
    return;
  install_handler();
  // The slots are atomic and the handler only reads them: no signal needs holding back.
  for (auto &slot : child_slots) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, pid))
      return;
  }
}

void remove_child(pid_t pid) {
  if (pid <= 0)
    return;
  for (auto &slot : child_slots) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0))
      return;
  }
}

} // namespace ylem::signal_cleanup
