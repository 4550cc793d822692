// Locks that say what they guard: a mutex, its scoped holder and a condition variable
// for Clang's thread-safety analysis (-Wthread-safety), which then checks at compile
// time that every field marked Y_GUARDED_BY(m) is touched with m held and every
// function marked Y_REQUIRES(m) is called with it held. Other compilers see plain
// standard locks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define Y_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define Y_THREAD_ATTRIBUTE(x)
#endif

#define Y_CAPABILITY(x) Y_THREAD_ATTRIBUTE(capability(x))
#define Y_SCOPED_CAPABILITY Y_THREAD_ATTRIBUTE(scoped_lockable)
#define Y_GUARDED_BY(x) Y_THREAD_ATTRIBUTE(guarded_by(x))
#define Y_PT_GUARDED_BY(x) Y_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define Y_REQUIRES(...) Y_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define Y_ACQUIRE(...) Y_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define Y_RELEASE(...) Y_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define Y_TRY_ACQUIRE(...) Y_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define Y_EXCLUDES(...) Y_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define Y_RETURN_CAPABILITY(x) Y_THREAD_ATTRIBUTE(lock_returned(x))
// For the few functions whose locking the analysis cannot follow; say why beside it.
#define Y_NO_THREAD_SAFETY_ANALYSIS Y_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace ylem {

// A plain (not recursive) mutex.
class Y_CAPABILITY("mutex") Mutex {
public:
  Mutex() = default;
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;

  void lock() Y_ACQUIRE() { m_.lock(); }
  void unlock() Y_RELEASE() { m_.unlock(); }
  bool try_lock() Y_TRY_ACQUIRE(true) { return m_.try_lock(); }

  // For the analysis: states that the caller holds the mutex.
  void assert_held() const Y_THREAD_ATTRIBUTE(assert_capability(this)) {}

  std::mutex &native() { return m_; }

private:
  std::mutex m_;
};

// Holds a Mutex for its scope; unlock() and lock() let it go and take it again within.
class Y_SCOPED_CAPABILITY MutexLock {
public:
  explicit MutexLock(Mutex &m) Y_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexLock() Y_RELEASE() {
    if (held_)
      m_.unlock();
  }
  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;

  void unlock() Y_RELEASE() {
    m_.unlock();
    held_ = false;
  }
  void lock() Y_ACQUIRE() {
    m_.lock();
    held_ = true;
  }

private:
  Mutex &m_;
  bool held_ = true;
};

// A condition variable waited on with a Mutex held.
class CondVar {
public:
  void notify_one() { cv_.notify_one(); }
  void notify_all() { cv_.notify_all(); }

  void wait(Mutex &m) Y_REQUIRES(m) {
    std::unique_lock<std::mutex> lock(m.native(), std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  // False when the time ran out.
  template <typename Rep, typename Period>
  bool wait_for(Mutex &m, std::chrono::duration<Rep, Period> time) Y_REQUIRES(m) {
    std::unique_lock<std::mutex> lock(m.native(), std::adopt_lock);
    std::cv_status status = cv_.wait_for(lock, time);
    lock.release();
    return status == std::cv_status::no_timeout;
  }

private:
  std::condition_variable cv_;
};

} // namespace ylem
