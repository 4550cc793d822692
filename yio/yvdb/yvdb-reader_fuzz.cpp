// Fuzz target: opens arbitrary bytes as a hash-table file and walks everything
// reachable, reading every value.
#include "yio/yvdb/yvdb-reader.h"

#include <cstdint>
#include <string>

namespace {

void walk(const ylem::YvdbTableView &table, int depth) {
  // The root is depth 0, so tables at depths 0 to 6 are walked. The limit also ends the recursion
  // if a crafted table leads back to itself.
  if (depth > 6)
    return;
  for (const std::string &name : table.names()) {
    switch (table.kind(name)) {
    case ylem::YvdbEntryKind::value:
      if (auto v = table.get_variant(name))
        (void)v->print(true);
      break;
    case ylem::YvdbEntryKind::table:
      if (auto sub = table.get_table(name))
        walk(*sub, depth + 1);
      break;
    case ylem::YvdbEntryKind::list:
      if (auto children = table.list(name))
        for (const std::string &c : *children)
          (void)table.has(name + c);
      break;
    case ylem::YvdbEntryKind::none:
      break;
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Passing the size keeps zero bytes in the input instead of stopping at the first one.
  auto file = ylem::YvdbFile::from_bytes(std::string(reinterpret_cast<const char *>(data), size));
  if (file)
    walk(file->root(), 0);
  return 0;
}
