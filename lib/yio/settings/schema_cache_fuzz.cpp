// Fuzz target: a compiled schema cache from untrusted bytes, walked the way the
// settings tool does (schemas, keys, children, defaults, ranges, range checks).
#include "yio/internal/settings/schema.h"
#include "yio/internal/settings/schema_source.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace ylem;
using namespace ylem::settings;

// Feeds arbitrary bytes through the cache reader and then through the schema and key lookups built
// on it. Results are discarded, since only a crash or a hang matters, and bytes that do not open
// as a cache end the run at once. The source has no parent, so extended and child schemas resolve
// only inside the same input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto file = YvdbFile::from_bytes(std::string(reinterpret_cast<const char *>(data), size));
  if (!file)
    return 0;
  auto source = std::make_shared<SchemaSource>(std::move(*file), nullptr, false);
  std::vector<std::string> fixed, relocatable;
  source->list_schemas(true, &fixed, &relocatable);
  fixed.insert(fixed.end(), relocatable.begin(), relocatable.end());
  // Bounds the work per input: 64 ids are walked and the 65th ends the loop.
  int budget = 64;
  for (auto &id : fixed) {
    if (--budget < 0)
      break;
    auto schema = source->lookup(id);
    if (!schema)
      continue;
    for (auto &name : schema->list_keys()) {
      auto key = schema->get_key(name);
      if (!key)
        continue;
      Variant value = key->default_value();
      (void)key->range();
      (void)key->range_check(value);
      (void)key->resolve_aliases(value).print(true);
    }
    for (auto &child : schema->list_children())
      (void)schema->get_child_schema(child);
  }
  return 0;
}
