// The file store. The store is a flat hash-table file mapping full key paths to
// values; the lock file beside it serialises writers across processes (flock), so
// each writer reads the latest store under the lock, changes its keys only and
// renames a complete new file over the old one.
#include "yio/internal/settings/file_backend.h"

#include "yio/internal/settings/schema_source.h"
#include "yio/internal/yvdb/yvdb_builder.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace ylem::settings {

namespace {

constexpr std::string_view store_name = "prefs";

std::map<std::string, Variant, std::less<>> entries_of(const YvdbFile &file) {
  std::map<std::string, Variant, std::less<>> entries;
  YvdbTableView root = file.root();
  for (auto &name : root.names())
    if (auto value = root.get_variant(name))
      entries.emplace(name, std::move(*value));
  return entries;
}

std::map<std::string, Variant, std::less<>> entries_of(const std::optional<YvdbFile> &file) {
  if (!file)
    return {};
  return entries_of(*file);
}

// Whether FILE is whole: cut short or pointing outside itself, it is damaged. Every read
// of the store checks it, so the check must cost little next to the one lookup a
// program makes; a value that is in place but malformed is found when it is read.
bool whole(const YvdbFile &file) {
  return file.root().items_in_bounds();
}

// Paths whose values differ between two versions of the store.
std::vector<std::string> changed_paths(const std::optional<YvdbFile> &before,
                                       const std::optional<YvdbFile> &after) {
  auto a = entries_of(before), b = entries_of(after);
  std::vector<std::string> paths;
  for (auto &[path, value] : a) {
    auto it = b.find(path);
    if (it == b.end() || it->second != value)
      paths.push_back(path);
  }
  for (auto &[path, value] : b)
    if (!a.count(path))
      paths.push_back(path);
  return paths;
}

void fsync_directory(const std::string &dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

} // namespace

// The exclusive lock on the lock file, held for one read-modify-write.
class FileBackend::StoreLock {
public:
  explicit StoreLock(const std::string &path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      error_ = file_error_from_errno(errno, N_("Failed to open “%s”: %s"), path);
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = file_error_from_errno(errno, N_("Failed to lock “%s”: %s"), path);
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~StoreLock() {
    if (fd_ >= 0)
      ::close(fd_); // releases the lock
  }
  StoreLock(const StoreLock &) = delete;
  StoreLock &operator=(const StoreLock &) = delete;
  bool ok() const { return fd_ >= 0; }
  const Error &error() const { return error_; }

private:
  int fd_ = -1;
  Error error_;
};

FileBackend::FileBackend(std::string directory, std::string locks_directory)
    : dir_(std::move(directory)), locks_dir_(std::move(locks_directory)) {
  store_ = build_filename({dir_, store_name});
  lock_path_ = store_ + ".lock";
}

FileBackend::~FileBackend() {
  for (auto &[context, source] : sources_)
    context->remove_source(source);
  if (inotify_fd_ >= 0)
    ::close(inotify_fd_);
}

std::string FileBackend::default_directory() {
  return build_filename({get_user_config_dir(), "ylem"});
}

const AdminLocks &FileBackend::locks() {
  if (!locks_)
    locks_ = AdminLocks::load(locks_dir_);
  return *locks_;
}

Status FileBackend::set_aside_damaged(const Error &why, bool have_lock) {
  std::optional<StoreLock> lock;
  if (!have_lock) {
    lock.emplace(lock_path_);
    if (!lock->ok()) {
      Error e = make_error(ylem::error_domain::file, lock->error().code,
                           _("The settings store “%s” is damaged (%s) and cannot be locked to "
                             "move it aside: %s"),
                           store_.c_str(), why.message.c_str(), lock->error().message.c_str());
      y_warning("%s", e.message.c_str());
      return e;
    }
    // Another process may have dealt with it while we waited for the lock.
    auto again = YvdbFile::open(store_);
    if (again || !again.error().in_domain(ylem::error_domain::yvdb))
      return ok();
  }
  std::string backup = store_ + ".damaged";
  for (int n = 1; file_test_exists(backup); n++) {
    if (n == 1000) {
      Error e = make_error(ylem::error_domain::file, EEXIST,
                           _("The settings store “%s” is damaged (%s) and could not be moved "
                             "aside: every backup name is taken"),
                           store_.c_str(), why.message.c_str());
      y_warning("%s", e.message.c_str());
      return e;
    }
    backup = store_ + ".damaged." + std::to_string(n);
  }
  if (::rename(store_.c_str(), backup.c_str()) != 0) {
    int err = errno;
    Error e = make_error(ylem::error_domain::file, err,
                         _("The settings store “%s” is damaged (%s) and could not be moved "
                           "aside: %s"),
                         store_.c_str(), why.message.c_str(), ylem::system_message(err));
    y_warning("%s", e.message.c_str());
    return e;
  }
  fsync_directory(dir_);
  y_warning(_("The settings store “%s” is damaged (%s); it was kept as “%s” and a new "
              "store takes its place"),
            store_.c_str(), why.message.c_str(), backup.c_str());
  return ok();
}

Result<YvdbFile> FileBackend::store_entries(const Entries &entries) {
  remove_replacement_leftovers(store_);
  YvdbTable table = yvdb_hash_table_new();
  for (auto &[path, value] : entries)
    yvdb_item_set_value(yvdb_hash_table_insert(table, path), value);
  auto contents = yvdb_table_get_contents(table, yvdb_host_is_big_endian());
  if (!contents)
    return std::move(contents).error();
  if (auto written = file_set_contents(store_, *contents, 0600); !written)
    return std::move(written).error();
  fsync_directory(dir_);
  return YvdbFile::from_bytes(std::move(*contents));
}

std::optional<YvdbFile> FileBackend::salvage(YvdbFile file, bool have_lock) {
  std::optional<StoreLock> lock;
  if (!have_lock) {
    lock.emplace(lock_path_);
    if (lock->ok()) {
      // Another process may have dealt with it while we waited for the lock.
      auto again = YvdbFile::open(store_);
      if (!again || whole(*again))
        return load_store(true);
      file = std::move(*again);
    }
  }
  Entries entries = entries_of(file);
  Error why = make_error(ylem::error_domain::yvdb, static_cast<int>(YvdbError::invalid),
                         "%zu of its %u entries cannot be read",
                         file.root().size() - entries.size(), file.root().size());
  if (Status aside = set_aside_damaged(why, lock ? lock->ok() : true); !aside) {
    blocked_ = std::move(aside).error();
    return file;
  }
  if (have_lock)
    return file; // the writer stores what it read, with its changes
  if (auto stored = store_entries(entries))
    return std::move(*stored);
  else
    y_warning(_("Cannot store settings: %s"), stored.error().message.c_str());
  return file;
}

std::optional<YvdbFile> FileBackend::load_store(bool have_lock) {
  blocked_.reset();
  auto file = YvdbFile::open(store_);
  if (file) {
    if (!whole(*file))
      return salvage(std::move(*file), have_lock);
    return std::move(*file);
  }
  const Error &error = file.error();
  if (error.in_domain(ylem::error_domain::yvdb)) {
    if (Status aside = set_aside_damaged(error, have_lock); !aside)
      blocked_ = std::move(aside).error();
  } else if (error.code != ENOENT) {
    blocked_ = error;
    if (!io_error_reported_) {
      io_error_reported_ = true;
      y_warning(_("Cannot read the settings store: %s"), error.message.c_str());
    }
  }
  return std::nullopt;
}

void FileBackend::watch_directory(const std::string &directory, uint32_t mask, bool locks) {
  const uint32_t self = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  int wd = inotify_add_watch(inotify_fd_, directory.c_str(), mask | self);
  if (wd >= 0)
    watches_.push_back({wd, std::string(), locks});
  // The ancestors, for the directory on the way coming and going.
  std::string child = directory;
  for (;;) {
    std::string parent = path_get_dirname(child);
    if (parent == child)
      break;
    wd = inotify_add_watch(inotify_fd_, parent.c_str(),
                           IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | self);
    if (wd >= 0)
      watches_.push_back({wd, path_get_basename(child), locks});
    child = parent;
  }
}

void FileBackend::ensure_watch() {
  if (inotify_fd_ < 0) {
    inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0)
      return;
  }
  for (auto &w : watches_)
    inotify_rm_watch(inotify_fd_, w.wd);
  watches_.clear();
  const uint32_t contents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
  // IN_ATTRIB: a change of the directory's permissions changes whether it is writable.
  watch_directory(dir_, contents | IN_ATTRIB, false);
  watch_directory(locks_dir_, contents, true);
}

std::optional<FileBackend::Identity> FileBackend::store_identity() const {
  struct stat st;
  if (::stat(store_.c_str(), &st) != 0)
    return std::nullopt;
  return Identity{st.st_dev,         st.st_ino,          st.st_size,        st.st_mtim.tv_sec,
                  st.st_ctim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_nsec};
}

void FileBackend::refresh() {
  // Set when a lock may have come or gone, or the store's permissions changed.
  bool writability = false;
  if (inotify_fd_ >= 0) {
    // The events only say that something happened; the store's identity tells what.
    // An event that moves the way to a watched directory (the directory or an
    // ancestor gone, renamed or made again) sets the watches anew.
    bool moved = false, locks_changed = false;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
      ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
      if (n <= 0)
        break;
      for (ssize_t pos = 0; pos + (ssize_t)sizeof(struct inotify_event) <= n;) {
        auto *event = reinterpret_cast<struct inotify_event *>(buffer + pos);
        pos += sizeof(struct inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
          moved = true; // events were lost
          continue;
        }
        auto it = std::find_if(watches_.begin(), watches_.end(),
                               [&](const Watch &w) { return w.wd == event->wd; });
        if (it == watches_.end())
          continue; // a watch set before
        bool on_the_way = it->child.empty() || (event->len > 0 && it->child == event->name);
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
          moved = true;
        else if (!it->child.empty() && on_the_way)
          moved = true;
        if (it->locks && on_the_way)
          locks_changed = true;
        else if (!it->locks && it->child.empty() && (event->mask & IN_ATTRIB) && event->len == 0)
          writability = true;
      }
    }
    if (moved) {
      ensure_watch();
      locks_changed = true;
      writability = true;
    }
    if (locks_changed) {
      locks_.reset();
      writability = true;
    }
  }
  // Every writer renames a new file into place, so a changed identity (device,
  // inode, size, modification and change times) means a changed store; reads need
  // one stat. A store that could not be used is tried again once it changes (a
  // change of its permissions included), so its trouble is reported once.
  auto identity = store_identity();
  // No store yet, the usual case for a new user, needs no open and no error worded.
  const bool missing = !identity && errno == ENOENT;
  if (loaded_ && identity == loaded_identity_) {
    if (writability && has_watchers())
      notify({{}, true});
    return;
  }
  bool first = !loaded_, was_blocked = blocked_.has_value();
  auto before = std::move(current_);
  if (missing) {
    blocked_.reset();
    current_.reset();
  } else {
    current_ = load_store(false);
  }
  loaded_identity_ = (current_ || blocked_.has_value()) ? identity : std::nullopt;
  loaded_ = true;
  if (first || !has_watchers())
    return;
  notify({changed_paths(before, current_), writability || blocked_.has_value() != was_blocked});
}

void FileBackend::start_watching(MainContext &context) {
  if (inotify_fd_ < 0) {
    // The directory must exist to be watched.
    (void)mkdir_with_parents(dir_, 0700);
    ensure_watch();
    refresh();
  }
  if (inotify_fd_ < 0)
    return;
  SourceId source = context.add_fd_watch(inotify_fd_, IOCondition::in, [this](int, IOCondition) {
    MutexLock guard(settings_lock());
    refresh();
    return true;
  });
  sources_.emplace_back(&context, source);
}

void FileBackend::stop_watching(MainContext &context) {
  for (auto it = sources_.begin(); it != sources_.end(); ++it) {
    if (it->first == &context) {
      context.remove_source(it->second);
      sources_.erase(it);
      return;
    }
  }
}

std::optional<Variant> FileBackend::read(std::string_view path) {
  refresh();
  if (!current_)
    return std::nullopt;
  return current_->root().get_variant(path);
}

bool FileBackend::store_writable() const {
  // The store is replaced by a rename, so what counts is the directory (or the
  // nearest ancestor that exists, where it would be created).
  std::string dir = dir_;
  while (!file_test_exists(dir)) {
    std::string parent = path_get_dirname(dir);
    if (parent == dir)
      break;
    dir = parent;
  }
  // With the effective credentials, which are the ones a write uses.
  return file_test_is_dir(dir) && ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool FileBackend::writable(std::string_view path) {
  if (!store_writable())
    return false;
  refresh(); // before the locks: it reloads them when they changed
  return !locks().is_locked(path) && !blocked_;
}

std::optional<Error> FileBackend::unwritable_cause(std::string_view path) {
  if (locks().is_locked(path) || !store_writable())
    return std::nullopt;
  refresh();
  if (!blocked_)
    return std::nullopt;
  return blocked_->prefixed("Cannot store settings: ");
}

bool FileBackend::locked(std::string_view path) {
  return locks().is_locked(path);
}

Status FileBackend::write(const ChangeSet &changes) {
  if (changes.empty())
    return ok();
  for (auto &[path, value] : changes)
    if (locks().is_locked(path))
      return Error(error_domain::settings, SettingsError::not_writable,
                   strprintf(_("The key “%s” is locked"), path.c_str()));
  auto failed = [](const Error &e) {
    return Error(e.domain, e.code, strprintf(_("Cannot store settings: %s"), e.message.c_str()));
  };
  if (auto made = mkdir_with_parents(dir_, 0700); !made)
    return failed(made.error());
  refresh();

  StoreLock lock(lock_path_);
  if (!lock.ok())
    return failed(lock.error());
  auto fresh = load_store(true);
  if (blocked_)
    return make_error(ylem::error_domain::file, EIO,
                      _("Cannot store settings: the store “%s” cannot be read, and replacing it "
                        "would lose its values"),
                      store_.c_str());
  std::vector<std::string> paths;
  if (has_watchers())
    paths = changed_paths(current_, fresh);

  auto entries = entries_of(fresh);
  for (auto &[path, value] : changes) {
    if (value)
      entries.insert_or_assign(path, *value);
    else
      entries.erase(path);
  }
  auto stored = store_entries(entries);
  if (!stored)
    return failed(stored.error());
  current_ = std::move(*stored);
  loaded_identity_ = store_identity();
  loaded_ = true;

  std::set<std::string> unique(paths.begin(), paths.end());
  for (auto &[path, value] : changes)
    unique.insert(path);
  notify({{unique.begin(), unique.end()}});
  return ok();
}

} // namespace ylem::settings
