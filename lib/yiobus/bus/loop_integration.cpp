// Main-loop hooks for libdbus-1: a descriptor watch per enabled DBusWatch, a timeout per
// enabled DBusTimeout, and an idle source that dispatches queued messages.
#include "yiobus/internal/bus/loop_integration.h"

#include <vector>

namespace ylem::bus {

// handling_ held for a scope, unless this thread holds it already (a close from inside a
// handler); the analysis cannot follow the condition.
class LoopHooks::Handling {
public:
  explicit Handling(LoopHooks &hooks) Y_NO_THREAD_SAFETY_ANALYSIS
      : hooks_(hooks),
        holds_(hooks.handler_.load() != std::this_thread::get_id()) {
    if (holds_) {
      hooks_.handling_.lock();
      hooks_.handler_.store(std::this_thread::get_id());
    }
  }
  ~Handling() Y_NO_THREAD_SAFETY_ANALYSIS {
    if (holds_) {
      hooks_.handler_.store(std::thread::id());
      hooks_.handling_.unlock();
    }
  }
  Handling(const Handling &) = delete;
  Handling &operator=(const Handling &) = delete;
  // Whether handling goes on: not once suspended.
  bool live() const Y_NO_THREAD_SAFETY_ANALYSIS { return !hooks_.suspended_; }
  void suspend() Y_NO_THREAD_SAFETY_ANALYSIS { hooks_.suspended_ = true; }

private:
  LoopHooks &hooks_;
  bool holds_;
};

void LoopHooks::suspend() {
  Handling handling(*this);
  handling.suspend();
}

// Lets a main context do the waiting for a libdbus connection or server. attach() installs static
// hooks with this object as their data; libdbus calls them as its watches and timeouts come and
// go, and the two maps tie each of those to its source. The sources hold only a weak reference, so
// the object must already be owned by a shared pointer when it is attached. Queued messages are
// handled apart from input: schedule_dispatch() keeps at most one idle source pending, which
// dispatches one message and queues itself again if more remain.
LoopHooks::~LoopHooks() {
  detach();
}

void LoopHooks::attach(DBusConnection *connection) {
  {
    MutexLock lock(mutex_);
    context_ = &MainContext::default_context();
    connection_ = connection;
  }
  dbus_connection_set_watch_functions(connection, add_watch, remove_watch, toggle_watch, this,
                                      nullptr);
  dbus_connection_set_timeout_functions(connection, add_timeout, remove_timeout, toggle_timeout,
                                        this, nullptr);
  dbus_connection_set_dispatch_status_function(connection, dispatch_status, this, nullptr);
  if (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS)
    schedule_dispatch();
}

void LoopHooks::attach(DBusServer *server) {
  {
    MutexLock lock(mutex_);
    context_ = &MainContext::default_context();
    server_ = server;
  }
  dbus_server_set_watch_functions(server, add_watch, remove_watch, toggle_watch, this, nullptr);
  dbus_server_set_timeout_functions(server, add_timeout, remove_timeout, toggle_timeout, this,
                                    nullptr);
}

void LoopHooks::detach() {
  DBusConnection *connection;
  DBusServer *server;
  {
    MutexLock lock(mutex_);
    connection = connection_;
    server = server_;
  }
  // libdbus calls remove_watch and remove_timeout from these, which take the lock.
  if (connection) {
    dbus_connection_set_watch_functions(connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions(connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_dispatch_status_function(connection, nullptr, nullptr, nullptr);
  }
  if (server) {
    dbus_server_set_watch_functions(server, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_server_set_timeout_functions(server, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  MutexLock lock(mutex_);
  connection_ = nullptr;
  server_ = nullptr;
  if (context_) {
    for (auto &[w, id] : watches_)
      context_->remove_source(id);
    for (auto &[t, id] : timeouts_)
      context_->remove_source(id);
    if (dispatch_source_)
      context_->remove_source(dispatch_source_);
  }
  watches_.clear();
  timeouts_.clear();
  dispatch_source_ = 0;
}

DBusConnection *LoopHooks::connection_ref() {
  MutexLock lock(mutex_);
  return connection_ ? dbus_connection_ref(connection_) : nullptr;
}

dbus_bool_t LoopHooks::add_watch(DBusWatch *watch, void *data) {
  auto *self = static_cast<LoopHooks *>(data);
  if (!dbus_watch_get_enabled(watch))
    return TRUE;
  unsigned flags = dbus_watch_get_flags(watch);
  IOCondition condition = IOCondition::none;
  if (flags & DBUS_WATCH_READABLE)
    condition = condition | IOCondition::in;
  if (flags & DBUS_WATCH_WRITABLE)
    condition = condition | IOCondition::out;
  MutexLock lock(self->mutex_);
  SourceId id = self->context_->add_fd_watch(
      dbus_watch_get_unix_fd(watch), condition,
      [weak = self->weak_from_this(), watch](int, IOCondition got) {
        auto keep = weak.lock();
        if (!keep)
          return false;
        LoopHooks *self = keep.get();
        unsigned f = 0;
        if (any(got & IOCondition::in))
          f |= DBUS_WATCH_READABLE;
        if (any(got & IOCondition::out))
          f |= DBUS_WATCH_WRITABLE;
        if (any(got & (IOCondition::err | IOCondition::nval)))
          f |= DBUS_WATCH_ERROR;
        if (any(got & IOCondition::hup))
          f |= DBUS_WATCH_HANGUP;
        DBusConnection *connection = nullptr;
        {
          Handling handling(*self);
          {
            // Another thread may have removed the watch after this source was picked.
            MutexLock lock(self->mutex_);
            if (!handling.live() || !self->watches_.count(watch))
              return false;
          }
          // The watch may be removed (and this source with it) inside the handler.
          connection = self->connection_ref();
          dbus_watch_handle(watch, f);
        }
        if (connection) {
          if (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS)
            self->schedule_dispatch();
          dbus_connection_unref(connection);
        }
        return true;
      });
  self->watches_[watch] = id;
  return TRUE;
}

void LoopHooks::remove_watch(DBusWatch *watch, void *data) {
  auto *self = static_cast<LoopHooks *>(data);
  MutexLock lock(self->mutex_);
  auto it = self->watches_.find(watch);
  if (it == self->watches_.end())
    return;
  self->context_->remove_source(it->second);
  self->watches_.erase(it);
}

// Building the source anew serves both directions: an enabled watch gets a fresh source with its
// current flags, a disabled one is just removed.
void LoopHooks::toggle_watch(DBusWatch *watch, void *data) {
  remove_watch(watch, data);
  add_watch(watch, data);
}

dbus_bool_t LoopHooks::add_timeout(DBusTimeout *timeout, void *data) {
  auto *self = static_cast<LoopHooks *>(data);
  if (!dbus_timeout_get_enabled(timeout))
    return TRUE;
  int interval = dbus_timeout_get_interval(timeout);
  MutexLock lock(self->mutex_);
  SourceId id = self->context_->add_timeout(
      interval > 0 ? unsigned(interval) : 0u, [weak = self->weak_from_this(), timeout]() {
        auto keep = weak.lock();
        if (!keep)
          return false;
        Handling handling(*keep);
        {
          MutexLock lock(keep->mutex_);
          if (!handling.live() || !keep->timeouts_.count(timeout))
            return false;
        }
        dbus_timeout_handle(timeout);
        return true;
      });
  self->timeouts_[timeout] = id;
  return TRUE;
}

void LoopHooks::remove_timeout(DBusTimeout *timeout, void *data) {
  auto *self = static_cast<LoopHooks *>(data);
  MutexLock lock(self->mutex_);
  auto it = self->timeouts_.find(timeout);
  if (it == self->timeouts_.end())
    return;
  self->context_->remove_source(it->second);
  self->timeouts_.erase(it);
}

// The interval may have changed with the toggle, and add_timeout reads it again.
void LoopHooks::toggle_timeout(DBusTimeout *timeout, void *data) {
  remove_timeout(timeout, data);
  add_timeout(timeout, data);
}

// libdbus forbids dispatching from inside this callback, so the work is only queued.
void LoopHooks::dispatch_status(DBusConnection *, DBusDispatchStatus status, void *data) {
  if (status == DBUS_DISPATCH_DATA_REMAINS)
    static_cast<LoopHooks *>(data)->schedule_dispatch();
}

void LoopHooks::schedule_dispatch() {
  MutexLock lock(mutex_);
  if (dispatch_source_ || !connection_)
    return;
  dispatch_source_ = context_->add_idle(
      [weak = weak_from_this()]() {
        auto keep = weak.lock();
        if (!keep)
          return false;
        LoopHooks *self = keep.get();
        {
          MutexLock lock(self->mutex_);
          self->dispatch_source_ = 0;
        }
        DBusConnection *connection = self->connection_ref();
        if (!connection)
          return false;
        // One message per turn keeps the other sources fair.
        if (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS)
          self->schedule_dispatch();
        dbus_connection_unref(connection);
        return false;
      },
      PRIORITY_DEFAULT);
}

} // namespace ylem::bus
