// Hash-table file reader: bounds-checked lookups over untrusted bytes.
#include "yio/internal/yvdb/yvdb_reader.h"

#include "yio/internal/yvdb/file_pages.h"
#include "yio/internal/yvdb/yvdb_format.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"

#include <algorithm>
#include <cstring>

namespace ylem {

using namespace yvdb_format;

namespace {

// Unsigned bytes are what the integer readers take; through plain char, a byte of 0x80 or above
// could be sign-extended.
const unsigned char *ubytes(std::string_view s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

Error invalid(const char *what) {
  return make_error(error_domain::yvdb, static_cast<int>(YvdbError::invalid),
                    _("Invalid hash-table file: %s"), what);
}

} // namespace

// The view is taken before the pointer is moved. It stays valid after the move because the string
// itself sits in the shared allocation and only its ownership is handed over.
Result<YvdbFile> YvdbFile::from_bytes(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  std::string_view view = *owned;
  return from_data(view, std::move(owned));
}

Result<YvdbFile> YvdbFile::from_data(std::string_view data, std::shared_ptr<const void> keep) {
  return make(data, std::move(keep), nullptr);
}

Result<YvdbFile> YvdbFile::make(std::string_view data, std::shared_ptr<const void> keep,
                                const FilePages *pages) {
  if (data.size() < header_size)
    return invalid(_("shorter than its header"));
  if (pages && !pages->load(0, header_size))
    return invalid(_("cut short while it was read"));
  YvdbFile file;
  const bool le = std::memcmp(data.data(), signature_le, 8) == 0;
  const bool be = std::memcmp(data.data(), signature_be, 8) == 0;
  if (!le && !be)
    return invalid(_("bad signature"));
  file.byteswapped_ = be != host_is_big_endian();
  file.data_ = data;
  file.keep_ = std::move(keep);
  file.pages_ = pages;
  const uint32_t start = get_u32le(ubytes(data) + 16);
  const uint32_t end = get_u32le(ubytes(data) + 20);
  if (!YvdbTableView::make(file.keep_, pages, file.data_, file.byteswapped_, start, end))
    return invalid(_("bad root table"));
  return file;
}

Result<YvdbFile> YvdbFile::open(const std::string &path) {
  auto pages = FilePages::open(path);
  if (!pages)
    return std::move(pages).error();
  const FilePages *raw = pages->get();
  auto file = make(raw->data(), std::move(*pages), raw);
  if (!file)
    return std::move(file).error().prefixed(path + ": ");
  return file;
}

YvdbTableView YvdbFile::root() const {
  // Checked, and its header and the root table's read in, in make.
  return *YvdbTableView::make(keep_, pages_, data_, byteswapped_, get_u32le(ubytes(data_) + 16),
                              get_u32le(ubytes(data_) + 20));
}

std::string_view YvdbFile::data() const {
  if (pages_ && !pages_->load(0, data_.size()))
    return {};
  return data_;
}

bool YvdbTableView::loaded(const unsigned char *p, size_t size) const {
  return !pages_ || pages_->load(size_t(p - ubytes(file_)), size);
}

std::optional<YvdbTableView> YvdbTableView::make(const std::shared_ptr<const void> &keep,
                                                 const FilePages *pages, std::string_view file,
                                                 bool byteswapped, uint32_t start, uint32_t end) {
  if (start > end || end > file.size() || start % 4 != 0 || end - start < table_header_size)
    return std::nullopt;
  if (pages && !pages->load(start, table_header_size))
    return std::nullopt;
  const unsigned char *p = ubytes(file) + start;
  size_t size = end - start;
  const uint64_t n_bloom = get_u32le(p) & (max_bloom_words - 1);
  const uint64_t n_buckets = get_u32le(p + 4);
  size -= table_header_size;
  if (n_bloom * 4 > size)
    return std::nullopt;
  size -= n_bloom * 4;
  if (n_buckets * 4 > size)
    return std::nullopt;
  size -= n_buckets * 4;

  YvdbTableView view;
  view.keep_ = keep;
  view.pages_ = pages;
  view.file_ = file;
  view.byteswapped_ = byteswapped;
  view.buckets_ = p + table_header_size + 4 * n_bloom;
  view.n_buckets_ = uint32_t(n_buckets);
  view.items_ = view.buckets_ + 4 * n_buckets;
  view.n_items_ = uint32_t(size / item_size);
  return view;
}

const unsigned char *YvdbTableView::item_at(uint32_t index) const {
  if (index >= n_items_)
    return nullptr;
  const unsigned char *item = items_ + size_t(index) * item_size;
  return loaded(item, item_size) ? item : nullptr;
}

std::optional<std::string_view> YvdbTableView::stored_key(const unsigned char *item) const {
  const uint64_t start = get_u32le(item + item_key_start);
  const uint64_t size = get_u16le(item + item_key_size);
  if (start + size > file_.size() || !loaded(ubytes(file_) + start, size))
    return std::nullopt;
  return file_.substr(start, size);
}

std::optional<std::string_view> YvdbTableView::range(const unsigned char *pointer,
                                                     size_t alignment) const {
  const uint32_t start = get_u32le(pointer);
  const uint32_t end = get_u32le(pointer + 4);
  if (start > end || end > file_.size() || start % alignment != 0 ||
      !loaded(ubytes(file_) + start, end - start))
    return std::nullopt;
  return file_.substr(start, end - start);
}

// Matches KEY from its end: each item's stored part, then its parent's. Every step
// moves to another item, so a chain longer than the table is a loop.
bool YvdbTableView::key_matches(const unsigned char *item, std::string_view key) const {
  // An empty stored part does not shorten the key, so a loop of such items would never end without
  // this limit. For "/dir/f3" the parts "f3", "dir/" and "/" are taken off in turn, leaving the
  // empty key at an item without parent.
  for (uint32_t steps = 0; steps <= n_items_; steps++) {
    auto part = stored_key(item);
    if (!part || part->size() > key.size() || key.substr(key.size() - part->size()) != *part)
      return false;
    key.remove_suffix(part->size());
    const uint32_t parent = get_u32le(item + item_parent);
    if (parent == no_parent)
      return key.empty();
    item = item_at(parent);
    if (!item)
      return false;
  }
  return false;
}

std::optional<YvdbTableView::Found> YvdbTableView::lookup(std::string_view key) const {
  if (n_buckets_ == 0 || n_items_ == 0)
    return std::nullopt;
  const uint32_t hash = djb_hash(key);
  const uint32_t bucket = hash % n_buckets_;
  const bool has_next = bucket + 1 < n_buckets_;
  if (!loaded(buckets_ + 4 * size_t(bucket), has_next ? 8 : 4))
    return std::nullopt;
  uint32_t first = get_u32le(buckets_ + 4 * size_t(bucket));
  uint32_t last = has_next ? get_u32le(buckets_ + 4 * size_t(bucket + 1)) : n_items_;
  if (last > n_items_)
    last = n_items_;
  for (uint32_t i = first; i < last; i++) {
    const unsigned char *item = item_at(i);
    if (item && get_u32le(item + item_hash) == hash && key_matches(item, key))
      return Found{item};
  }
  return std::nullopt;
}

bool YvdbTableView::has(std::string_view key) const {
  return lookup(key).has_value();
}

YvdbEntryKind YvdbTableView::kind(std::string_view key) const {
  auto found = lookup(key);
  if (!found)
    return YvdbEntryKind::none;
  switch (found->item[item_type]) {
  case type_value:
    return YvdbEntryKind::value;
  case type_table:
    return YvdbEntryKind::table;
  case type_list:
    return YvdbEntryKind::list;
  default:
    return YvdbEntryKind::none;
  }
}

// The result points into the file's data and is not copied, so it is valid only while that data is
// held.
std::optional<YvdbValue> YvdbTableView::get_value(std::string_view key) const {
  auto found = lookup(key);
  if (!found || found->item[item_type] != type_value)
    return std::nullopt;
  auto bytes = range(found->item + item_value, 8);
  if (!bytes)
    return std::nullopt;
  // A boxed value: the child's bytes, a zero byte, the child's type string.
  const size_t zero = bytes->rfind('\0');
  if (zero == std::string_view::npos)
    return std::nullopt;
  YvdbValue value;
  value.data = bytes->substr(0, zero);
  value.type = bytes->substr(zero + 1);
  value.byteswapped = byteswapped_;
  if (value.type.empty())
    return std::nullopt;
  return value;
}

// Only a definite type can describe stored bytes, so others give no value. The variant is passed
// keep_ along with the bytes, and the caller gets it in host order.
std::optional<Variant> YvdbTableView::get_variant(std::string_view key) const {
  auto raw = get_value(key);
  if (!raw)
    return std::nullopt;
  auto type = VariantType::from_string(raw->type);
  if (!type || !type->is_definite())
    return std::nullopt;
  Variant value = Variant::from_bytes(*type, raw->data, keep_);
  if (raw->byteswapped)
    value = value.byteswap();
  return value;
}

std::optional<YvdbTableView> YvdbTableView::get_table(std::string_view key) const {
  auto found = lookup(key);
  if (!found || found->item[item_type] != type_table)
    return std::nullopt;
  const unsigned char *pointer = found->item + item_value;
  return make(keep_, pages_, file_, byteswapped_, get_u32le(pointer), get_u32le(pointer + 4));
}

// Returns the children's stored key parts, not their full keys. One bad index or key gives no list
// at all, which differs from an empty list.
std::optional<std::vector<std::string>> YvdbTableView::list(std::string_view key) const {
  auto found = lookup(key);
  if (!found || found->item[item_type] != type_list)
    return std::nullopt;
  auto words = range(found->item + item_value, 4);
  if (!words || words->size() % 4 != 0)
    return std::nullopt;
  std::vector<std::string> names;
  names.reserve(words->size() / 4);
  for (size_t i = 0; i < words->size(); i += 4) {
    const unsigned char *child = item_at(get_u32le(ubytes(*words) + i));
    if (!child)
      return std::nullopt;
    auto part = stored_key(child);
    if (!part)
      return std::nullopt;
    names.emplace_back(*part);
  }
  return names;
}

namespace {

// Whether the N items at ITEMS point inside a file of FILE_SIZE bytes.
bool items_point_inside(const unsigned char *items, size_t n, uint64_t file_size) {
  for (size_t i = 0; i < n; i++) {
    const unsigned char *item = items + i * item_size;
    if (uint64_t(get_u32le(item + item_key_start)) + get_u16le(item + item_key_size) > file_size)
      return false;
    const char type = char(item[item_type]);
    if (type == type_value || type == type_list || type == type_table) {
      const uint32_t start = get_u32le(item + item_value);
      const uint32_t end = get_u32le(item + item_value + 4);
      if (start > end || end > file_size)
        return false;
    }
  }
  return true;
}

} // namespace

bool YvdbTableView::items_in_bounds() const {
  if (!pages_)
    return items_point_inside(items_, n_items_, file_.size());
  // A pass over every item: through a buffer, not kept, as only a few are read again.
  constexpr size_t batch = 512;
  alignas(8) unsigned char buffer[batch * item_size];
  const size_t offset = size_t(items_ - ubytes(file_));
  for (size_t done = 0; done < n_items_;) {
    const size_t n = std::min<size_t>(batch, n_items_ - done);
    if (!pages_->copy(offset + done * item_size, n * item_size, reinterpret_cast<char *>(buffer)) ||
        !items_point_inside(buffer, n, file_.size()))
      return false;
    done += n;
  }
  return true;
}

std::vector<std::string> YvdbTableView::names() const {
  // Each full key is built once, from its parent's, so the work stays linear however
  // the chains run; items on a loop or a broken chain are left out.
  enum : uint8_t { unknown, pending, done, bad };
  std::vector<uint8_t> state(n_items_, unknown);
  std::vector<std::string> full(n_items_);
  std::vector<uint32_t> chain;
  for (uint32_t i = 0; i < n_items_; i++) {
    chain.clear();
    uint32_t at = i;
    bool ok = false, from_root = false;
    while (true) {
      if (state[at] == done) {
        ok = true;
        break;
      }
      if (state[at] != unknown) // bad, or pending: a loop
        break;
      state[at] = pending;
      chain.push_back(at);
      const unsigned char *item = item_at(at);
      if (!item)
        break;
      const uint32_t parent = get_u32le(item + item_parent);
      if (parent == no_parent) {
        ok = from_root = true;
        break;
      }
      if (parent >= n_items_)
        break;
      at = parent;
    }
    std::string prefix = ok && !from_root ? full[at] : std::string();
    for (size_t k = chain.size(); k-- > 0;) {
      const uint32_t idx = chain[k];
      const unsigned char *item = ok ? item_at(idx) : nullptr;
      auto part = item ? stored_key(item) : std::nullopt;
      if (!part) {
        ok = false;
        state[idx] = bad;
        continue;
      }
      prefix.append(*part);
      full[idx] = prefix;
      state[idx] = done;
    }
  }
  std::vector<std::string> names;
  for (uint32_t i = 0; i < n_items_; i++)
    if (state[i] == done)
      names.push_back(std::move(full[i]));
  return names;
}

} // namespace ylem
