// Storage backends of settings values: values by full key path ("/org/app/key"),
// writes of a batch of changes, writability, and change notification delivered
// through the main context each watcher chose.
#pragma once

#include "ylem/internal/error.h"
#include "ylem/internal/mainloop.h"
#include "ylem/internal/thread_safety.h"
#include "ylem/internal/variant/variant.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ylem::settings {

// Full key path -> new value; none resets the key to its default.
using ChangeSet = std::map<std::string, std::optional<Variant>, std::less<>>;

// The lock of the settings facility for callers on several threads: the C interface
// holds it around every call, and the backends hold it while they refresh and their
// watchers run from the main context. It guards the state of the C interface, and by
// that convention the C++ objects under it, whose own interface is for one thread and
// takes no lock. Not recursive: nothing that runs with it held calls the C interface
// (the C interface's callbacks are queued to run without it).
Mutex &settings_lock();

class Backend : public std::enable_shared_from_this<Backend> {
public:
  virtual ~Backend();

  // The stored value of PATH, or none when the key has its default.
  virtual std::optional<Variant> read(std::string_view path) = 0;
  // Stores CHANGES together. An error (and nothing stored) when a key is not
  // writable or the store cannot be written; its message gives the cause.
  virtual Status write(const ChangeSet &changes) = 0;
  virtual bool writable(std::string_view path) = 0;
  // When PATH is not writable because of the store rather than the key (a store
  // that cannot be read, which a rewrite would lose), the error that names it.
  virtual std::optional<Error> unwritable_cause(std::string_view) { return std::nullopt; }
  // True when the administrator fixed the value of PATH: it is not writable, and
  // resetting it leaves it as it is.
  virtual bool locked(std::string_view) { return false; }
  // Returns when every write made so far is in the store.
  virtual void sync() {}

  // What a watcher is told: the full paths of keys whose values changed, here or
  // (for stores shared between processes) elsewhere, and whether the writability
  // of keys may have changed (a lock came or went, the store's permissions changed).
  struct Changes {
    std::vector<std::string> paths;
    bool writability = false;
  };
  // WATCHER is called inside iterations of CONTEXT, which must outlive the watch,
  // with the settings lock held: it must not call the C interface, which takes it.
  using Watcher = std::function<void(const Changes &changes)>;
  unsigned watch(Watcher watcher, MainContext &context);
  void unwatch(unsigned id);

protected:
  // Runs the watchers from an idle source of each of their contexts.
  void notify(Changes changes);
  bool has_watchers() const { return !watchers_.empty(); }
  // Called when the first watcher of CONTEXT is added, and after the last one left.
  virtual void start_watching(MainContext &) {}
  virtual void stop_watching(MainContext &) {}

private:
  struct Entry {
    unsigned id;
    Watcher watcher;
    MainContext *context;
  };
  void dispatch(MainContext *context, const Changes &changes) Y_EXCLUDES(settings_lock());
  bool watched_in(MainContext *context) const;
  std::vector<Entry> watchers_;
  unsigned next_id_ = 1;
};

// The process's default backend, by $YPREFS_BACKEND: "file" (the default) or
// "memory". Created once.
std::shared_ptr<Backend> default_backend();

} // namespace ylem::settings
