// A schema's keys, overrides and children in the form the cache stores them: one
// buffer of records, each holding the stored value and what an override, an
// extending schema or a vendor override file needs to know about the key.
#pragma once

#include "ylem/variant/variant_type.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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
  std::optional<StoredKey> find(const std::string &name) const;
  bool contains(const std::string &name) const { return offsets_.count(name) != 0; }
  size_t size() const { return offsets_.size(); }

  // Stores a copy of KEY under NAME, in place of what NAME held. The names' order
  // (that of the map, from the order of first puts) decides the cache's layout.
  void put(const std::string &name, const StoredKey &key);

  // Calls VISIT(name, key) for each key, in the map's order.
  template <typename Visit> void for_each(Visit visit) const {
    for (const auto &[name, offset] : offsets_)
      visit(name, at(offset));
  }

  // Gives back the buffer's spare room; for when no more keys come.
  void shrink_to_fit() { records_.shrink_to_fit(); }
  // Releases every key.
  void clear();

private:
  StoredKey at(uint32_t offset) const;

  std::unordered_map<std::string, uint32_t> offsets_; // into records_
  std::string records_;
};

} // namespace yprefc
