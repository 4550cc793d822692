// The format-string calls of method invocations: reading the arguments into C
// variables and answering from C values, through the value format strings.
#include <cstdarg>

#include "yiobus/internal/bus/bus_c_support.h"
#include "ylem/internal/i18n.h"
#include "ylem/ylog.h"

extern "C" {

void y_bus_invocation_return(YBusMethodInvocation *invocation, const char *format, ...) {
  y_return_if_fail(invocation != nullptr);
  if (!format) {
    y_bus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  va_list ap;
  va_start(ap, format);
  YVariant *value = y_variant_new_va(format, nullptr, &ap);
  va_end(ap);
  if (!value || !y_variant_is_of_type(value, "r")) {
    y_critical("y_bus_invocation_return: “%s” does not make a tuple", format);
    if (value)
      y_variant_unref(y_variant_ref_sink(value));
    y_bus_method_invocation_return_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                         _("The reply could not be made"));
    return;
  }
  y_bus_method_invocation_return_value(invocation, value);
}

void y_bus_invocation_get(YBusMethodInvocation *invocation, const char *format, ...) {
  y_return_if_fail(invocation != nullptr);
  y_return_if_fail(format != nullptr);
  va_list ap;
  va_start(ap, format);
  y_variant_get_va(invocation->parameters, format, nullptr, &ap);
  va_end(ap);
}

} // extern "C"
