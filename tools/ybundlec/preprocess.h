// Preprocessing (outside programs), reading and compression of one resource file.
#pragma once

#include <optional>
#include <string>

#include "file_data.h"
#include "ylem/error.h"

namespace ybundlec {

// Fills DATA's content, sizes and flags from REAL_FILE, run through the
// preprocessors PREPROC_OPTIONS names and compressed when COMPRESSED. Temporary
// files made on the way are gone when this returns, whatever the outcome.
ylem::Status process_file(const Settings &settings, FileData &data, const std::string &real_file,
                          const std::optional<std::string> &preproc_options, bool compressed);

} // namespace ybundlec
