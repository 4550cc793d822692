// Compression of the bundle's files on a few worker threads, the largest first.
#include "compress_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "yio/internal/resources/zlib_codec.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/markup.h"
#include "ylem/internal/signal_cleanup.h"
#include "ylem/internal/strings.h"

namespace ybundlec {

namespace {

// Input bytes held by files waiting for or under compression, beyond the first.
constexpr std::size_t kHeldBytes = 8u << 20;
// The piece of a file read at a time while it is compressed.
constexpr std::size_t kReadPiece = 1u << 20;

ylem::Error invalid_content(std::string message) {
  return ylem::Error(ylem::error_domain::markup, ylem::MarkupError::invalid_content,
                     std::move(message));
}

// PATH read a piece at a time into its compressed entry; *SIZE is what was read.
ylem::Result<std::string> compress_from_file(const std::string &path, uint64_t size_hint,
                                             std::size_t *size) {
  uint64_t ignored = 0;
  auto fd = ylem::file_open_regular(path, &ignored);
  if (!fd)
    return read_error(path, fd.error());
  // A small file is read whole into a buffer of its size (and one byte more, which
  // finds its end); a larger one a piece at a time.
  const std::size_t piece =
      static_cast<std::size_t>(std::clamp<uint64_t>(size_hint + 1, 4096, kReadPiece));
  std::unique_ptr<char[]> buffer(new char[piece]);
  uint64_t total = 0;
  auto packed = ylem::resources::zlib_compress_from(
      [&]() -> ylem::Result<std::string_view> {
        for (;;) {
          ssize_t n = ::read(*fd, buffer.get(), piece);
          if (n < 0 && errno == EINTR)
            continue;
          if (n < 0)
            return read_error(
                path, ylem::file_error_from_errno(errno, N_("Failed to read file “%s”: %s"), path));
          total += static_cast<uint64_t>(n);
          if (total > kMaxFileSize)
            return file_too_large(path);
          return std::string_view(buffer.get(), static_cast<std::size_t>(n));
        }
      },
      static_cast<std::size_t>(std::min<uint64_t>(size_hint, kMaxFileSize)), 9, kEntryHeaderSize);
  ::close(*fd);
  if (!packed) {
    // A failure of the input is the input's; one of zlib, the compression's.
    if (packed.error().domain == ylem::error_domain::markup)
      return std::move(packed).error();
    return compression_error(path);
  }
  *size = static_cast<std::size_t>(total);
  return packed;
}

} // namespace

ylem::Error compression_error(const std::string &path) {
  return invalid_content(ylem::strprintf(_("Error compressing file %s"), path.c_str()));
}

ylem::Error read_error(const std::string &path, const ylem::Error &cause) {
  return invalid_content(
      ylem::strprintf(_("Error reading file %s: %s"), path.c_str(), cause.message.c_str()));
}

ylem::Error file_too_large(const std::string &path) {
  return invalid_content(
      ylem::strprintf(_("File %s is too large for a resource (at most %llu bytes)"), path.c_str(),
                      static_cast<unsigned long long>(kMaxFileSize)));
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

CompressQueue::CompressQueue(std::size_t workers) {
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
    ylem::MutexLock lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread &worker : workers_)
    worker.join();
}

namespace {

// The heap order of the waiting jobs: the largest on top; of two as large, the earlier.
struct SmallerOrLater {
  template <typename Job> bool operator()(const Job *a, const Job *b) const {
    return a->size != b->size ? a->size < b->size : a > b;
  }
};

} // namespace

void CompressQueue::work(Job &job) {
  if (job.from_file) {
    std::size_t size = 0;
    auto packed = compress_from_file(job.path, job.size, &size);
    if (!packed) {
      job.failure = std::move(packed).error();
      return;
    }
    job.target->size = size;
    job.target->entry = std::move(packed).value();
  } else {
    auto packed = ylem::resources::zlib_compress(job.input, 9, kEntryHeaderSize);
    std::string().swap(job.input);
    if (!packed) {
      job.failure = compression_error(job.path);
      return;
    }
    job.target->entry = std::move(packed).value();
  }
  job.target->flags |= kFlagCompressed;
}

ylem::Status CompressQueue::work_here(Job job) {
  work(job);
  if (job.failure)
    return std::move(*job.failure);
  return ylem::ok();
}

void CompressQueue::run() {
  ylem::MutexLock lock(mutex_);
  for (;;) {
    while (!stopping_ && waiting_.empty())
      work_.wait(mutex_);
    if (stopping_)
      return;
    std::pop_heap(waiting_.begin(), waiting_.end(), SmallerOrLater{});
    Job &job = *waiting_.back();
    waiting_.pop_back();
    lock.unlock();
    work(job);
    lock.lock();
    held_bytes_ -= job.held;
    job.done = true;
    failed_ = failed_ || job.failure.has_value();
    running_--;
    done_.notify_all();
  }
}

void CompressQueue::start(Job &job) {
  held_bytes_ += job.held;
  running_++;
  waiting_.push_back(&job);
  std::push_heap(waiting_.begin(), waiting_.end(), SmallerOrLater{});
  work_.notify_one();
}

ylem::Status CompressQueue::compress(std::string contents, FileData &target,
                                     const std::string &path, std::pair<int, int> position) {
  if (workers_.empty()) {
    Job job;
    job.input = std::move(contents);
    job.target = &target;
    job.path = path;
    return work_here(std::move(job));
  }
  ylem::MutexLock lock(mutex_);
  while (!failed_ && held_bytes_ != 0 && held_bytes_ + contents.size() > kHeldBytes)
    done_.wait(mutex_);
  if (failed_)
    return compression_error(path);
  Job &job = jobs_.emplace_back();
  job.size = contents.size();
  job.held = contents.size();
  job.input = std::move(contents);
  job.target = &target;
  job.path = path;
  job.position = position;
  start(job);
  return ylem::ok();
}

ylem::Status CompressQueue::compress_file(const std::string &path, uint64_t size, FileData &target,
                                          std::pair<int, int> position) {
  if (workers_.empty()) {
    Job job;
    job.from_file = true;
    job.size = static_cast<std::size_t>(std::min<uint64_t>(size, kMaxFileSize));
    job.target = &target;
    job.path = path;
    return work_here(std::move(job));
  }
  ylem::MutexLock lock(mutex_);
  if (failed_)
    return compression_error(path);
  Job &job = jobs_.emplace_back();
  job.from_file = true;
  job.size = static_cast<std::size_t>(std::min<uint64_t>(size, kMaxFileSize));
  job.target = &target;
  job.path = path;
  job.position = position;
  start(job);
  return ylem::ok();
}

void CompressQueue::wait_done() {
  while (running_ != 0)
    done_.wait(mutex_);
}

ylem::Status CompressQueue::wait_all() {
  ylem::MutexLock lock(mutex_);
  wait_done();
  for (const Job &job : jobs_)
    if (job.failure)
      return *job.failure;
  return ylem::ok();
}

std::optional<CompressQueue::Failure> CompressQueue::finish() {
  ylem::MutexLock lock(mutex_);
  wait_done();
  for (const Job &job : jobs_)
    if (job.failure)
      return Failure{job.path, job.position, *job.failure};
  return std::nullopt;
}

} // namespace ybundlec
