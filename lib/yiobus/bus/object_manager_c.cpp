// The C interface of object managers (include/yiobus/ybus.h).
#include "yiobus/internal/bus/bus_c_support.h"
#include "ylem/internal/error_c.h"
#include "ylem/ylog.h"

extern "C" {

yboolean y_bus_connection_add_object_manager(YBusConnection *connection, const char *object_path,
                                             YError **error) {
  y_return_val_if_fail(connection != nullptr, FALSE);
  y_return_val_if_fail(object_path != nullptr, FALSE);
  if (auto st = connection->connection->add_object_manager(object_path); !st) {
    ylem::set_c_error(error, st.error());
    return FALSE;
  }
  return TRUE;
}

yboolean y_bus_connection_remove_object_manager(YBusConnection *connection,
                                                const char *object_path) {
  y_return_val_if_fail(connection != nullptr, FALSE);
  y_return_val_if_fail(object_path != nullptr, FALSE);
  return connection->connection->remove_object_manager(object_path);
}

} // extern "C"
