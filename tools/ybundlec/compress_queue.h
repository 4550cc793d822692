// Compression of the bundle's files on a few worker threads, the largest waiting file
// first, so that a large file starts early and the others fill the remaining workers.
// The first failure reported is the one of the earliest file given, as when the files
// are compressed one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "file_data.h"
#include "ylem/internal/error.h"
#include "ylem/internal/thread_safety.h"

namespace ybundlec {

class CompressQueue {
public:
  // With one worker every file is compressed by the caller, as it is given.
  explicit CompressQueue(std::size_t workers);
  // Stops the workers; files still waiting are dropped.
  ~CompressQueue();
  CompressQueue(const CompressQueue &) = delete;
  CompressQueue &operator=(const CompressQueue &) = delete;

  // A file that could not be compressed: the file, where in the description it was
  // given, and what went wrong.
  struct Failure {
    std::string path;
    std::pair<int, int> position;
    ylem::Error error;
  };

  // Compresses CONTENTS (read from PATH) into TARGET's entry, which must stay in
  // place until finish(). Waits first while too many bytes are held. Compressed
  // here, a failure is returned at once; on a worker, it is kept for finish() with
  // POSITION, and the next calls fail.
  ylem::Status compress(std::string contents, FileData &target, const std::string &path,
                        std::pair<int, int> position);
  // The same for the file PATH of about SIZE bytes, read as it is compressed: its
  // bytes are never all held. TARGET's size is set from what was read.
  ylem::Status compress_file(const std::string &path, uint64_t size, FileData &target,
                             std::pair<int, int> position);
  // Waits for every file given so far, filling their entries; fails once a
  // compression has failed.
  ylem::Status wait_all();
  // Waits for every file given so far; the first one, in the order given, whose
  // compression failed.
  std::optional<Failure> finish();

private:
  struct Job {
    std::string input;                  // the bytes, or empty with a file to read
    bool from_file = false;             // read from PATH while compressed
    std::size_t size = 0;               // of the input: the order of the work
    std::size_t held = 0;               // input bytes counted in held_bytes_
    std::optional<ylem::Error> failure; // set when done, if it failed
    bool done = false;
    FileData *target = nullptr;
    std::string path;
    std::pair<int, int> position;
  };

  void run() Y_EXCLUDES(mutex_);
  // Compresses JOB's input into its entry. A job's fields are its worker's from the
  // time a worker takes it until it is done, and the queue's otherwise.
  static void work(Job &job);
  // With no workers: JOB compressed by the caller, its failure returned.
  static ylem::Status work_here(Job job);
  // Gives JOB to the workers.
  void start(Job &job) Y_REQUIRES(mutex_);
  // Waits until every job is done.
  void wait_done() Y_REQUIRES(mutex_);

  ylem::Mutex mutex_;
  std::deque<Job> jobs_ Y_GUARDED_BY(mutex_);       // given, in order (references stay valid)
  std::vector<Job *> waiting_ Y_GUARDED_BY(mutex_); // not taken yet: a heap, the largest on top
  std::size_t held_bytes_ Y_GUARDED_BY(mutex_) = 0; // input bytes not yet compressed
  std::size_t running_ Y_GUARDED_BY(mutex_) = 0;    // jobs given and not done
  bool failed_ Y_GUARDED_BY(mutex_) = false;        // a job failed
  bool stopping_ Y_GUARDED_BY(mutex_) = false;
  ylem::CondVar work_, done_;
  std::vector<std::thread> workers_; // started by the constructor, joined by the destructor
};

// The message of a file that could not be compressed.
ylem::Error compression_error(const std::string &path);

// The message of a file that could not be read.
ylem::Error read_error(const std::string &path, const ylem::Error &cause);

// The message of a file larger than an entry can record.
ylem::Error file_too_large(const std::string &path);

// The number of workers: YBUNDLEC_THREADS when set to a positive number, else the
// hardware threads, at most 8.
std::size_t compress_workers();

} // namespace ybundlec
