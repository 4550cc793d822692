// A read-only file brought into memory in pieces, each the first time it is used.
//
// A lookup in a large hash-table file touches a few pages of it: reading those alone
// costs what mapping the file does. Unlike a mapping, the memory is the process's own:
// a file cut short or rewritten in place under it never raises a signal; the pieces
// read before stay as they were, and a piece that lies past the file's new end is
// reported by load() (and reads as zeros).
#pragma once

#include "ylem/internal/error.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ylem {

class FilePages {
public:
  // Opens PATH, a regular file; nothing of it is read yet.
  static Result<std::shared_ptr<const FilePages>> open(const std::string &path);
  ~FilePages();
  FilePages(const FilePages &) = delete;
  FilePages &operator=(const FilePages &) = delete;

  // The file's bytes as they were sized at open; only what load() accepted may be read.
  std::string_view data() const { return {base_, size_}; }
  // Reads in the pieces that hold [OFFSET, OFFSET + SIZE) unless they were read before.
  // False when the range lies outside the file or the file no longer holds all of it.
  // Safe from any thread; a piece, once read, never changes.
  bool load(size_t offset, size_t size) const;

  // Copies [OFFSET, OFFSET + SIZE) of the file as it is now into OUT without keeping it:
  // for a pass over a large part that is not read again. False when the file does not
  // hold it all.
  bool copy(size_t offset, size_t size, char *out) const;

  // The size of a piece: one page. A lookup wants a few bytes at each place it visits,
  // and each byte more read in is a copy a mapping did not make.
  static constexpr size_t piece_size = 4096;

private:
  FilePages() = default;
  enum State : unsigned char { unread, read_whole, cut_short };
  bool read_pieces(size_t first, size_t end) const;
  // Reads up to SIZE bytes at OFFSET into OUT; the number read.
  size_t read_at(size_t offset, size_t size, char *out) const;

  int fd_ = -1;
  char *base_ = nullptr;
  size_t size_ = 0, mapped_ = 0;
  std::unique_ptr<std::atomic<unsigned char>[]> states_;
  mutable std::mutex mutex_;
};

} // namespace ylem
