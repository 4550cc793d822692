// Resource bundles: a tree of paths in a hash-table file, each file entry
// holding its data, stored as is or as a zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "yio/internal/yvdb/yvdb_reader.h"
#include "ylem/internal/error.h"

namespace ylem {

namespace error_domain {
inline constexpr std::string_view resource = "ylem-resource-error";
}
// The codes of error_domain::resource (the same as the C interface's).
enum class ResourceError { not_found = 0, internal = 1 };

namespace resources {

inline constexpr uint32_t flag_compressed = 1;

// The error for a PATH that is no entry (or not the kind of entry asked for).
Error resource_not_found(std::string_view path);

struct ResourceInfo {
  std::size_t size = 0; // uncompressed length
  uint32_t flags = 0;
};

// The bytes of one file entry, with whatever keeps them alive.
class ResourceData {
public:
  ResourceData() = default;
  ResourceData(std::string_view data, std::shared_ptr<const void> keep)
      : data_(data), keep_(std::move(keep)) {}
  std::string_view data() const { return data_; }
  std::size_t size() const { return data_.size(); }

private:
  std::string_view data_;
  std::shared_ptr<const void> keep_;
};

// An immutable bundle; copies share the bytes. Every offset in the bytes is
// checked: a damaged bundle gives errors, never a crash.
class Bundle {
public:
  // Takes BYTES over.
  static Result<Bundle> from_bytes(std::string bytes);
  // Uses DATA in place; KEEP (optional) owns the memory behind it. Without KEEP
  // the caller keeps DATA alive as long as the bundle and its data are used.
  static Result<Bundle> from_data(std::string_view data,
                                  std::shared_ptr<const void> keep = nullptr);
  // Maps the file PATH.
  static Result<Bundle> open(const std::string &path);

  // The names directly below directory PATH ("/org/app/", the trailing '/'
  // optional), directories with their trailing '/', in stored order.
  Result<std::vector<std::string>> enumerate_children(std::string_view path) const;
  // Size and flags of the file entry PATH.
  Result<ResourceInfo> get_info(std::string_view path) const;
  // The data of the file entry PATH, inflated and checked when stored compressed.
  Result<ResourceData> lookup_data(std::string_view path) const;
  // Whether PATH is an entry (file or directory).
  bool has(std::string_view path) const { return root_->has(path); }

private:
  Bundle() = default;
  struct Entry {
    ResourceInfo info;
    std::string_view stored;
  };
  static Result<Bundle> validate(Result<YvdbFile> file);
  Result<Entry> file_entry(std::string_view path) const;

  // Shared so that data handed out can keep the bytes alive.
  std::shared_ptr<const YvdbTableView> root_;
};

} // namespace resources
} // namespace ylem
