// Compression of the bundle's files on a few worker threads, taken back in the order
// the files were given, so that the entries and the first failure are those of
// compressing the files one by one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "file_data.h"
#include "ylem/error.h"

namespace ybundlec {

class CompressQueue {
public:
  // With one worker every file is compressed by the caller, as it is given.
  explicit CompressQueue(std::size_t workers);
  // Stops the workers; files still waiting are dropped.
  ~CompressQueue();
  CompressQueue(const CompressQueue &) = delete;
  CompressQueue &operator=(const CompressQueue &) = delete;

  // A compression that failed on a worker: the file, and where in the description
  // it was given.
  struct Failure {
    std::string path;
    std::pair<int, int> position;
  };

  // Compresses CONTENTS (read from PATH) into TARGET's entry, which must stay in
  // place until finish(). Waits first while too many files are held. Compressed
  // here, a failure is returned at once; on a worker, it is kept for finish() with
  // POSITION, and the next calls fail.
  ylem::Status compress(std::string contents, FileData &target, const std::string &path,
                        std::pair<int, int> position);
  // Waits for every file given so far, filling their entries; fails once a
  // compression has failed.
  ylem::Status wait_all();
  // Waits for every file given so far; the first one, in the order given, whose
  // compression failed.
  std::optional<Failure> finish();

private:
  struct Job {
    std::string input;
    std::size_t held = 0;                            // input bytes counted in held_bytes_
    std::optional<ylem::Result<std::string>> output; // set once compressed
    FileData *target = nullptr;
    std::string path;
    std::pair<int, int> position;
  };

  void run();
  // Waits for the oldest job and fills its entry; the lock is held.
  void take_oldest(std::unique_lock<std::mutex> &lock);

  std::size_t window_;
  std::deque<Job> jobs_;          // given, not yet taken back, oldest first
  std::size_t next_to_start_ = 0; // index in jobs_ of the first job no worker took
  std::size_t held_bytes_ = 0;    // input bytes of jobs_
  std::optional<Failure> failure_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The message of a file that could not be compressed.
ylem::Error compression_error(const std::string &path);

// The number of workers: YBUNDLEC_THREADS when set to a positive number, else the
// hardware threads, at most 8.
std::size_t compress_workers();

} // namespace ybundlec
