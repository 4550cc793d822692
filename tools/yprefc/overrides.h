// Vendor override files: new defaults for compiled keys.
#pragma once

#include "schema_state.h"

#include <string>
#include <vector>

namespace yprefc {

// Applies FILES in order; false only when STRICT and something was refused.
bool set_overrides(SchemaTable &schema_table, const std::vector<std::string> &files, bool strict);

} // namespace yprefc
