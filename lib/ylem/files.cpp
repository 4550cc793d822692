// Files, directories, paths, environment and XDG directories.
#include "ylem/internal/files.h"
#include "ylem/internal/log.h"
#include "ylem/internal/signal_cleanup.h"

#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <random>
#include <signal.h>
#include <span>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ylem {

namespace {

// The characters that replace a temporary file template's "XXXXXX".
const char tmp_letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A string_view need not end in a zero byte, but the system calls below take C strings, so paths
// are copied here first. In calls such as cstr(path).c_str() the copy is a temporary that lasts
// until the end of the full expression, so the pointer must not be kept beyond it.
std::string cstr(std::string_view s) {
  return std::string(s);
}

// Closes FD on scope exit unless released.
struct FdGuard {
  // The descriptor this guard owns; a negative value means there is nothing to close.
  int fd;
  explicit FdGuard(int f) : fd(f) {}
  ~FdGuard() {
    if (fd >= 0)
      ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

Status write_all(int fd, std::string_view data, std::string_view path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return file_error_from_errno(errno, N_("Failed to write to file “%s”: %s"), path);
    }
    done += static_cast<size_t>(n);
  }
  return ok();
}

// Replaces the six 'X' at POS of NAME by random characters and tries to create the
// file with MODE (under the umask), retrying on collisions.
Result<TmpFile> create_from_template(std::string name, size_t pos, std::string_view shown,
                                     mode_t mode = 0600) {
  static thread_local std::mt19937_64 rng(std::random_device{}() ^
                                          (static_cast<uint64_t>(::getpid()) << 32));
  for (int attempt = 0; attempt < 1000; attempt++) {
    uint64_t v = rng();
    for (size_t i = 0; i < 6; i++) {
      name[pos + i] = tmp_letters[v % (sizeof(tmp_letters) - 1)];
      v /= sizeof(tmp_letters) - 1;
    }
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0)
      return TmpFile{std::move(name), fd};
    if (errno != EEXIST)
      return file_error_from_errno(errno, N_("Failed to create file “%s”: %s"), shown);
  }
  return file_error_from_errno(EEXIST, N_("Failed to create file “%s”: %s"), shown);
}

// Small pieces are gathered up to 1 MiB before they are written.
constexpr size_t replacement_buffer_size = 1 << 20;
// A piece this large goes to the file as it comes: buffering it would save few system
// calls, and grow the buffer of a writer that stages its own output.
constexpr size_t replacement_direct_size = 64 * 1024;

// NAME is PREFIX followed by six characters a temporary file's template got.
bool is_replacement_name(std::string_view name, std::string_view prefix) {
  // The exact length matters: with the prefix ".prefs." (7 characters) only names of 13 characters
  // pass, so ".prefs.lock" and ".prefs.a1B2c3d" are not taken for temporary files.
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix)
    return false;
  // strchr() also finds the terminating zero of the letters, so a zero byte in NAME has to be
  // refused separately.
  for (char c : name.substr(prefix.size()))
    if (!std::strchr(tmp_letters, c) || c == '\0')
      return false;
  return true;
}

// The file a replacement of PATH writes: PATH, or when PATH is a symbolic link the
// file the chain of links finally names (which need not exist yet). A chain that
// loops names no file: ELOOP.
Result<std::string> replaced_path(const std::string &path, std::string_view shown) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      return path; // written through the link; /proc links name no real path
    if (char *real = ::realpath(path.c_str(), nullptr)) {
      std::string resolved = real;
      std::free(real);
      return resolved;
    }
    return path;
  }
  if (errno == ELOOP)
    return file_error_from_errno(ELOOP, N_("Failed to create file “%s”: %s"), shown);
  // A dangling link: follow it by hand to the name that is missing.
  std::string current = path;
  for (int hops = 0; hops < 40; hops++) {
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return current;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size())
      return path;
    target.resize(static_cast<size_t>(n));
    current =
        path_is_absolute(target) ? target : build_filename({path_get_dirname(current), target});
  }
  return file_error_from_errno(ELOOP, N_("Failed to create file “%s”: %s"), shown);
}

// Opens PATH for reading without waiting on a FIFO or a device with no data, and
// fills ST from the file opened.
Result<int> open_for_reading(std::string_view path, struct stat &st) {
  int fd = ::open(cstr(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return file_error_from_errno(errno, N_("Failed to open file “%s”: %s"), path);
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return file_error_from_errno(err, N_("Failed to get attributes of file “%s”: %s"), path);
  }
  return fd;
}

// ACTION and PATH are views without a terminating zero, so the format takes their lengths
// ("%.*s"), which must be passed as int.
Error not_regular(std::string_view action, std::string_view path) {
  return make_error(error_domain::file, EINVAL,
                    _("Failed to %.*s \xe2\x80\x9c%.*s\xe2\x80\x9d: not a regular file"),
                    static_cast<int>(action.size()), action.data(), static_cast<int>(path.size()),
                    path.data());
}

Error bad_template(std::string_view tmpl) {
  return make_error(error_domain::file, EINVAL,
                    _("Temporary file template \xe2\x80\x9c%.*s\xe2\x80\x9d must hold XXXXXX"),
                    static_cast<int>(tmpl.size()), tmpl.data());
}

} // namespace

Result<std::string> file_get_contents(std::string_view path) {
  std::string data;
  if (Status st = file_append_contents(path, data); !st)
    return std::move(st).error();
  return data;
}

Result<int> file_open_regular(std::string_view path, uint64_t *size) {
  struct stat st;
  auto fd = open_for_reading(path, st);
  if (!fd)
    return std::move(fd).error();
  if (!S_ISREG(st.st_mode)) {
    ::close(*fd);
    if (S_ISDIR(st.st_mode))
      return file_error_from_errno(EISDIR, N_("Failed to read file “%s”: %s"), path);
    return not_regular("read file", path);
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

Status file_append_contents(std::string_view path, std::string &out) {
  uint64_t size = 0;
  auto fd = file_open_regular(path, &size);
  if (!fd)
    return std::move(fd).error();
  FdGuard guard(*fd);
  const size_t start = out.size();
  if (size > 0)
    out.reserve(start + static_cast<size_t>(size));
  if (int err = read_to_end(*fd, out)) {
    out.resize(start);
    return file_error_from_errno(err, N_("Failed to read file “%s”: %s"), path);
  }
  return ok();
}

// Bytes read before an error stay in OUT; a caller that wants all or nothing trims them, as
// file_append_contents does.
int read_to_end(int fd, std::string &out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    // Zero bytes is the end of the file, or for a pipe that all writers have closed it.
    if (n == 0)
      return 0;
    out.append(buf, static_cast<size_t>(n));
  }
}

Result<FileReplacement> FileReplacement::begin(std::string_view path, unsigned mode) {
  if (path.empty())
    return file_error_from_errno(ENOENT, N_("Failed to create file “%s”: %s"), path);
  FileReplacement r;
  auto target = replaced_path(cstr(path), path);
  if (!target)
    return std::move(target).error();
  r.target_ = std::move(*target);
  struct stat st;
  if (::stat(r.target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a FIFO is written as it stands: renaming a file over it would
    // take its place.
    r.fd_ = ::open(r.target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (r.fd_ < 0)
      return file_error_from_errno(errno, N_("Failed to open file “%s”: %s"), path);
    r.direct_ = true;
    return r;
  }
  std::string tmpl =
      build_filename({path_get_dirname(r.target_), "." + path_get_basename(r.target_) + ".XXXXXX"});
  bool tracked = signal_cleanup::tracking_replacement_files();
  std::optional<signal_cleanup::Hold> hold;
  if (tracked)
    hold.emplace(); // created and registered as one step
  auto tmp = create_from_template(tmpl, tmpl.size() - 6, path, static_cast<mode_t>(mode & 07777));
  if (!tmp)
    return std::move(tmp).error();
  r.fd_ = tmp->fd;
  r.tmp_path_ = std::move(tmp->path);
  if (tracked)
    signal_cleanup::add_file(r.tmp_path_);
  return r;
}

// Ownership passes on entirely. A moved-from string may hold anything, so tmp_path_ is cleared
// explicitly: otherwise the old object's destructor could unlink the file the new one is still
// writing.
FileReplacement::FileReplacement(FileReplacement &&other) noexcept
    : target_(std::move(other.target_)), tmp_path_(std::move(other.tmp_path_)),
      buffer_(std::move(other.buffer_)), fd_(other.fd_), direct_(other.direct_),
      error_(std::move(other.error_)) {
  other.fd_ = -1;
  other.tmp_path_.clear();
}

FileReplacement &FileReplacement::operator=(FileReplacement &&other) noexcept {
  if (this != &other) {
    // The replacement held so far is dropped uncommitted, its temporary file included, before the
    // members are overwritten; afterwards its path and descriptor would be lost.
    discard();
    target_ = std::move(other.target_);
    tmp_path_ = std::move(other.tmp_path_);
    buffer_ = std::move(other.buffer_);
    fd_ = other.fd_;
    direct_ = other.direct_;
    error_ = std::move(other.error_);
    other.fd_ = -1;
    other.tmp_path_.clear();
  }
  return *this;
}

FileReplacement::~FileReplacement() {
  discard();
}

// Can be called repeatedly: the descriptor and path are reset, so a second call does nothing. A
// direct target has no tmp_path_ and is merely closed, not unlinked.
void FileReplacement::discard() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  if (!tmp_path_.empty()) {
    ::unlink(tmp_path_.c_str());
    // Must come before tmp_path_ is cleared, since untrack() names the file by it.
    untrack();
  }
  tmp_path_.clear();
}

void FileReplacement::untrack() const {
  if (signal_cleanup::tracking_replacement_files())
    signal_cleanup::remove_file(tmp_path_);
}

void FileReplacement::append(std::string_view data) {
  // After the first error further data is ignored, so that commit() reports the original cause.
  // Nothing is taken after a commit either, when fd_ is -1.
  if (error_ || fd_ < 0)
    return;
  // Pieces that reach the buffer are below 64 KiB and it is emptied before it would pass 1 MiB, so
  // it does not grow beyond that.
  if (buffer_.size() + data.size() > replacement_buffer_size && !buffer_.empty())
    flush();
  if (data.size() >= replacement_direct_size) {
    // What is buffered precedes DATA in the file and so has to be written first.
    flush();
    if (!error_)
      if (auto st = write_all(fd_, data, direct_ ? target_ : tmp_path_); !st)
        error_ = std::move(st).error();
    return;
  }
  buffer_.append(data);
}

void FileReplacement::write_at(uint64_t offset, std::string_view data) {
  y_assert(!direct_);
  flush();
  while (!error_ && fd_ >= 0 && !data.empty()) {
    ssize_t n = ::pwrite(fd_, data.data(), data.size(), off_t(offset));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error_ = file_error_from_errno(n < 0 ? errno : EIO, N_("Failed to write to file “%s”: %s"),
                                     tmp_path_);
      return;
    }
    data.remove_prefix(size_t(n));
    offset += uint64_t(n);
  }
}

// Writes the staged bytes and records the first failure in error_. The buffer is emptied on
// failure too, as the replacement can no longer succeed.
void FileReplacement::flush() {
  if (!error_ && !buffer_.empty())
    if (auto st = write_all(fd_, buffer_, direct_ ? target_ : tmp_path_); !st)
      error_ = std::move(st).error();
  buffer_.clear();
}

Status FileReplacement::commit() {
  if (fd_ < 0)
    return error_ ? *error_
                  : file_error_from_errno(EBADF, N_("Failed to write to file “%s”: %s"), target_);
  flush();
  auto fail = [&](Error e) -> Status {
    discard();
    return e;
  };
  if (error_)
    return fail(std::move(*error_));
  if (direct_) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
      return file_error_from_errno(errno, N_("Failed to close file “%s”: %s"), target_);
    return ok();
  }
  if (::fsync(fd_) != 0)
    return fail(file_error_from_errno(errno, N_("Failed to write file “%s”: %s"), tmp_path_));
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0)
    return fail(file_error_from_errno(errno, N_("Failed to close file “%s”: %s"), tmp_path_));
  if (::rename(tmp_path_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    Error e = make_error(error_domain::file, err,
                         _("Failed to rename file \xe2\x80\x9c%s\xe2\x80\x9d to "
                           "\xe2\x80\x9c%s\xe2\x80\x9d: %s"),
                         tmp_path_.c_str(), target_.c_str(), ylem::system_message(err));
    return fail(std::move(e));
  }
  untrack();
  tmp_path_.clear();
  return ok();
}

void fail_writes_past_size_limit() {
  struct sigaction sa = {};
  sa.sa_handler = [](int) {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGXFSZ, &sa, nullptr);
}

Status file_set_contents(std::string_view path, std::string_view data, unsigned mode) {
  // Passes DATA as a one-element span over the parameter itself, which outlives the call.
  return file_set_contents_pieces(path, std::span<const std::string_view>(&data, 1), mode);
}

Status file_set_contents_pieces(std::string_view path, std::span<const std::string_view> pieces,
                                unsigned mode) {
  auto replacement = FileReplacement::begin(path, mode);
  if (!replacement)
    return std::move(replacement).error();
  // Write errors are not checked here, because append() keeps the first one for commit() to
  // return.
  for (std::string_view data : pieces)
    replacement->append(data);
  return replacement->commit();
}

void remove_replacement_leftovers(std::string_view path) {
  auto target = replaced_path(cstr(path), path);
  if (!target)
    return;
  std::string dir = path_get_dirname(*target);
  std::string prefix = "." + path_get_basename(*target) + ".";
  auto names = dir_list(dir);
  if (!names)
    return;
  for (const std::string &name : *names)
    if (is_replacement_name(name, prefix))
      ::unlink(build_filename({dir, name}).c_str());
}

Status file_delete(std::string_view path) {
  std::string p = cstr(path);
  if (::remove(p.c_str()) != 0)
    return file_error_from_errno(errno, N_("Failed to remove file “%s”: %s"), path);
  return ok();
}

bool file_test_exists(std::string_view path) {
  // access() follows symbolic links, so a dangling link counts as not existing.
  return ::access(cstr(path).c_str(), F_OK) == 0;
}

bool file_test_is_dir(std::string_view path) {
  struct stat st;
  return ::stat(cstr(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_test_is_regular(std::string_view path) {
  struct stat st;
  return ::stat(cstr(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool file_test_is_executable(std::string_view path) {
  std::string p = cstr(path);
  struct stat st;
  // Directories are excluded because their execute bit means permission to search them.
  return ::access(p.c_str(), X_OK) == 0 && ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

Result<std::vector<std::string>> dir_list(std::string_view path) {
  std::string p = cstr(path);
  DIR *dir = ::opendir(p.c_str());
  if (!dir)
    return make_error(error_domain::file, errno,
                      _("Cannot open directory \xe2\x80\x9c%s\xe2\x80\x9d: %s"), p.c_str(),
                      ylem::system_message(errno));
  std::vector<std::string> names;
  for (;;) {
    // readdir() returns null both at the end and on an error, and only errno tells them apart, so
    // it must be zero before each call.
    errno = 0;
    struct dirent *e = ::readdir(dir);
    if (!e) {
      // Saved because closedir() may change errno.
      int err = errno;
      ::closedir(dir);
      if (err != 0)
        return make_error(error_domain::file, err,
                          _("Cannot read directory \xe2\x80\x9c%s\xe2\x80\x9d: %s"), p.c_str(),
                          ylem::system_message(err));
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    names.emplace_back(e->d_name);
  }
  return names;
}

Result<TmpFile> file_make_tmp(std::string_view tmpl) {
  size_t slash = tmpl.rfind('/');
  std::string_view base = slash == std::string_view::npos ? tmpl : tmpl.substr(slash + 1);
  // Checks the last component alone, so "a-XXXXXX/b" and "XXXXXX.txt" are refused before anything
  // is created.
  if (base.size() < 6 || base.substr(base.size() - 6) != "XXXXXX")
    return bad_template(tmpl);
  std::string name(tmpl);
  return create_from_template(name, name.size() - 6, tmpl);
}

Result<TmpFile> file_open_tmp(std::string_view tmpl) {
  if (tmpl.empty())
    tmpl = "ylem-XXXXXX";
  size_t x = tmpl.find("XXXXXX");
  if (tmpl.find('/') != std::string_view::npos || x == std::string_view::npos)
    return bad_template(tmpl);
  std::string name = build_filename({get_tmp_dir(), tmpl});
  // Counted from the end, so an "XXXXXX" within the directory's own name does no harm.
  // "/tmp/bundle-XXXXXX.ybundle" has 26 characters and its template 21, with the X's at 7: 26 - 21
  // + 7 = 12.
  size_t pos = name.size() - tmpl.size() + x;
  return create_from_template(name, pos, name);
}

namespace {

// Leading separators of the first element and trailing ones of the last stay as
// they are; at every joint exactly one separator remains. Works on views of the
// elements, so that only the result is allocated.
std::string join_path(std::string_view separator, std::span<const std::string_view> elements) {
  std::vector<std::string_view> parts;
  parts.reserve(elements.size());
  for (std::string_view e : elements)
    if (!e.empty())
      parts.push_back(e);
  if (parts.empty())
    return {};
  // An empty separator would match at every position and the stripping loops below would not end,
  // so the elements are simply concatenated.
  if (separator.empty()) {
    std::string out;
    for (auto p : parts)
      out += p;
    return out;
  }
  const size_t n = separator.size();
  auto strip_front = [&](std::string_view &s) {
    size_t k = 0;
    while (s.substr(k, n) == separator)
      k += n;
    std::string_view removed = s.substr(0, k);
    s.remove_prefix(k);
    return removed;
  };
  auto strip_back = [&](std::string_view &s) {
    size_t k = s.size();
    while (k >= n && s.substr(k - n, n) == separator)
      k -= n;
    std::string_view removed = s.substr(k);
    s.remove_suffix(s.size() - k);
    return removed;
  };
  // The outer separators are cut off and kept aside first, because the loop below strips both ends
  // of every part. The last part is read after the first is stored back, so a single "/" yields
  // its separator as leading and not as trailing too.
  std::string_view first = parts.front();
  std::string_view leading = strip_front(first);
  parts.front() = first;
  std::string_view last = parts.back();
  std::string_view trailing = strip_back(last);
  parts.back() = last;
  // An upper bound: one separator is counted per part, though the joints number one fewer.
  size_t size = leading.size() + trailing.size();
  for (std::string_view p : parts)
    size += p.size() + n;
  std::string out;
  out.reserve(size);
  out += leading;
  bool any = false;
  for (std::string_view p : parts) {
    strip_front(p);
    strip_back(p);
    if (p.empty())
      continue;
    if (any)
      out += separator;
    out += p;
    any = true;
  }
  // Nothing but separators was given: {"/"} yields "/", and {"/", "/"} also gives one "/", not
  // two.
  if (!any)
    return std::string(leading.empty() ? trailing : leading);
  out += trailing;
  return out;
}

} // namespace

std::string build_path(std::string_view separator, const std::vector<std::string> &elements) {
  std::vector<std::string_view> views(elements.begin(), elements.end());
  return join_path(separator, views);
}

std::string build_path(std::string_view separator,
                       std::initializer_list<std::string_view> elements) {
  return join_path(separator, std::span<const std::string_view>(elements.begin(), elements.size()));
}

std::string build_filename(const std::vector<std::string> &elements) {
  return build_path("/", elements);
}

std::string build_filename(std::initializer_list<std::string_view> elements) {
  return build_path("/", elements);
}

std::string path_get_basename(std::string_view path) {
  if (path.empty())
    return ".";
  size_t end = path.size();
  // For "a/b//" END goes from 5 to 3; the last '/' before it is at 1, so the name is the one
  // character at 2, "b".
  while (end > 0 && path[end - 1] == '/')
    end--;
  if (end == 0)
    return "/";
  size_t start = path.rfind('/', end - 1);
  start = start == std::string_view::npos ? 0 : start + 1;
  return std::string(path.substr(start, end - start));
}

std::string path_get_dirname(std::string_view path) {
  size_t end = path.size();
  // Stops at 1, so that a path of slashes alone keeps its first one and ends up as "/".
  while (end > 1 && path[end - 1] == '/')
    end--;
  size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  if (slash == std::string_view::npos)
    return ".";
  // Drops the rest of a run of slashes: in "a//b" the last is at 2, and moving to 1 gives "a".
  while (slash > 0 && path[slash - 1] == '/')
    slash--;
  if (slash == 0)
    return "/";
  return std::string(path.substr(0, slash));
}

bool path_is_absolute(std::string_view path) {
  return !path.empty() && path[0] == '/';
}

std::optional<std::string> find_program_in_path(std::string_view name) {
  if (name.empty())
    return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    if (file_test_is_executable(name))
      return std::string(name);
    return std::nullopt;
  }
  std::string path = getenv_str("PATH").value_or("/bin:/usr/bin");
  for (const std::string &dir : str_split(path, ':')) {
    std::string candidate = build_filename({dir.empty() ? "." : dir, name});
    // The executable test rules out directories, and the regular-file test also devices and the
    // like; a failing candidate does not end the search.
    if (file_test_is_executable(candidate) && file_test_is_regular(candidate))
      return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> getenv_str(std::string_view name) {
  const char *v = std::getenv(cstr(name).c_str());
  if (!v)
    return std::nullopt;
  // Copied at once, because a later setenv() may invalidate the pointer getenv() returned.
  return std::string(v);
}

std::string get_tmp_dir() {
  auto t = getenv_str("TMPDIR");
  if (t && !t->empty())
    return *t;
  return "/tmp";
}

std::string get_home_dir() {
  auto h = getenv_str("HOME");
  if (h && !h->empty())
    return *h;
  if (struct passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return pw->pw_dir;
  return "/";
}

namespace {
std::string xdg_home(const char *var, std::string_view fallback) {
  auto v = getenv_str(var);
  // An unset, empty or relative value counts as no value and falls back to a directory under the
  // home directory.
  if (v && path_is_absolute(*v))
    return *v;
  return build_filename({get_home_dir(), fallback});
}

std::vector<std::string> xdg_dirs(const char *var, std::string_view fallback) {
  auto v = getenv_str(var);
  std::string list = v && !v->empty() ? *v : std::string(fallback);
  std::vector<std::string> out;
  // Empty components are dropped, so "/a::/b" gives "/a" and "/b".
  for (std::string &d : str_split(list, ':'))
    if (!d.empty())
      out.push_back(std::move(d));
  return out;
}
} // namespace

std::string get_user_config_dir() {
  return xdg_home("XDG_CONFIG_HOME", ".config");
}
std::string get_user_data_dir() {
  return xdg_home("XDG_DATA_HOME", ".local/share");
}
std::string get_user_cache_dir() {
  return xdg_home("XDG_CACHE_HOME", ".cache");
}
std::vector<std::string> get_system_data_dirs() {
  return xdg_dirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
}
std::vector<std::string> get_system_config_dirs() {
  return xdg_dirs("XDG_CONFIG_DIRS", "/etc/xdg");
}

Status mkdir_with_parents(std::string_view path, unsigned mode) {
  if (path.empty())
    return file_error_from_errno(ENOENT, N_("Failed to create directory “%s”: %s"), path);
  std::string p = cstr(path);
  size_t pos = 0;
  for (;;) {
    pos = p.find('/', pos + 1);
    std::string prefix = p.substr(0, pos);
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), mode) != 0) {
      int err = errno;
      if (err != EEXIST || !file_test_is_dir(prefix))
        return file_error_from_errno(err == EEXIST ? ENOTDIR : err,
                                     N_("Failed to create directory “%s”: %s"), prefix);
    }
    if (pos == std::string::npos)
      break;
  }
  return ok();
}

Result<MappedFile> MappedFile::open(std::string_view path) {
  struct stat st;
  auto fd = open_for_reading(path, st);
  if (!fd)
    return std::move(fd).error();
  FdGuard guard(*fd);
  if (!S_ISREG(st.st_mode))
    return not_regular("map file", path);
  MappedFile m;
  if (st.st_size == 0)
    return m;
  void *addr = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, *fd, 0);
  if (addr == MAP_FAILED)
    return file_error_from_errno(errno, N_("Failed to map file “%s”: %s"), path);
  m.addr_ = addr;
  m.size_ = static_cast<size_t>(st.st_size);
  return m;
}

// The source is emptied so that just one object unmaps the range.
MappedFile::MappedFile(MappedFile &&other) noexcept : addr_(other.addr_), size_(other.size_) {
  other.addr_ = nullptr;
  other.size_ = 0;
}

MappedFile &MappedFile::operator=(MappedFile &&other) noexcept {
  if (this != &other) {
    if (addr_)
      ::munmap(addr_, size_);
    addr_ = other.addr_;
    size_ = other.size_;
    other.addr_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (addr_)
    ::munmap(addr_, size_);
}

} // namespace ylem
