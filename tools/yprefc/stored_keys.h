// A schema's keys, overrides and children in the form the cache stores them, each
// with what an override, an extending schema or a vendor override file needs to know
// about the key. While the schema is parsed they are a map and a buffer of records;
// sealed at its end, they become one block of exactly their size, which goes in one
// piece when the cache is built.
#pragma once

#include "ylem/internal/variant/variant_type.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace yprefc {

struct StoredKey {
  const ylem::VariantType *type = nullptr; // the declared type, shared; null for a child
  std::string_view value_type;             // the stored value: its type
  std::string_view bytes;                  // and its normal form, in host order
  bool is_override = false;
  bool is_child = false;
  bool has_l10n = false; // the value carries a translation entry
  bool is_enum = false;
  bool is_flags = false;
};

class StoredKeys {
public:
  // The key under NAME, if any; valid until the next put.
  std::optional<StoredKey> find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name).has_value(); }
  size_t size() const { return sealed_ ? sealed_count() : open_.size(); }

  // Stores a copy of KEY under NAME, in place of what NAME held. The names' order
  // (that of the map, from the order of first puts) decides the cache's layout.
  void put(const std::string &name, const StoredKey &key);

  // Turns the keys into their block; later puts replace keys, never add one.
  void seal();

  // Calls VISIT(name, key) for each key, in the map's order.
  template <typename Visit> void for_each(Visit visit) const {
    if (!sealed_) {
      for (const auto &[name, offset] : open_)
        visit(std::string_view(name), record_at(records_, offset));
      return;
    }
    for (size_t at = first_entry(); at < block_.size();) {
      const auto [name, record] = entry_at(at);
      visit(name, replaced_or(name, record));
      at = record_end(record);
    }
  }

  // For each key in name order, its place in the order of for_each.
  std::vector<uint32_t> name_order() const;

  // Releases every key.
  void clear();

private:
  static StoredKey record_at(std::string_view records, size_t offset);
  static void append_record(std::string &records, const StoredKey &key);
  size_t sealed_count() const;
  size_t first_entry() const;
  // The name and record offset of the entry at AT; where its record ends.
  std::pair<std::string_view, size_t> entry_at(size_t at) const;
  size_t record_end(size_t record) const;
  StoredKey replaced_or(std::string_view name, size_t record) const;

  bool sealed_ = false;
  std::unordered_map<std::string, uint32_t> open_; // name → record in records_
  std::string records_;
  // Sealed: the count, the entries' offsets in name order, then each entry (its name's
  // size, the name, the record) in the map's order.
  std::string block_;
  // Records put after sealing (vendor overrides), which the block cannot grow to hold.
  std::unordered_map<std::string, std::string> replaced_;
};

} // namespace yprefc
