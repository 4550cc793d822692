// Reader of hash-table files (layout in yvdb-format.h), used in place from bytes
// or from a file whose pieces are read when first used (file_pages.h).
//
// The input is untrusted: opening checks the header and the root table; every
// later offset, length, index and parent chain is checked when used, and damage
// makes an entry absent (or its list/table unavailable), never a crash or a loop.
//
//   auto file = YvdbFile::open("yschemas.compiled");       // Result<YvdbFile>
//   YvdbTableView root = file->root();
//   if (auto schema = root.get_table("org.demo"))          // nested table
//     if (auto v = schema->get_value("volume")) ...         // YvdbValue in place
//   root.list("")                                          // children of ""
#pragma once

#include "ylem/internal/error.h"
#include "ylem/internal/variant/variant.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ylem {

namespace error_domain {
inline constexpr std::string_view yvdb = "ylem-yvdb-error";
}
enum class YvdbError { invalid = 1 };

// A stored value, in place: the serialised bytes of the value held by the item's
// variant, and its type string. DATA is in the file's value byte order; when
// BYTESWAPPED is set that order differs from the host's and every number in it must
// be swapped before use. DATA stays valid while the file (or any view of it) lives.
struct YvdbValue {
  std::string_view type;
  std::string_view data;
  bool byteswapped = false;
};

enum class YvdbEntryKind { none, value, table, list };

class YvdbTableView;
class FilePages;

class YvdbFile {
public:
  // Takes BYTES over.
  static Result<YvdbFile> from_bytes(std::string bytes);
  // Uses DATA in place; KEEP_ALIVE (optional) owns the memory behind it.
  static Result<YvdbFile> from_data(std::string_view data,
                                    std::shared_ptr<const void> keep_alive = nullptr);
  // Opens PATH; its parts are read as lookups first need them.
  static Result<YvdbFile> open(const std::string &path);

  YvdbTableView root() const;
  // The stored values are in the other byte order than the host's.
  bool byteswapped() const { return byteswapped_; }
  // The whole file (read in all at once when it is read in pieces); empty when the file
  // no longer holds it.
  std::string_view data() const;

private:
  YvdbFile() = default;
  static Result<YvdbFile> make(std::string_view data, std::shared_ptr<const void> keep,
                               const FilePages *pages);
  std::shared_ptr<const void> keep_;
  std::string_view data_;
  const FilePages *pages_ = nullptr; // owned through keep_; null when DATA is all in memory
  bool byteswapped_ = false;
};

// One hash table of a file. Cheap to copy; keeps the file's memory alive.
class YvdbTableView {
public:
  YvdbTableView() = default;

  // Number of items (all keys, including those without content).
  uint32_t size() const { return n_items_; }
  bool has(std::string_view key) const;
  YvdbEntryKind kind(std::string_view key) const;
  std::optional<YvdbValue> get_value(std::string_view key) const;
  // The stored value as a Variant over the file's bytes (swapped into the host's
  // byte order when needed, which copies); absent when damaged.
  std::optional<Variant> get_variant(std::string_view key) const;
  std::optional<YvdbTableView> get_table(std::string_view key) const;
  // The stored key parts of the children of KEY (for a child of "" its full key),
  // in stored (ascending) order; absent when KEY has no valid list.
  std::optional<std::vector<std::string>> list(std::string_view key) const;
  // The full keys of all items whose key can be rebuilt, in item order.
  std::vector<std::string> names() const;
  // Whether every item's key and content lie inside the file, found in one pass over
  // the items: cheap enough for every open, and it catches a file cut short or items
  // pointing anywhere else. What the content holds is checked when it is read.
  bool items_in_bounds() const;

private:
  friend class YvdbFile;
  struct Found {
    const unsigned char *item;
  };
  std::optional<Found> lookup(std::string_view key) const;
  // Whether the SIZE bytes at P can be read (reading them in when needed).
  bool loaded(const unsigned char *p, size_t size) const;
  const unsigned char *item_at(uint32_t index) const;
  std::optional<std::string_view> stored_key(const unsigned char *item) const;
  std::optional<std::string_view> range(const unsigned char *pointer, size_t alignment) const;
  bool key_matches(const unsigned char *item, std::string_view key) const;
  static std::optional<YvdbTableView> make(const std::shared_ptr<const void> &keep,
                                           const FilePages *pages, std::string_view file,
                                           bool byteswapped, uint32_t start, uint32_t end);

  std::shared_ptr<const void> keep_;
  const FilePages *pages_ = nullptr;
  std::string_view file_;
  bool byteswapped_ = false;
  const unsigned char *buckets_ = nullptr;
  const unsigned char *items_ = nullptr;
  uint32_t n_buckets_ = 0;
  uint32_t n_items_ = 0;
};

} // namespace ylem
