// Reading a resource description: the <ybundles>/<ybundle>/<file> grammar,
// locating each listed file and, when collecting, processing it.
#pragma once

#include <optional>
#include <string>

#include "file_data.h"

namespace ybundlec {

// The files FILENAME lists, by resource key. With COLLECT_DATA each file is
// read, preprocessed and compressed; without, only located. On failure a message
// has been printed and nothing is returned.
std::optional<FileTable> parse_resource_file(const Settings &settings, const std::string &filename,
                                             bool collect_data);

// The located path of FILENAME in the source directories, or nothing.
std::optional<std::string> find_file(const Settings &settings, const std::string &filename);

} // namespace ybundlec
