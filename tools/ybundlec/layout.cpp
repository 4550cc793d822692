// The bundle's table of entries. A file entry holds a "(uuay)" value (size,
// flags, stored bytes); a directory entry holds no value and lists its
// children; every entry lives in the one top-level table.
#include "layout.h"

#include <cstring>

#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"

namespace ybundlec {

namespace {

// The directory entry of KEY, made with its ancestors when missing; null for "/".
ylem::YvdbItem *get_parent(const ylem::YvdbTable &table, std::string_view key) {
  if (key.size() <= 1)
    return nullptr;
  const std::size_t slash = key.rfind('/', key.size() - 2);
  const std::string_view dir = key.substr(0, slash + 1);
  if (ylem::YvdbItem *existing = ylem::yvdb_hash_table_lookup(table, dir))
    return existing;
  ylem::YvdbItem *item = ylem::yvdb_hash_table_insert(table, dir);
  if (ylem::YvdbItem *parent = get_parent(table, dir))
    ylem::yvdb_item_set_parent(item, parent);
  return item;
}

// The serialised "(uuay)": two host-order words, then the bytes (an array of a
// fixed-size element needs no framing, and it is the last member). The entry was
// made with room for the words in front.
std::string serialise_entry(FileData &data) {
  const uint32_t size = static_cast<uint32_t>(data.size), flags = data.flags;
  std::string out = std::move(*data.entry);
  data.entry.reset();
  std::memcpy(out.data(), &size, 4);
  std::memcpy(out.data() + 4, &flags, 4);
  return out;
}

} // namespace

ylem::Status check_file_keys(const FileTable &files) {
  for (const auto &[key, data] : files) {
    // Every directory above KEY: each prefix that ends in '/'.
    for (std::size_t slash = key.find('/'); slash != std::string::npos && slash + 1 < key.size();
         slash = key.find('/', slash + 1)) {
      const std::string dir = key.substr(0, slash + 1);
      if (files.count(dir))
        return ylem::make_error(
            ylem::error_domain::markup, static_cast<int>(ylem::MarkupError::invalid_content),
            _("File %s is also the directory of file %s"), dir.c_str(), key.c_str());
    }
  }
  return ylem::ok();
}

ylem::YvdbTable build_bundle_table(FileTable &files) {
  ylem::YvdbTable table = ylem::yvdb_hash_table_new();
  for (auto &[key, data] : files) {
    ylem::YvdbItem *item = ylem::yvdb_hash_table_insert(table, key);
    if (ylem::YvdbItem *parent = get_parent(table, key))
      ylem::yvdb_item_set_parent(item, parent);
    ylem::yvdb_item_set_serialised_value(item, "(uuay)", serialise_entry(data));
  }
  return table;
}

ylem::Status write_to_file(const ylem::YvdbTable &table, const std::string &filename) {
  return ylem::yvdb_table_write_contents(table, filename, ylem::yvdb_host_is_big_endian());
}

ylem::Result<std::string> bundle_bytes(const ylem::YvdbTable &table) {
  return ylem::yvdb_table_get_contents(table, ylem::yvdb_host_is_big_endian());
}

} // namespace ybundlec
