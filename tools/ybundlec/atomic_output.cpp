// An output file written piece by piece and replaced atomically.
#include "atomic_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ylem/files.h"

namespace ybundlec {

namespace {
// The most text that is gathered before it is written out: 1 MiB.
constexpr std::size_t kBufferSize = 1 << 20;
}

// After a successful commit both members are already reset and nothing happens here. After a
// failed one the path is still set, so the temporary file goes and the target stays as it was.
AtomicOutput::~AtomicOutput() {
  if (fd_ >= 0)
    ::close(fd_);
  if (!tmp_path_.empty())
    ::unlink(tmp_path_.c_str());
}

ylem::Status AtomicOutput::open(const std::string &target) {
  target_ = target;
  std::string name = ".";
  name += ylem::path_get_basename(target);
  name += ".XXXXXX";
  // For "out/res.c" the template is "out/.res.c.XXXXXX". It has to share the target's directory
  // because rename cannot cross filesystems.
  auto tmp = ylem::file_make_tmp(ylem::build_filename({ylem::path_get_dirname(target), name}));
  if (!tmp)
    return std::move(tmp).error();
  fd_ = tmp->fd;
  tmp_path_ = tmp->path;
  buffer_.reserve(kBufferSize);
  return ylem::ok();
}

void AtomicOutput::append(std::string_view text) {
  // The result can be dropped because flush keeps the error in error_, and commit reports it.
  if (buffer_.size() + text.size() > kBufferSize && !buffer_.empty())
    (void)flush();
  // A piece this large has already forced out any earlier text above, so assign overwrites nothing
  // unwritten.
  if (text.size() >= kBufferSize) {
    buffer_.assign(text);
    (void)flush();
    return;
  }
  buffer_.append(text);
}

// The first error sticks: later calls write nothing, drop the buffer and return the same error.
ylem::Status AtomicOutput::flush() {
  std::size_t done = 0;
  while (error_ == 0 && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    // A write that returns 0 sets no errno, so it counts as EIO; otherwise the loop could spin
    // forever.
    if (n <= 0)
      error_ = n < 0 ? errno : EIO;
    else
      done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  if (error_)
    return ylem::io_error_from_errno(error_, "Failed to write " + tmp_path_);
  return ylem::ok();
}

ylem::Status AtomicOutput::commit() {
  // Catches a commit without an open file, including a second commit after a successful one.
  if (fd_ < 0)
    return ylem::io_error_from_errno(EBADF, "Failed to write " + target_);
  if (auto st = flush(); !st)
    return st;
  // The umask can be read only by setting it, so it is put back at once. With 022 the file gets
  // mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The data is synced before the rename, so that the target's name does not come to stand for
  // contents not yet on disk.
  if (::fchmod(fd_, 0666 & ~mask) != 0 || ::fsync(fd_) != 0)
    return ylem::io_error_from_errno(errno, "Failed to write " + tmp_path_);
  const int fd = fd_;
  // Cleared before close, so that the destructor cannot close the same descriptor again when close
  // fails.
  fd_ = -1;
  if (::close(fd) != 0)
    return ylem::io_error_from_errno(errno, "Failed to write " + tmp_path_);
  if (::rename(tmp_path_.c_str(), target_.c_str()) != 0)
    return ylem::io_error_from_errno(errno, "Failed to rename " + tmp_path_);
  tmp_path_.clear();
  return ylem::ok();
}

} // namespace ybundlec
