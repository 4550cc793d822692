// Loadable modules over the system's dynamic loader.
#include "yio/internal/modules.h"

#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ylem {

namespace {

Error cut_short(const std::string &path, const char *what) {
  return make_error(error_domain::io, static_cast<int>(ModuleError::cut_short),
                    "%s: the file is cut short: %s", path.c_str(), what);
}

bool read_exactly(int fd, void *out, size_t size, uint64_t offset) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, static_cast<char *>(out) + got, size - got, off_t(offset + got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += size_t(n);
  }
  return true;
}

} // namespace

Status check_load_segments(int fd, const std::string &path) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return ok();
  const uint64_t size = uint64_t(st.st_size);
  unsigned char ident[EI_NIDENT] = {};
  if (!read_exactly(fd, ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    return ok();
  const unsigned char own_class = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
  const unsigned char own_data =
      __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (ident[EI_CLASS] != own_class || ident[EI_DATA] != own_data)
    return ok();
  ElfW(Ehdr) header;
  if (!read_exactly(fd, &header, sizeof header, 0))
    return cut_short(path, "it ends inside its header");
  if (header.e_phentsize != sizeof(ElfW(Phdr)))
    return ok();
  const uint64_t table_end =
      uint64_t(header.e_phoff) + uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
  if (table_end > size)
    return cut_short(path, "it ends inside its program headers");
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!read_exactly(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff))
    return cut_short(path, "it ends inside its program headers");
  for (const auto &segment : segments)
    if (segment.p_type == PT_LOAD &&
        (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
      return cut_short(path, "a load segment reaches past its end");
  return ok();
}

namespace {

Status check_module_file(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return ok(); // the loader says why
  Status checked = check_load_segments(fd, path);
  ::close(fd);
  return checked;
}

} // namespace

// Wraps a dlopen handle in a move-only owner, and reads the text cache that tells which modules of
// a directory serve which extension points. The handle passes from open through any moves to a
// single Module, whose close gives it back to the loader. A closed or moved-from Module holds null
// and finds no symbols. Reading the cache opens no module.
bool Module::supported() {
  return true;
}

Result<Module> Module::open(const std::string &path) {
  // The loader would wait for ever in open() on a FIFO.
  struct stat st;
  if (path.find('/') != std::string::npos && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return make_error(error_domain::io, 0, _("%s: not a regular file"), path.c_str());
  if (path.find('/') != std::string::npos)
    if (Status whole = check_module_file(path); !whole)
      return std::move(whole).error();
  dlerror();
  void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char *why = dlerror();
    return make_error(error_domain::io, 0, "%s", why ? why : _("cannot load module"));
  }
  return Module(handle, path);
}

Module &Module::operator=(Module &&other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = nullptr;
  }
  return *this;
}

void *Module::symbol(const std::string &name) const {
  // glibc's dlsym takes a null handle as RTLD_DEFAULT and would search the whole program.
  if (!handle_)
    return nullptr;
  return dlsym(handle_, name.c_str());
}

void Module::close() {
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

bool is_valid_module_name(std::string_view file_name) {
  return file_name.size() >= 6 && file_name.starts_with("lib") && file_name.ends_with(".so");
}

bool is_valid_extension_point(std::string_view name) {
  if (name.empty())
    return false;
  for (char c : name)
    if (c < 33 || c > 126 || c == ',')
      return false;
  return true;
}

size_t first_malformed_cache_line(std::string_view contents) {
  size_t number = 0;
  while (!contents.empty()) {
    number++;
    const size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos)
      return number;
    std::string_view name = line.substr(0, colon);
    if (!is_valid_module_name(name) || name.find('/') != std::string_view::npos)
      return number;
    std::string_view points = line.substr(colon + 2);
    while (!points.empty()) {
      const size_t comma = points.find(',');
      if (!is_valid_extension_point(points.substr(0, comma)))
        return number;
      points = comma == std::string_view::npos ? std::string_view() : points.substr(comma + 1);
      if (comma != std::string_view::npos && points.empty())
        return number; // a trailing comma
    }
  }
  return 0;
}

std::string module_cache_path(std::string_view directory) {
  return build_filename({directory, module_cache_name});
}

std::vector<ModuleCacheEntry> parse_module_cache(std::string_view text) {
  std::vector<ModuleCacheEntry> entries;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos || !is_valid_module_name(line.substr(0, colon)) ||
        line.substr(0, colon).find('/') != std::string_view::npos)
      continue;
    ModuleCacheEntry entry{std::string(line.substr(0, colon)), {}};
    std::string_view points = line.substr(colon + 2);
    while (!points.empty()) {
      size_t comma = points.find(',');
      if (comma != 0)
        entry.extension_points.emplace_back(points.substr(0, comma));
      points = comma == std::string_view::npos ? std::string_view() : points.substr(comma + 1);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<std::vector<ModuleCacheEntry>> read_module_cache(std::string_view directory) {
  auto text = file_get_contents(module_cache_path(directory));
  if (!text)
    return std::move(text).error();
  return parse_module_cache(*text);
}

} // namespace ylem
