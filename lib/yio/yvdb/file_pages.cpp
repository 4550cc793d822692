// Pieces of a file read into private anonymous memory on first use.
#include "yio/internal/yvdb/file_pages.h"

#include "ylem/internal/i18n.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ylem {

Result<std::shared_ptr<const FilePages>> FilePages::open(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return file_error_from_errno(errno, N_("Failed to open file “%s”: %s"), path);
  std::shared_ptr<FilePages> pages(new FilePages);
  pages->fd_ = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return file_error_from_errno(errno, N_("Failed to get attributes of file “%s”: %s"), path);
  if (!S_ISREG(st.st_mode))
    return make_error(error_domain::file, EINVAL,
                      _("Failed to %.*s \xe2\x80\x9c%.*s\xe2\x80\x9d: not a regular file"), 9,
                      "read file", static_cast<int>(path.size()), path.data());
  pages->size_ = static_cast<size_t>(st.st_size);
  if (pages->size_ == 0)
    return std::shared_ptr<const FilePages>(std::move(pages));
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  pages->mapped_ = (pages->size_ + page - 1) / page * page;
  // Anonymous memory: its pages cost nothing until a piece is read into them.
  void *addr = ::mmap(nullptr, pages->mapped_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (addr == MAP_FAILED) {
    pages->mapped_ = 0;
    return file_error_from_errno(errno, N_("Failed to read file “%s”: %s"), path);
  }
  pages->base_ = static_cast<char *>(addr);
  const size_t pieces = (pages->size_ + piece_size - 1) / piece_size;
  pages->states_ = std::make_unique<std::atomic<unsigned char>[]>(pieces);
  return std::shared_ptr<const FilePages>(std::move(pages));
}

FilePages::~FilePages() {
  if (base_)
    ::munmap(base_, mapped_);
  if (fd_ >= 0)
    ::close(fd_);
}

bool FilePages::load(size_t offset, size_t size) const {
  if (offset > size_ || size > size_ - offset)
    return false;
  if (size == 0)
    return true;
  const size_t first = offset / piece_size, last = (offset + size - 1) / piece_size;
  bool whole = true;
  for (size_t i = first; i <= last && whole; i++)
    whole = states_[i].load(std::memory_order_acquire) == read_whole;
  if (whole)
    return true;
  std::lock_guard<std::mutex> lock(mutex_);
  bool ok = true;
  for (size_t i = first; i <= last;) {
    unsigned char state = states_[i].load(std::memory_order_relaxed);
    if (state != unread) {
      ok = ok && state == read_whole;
      i++;
      continue;
    }
    // The unread pieces in a row come in with one read.
    size_t end = i + 1;
    while (end <= last && states_[end].load(std::memory_order_relaxed) == unread)
      end++;
    ok = read_pieces(i, end) && ok;
    i = end;
  }
  return ok;
}

bool FilePages::copy(size_t offset, size_t size, char *out) const {
  if (offset > size_ || size > size_ - offset)
    return false;
  return read_at(offset, size, out) == size;
}

size_t FilePages::read_at(size_t offset, size_t size, char *out) const {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd_, out + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Called with the mutex held, for unread pieces [FIRST, END).
bool FilePages::read_pieces(size_t first, size_t end) const {
  const size_t start = first * piece_size;
  const size_t want = std::min(end * piece_size, size_) - start;
  const size_t got = read_at(start, want, base_ + start);
  // What was not read stays zero, as anonymous memory starts.
  for (size_t i = first; i < end; i++) {
    const size_t piece_end = std::min((i + 1) * piece_size, size_) - start;
    states_[i].store(got >= piece_end ? read_whole : cut_short, std::memory_order_release);
  }
  return got == want;
}

} // namespace ylem
