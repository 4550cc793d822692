// Writing the compiled schema cache.
#pragma once

#include "schema_state.h"

#include <string>

namespace yprefc {

// Writes the cache of SCHEMA_TABLE to FILENAME atomically. The schemas' keys are
// spent: each schema's records are released once its table is written, so that the
// file is made from them with one schema at a time held as items.
ylem::Status write_to_file(SchemaTable &schema_table, const std::string &filename);
// The bytes write_to_file would write (spending the keys the same way).
ylem::Result<std::string> cache_contents(SchemaTable &schema_table);

} // namespace yprefc
