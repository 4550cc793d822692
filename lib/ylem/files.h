// Files, directories and paths: whole-file reading and atomic replacement,
// temporary files, path joining and splitting, PATH lookup, environment and
// the XDG base directories, and read-only memory-mapped files.
#pragma once

#include "ylem/internal/error.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ylem {

// The whole contents of PATH. The result's c_str() keeps one zero byte after the
// data, so callers may hand the buffer on as a C string. PATH is opened without
// blocking and must be a regular file: a FIFO or a device is refused, not waited on.
Result<std::string> file_get_contents(std::string_view path);
// The same appended to OUT (which the caller may have reserved room in); on failure
// OUT keeps what it held before.
Status file_append_contents(std::string_view path, std::string &out);

// Opens the regular file PATH for reading, with the errors file_append_contents gives:
// the descriptor (the caller closes it), and its size in *SIZE.
Result<int> file_open_regular(std::string_view path, uint64_t *size);

// Appends everything FD yields up to its end to OUT. 0, or the system error number.
int read_to_end(int fd, std::string &out);

// A file replaced as a whole. What is appended goes to a temporary file beside the
// target; commit() flushes it to disk and renames it over the target, which stays
// as it was until then. The temporary file is removed when the replacement fails or
// is dropped uncommitted.
//
// A target that exists and is not a regular file (a device such as /dev/null, a
// FIFO) is written directly, without a temporary file. A symbolic link stays: the
// file it finally points to is replaced, in that file's own directory.
class FileReplacement {
public:
  // MODE is the new file's permission bits (before the umask).
  static Result<FileReplacement> begin(std::string_view path, unsigned mode = 0666);

  FileReplacement(FileReplacement &&other) noexcept;
  FileReplacement &operator=(FileReplacement &&other) noexcept;
  FileReplacement(const FileReplacement &) = delete;
  FileReplacement &operator=(const FileReplacement &) = delete;
  ~FileReplacement();

  // Buffered; a write error shows at commit().
  void append(std::string_view data);
  // Writes DATA over bytes appended earlier, from OFFSET: for a writer that fills in a
  // part once what follows it is known. Only where can_write_at() (a device or FIFO
  // target is written as it stands, in order); a write error shows at commit().
  bool can_write_at() const { return !direct_; }
  void write_at(uint64_t offset, std::string_view data);
  Status commit();

private:
  FileReplacement() = default;
  void flush();
  void discard();
  // Drops the temporary file from the stop-signal cleanup, when it is registered there.
  void untrack() const;

  std::string target_, tmp_path_, buffer_;
  int fd_ = -1;
  bool direct_ = false;
  std::optional<Error> error_;
};

// Makes a write past the process's file size limit fail with EFBIG, the write error
// it is, rather than the signal SIGXFSZ ending the process. A caught signal goes back
// to its default in programs the process starts. Programs call it before they write.
void fail_writes_past_size_limit();

// Replaces PATH with DATA as a FileReplacement does. On any failure PATH is left as
// it was and no temporary file remains.
Status file_set_contents(std::string_view path, std::string_view data, unsigned mode = 0666);
// The same with the contents given as PIECES written one after the other, so that
// large parts held elsewhere need not be copied into one buffer first.
Status file_set_contents_pieces(std::string_view path, std::span<const std::string_view> pieces,
                                unsigned mode = 0666);

// Removes the temporary files that replacements of PATH left behind when their
// process died. Only for a caller that knows no replacement of PATH is under way
// (it holds a lock every writer of PATH takes).
void remove_replacement_leftovers(std::string_view path);

// Removes a file (or an empty directory). The error's code is the system error
// number, so callers can tell ENOENT apart.
Status file_delete(std::string_view path);

bool file_test_exists(std::string_view path);
bool file_test_is_dir(std::string_view path);
bool file_test_is_regular(std::string_view path);
bool file_test_is_executable(std::string_view path);

// The entry names of directory PATH (without "." and ".."), in the system's order.
Result<std::vector<std::string>> dir_list(std::string_view path);

// A created temporary file. The caller owns FD and closes it (it may be closed at
// once if only the name is wanted).
struct TmpFile {
  std::string path;
  int fd = -1;
};

// Creates a new file from TMPL, whose last component must end in "XXXXXX"
// (replaced by unique characters). A template without a directory part names a
// file in the current directory. Mode 0600.
Result<TmpFile> file_make_tmp(std::string_view tmpl);
// The same in get_tmp_dir(). TMPL is a basename holding "XXXXXX", which may be
// followed by a suffix ("prefix-XXXXXX.suffix"); empty means "ylem-XXXXXX".
Result<TmpFile> file_open_tmp(std::string_view tmpl = {});

// Joins file-name elements with '/', keeping exactly one '/' at every joint; empty
// elements are skipped. A leading '/' of the first element stays.
std::string build_filename(std::initializer_list<std::string_view> elements);
std::string build_filename(const std::vector<std::string> &elements);
// The same with any SEPARATOR: separators at each joint collapse to one, while
// leading separators of the first element and trailing ones of the last stay.
std::string build_path(std::string_view separator,
                       std::initializer_list<std::string_view> elements);
std::string build_path(std::string_view separator, const std::vector<std::string> &elements);

// Last component of PATH ("/" for "/", "." for an empty path); trailing '/' ignored.
std::string path_get_basename(std::string_view path);
// Directory part of PATH ("." when there is none, "/" for a file in the root).
std::string path_get_dirname(std::string_view path);
bool path_is_absolute(std::string_view path);

// NAME when it holds a '/' (and is executable), else the first executable regular
// file NAME in the directories of $PATH (default "/bin:/usr/bin"); empty PATH
// components mean the current directory.
std::optional<std::string> find_program_in_path(std::string_view name);

// The value of environment variable NAME, or nothing when it is unset.
std::optional<std::string> getenv_str(std::string_view name);

// $TMPDIR, else "/tmp".
std::string get_tmp_dir();
// $HOME, else the password database entry, else "/".
std::string get_home_dir();
// $XDG_CONFIG_HOME (when absolute), else ~/.config.
std::string get_user_config_dir();
// $XDG_DATA_HOME (when absolute), else ~/.local/share.
std::string get_user_data_dir();
// $XDG_CACHE_HOME (when absolute), else ~/.cache.
std::string get_user_cache_dir();
// $XDG_DATA_DIRS split at ':', else /usr/local/share and /usr/share.
std::vector<std::string> get_system_data_dirs();
// $XDG_CONFIG_DIRS split at ':', else /etc/xdg.
std::vector<std::string> get_system_config_dirs();

// Creates PATH and any missing parents (like mkdir -p). Succeeds when PATH already
// is a directory.
Status mkdir_with_parents(std::string_view path, unsigned mode = 0777);

// A read-only mapping of a whole file. An empty file maps to an empty view.
class MappedFile {
public:
  static Result<MappedFile> open(std::string_view path);

  MappedFile() = default;
  MappedFile(MappedFile &&other) noexcept;
  MappedFile &operator=(MappedFile &&other) noexcept;
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  ~MappedFile();

  std::string_view data() const { return {static_cast<const char *>(addr_), size_}; }
  size_t size() const { return size_; }

private:
  void *addr_ = nullptr;
  size_t size_ = 0;
};

} // namespace ylem
