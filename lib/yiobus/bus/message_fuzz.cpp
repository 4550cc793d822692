// Fuzz target: message bodies from the wire read into values, and written back.
#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>

#include "yiobus/bus/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DBusError err;
  dbus_error_init(&err);
  DBusMessage *m = dbus_message_demarshal(reinterpret_cast<const char *>(data), int(size), &err);
  dbus_error_free(&err);
  if (!m)
    return 0;
  auto body = ylem::bus::message_read_body(m);
  if (body) {
    // A body that was read must be writable again with the same signature.
    DBusMessage *out = dbus_message_new_signal("/f", "f.F", "F");
    if (!ylem::bus::message_append_body(out, *body) ||
        std::string_view(dbus_message_get_signature(out)) != dbus_message_get_signature(m))
      __builtin_trap();
    dbus_message_unref(out);
  }
  dbus_message_unref(m);
  return 0;
}
