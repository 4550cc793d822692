// Drives the descriptors, timeouts and dispatching of libdbus-1 connections and servers
// from the platform's default main context.
#pragma once

#include <dbus/dbus.h>

#include <map>
#include <memory>

#include "ylem/internal/mainloop.h"
#include "ylem/internal/thread_safety.h"

namespace ylem::bus {

// Owns the main-context sources of one libdbus object. Must outlive the hooks it
// installed: call detach() (or destroy it) before the libdbus object goes. Held by a
// shared pointer, so that a source that runs while its owner is destroyed sees it go.
// libdbus calls the hooks from whichever thread uses the connection; the sources run in
// the thread that iterates the default context.
class LoopHooks : public std::enable_shared_from_this<LoopHooks> {
public:
  LoopHooks() = default;
  ~LoopHooks();
  LoopHooks(const LoopHooks &) = delete;
  LoopHooks &operator=(const LoopHooks &) = delete;

  void attach(DBusConnection *connection);
  void attach(DBusServer *server);
  void detach();

private:
  static dbus_bool_t add_watch(DBusWatch *watch, void *data);
  static void remove_watch(DBusWatch *watch, void *data);
  static void toggle_watch(DBusWatch *watch, void *data);
  static dbus_bool_t add_timeout(DBusTimeout *timeout, void *data);
  static void remove_timeout(DBusTimeout *timeout, void *data);
  static void toggle_timeout(DBusTimeout *timeout, void *data);
  static void dispatch_status(DBusConnection *connection, DBusDispatchStatus status, void *data);
  void schedule_dispatch() Y_EXCLUDES(mutex_);
  DBusConnection *connection_ref() Y_EXCLUDES(mutex_); // a new reference, or null once detached

  // Guards the members below; never held while calling into libdbus.
  Mutex mutex_;
  MainContext *context_ Y_GUARDED_BY(mutex_) = nullptr;
  DBusConnection *connection_ Y_GUARDED_BY(mutex_) = nullptr;
  DBusServer *server_ Y_GUARDED_BY(mutex_) = nullptr;
  std::map<DBusWatch *, SourceId> watches_ Y_GUARDED_BY(mutex_);
  std::map<DBusTimeout *, SourceId> timeouts_ Y_GUARDED_BY(mutex_);
  SourceId dispatch_source_ Y_GUARDED_BY(mutex_) = 0;
};

} // namespace ylem::bus
