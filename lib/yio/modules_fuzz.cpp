// Fuzz target: arbitrary bytes as a module file, checked against its program headers
// as before any load; and as the text of a module cache, which, when the writer
// accepts it, must read back as written.
#include "yio/internal/modules.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int fd = memfd_create("module", MFD_CLOEXEC);
  if (fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size))
    (void)ylem::check_load_segments(fd, "module");

  const std::string_view text(reinterpret_cast<const char *>(data), size);
  if (ylem::first_malformed_cache_line(text) != 0)
    return 0;
  std::string rebuilt;
  for (const auto &entry : ylem::parse_module_cache(text)) {
    rebuilt += entry.file_name + ": ";
    for (size_t i = 0; i < entry.extension_points.size(); i++)
      rebuilt += (i ? "," : "") + entry.extension_points[i];
    rebuilt += '\n';
  }
  std::string expected(text);
  if (!expected.empty() && expected.back() != '\n')
    expected += '\n';
  if (rebuilt != expected)
    __builtin_trap();
  return 0;
}
