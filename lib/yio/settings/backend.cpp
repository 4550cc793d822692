// Watcher bookkeeping shared by the backends, and the choice of the default one.
#include "yio/internal/settings/backend.h"

#include "yio/internal/settings/file_backend.h"
#include "yio/internal/settings/memory_backend.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/log.h"
#include "ylem/internal/mainloop.h"

#include <algorithm>

namespace ylem::settings {

Backend::~Backend() = default;

unsigned Backend::watch(Watcher watcher, MainContext &context) {
  unsigned id = next_id_++;
  bool first = !watched_in(&context);
  watchers_.push_back({id, std::move(watcher), &context});
  if (first)
    start_watching(context);
  return id;
}

void Backend::unwatch(unsigned id) {
  auto it =
      std::find_if(watchers_.begin(), watchers_.end(), [id](const Entry &e) { return e.id == id; });
  if (it == watchers_.end())
    return;
  MainContext *context = it->context;
  watchers_.erase(it);
  if (!watched_in(context))
    stop_watching(*context);
}

bool Backend::watched_in(MainContext *context) const {
  return std::any_of(watchers_.begin(), watchers_.end(),
                     [context](const Entry &e) { return e.context == context; });
}

Mutex &settings_lock() {
  static auto *lock = new Mutex; // never destroyed: see default_backend()
  return *lock;
}

void Backend::dispatch(MainContext *context, const Changes &changes) {
  MutexLock guard(settings_lock());
  // A watcher may add or remove watchers: walk a copy, skipping removed ones.
  auto snapshot = watchers_;
  for (auto &entry : snapshot) {
    if (entry.context != context)
      continue;
    bool still = std::any_of(watchers_.begin(), watchers_.end(),
                             [&](const Entry &e) { return e.id == entry.id; });
    if (still)
      entry.watcher(changes);
  }
}

void Backend::notify(Changes changes) {
  if ((changes.paths.empty() && !changes.writability) || watchers_.empty())
    return;
  std::vector<MainContext *> contexts;
  for (auto &entry : watchers_)
    if (std::find(contexts.begin(), contexts.end(), entry.context) == contexts.end())
      contexts.push_back(entry.context);
  std::weak_ptr<Backend> weak = weak_from_this();
  auto shared = std::make_shared<const Changes>(std::move(changes));
  for (MainContext *context : contexts)
    context->add_idle([weak, context, shared] {
      if (auto self = weak.lock())
        self->dispatch(context, *shared);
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
          y_warning(_("Unknown settings backend '%s' in YPREFS_BACKEND; using the file store"),
                    name->c_str());
        return std::make_shared<FileBackend>(FileBackend::default_directory());
      }());
  return backend;
}

} // namespace ylem::settings
