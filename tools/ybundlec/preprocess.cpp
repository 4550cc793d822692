// Preprocessing (outside programs), reading and compression of one resource file.
#include "preprocess.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/signal_cleanup.h"
#include "ylem/internal/spawn.h"
#include "ylem/internal/strings.h"

namespace ybundlec {

namespace {

// Temporary files of one file's preprocessing, removed however it ends, a stop
// signal included.
class TempFiles {
public:
  TempFiles() = default;
  TempFiles(const TempFiles &) = delete;
  TempFiles &operator=(const TempFiles &) = delete;
  ~TempFiles() {
    for (const std::string &path : paths_) {
      (void)ylem::file_delete(path);
      ylem::signal_cleanup::remove_file(path);
    }
  }

  // A new empty file in the current directory.
  ylem::Result<std::string> make() {
    ylem::signal_cleanup::Hold hold;
    auto tmp = ylem::file_make_tmp("resource-XXXXXXXX");
    if (!tmp) {
      const int errnum = tmp.error().code > 0 ? tmp.error().code : EIO;
      return ylem::make_error(ylem::error_domain::io, errnum, _("Failed to create temp file: %s"),
                              ylem::system_message(errnum));
    }
    ::close(tmp->fd);
    ylem::signal_cleanup::add_file(tmp->path);
    paths_.push_back(tmp->path);
    return tmp->path;
  }

private:
  std::vector<std::string> paths_;
};

// Runs ARGV with its output discarded; fails unless it exits with status 0. A stop
// signal meanwhile ends the child too.
ylem::Status run_preprocessor(const std::vector<std::string> &argv) {
  ylem::SpawnOptions options;
  options.search_path = true;
  options.stdout_mode = ylem::SpawnStdio::null;
  ylem::Result<ylem::SpawnedChild> child = [&] {
    ylem::signal_cleanup::Hold hold;
    options.child_setup = [&hold] { hold.restore_in_child(); };
    auto started = ylem::spawn_async_with_pipes(argv, options);
    if (started)
      ylem::signal_cleanup::add_child(started->pid);
    return started;
  }();
  if (!child)
    return std::move(child).error();
  int wait_status = 0;
  pid_t r;
  while ((r = ::waitpid(child->pid, &wait_status, 0)) < 0 && errno == EINTR) {
  }
  const int wait_errno = errno;
  ylem::signal_cleanup::remove_child(child->pid);
  if (r < 0)
    return ylem::make_error(ylem::error_domain::io, wait_errno, "%s: %s",
                            _("Failed to wait for child process"), std::strerror(wait_errno));
  return ylem::spawn_check_wait_status(wait_status);
}

// PATH as an argument of a preprocessor: a name that starts with '-' would be
// taken for an option.
std::string path_argument(const std::string &path) {
  return !path.empty() && path[0] == '-' ? "./" + path : path;
}

ylem::Error invalid_content(std::string message) {
  return ylem::Error(ylem::error_domain::markup, ylem::MarkupError::invalid_content,
                     std::move(message));
}

} // namespace

ylem::Status process_file(const Settings &settings, FileData &data, const std::string &real_file,
                          const std::optional<std::string> &preproc_options, bool compressed,
                          CompressQueue &queue, std::pair<int, int> position) {
  bool xml_stripblanks = false, to_pixdata = false;
  if (preproc_options) {
    for (const std::string &option : ylem::str_split(*preproc_options, ',')) {
      if (option == "xml-stripblanks")
        xml_stripblanks = true;
      else if (option == "to-pixdata")
        to_pixdata = true;
      else
        return invalid_content(
            ylem::strprintf(_("Unknown processing option \"%s\""), option.c_str()));
    }
  }

  // An outside program is seen to run: none runs after a file that failed before.
  if ((xml_stripblanks && settings.xmllint) || to_pixdata)
    if (auto st = queue.wait_all(); !st)
      return st;

  TempFiles temp_files;
  std::string path = real_file;
  // Stripping always comes first, so the converter sees the stripped file.
  if (xml_stripblanks && settings.xmllint) {
    auto tmp_file = temp_files.make();
    if (!tmp_file)
      return std::move(tmp_file).error();
    if (auto st = run_preprocessor({*settings.xmllint, "--nonet", "--noblanks", "--output",
                                    *tmp_file, path_argument(path)});
        !st)
      return std::move(st).error();
    path = *tmp_file;
  }
  if (to_pixdata) {
    if (!settings.ypixkit_pixdata)
      return ylem::Error(ylem::error_domain::io, ylem::IoError::failed,
                         "to-pixkit preprocessing requested but YPIXKIT_PIXDATA not set and "
                         "ypixkit-pixdata not found in path");
    auto tmp_file2 = temp_files.make();
    if (!tmp_file2)
      return std::move(tmp_file2).error();
    if (auto st = run_preprocessor({*settings.ypixkit_pixdata, path_argument(path), *tmp_file2});
        !st)
      return std::move(st).error();
    path = *tmp_file2;
  }

  // An entry records its size in 32 bits: a larger file would be stored under a
  // wrong size. Refused before it is read, and again should it have grown.
  struct stat st;
  const bool sized = ::stat(path.c_str(), &st) == 0;
  if (sized && static_cast<uint64_t>(st.st_size) > kMaxFileSize)
    return file_too_large(path);
  // A file given as it is goes to a worker unread: it is read as it is compressed, so
  // the files waiting for a worker hold no memory and can all be seen, the largest
  // taken first. Whether it can be read at all is known here, so that it stops the
  // description where it is given, as any other file would.
  if (compressed && path == real_file && sized && S_ISREG(st.st_mode)) {
    uint64_t size = 0;
    auto fd = ylem::file_open_regular(path, &size);
    if (!fd)
      return read_error(path, fd.error());
    ::close(*fd);
    if (size > kMaxFileSize)
      return file_too_large(path);
    data.size = static_cast<std::size_t>(size);
    return queue.compress_file(path, size, data, position);
  }
  // Uncompressed, the file is read straight into its entry, after the header and with
  // room for the zero byte; compressed, it is read, compressed into its entry and let go.
  std::string contents;
  if (!compressed) {
    contents.reserve(kEntryHeaderSize + (sized ? static_cast<std::size_t>(st.st_size) : 0) + 1);
    contents.assign(kEntryHeaderSize, '\0');
  }
  if (auto read = ylem::file_append_contents(path, contents); !read)
    return read_error(path, read.error());
  const std::size_t size = compressed ? contents.size() : contents.size() - kEntryHeaderSize;
  if (size > kMaxFileSize)
    return file_too_large(path);
  data.size = size;
  if (compressed)
    return queue.compress(std::move(contents), data, path, position);
  {
    contents.push_back('\0');
    data.entry = std::move(contents);
  }
  return ylem::ok();
}

} // namespace ybundlec
