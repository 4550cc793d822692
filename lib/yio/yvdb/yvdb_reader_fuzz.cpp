// Fuzz target: opens arbitrary bytes as a hash-table file and walks everything
// reachable, reading every value.
#include "yio/internal/yvdb/yvdb_reader.h"

#include <cstdint>
#include <string>

namespace {

// Tables may point at themselves or share children, so the walk counts the tables it
// visits: a depth bound alone still makes a shared child cost its fan-out to the depth.
void walk(const ylem::YvdbTableView &table, int depth, int &budget) {
  if (depth > 6 || --budget < 0)
    return;
  for (const std::string &name : table.names()) {
    switch (table.kind(name)) {
    case ylem::YvdbEntryKind::value:
      if (auto v = table.get_variant(name))
        (void)v->print(true);
      break;
    case ylem::YvdbEntryKind::table:
      if (auto sub = table.get_table(name))
        walk(*sub, depth + 1, budget);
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
  auto file = ylem::YvdbFile::from_bytes(std::string(reinterpret_cast<const char *>(data), size));
  int budget = 256;
  if (file)
    walk(file->root(), 0, budget);
  return 0;
}
