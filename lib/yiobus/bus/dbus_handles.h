// Owning handles for libdbus-1 resources: a DBusError freed on scope exit and a
// message pointer that drops its reference.
#pragma once

#include <dbus/dbus.h>

#include <memory>

namespace ylem::bus {

// A DBusError that is initialised on construction and freed on destruction.
class ScopedDBusError {
public:
  ScopedDBusError() { dbus_error_init(&error_); }
  ~ScopedDBusError() { dbus_error_free(&error_); }
  ScopedDBusError(const ScopedDBusError &) = delete;
  ScopedDBusError &operator=(const ScopedDBusError &) = delete;

  DBusError *get() { return &error_; }
  const DBusError &operator*() const { return error_; }
  bool is_set() const { return dbus_error_is_set(&error_); }
  // The message, or FALLBACK when libdbus gave none.
  const char *message_or(const char *fallback) const {
    return error_.message ? error_.message : fallback;
  }

private:
  DBusError error_;
};

struct MessageUnref {
  void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
// Owns one reference to a message.
using MessagePtr = std::unique_ptr<DBusMessage, MessageUnref>;

} // namespace ylem::bus
