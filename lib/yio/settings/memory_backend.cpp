// The memory store.
#include "yio/internal/settings/memory_backend.h"

namespace ylem::settings {

// Keeps values in a map by full path, where a missing entry reads as none; a write applies its
// changes, then hands their paths to dispatch_later.
std::optional<Variant> MemoryBackend::read(std::string_view path) {
  auto it = values_.find(path);
  if (it == values_.end())
    return std::nullopt;
  return it->second;
}

Status MemoryBackend::write(const ChangeSet &changes) {
  std::vector<std::string> paths;
  for (auto &[path, value] : changes) {
    if (value)
      values_.insert_or_assign(path, *value);
    else
      values_.erase(path);
    paths.push_back(path);
  }
  notify({std::move(paths)});
  return ok();
}

} // namespace ylem::settings
