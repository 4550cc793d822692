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
  std::size_t compress_workers = 1;                   // threads compressing files
};

inline constexpr uint32_t kFlagCompressed = 1;
// An entry records its size in 32 bits.
inline constexpr uint64_t kMaxFileSize = UINT32_MAX;
// Bytes before the stored bytes in FileData::entry: the size and flags words.
inline constexpr std::size_t kEntryHeaderSize = 8;

// One listed file.
struct FileData {
  std::string filename; // located path
  // The stored entry, absent in dependency mode: the serialised "(uuay)" value, made
  // in place so that the file's bytes are held once. Its first 8 bytes are left for
  // the size and flags words (written when the bundle is laid out); the stored bytes
  // follow: the file and a zero byte, or the zlib stream.
  std::optional<std::string> entry;
  std::size_t size = 0; // length after preprocessing, before compression
  uint32_t flags = 0;
};

// Resource key to file record. The key order is only for determinism; the
// bundle format does not depend on it.
using FileTable = std::map<std::string, FileData>;

} // namespace ybundlec
