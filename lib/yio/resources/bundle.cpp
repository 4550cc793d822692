// Resource bundles read in place. A file entry's value is a "(uuay)": the
// uncompressed size, the flags (bit 0: compressed) and the stored bytes, which
// are the data plus one zero byte, or a zlib stream. A directory entry's key
// ends in '/' and lists its children.
#include "yio/internal/resources/bundle.h"

#include <cstring>

#include "yio/internal/resources/zlib_codec.h"
#include "yio/internal/yvdb/yvdb_format.h"
#include "ylem/internal/i18n.h"

namespace ylem::resources {

namespace {

Error damaged(std::string_view path, std::string_view why) {
  return make_error(error_domain::resource, static_cast<int>(ResourceError::internal),
                    _("The resource at “%.*s” is damaged: %.*s"), static_cast<int>(path.size()),
                    path.data(), static_cast<int>(why.size()), why.data());
}

uint32_t read_u32(const char *p, bool swapped) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swapped ? __builtin_bswap32(v) : v;
}

} // namespace

Error resource_not_found(std::string_view path) {
  return make_error(error_domain::resource, static_cast<int>(ResourceError::not_found),
                    _("The resource at “%.*s” does not exist"), static_cast<int>(path.size()),
                    path.data());
}

Result<Bundle> Bundle::validate(Result<YvdbFile> file) {
  if (!file)
    return make_error(error_domain::resource, static_cast<int>(ResourceError::internal),
                      _("Not a resource bundle: %s"), file.error().message.c_str());
  Bundle bundle;
  bundle.root_ = std::make_shared<const YvdbTableView>(file->root());
  return bundle;
}

Result<Bundle> Bundle::from_bytes(std::string bytes) {
  return validate(YvdbFile::from_bytes(std::move(bytes)));
}

Result<Bundle> Bundle::from_data(std::string_view data, std::shared_ptr<const void> keep) {
  return validate(YvdbFile::from_data(data, std::move(keep)));
}

Result<Bundle> Bundle::open(const std::string &path) {
  auto file = YvdbFile::open(path);
  if (!file)
    return std::move(file).error();
  return validate(std::move(file));
}

Result<std::vector<std::string>> Bundle::enumerate_children(std::string_view path) const {
  std::string dir(path);
  if (dir.empty() || dir.back() != '/')
    dir += '/';
  if (root_->kind(dir) != YvdbEntryKind::list)
    return resource_not_found(path);
  auto children = root_->list(dir);
  if (!children)
    return damaged(path, "unreadable list of children");
  // A child is one path component ("name" or "name/"), and the names are in
  // strictly ascending order. Anything else would make the tree a graph in
  // which a walk reaches the same path again and again.
  for (std::size_t i = 0; i < children->size(); ++i) {
    const std::string &name = (*children)[i];
    if (name.empty() || name.find('/') < name.size() - 1 || (i > 0 && (*children)[i - 1] >= name))
      return damaged(path, "malformed list of children");
  }
  return std::move(*children);
}

Result<Bundle::Entry> Bundle::file_entry(std::string_view path) const {
  if (root_->kind(path) != YvdbEntryKind::value)
    return resource_not_found(path);
  auto value = root_->get_value(path);
  if (!value || value->type != "(uuay)" || value->data.size() < 8)
    return damaged(path, "not a file entry");
  Entry entry;
  entry.info.size = read_u32(value->data.data(), value->byteswapped);
  entry.info.flags = read_u32(value->data.data() + 4, value->byteswapped);
  entry.stored = value->data.substr(8);
  return entry;
}

Result<ResourceInfo> Bundle::get_info(std::string_view path) const {
  auto entry = file_entry(path);
  if (!entry)
    return std::move(entry).error();
  return entry->info;
}

Result<ResourceData> Bundle::lookup_data(std::string_view path) const {
  auto entry = file_entry(path);
  if (!entry)
    return std::move(entry).error();
  if (entry->info.flags & flag_compressed) {
    if (!zlib_size_is_possible(entry->stored.size(), entry->info.size))
      return damaged(path, "recorded size impossible for its compressed data");
    // Left uninitialised: inflation writes every byte, and clearing a large
    // buffer first would cost as much again.
    std::shared_ptr<char[]> buffer(new char[entry->info.size + 1]);
    if (auto st = zlib_inflate_into(entry->stored, buffer.get(), entry->info.size); !st)
      return damaged(path, st.error().message);
    const std::string_view view(buffer.get(), entry->info.size);
    return ResourceData(view, std::move(buffer));
  }
  // Stored as the data and its terminating zero byte.
  if (entry->stored.size() < entry->info.size)
    return damaged(path, "data shorter than its recorded size");
  return ResourceData(entry->stored.substr(0, entry->info.size), root_);
}

} // namespace ylem::resources
