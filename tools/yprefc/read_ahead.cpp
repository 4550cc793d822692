// The reading thread and the hand-over of its files.
#include "read_ahead.h"

#include "parse.h"

#include "ylem/files.h"

using namespace ylem;

namespace yprefc {

ReadAhead::ReadAhead(const std::vector<std::string> &files, size_t window)
    : files_(files), slots_(std::max<size_t>(window, 2)) {
  reader_ = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void ReadAhead::run() {
  for (size_t i = 0; i < files_.size(); i++) {
    {
      // The slot is free once the file before it that used the slot has been passed:
      // the one handed out last is still in use. A full window waits until half of it
      // is free, so that the threads do not wake each other for every file.
      MutexLock lock(mutex_);
      if (!(i + 1 < taken_ + slots_.size())) {
        reader_waiting_ = true;
        while (!(stopping_ || i + slots_.size() / 2 < taken_ + slots_.size()))
          changed_.wait(mutex_);
        reader_waiting_ = false;
      }
      if (stopping_)
        return;
    }
    File &file = slots_[i % slots_.size()];
    file.contents.clear();
    file.read = file_append_contents(files_[i], file.contents);
    if (file.read)
      file.events.record(file.contents, schema_markup_flags);
    bool wake;
    {
      MutexLock lock(mutex_);
      produced_ = i + 1;
      wake = taker_waiting_;
    }
    if (wake)
      changed_.notify_all();
  }
}

const ReadAhead::File &ReadAhead::next() {
  MutexLock lock(mutex_);
  if (produced_ <= taken_) {
    taker_waiting_ = true;
    while (!(produced_ > taken_))
      changed_.wait(mutex_);
    taker_waiting_ = false;
  }
  const File &file = slots_[taken_ % slots_.size()];
  taken_++;
  // The reader waits to read file produced_ until half of the window is free.
  const bool wake = reader_waiting_ && produced_ + slots_.size() / 2 < taken_ + slots_.size();
  lock.unlock();
  if (wake)
    changed_.notify_all();
  return file;
}

} // namespace yprefc
