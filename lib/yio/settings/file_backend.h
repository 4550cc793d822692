// The file store: all values in one hash-table file under the user's configuration
// directory, read in place; every write a locked read-modify-write and an atomic,
// fsynced replace; changes by other processes, of the administrator locks and of the
// store directory's permissions seen through inotify.
#pragma once

#include "yio/internal/settings/admin_locks.h"
#include "yio/internal/settings/backend.h"
#include "yio/internal/yvdb/yvdb_reader.h"
#include "ylem/internal/mainloop.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ylem::settings {

class FileBackend : public Backend {
public:
  // DIRECTORY holds the store file "prefs" and its lock file "prefs.lock".
  explicit FileBackend(std::string directory,
                       std::string locks_directory = AdminLocks::default_directory());
  ~FileBackend() override;
  FileBackend(const FileBackend &) = delete;
  FileBackend &operator=(const FileBackend &) = delete;

  // $XDG_CONFIG_HOME/ylem (~/.config/ylem).
  static std::string default_directory();
  const std::string &store_path() const { return store_; }

  std::optional<Variant> read(std::string_view path) override;
  Status write(const ChangeSet &changes) override;
  bool writable(std::string_view path) override;
  std::optional<Error> unwritable_cause(std::string_view path) override;
  bool locked(std::string_view path) override;

protected:
  void start_watching(MainContext &context) override;
  void stop_watching(MainContext &context) override;

private:
  class StoreLock;
  struct Identity {
    dev_t dev;
    ino_t ino;
    off_t size;
    time_t mtime_sec, ctime_sec;
    long mtime_nsec, ctime_nsec;
    bool operator==(const Identity &) const = default;
  };
  using Entries = std::map<std::string, Variant, std::less<>>;
  std::optional<Identity> store_identity() const;
  // Drains the inotify queue and reloads the store when it changed (or was never
  // loaded), and the locks when they changed; tells the watchers what changed.
  void refresh();
  // Watches the store's directory, the locks directory and each of their
  // ancestors, so that the watches follow a directory when it (or an ancestor) is
  // removed, renamed or made again.
  void ensure_watch();
  void watch_directory(const std::string &directory, uint32_t mask, bool locks);
  // The store as it is on disk now (HAVE_LOCK: the caller holds the store lock). A
  // store that cannot be read at all is moved aside and the result is empty; one
  // some of whose entries cannot be read is moved aside too, and what can be read
  // is kept: in the result, and (without HAVE_LOCK) in a new store. Sets blocked_
  // when a damaged store is there that cannot be moved aside.
  std::optional<YvdbFile> load_store(bool have_lock);
  // The readable part of a store some of whose entries cannot be read, once the
  // store is moved aside.
  std::optional<YvdbFile> salvage(YvdbFile file, bool have_lock);
  // Renames the store to a free "prefs.damaged[.N]" name with a warning; the error
  // (also warned about) when it could not be kept.
  Status set_aside_damaged(const Error &why, bool have_lock);
  // Replaces the store by one holding ENTRIES (the caller holds the store lock).
  Result<YvdbFile> store_entries(const Entries &entries);
  bool store_writable() const;
  const AdminLocks &locks();

  std::string dir_, store_, lock_path_, locks_dir_;
  std::optional<YvdbFile> current_;
  std::optional<Identity> loaded_identity_;
  bool loaded_ = false;
  // Why the store on disk must not be replaced (a rewrite would lose what it holds),
  // when it must not.
  std::optional<Error> blocked_;
  int inotify_fd_ = -1;
  // Inotify watches: a watched directory (with an empty child name), or one of its
  // ancestors with the name of its child on the way to it; LOCKS: on the way to the
  // locks directory, else to the store's.
  struct Watch {
    int wd;
    std::string child;
    bool locks;
  };
  std::vector<Watch> watches_;
  // The inotify descriptor's watch in each context with watchers.
  std::vector<std::pair<MainContext *, SourceId>> sources_;
  std::optional<AdminLocks> locks_;
  bool io_error_reported_ = false;
};

} // namespace ylem::settings
