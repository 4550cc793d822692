// Fuzzes reading resource bundles: opening, walking every directory, and the
// info and data (with inflation) of every entry found.
#include <cstddef>
#include <cstdint>
#include <string>

#include "yio/internal/resources/bundle.h"

namespace {

// Feeds arbitrary bytes to the bundle reader and follows whatever tree they describe down from
// "/". Names that get_info accepts are read as files, and other names ending in '/' are entered as
// directories, to a bounded depth.
void walk(const ylem::resources::Bundle &bundle, const std::string &path, int depth) {
  if (depth > 64)
    return;
  auto children = bundle.enumerate_children(path);
  if (!children)
    return;
  for (const std::string &name : *children) {
    const std::string child = path + name;
    if (auto info = bundle.get_info(child)) {
      auto data = bundle.lookup_data(child);
      // Both calls read the same entry, so a successful lookup must return exactly the recorded
      // size.
      if (data && data->size() != info->size)
        __builtin_trap();
    } else if (!child.empty() && child.back() == '/') {
      walk(bundle, child, depth + 1);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto bundle =
      ylem::resources::Bundle::from_bytes(std::string(reinterpret_cast<const char *>(data), size));
  if (!bundle)
    return 0;
  walk(*bundle, "/", 0);
  // Fixed paths are tried as well, since they reach the lookups even when the root cannot be
  // listed.
  for (const char *path : {"/", "/a", "/a/", "/org/app/a.png"}) {
    (void)bundle->get_info(path);
    (void)bundle->lookup_data(path);
  }
  return 0;
}
