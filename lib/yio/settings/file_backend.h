// The file store: all values in one hash-table file under the user's configuration
// directory, read in place; every write a locked read-modify-write and an atomic,
// fsynced replace; changes by other processes seen through inotify.
#pragma once

#include "yio/settings/admin_locks.h"
#include "yio/settings/backend.h"
#include "yio/yvdb/yvdb_reader.h"
#include "ylem/mainloop.h"

#include <sys/types.h>

#include <optional>
#include <string>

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
  bool write(const ChangeSet &changes) override;
  bool writable(std::string_view path) override;

protected:
  void start_watching() override;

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
  std::optional<Identity> store_identity() const;
  // Drains the inotify queue and reloads the store when it changed (or was never
  // loaded); IN_LOOP says whether watchers may run at once.
  void refresh(bool in_loop);
  void ensure_watch();
  // The store as it is on disk now; a damaged one is moved aside (HAVE_LOCK: the
  // caller holds the store lock) and the result is empty. Sets blocked_ when a
  // store is there that can be neither read nor moved aside.
  std::optional<YvdbFile> load_store(bool have_lock);
  // Renames the store to a free "prefs.damaged[.N]" name with a warning; false when
  // it could not be kept.
  bool set_aside_damaged(const Error &why, bool have_lock);
  bool store_writable() const;
  const AdminLocks &locks();

  std::string dir_, store_, lock_path_, locks_dir_;
  std::optional<YvdbFile> current_;
  std::optional<Identity> loaded_identity_;
  bool loaded_ = false;
  // The store on disk must not be replaced: a rewrite would lose what it holds.
  bool blocked_ = false;
  int inotify_fd_ = -1;
  int watch_ = -1;
  SourceId source_ = 0;
  std::optional<AdminLocks> locks_;
  bool io_error_reported_ = false;
};

} // namespace ylem::settings
