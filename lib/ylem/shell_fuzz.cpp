// Fuzz target: shell word splitting, and quoting of the words it finds.
#include "ylem/internal/shell.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  (void)ylem::shell_unquote(text);
  auto words = ylem::shell_parse_argv(text);
  if (!words.ok())
    return 0;
  // Quoted words split back into exactly the same words.
  std::string line;
  for (const std::string &w : *words)
    line += ylem::shell_quote(w) + " ";
  auto again = ylem::shell_parse_argv(line);
  if (!again.ok() || *again != *words)
    std::abort();
  return 0;
}
