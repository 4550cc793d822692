// Watcher bookkeeping shared by the backends, and the choice of the default one.
#include "yio/settings/backend.h"

#include "yio/settings/file_backend.h"
#include "yio/settings/memory_backend.h"
#include "ylem/files.h"
#include "ylem/log.h"
#include "ylem/mainloop.h"

#include <algorithm>

namespace ylem::settings {

Backend::~Backend() = default;

unsigned Backend::watch(Watcher watcher) {
  unsigned id = next_id_++;
  watchers_.push_back({id, std::move(watcher)});
  if (watchers_.size() == 1)
    start_watching();
  return id;
}

void Backend::unwatch(unsigned id) {
  std::erase_if(watchers_, [id](const Entry &e) { return e.id == id; });
}

std::recursive_mutex &settings_lock() {
  static auto *lock = new std::recursive_mutex; // never destroyed: see default_backend()
  return *lock;
}

void Backend::dispatch(const std::vector<std::string> &paths) {
  if (paths.empty())
    return;
  std::lock_guard guard(settings_lock());
  // A watcher may add or remove watchers: walk a copy, skipping removed ones.
  auto snapshot = watchers_;
  for (auto &entry : snapshot) {
    bool still = std::any_of(watchers_.begin(), watchers_.end(),
                             [&](const Entry &e) { return e.id == entry.id; });
    if (still)
      entry.watcher(paths);
  }
}

void Backend::dispatch_later(std::vector<std::string> paths) {
  if (paths.empty() || watchers_.empty())
    return;
  std::weak_ptr<Backend> weak = weak_from_this();
  MainContext::default_context().add_idle([weak, paths = std::move(paths)] {
    if (auto self = weak.lock())
      self->dispatch(paths);
    return false;
  });
}

std::shared_ptr<Backend> default_backend() {
  // Never destroyed: a watching backend holds a source of the default main context,
  // which may be gone by the time static objects are destroyed.
  static const std::shared_ptr<Backend> &backend =
      *new std::shared_ptr<Backend>([]() -> std::shared_ptr<Backend> {
        auto name = getenv_str("YPREFS_BACKEND");
        if (name && *name == "memory")
          return std::make_shared<MemoryBackend>();
        if (name && !name->empty() && *name != "file")
          y_warning("Unknown settings backend '%s' in YPREFS_BACKEND; using the file store",
                    name->c_str());
        return std::make_shared<FileBackend>(FileBackend::default_directory());
      }());
  return backend;
}

} // namespace ylem::settings
