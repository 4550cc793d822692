// The C interface of the D-Bus error names registered for error domains.
#include "yiobus/internal/bus/error_names.h"
#include "yiobus/ybus.h"
#include "ylem/ylog.h"

using namespace ylem::bus;

extern "C" {

yboolean y_bus_error_register_error(const char *error_domain, yint error_code,
                                    const char *dbus_error_name) {
  y_return_val_if_fail(error_domain != nullptr, FALSE);
  y_return_val_if_fail(dbus_error_name != nullptr, FALSE);
  if (!register_error_name(error_domain, error_code, dbus_error_name)) {
    y_critical("“%s” is not a valid D-Bus error name", dbus_error_name);
    return FALSE;
  }
  return TRUE;
}

} // extern "C"
