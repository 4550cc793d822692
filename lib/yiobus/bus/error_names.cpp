// Outgoing D-Bus error names: the bus domain's own, and those registered per domain.
#include "yiobus/internal/bus/error_names.h"

#include <dbus/dbus.h>

#include <map>
#include <utility>

#include "yiobus/internal/bus/bus_error.h"
#include "yiobus/internal/bus/names.h"
#include "ylem/internal/thread_safety.h"

namespace ylem::bus {
namespace {

struct Registry {
  Mutex mutex;
  std::map<std::pair<std::string, int>, std::string, std::less<>> names Y_GUARDED_BY(mutex);
};

Registry &registry() {
  static Registry r;
  return r;
}

const char *bus_domain_name(int code) {
  switch (static_cast<BusError>(code)) {
  case BusError::invalid_args:
    return DBUS_ERROR_INVALID_ARGS;
  case BusError::disconnected:
    return DBUS_ERROR_DISCONNECTED;
  case BusError::timed_out:
    return DBUS_ERROR_TIMEOUT;
  default:
    return nullptr;
  }
}

} // namespace

bool register_error_name(std::string_view domain, int code, std::string_view name) {
  if (!is_interface_name(name))
    return false;
  Registry &r = registry();
  MutexLock lock(r.mutex);
  r.names[{std::string(domain), code}] = std::string(name);
  return true;
}

DBusErrorReply dbus_error_for(const Error &error) {
  {
    Registry &r = registry();
    MutexLock lock(r.mutex);
    if (auto it = r.names.find(std::pair(error.domain, error.code)); it != r.names.end())
      return {it->second, error.message};
  }
  if (error.domain == error_domain::bus) {
    if (error.code == static_cast<int>(BusError::remote)) {
      // "NAME: text", as a failed call reports it.
      size_t colon = error.message.find(": ");
      std::string name = error.message.substr(0, colon);
      if (colon != std::string::npos && is_interface_name(name))
        return {name, error.message.substr(colon + 2)};
    } else if (const char *name = bus_domain_name(error.code)) {
      return {name, error.message};
    }
  }
  return {DBUS_ERROR_FAILED, error.message};
}

} // namespace ylem::bus
