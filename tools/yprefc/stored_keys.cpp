// The records of stored keys: the declared type and the value's type (both shared
// for the run, held by pointer), the value's size and the flags, then the value.
#include "stored_keys.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_set>
#include <vector>

namespace yprefc {

namespace {

enum : uint8_t {
  flag_override = 1,
  flag_child = 2,
  flag_l10n = 4,
  flag_enum = 8,
  flag_flags = 16,
};

constexpr size_t header_size = 2 * sizeof(void *) + sizeof(uint32_t) + 1;
constexpr size_t size_offset = 2 * sizeof(void *);

// Stored values have a few types between them: each is held once for the run. The
// last few found are tried first, which spares hashing the type for most keys.
const std::string *shared_value_type(std::string_view type) {
  static const std::string *recent[8] = {};
  static size_t next_recent = 0;
  for (const std::string *t : recent)
    if (t && *t == type)
      return t;
  static auto *const types = new std::unordered_set<std::string>;
  static std::string key; // emplace would make a node before looking
  key.assign(type);
  auto it = types->find(key);
  const std::string *shared = &*(it != types->end() ? it : types->emplace(key).first);
  recent[next_recent++ % std::size(recent)] = shared;
  return shared;
}

uint32_t u32_at(const char *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void append_u32(std::string &out, uint32_t v) {
  out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

} // namespace

void StoredKeys::append_record(std::string &records, const StoredKey &key) {
  const std::string *value_type = shared_value_type(key.value_type);
  const uint8_t flags = uint8_t((key.is_override ? flag_override : 0) |
                                (key.is_child ? flag_child : 0) | (key.has_l10n ? flag_l10n : 0) |
                                (key.is_enum ? flag_enum : 0) | (key.is_flags ? flag_flags : 0));
  records.append(reinterpret_cast<const char *>(&key.type), sizeof(void *));
  records.append(reinterpret_cast<const char *>(&value_type), sizeof(void *));
  append_u32(records, uint32_t(key.bytes.size()));
  records.push_back(char(flags));
  records.append(key.bytes);
}

StoredKey StoredKeys::record_at(std::string_view records, size_t offset) {
  const char *p = records.data() + offset;
  const std::string *value_type;
  StoredKey key;
  std::memcpy(&key.type, p, sizeof(void *));
  std::memcpy(&value_type, p + sizeof(void *), sizeof(void *));
  key.value_type = *value_type;
  key.bytes = {p + header_size, u32_at(p + size_offset)};
  const uint8_t flags = uint8_t(p[header_size - 1]);
  key.is_override = flags & flag_override;
  key.is_child = flags & flag_child;
  key.has_l10n = flags & flag_l10n;
  key.is_enum = flags & flag_enum;
  key.is_flags = flags & flag_flags;
  return key;
}

size_t StoredKeys::sealed_count() const {
  return u32_at(block_.data());
}

size_t StoredKeys::first_entry() const {
  return 4 + 4 * sealed_count();
}

std::pair<std::string_view, size_t> StoredKeys::entry_at(size_t at) const {
  const uint32_t name_size = u32_at(block_.data() + at);
  return {{block_.data() + at + 4, name_size}, at + 4 + name_size};
}

size_t StoredKeys::record_end(size_t record) const {
  return record + header_size + u32_at(block_.data() + record + size_offset);
}

StoredKey StoredKeys::replaced_or(std::string_view name, size_t record) const {
  if (!replaced_.empty())
    if (auto it = replaced_.find(std::string(name)); it != replaced_.end())
      return record_at(it->second, 0);
  return record_at(block_, record);
}

std::optional<StoredKey> StoredKeys::find(std::string_view name) const {
  if (!sealed_) {
    auto it = open_.find(std::string(name));
    if (it == open_.end())
      return std::nullopt;
    return record_at(records_, it->second);
  }
  // The offsets are in name order.
  size_t lo = 0, hi = sealed_count();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const auto [entry_name, record] = entry_at(u32_at(block_.data() + 4 + 4 * mid));
    const int c = entry_name.compare(name);
    if (c == 0)
      return replaced_or(name, record);
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return std::nullopt;
}

void StoredKeys::put(const std::string &name, const StoredKey &key) {
  if (sealed_) {
    std::string record;
    append_record(record, key);
    replaced_.insert_or_assign(name, std::move(record));
    return;
  }
  // Room for a schema of a few dozen keys at once, rather than growing from nothing.
  if (records_.capacity() < 4096)
    records_.reserve(4096);
  const uint32_t offset = uint32_t(records_.size());
  append_record(records_, key);
  open_.insert_or_assign(name, offset);
}

void StoredKeys::seal() {
  if (sealed_)
    return;
  size_t size = 4 + 8 * open_.size();
  for (const auto &[name, offset] : open_)
    size += name.size() + header_size + u32_at(records_.data() + offset + size_offset);
  std::string block;
  block.reserve(size);
  append_u32(block, uint32_t(open_.size()));
  block.resize(4 + 4 * open_.size());
  std::vector<std::pair<std::string_view, uint32_t>> index;
  index.reserve(open_.size());
  for (const auto &[name, offset] : open_) {
    index.emplace_back(name, uint32_t(block.size()));
    append_u32(block, uint32_t(name.size()));
    block.append(name);
    const size_t record_size = header_size + u32_at(records_.data() + offset + size_offset);
    block.append(records_, offset, record_size);
  }
  std::sort(index.begin(), index.end());
  for (size_t i = 0; i < index.size(); i++)
    std::memcpy(block.data() + 4 + 4 * i, &index[i].second, 4);
  block_ = std::move(block);
  decltype(open_)().swap(open_);
  std::string().swap(records_);
  sealed_ = true;
}

std::vector<uint32_t> StoredKeys::name_order() const {
  std::vector<uint32_t> order(size());
  if (!sealed_) {
    std::vector<std::string_view> names;
    names.reserve(order.size());
    for (const auto &entry : open_)
      names.push_back(entry.first);
    for (uint32_t i = 0; i < order.size(); i++)
      order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });
    return order;
  }
  // for_each visits the entries in the block's order, the index holds them in name
  // order: the place of an entry is where its offset comes among the entries'.
  std::vector<uint32_t> starts;
  starts.reserve(order.size());
  for (size_t at = first_entry(); at < block_.size(); at = record_end(entry_at(at).second))
    starts.push_back(uint32_t(at));
  for (size_t i = 0; i < order.size(); i++) {
    const uint32_t start = u32_at(block_.data() + 4 + 4 * i);
    order[i] = uint32_t(std::lower_bound(starts.begin(), starts.end(), start) - starts.begin());
  }
  return order;
}

void StoredKeys::clear() {
  decltype(open_)().swap(open_);
  std::string().swap(records_);
  std::string().swap(block_);
  decltype(replaced_)().swap(replaced_);
  sealed_ = false;
}

} // namespace yprefc
