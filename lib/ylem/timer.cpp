// Monotonic and wall-clock time, and the stopwatch.
#include "ylem/internal/timer.h"

#include <time.h>

namespace ylem {

namespace {
std::int64_t clock_us(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
} // namespace

std::int64_t monotonic_time_us() {
  return clock_us(CLOCK_MONOTONIC);
}
std::int64_t real_time_us() {
  return clock_us(CLOCK_REALTIME);
}

Timer::Timer() : start_us_(monotonic_time_us()) {}

void Timer::start() {
  active_ = true;
  start_us_ = monotonic_time_us();
}

void Timer::stop() {
  if (!active_)
    return;
  active_ = false;
  end_us_ = monotonic_time_us();
}

void Timer::resume() {
  if (active_)
    return;
  // Shift the start so that the time already counted is kept.
  start_us_ = monotonic_time_us() - (end_us_ - start_us_);
  active_ = true;
}

void Timer::reset() {
  start_us_ = monotonic_time_us();
  end_us_ = start_us_;
}

std::int64_t Timer::elapsed_us() const {
  return (active_ ? monotonic_time_us() : end_us_) - start_us_;
}

double Timer::elapsed() const {
  return static_cast<double>(elapsed_us()) / 1e6;
}

} // namespace ylem
