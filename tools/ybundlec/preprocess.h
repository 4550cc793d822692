// Preprocessing (outside programs), reading and compression of one resource file.
#pragma once

#include <optional>
#include <string>

#include "compress_queue.h"
#include "file_data.h"
#include "ylem/internal/error.h"

namespace ybundlec {

// Fills DATA's content, sizes and flags from REAL_FILE, run through the
// preprocessors PREPROC_OPTIONS names and compressed when COMPRESSED. Temporary
// files made on the way are gone when this returns, whatever the outcome. The
// compression goes to QUEUE, with POSITION, where the file is given in the description.
ylem::Status process_file(const Settings &settings, FileData &data, const std::string &real_file,
                          const std::optional<std::string> &preproc_options, bool compressed,
                          CompressQueue &queue, std::pair<int, int> position);

} // namespace ybundlec
