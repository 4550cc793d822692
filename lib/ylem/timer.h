// Monotonic time and a stopwatch.
#pragma once

#include <cstdint>

namespace ylem {

// Microseconds of a clock that never jumps (not related to the wall clock).
std::int64_t monotonic_time_us();
// Microseconds since the epoch, wall clock.
std::int64_t real_time_us();

// A stopwatch; runs from construction.
class Timer {
public:
  Timer();
  void start();  // restarts from zero
  void stop();   // freezes the elapsed time
  void resume(); // continues a stopped timer, keeping what it had
  void reset();  // zero; keeps running or stopped as it was
  bool is_active() const { return active_; }
  double elapsed() const;          // seconds
  std::int64_t elapsed_us() const; // microseconds

private:
  std::int64_t start_us_ = 0;
  std::int64_t end_us_ = 0;
  bool active_ = true;
};

} // namespace ylem
