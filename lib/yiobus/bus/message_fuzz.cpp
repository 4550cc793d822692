// Fuzz target: message bodies from the wire read into values, and written back.
#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>

#include "yiobus/internal/bus/dbus_handles.h"
#include "yiobus/internal/bus/message.h"

using ylem::bus::MessagePtr;
using ylem::bus::ScopedDBusError;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ScopedDBusError err;
  MessagePtr m(dbus_message_demarshal(reinterpret_cast<const char *>(data), int(size), err.get()));
  if (!m)
    return 0;
  auto body = ylem::bus::message_read_body(m.get());
  if (body) {
    // A body that was read must be writable again with the same signature.
    MessagePtr out(dbus_message_new_signal("/f", "f.F", "F"));
    if (!out || !ylem::bus::message_append_body(out.get(), *body) ||
        std::string_view(dbus_message_get_signature(out.get())) !=
            dbus_message_get_signature(m.get()))
      __builtin_trap();
  }
  return 0;
}
