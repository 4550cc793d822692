// Reading schema files ahead of the compiler: a thread of its own reads the files in
// order and records each one's markup, at most a few files ahead, while the compiler
// takes them in the same order. Everything with an order (messages, tables, the cache)
// comes from the taker, so the output is that of reading the files one by one.
#pragma once

#include "markup_events.h"

#include <condition_variable>
#include <mutex>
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
  const File &next();

private:
  void run();

  const std::vector<std::string> &files_;
  std::vector<File> slots_; // file I in slot I % size
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t produced_ = 0, taken_ = 0; // files read, files handed out (the last still in use)
  bool stopping_ = false;
  bool reader_waiting_ = false, taker_waiting_ = false;
  std::thread reader_;
};

} // namespace yprefc
