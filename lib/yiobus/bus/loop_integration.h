// Drives the descriptors, timeouts and dispatching of libdbus-1 connections and servers
// from the platform's default main context.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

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
  // Ends the handling of watches and timeouts, waiting for one under way in another
  // thread: call before closing the connection, which frees its watches and timeouts in
  // the calling thread while the loop's thread might be handling one.
  void suspend();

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

  class Handling;

  // Held while a watch or a timeout is handled (and by suspend()), never while waiting on
  // a lock of libdbus's: libdbus frees them in whichever thread closes the connection.
  Mutex handling_;
  std::atomic<std::thread::id> handler_{}; // the thread holding handling_, if any
  bool suspended_ Y_GUARDED_BY(handling_) = false;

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
