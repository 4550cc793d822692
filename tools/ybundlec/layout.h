// The bundle's table of entries: one per file, one per directory above it.
#pragma once

#include <string>

#include "file_data.h"
#include "yio/internal/yvdb/yvdb_builder.h"
#include "ylem/internal/error.h"

namespace ybundlec {

// Refuses a file key that is also the directory of another file's key (a key
// ending in '/', made through an alias): the bundle could hold only one of them.
ylem::Status check_file_keys(const FileTable &files);

// The bundle table of FILES; the records' contents move into the table.
ylem::YvdbTable build_bundle_table(FileTable &files);

// Writes TABLE to FILENAME, atomically, with little-endian values on any host.
ylem::Status write_to_file(const ylem::YvdbTable &table, const std::string &filename);

// The bundle file's bytes, as write_to_file would write them.
ylem::Result<std::string> bundle_bytes(const ylem::YvdbTable &table);

} // namespace ybundlec
