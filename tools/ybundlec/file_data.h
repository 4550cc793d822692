// The records ybundlec passes between reading the description, preprocessing
// and laying out the bundle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ybundlec {

// Program-wide settings, fixed at start-up.
struct Settings {
  std::optional<std::vector<std::string>> sourcedirs; // absent: current directory
  std::optional<std::string> xmllint;                 // XML blank stripper
  std::optional<std::string> ypixkit_pixdata;         // image-to-pixdata converter
};

inline constexpr uint32_t kFlagCompressed = 1;

// One listed file.
struct FileData {
  std::string filename; // located path
  // Bytes to store, absent in dependency mode: the file as read (the stored zero
  // byte after it is added when the bundle is laid out), or the zlib stream.
  std::optional<std::string> content;
  std::size_t content_size = 0; // stored length: size + 1 (the zero byte), or compressed length
  std::size_t size = 0;         // length after preprocessing, before compression
  uint32_t flags = 0;
};

// Resource key to file record. The key order is only for determinism; the
// bundle format does not depend on it.
using FileTable = std::map<std::string, FileData>;

} // namespace ybundlec
