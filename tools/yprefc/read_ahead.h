// Reading schema files ahead of the compiler: a thread of its own reads the files in
// order and records each one's markup, at most a few files ahead, while the compiler
// takes them in the same order. Everything with an order (messages, tables, the cache)
// comes from the taker, so the output is that of reading the files one by one.
#pragma once

#include "markup_events.h"
#include "ylem/thread_safety.h"

#include <string>
#include <thread>
#include <vector>

namespace yprefc {

class ReadAhead {
public:
  // A file as read: its markup, or why it could not be read.
  struct File {
    ylem::Status read = ylem::ok();
    MarkupEvents events;
    std::string contents; // the reader's buffer, reused from file to file
  };

  // Starts reading FILES (kept by the caller until this is gone), at most WINDOW ahead.
  ReadAhead(const std::vector<std::string> &files, size_t window);
  // Stops the reader, wherever it is.
  ~ReadAhead();
  ReadAhead(const ReadAhead &) = delete;
  ReadAhead &operator=(const ReadAhead &) = delete;

  // The next file in order (waiting for it), valid until the next call.
  const File &next() Y_EXCLUDES(mutex_);

private:
  void run() Y_EXCLUDES(mutex_);

  const std::vector<std::string> &files_;
  std::vector<File> slots_; // file I in slot I % size
  ylem::Mutex mutex_;
  ylem::CondVar changed_;
  size_t produced_ Y_GUARDED_BY(mutex_) = 0; // files read
  size_t taken_ Y_GUARDED_BY(mutex_) = 0;    // files handed out (the last still in use)
  bool stopping_ Y_GUARDED_BY(mutex_) = false;
  bool reader_waiting_ Y_GUARDED_BY(mutex_) = false;
  bool taker_waiting_ Y_GUARDED_BY(mutex_) = false;
  std::thread reader_;
};

} // namespace yprefc
