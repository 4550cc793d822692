// Fuzz target: arbitrary bytes as a schema file through the compiler's parse
// callbacks, then the cache of whatever was accepted, read back.
#include "key_state.cpp"
#include "parse.cpp"
#include "schema_state.cpp"
#include "stored_keys.cpp"
#include "write_cache.cpp"

#include "yio/internal/yvdb/yvdb_reader.h"

// The compiler's warnings (deprecated paths, undefined children) go to standard
// error; run with -close_fd_mask=2 to keep them out of the fuzzer's output.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  // A document that starts with a blank is compiled as with --allow-any-name.
  yprefc::allow_any_name = !text.empty() && text[0] == ' ';
  yprefc::SchemaTable schemas;
  yprefc::EnumTable enums, flags;
  yprefc::ParseState state;
  state.schema_table = &schemas;
  state.enum_table = &enums;
  state.flags_table = &flags;
  if (!yprefc::parse_schema_data(state, text))
    yprefc::parse_state_roll_back(state);
  std::vector<std::pair<std::string, size_t>> expected;
  for (const auto &[id, schema] : schemas)
    expected.emplace_back(id, schema->keys.size());
  auto bytes = yprefc::cache_contents(schemas);
  if (bytes) {
    auto file = ylem::YvdbFile::from_bytes(*bytes);
    if (!file)
      __builtin_trap();
    // Every schema is listed and reachable, and lists each of its entries.
    const ylem::YvdbTableView root = file->root();
    auto listed = root.list("");
    if ((listed ? listed->size() : 0) != expected.size())
      __builtin_trap();
    for (const auto &[id, n_keys] : expected) {
      auto table = root.get_table(id);
      if (!table)
        __builtin_trap();
      auto entries = table->list("");
      if ((entries ? entries->size() : 0) != n_keys)
        __builtin_trap();
    }
  }
  return 0;
}
