// Writing the compiled schema cache.
#pragma once

#include "schema_state.h"

#include <string>

namespace yprefc {

// Builds the cache tree of SCHEMA_TABLE and writes it to FILENAME atomically. The
// schemas' keys are spent: each schema's key records are released once copied, so
// that the tree reuses their memory.
ylem::Status write_to_file(SchemaTable &schema_table, const std::string &filename);
// The bytes write_to_file would write (spending the keys the same way).
ylem::Result<std::string> cache_contents(SchemaTable &schema_table);

} // namespace yprefc
