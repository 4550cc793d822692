// Compression of the bundle's files on a few worker threads, taken back in order.
#include "compress_queue.h"

#include <algorithm>
#include <cstdlib>

#include "yio/resources/zlib_codec.h"
#include "ylem/files.h"
#include "ylem/i18n.h"
#include "ylem/markup.h"
#include "ylem/signal_cleanup.h"
#include "ylem/strings.h"

namespace ybundlec {

namespace {

// Input bytes held by files waiting for or under compression, beyond the first.
constexpr std::size_t kHeldBytes = 8u << 20;

} // namespace

ylem::Error compression_error(const std::string &path) {
  return ylem::Error(ylem::error_domain::markup, ylem::MarkupError::invalid_content,
                     ylem::strprintf(_("Error compressing file %s"), path.c_str()));
}

std::size_t compress_workers() {
  if (auto env = ylem::getenv_str("YBUNDLEC_THREADS")) {
    char *end = nullptr;
    const long n = std::strtol(env->c_str(), &end, 10);
    // The whole value must be a positive number: "4x" and "0" fall through to the hardware count,
    // while "100" is capped at 64.
    if (end != env->c_str() && *end == '\0' && n > 0)
      return static_cast<std::size_t>(std::min(n, 64L));
  }
  // May be 0 when the count is unknown; the clamp turns that into 1.
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(hardware, 1, 8);
}

CompressQueue::CompressQueue(std::size_t workers) : window_(workers) {
  if (workers <= 1)
    return;
  // The workers keep the stop signals held all along, so that they reach the main
  // thread, where holding them around a registration means something.
  ylem::signal_cleanup::Hold hold;
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; i++)
    workers_.emplace_back([this] { run(); });
}

CompressQueue::~CompressQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that a worker between testing its condition and going to sleep cannot
    // miss the wake-up.
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread &worker : workers_)
    worker.join();
}

void CompressQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || next_to_start_ < jobs_.size(); });
    if (stopping_)
      return;
    // The reference outlives the unlock: a deque keeps its elements in place when others are added
    // or removed at the ends, and take_oldest() does not remove a job before its output is set.
    Job &job = jobs_[next_to_start_++];
    lock.unlock();
    auto packed = ylem::resources::zlib_compress(job.input, 9, kEntryHeaderSize);
    // The swap gives the input's memory back at once, outside the lock; held_bytes_ still counts
    // it until the job is taken back.
    std::string().swap(job.input);
    lock.lock();
    job.output = std::move(packed);
    done_.notify_all();
  }
}

void CompressQueue::take_oldest(std::unique_lock<std::mutex> &lock) {
  done_.wait(lock, [this] { return jobs_.front().output.has_value(); });
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  // Removing the front shifts every index down by one. With three jobs of which two were started,
  // the index goes from 2 to 1 and still names the third. It cannot pass below zero, as a job with
  // an output was started.
  next_to_start_--;
  held_bytes_ -= job.held;
  if (*job.output) {
    job.target->entry = std::move(*job.output).value();
    job.target->flags |= kFlagCompressed;
  } else if (!failure_) {
    // Jobs come back in the order given, so the first failure kept here is the earliest file's,
    // whichever worker ended first.
    failure_ = Failure{std::move(job.path), job.position};
  }
}

ylem::Status CompressQueue::compress(std::string contents, FileData &target,
                                     const std::string &path, std::pair<int, int> position) {
  if (workers_.empty()) {
    auto packed = ylem::resources::zlib_compress(contents, 9, kEntryHeaderSize);
    if (!packed)
      return compression_error(path);
    target.entry = std::move(packed).value();
    target.flags |= kFlagCompressed;
    return ylem::ok();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // With 6 MiB held, a 3 MiB file passes the 8 MiB limit and waits for the oldest job. An empty
  // queue takes a file of any size, otherwise one above the limit would wait forever.
  while (!jobs_.empty() && (jobs_.size() >= window_ || held_bytes_ + contents.size() > kHeldBytes))
    take_oldest(lock);
  if (failure_)
    return compression_error(failure_->path);
  Job &job = jobs_.emplace_back();
  // Measured before the move below empties the contents.
  job.held = contents.size();
  held_bytes_ += job.held;
  job.input = std::move(contents);
  job.target = &target;
  job.path = path;
  job.position = position;
  lock.unlock();
  work_.notify_one();
  return ylem::ok();
}

ylem::Status CompressQueue::wait_all() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!jobs_.empty())
    take_oldest(lock);
  if (failure_)
    return compression_error(failure_->path);
  return ylem::ok();
}

std::optional<CompressQueue::Failure> CompressQueue::finish() {
  (void)wait_all();
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

} // namespace ybundlec
