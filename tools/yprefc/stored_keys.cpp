// The records of stored keys: the declared type and the value's type (both shared
// for the run, held by pointer), the value's size and the flags, then the value.
#include "stored_keys.h"

#include <cstring>
#include <memory>
#include <unordered_set>

namespace yprefc {

namespace {

enum : uint8_t {
  flag_override = 1,
  flag_child = 2,
  flag_l10n = 4,
  flag_enum = 8,
  flag_flags = 16,
};

struct RecordHeader {
  const ylem::VariantType *type;
  const std::string *value_type;
  uint32_t size;
  uint8_t flags;
};
constexpr size_t header_size = 2 * sizeof(void *) + sizeof(uint32_t) + 1;

// Stored values have a few types between them: each is held once for the run.
const std::string *shared_value_type(std::string_view type) {
  static auto *const types = new std::unordered_set<std::string>;
  return &*types->emplace(type).first;
}

} // namespace

std::optional<StoredKey> StoredKeys::find(const std::string &name) const {
  auto it = offsets_.find(name);
  if (it == offsets_.end())
    return std::nullopt;
  return at(it->second);
}

void StoredKeys::put(const std::string &name, const StoredKey &key) {
  RecordHeader h{key.type, shared_value_type(key.value_type), uint32_t(key.bytes.size()),
                 uint8_t((key.is_override ? flag_override : 0) | (key.is_child ? flag_child : 0) |
                         (key.has_l10n ? flag_l10n : 0) | (key.is_enum ? flag_enum : 0) |
                         (key.is_flags ? flag_flags : 0))};
  const uint32_t offset = uint32_t(records_.size());
  char header[header_size];
  std::memcpy(header, &h.type, sizeof(void *));
  std::memcpy(header + sizeof(void *), &h.value_type, sizeof(void *));
  std::memcpy(header + 2 * sizeof(void *), &h.size, sizeof(uint32_t));
  header[header_size - 1] = char(h.flags);
  records_.append(header, header_size);
  records_.append(key.bytes);
  offsets_.insert_or_assign(name, offset);
}

StoredKey StoredKeys::at(uint32_t offset) const {
  const char *p = records_.data() + offset;
  RecordHeader h;
  std::memcpy(&h.type, p, sizeof(void *));
  std::memcpy(&h.value_type, p + sizeof(void *), sizeof(void *));
  std::memcpy(&h.size, p + 2 * sizeof(void *), sizeof(uint32_t));
  h.flags = uint8_t(p[header_size - 1]);
  StoredKey key;
  key.type = h.type;
  key.value_type = *h.value_type;
  key.bytes = {p + header_size, h.size};
  key.is_override = h.flags & flag_override;
  key.is_child = h.flags & flag_child;
  key.has_l10n = h.flags & flag_l10n;
  key.is_enum = h.flags & flag_enum;
  key.is_flags = h.flags & flag_flags;
  return key;
}

void StoredKeys::clear() {
  decltype(offsets_)().swap(offsets_);
  std::string().swap(records_);
}

} // namespace yprefc
