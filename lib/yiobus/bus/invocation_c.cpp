// The C interface of method invocations: answering them and reading what they carry.
#include <cstdarg>

#include "yiobus/internal/bus/bus_c_support.h"
#include "yiobus/internal/bus/error_names.h"
#include "ylem/internal/strings.h"
#include "ylem/ylog.h"

using namespace ylem;
using namespace ylem::bus;

extern "C" {

void y_bus_method_invocation_return_value(YBusMethodInvocation *invocation, YVariant *parameters) {
  TakenValue params(parameters);
  y_return_if_fail(invocation != nullptr);
  std::unique_ptr<_YBusMethodInvocation> owned(invocation);
  std::optional<Variant> value = params.value();
  if (!value)
    value = Variant::tuple({});
  owned->invocation->answer(MethodReply::ret(*value));
}

void y_bus_method_invocation_return_error(YBusMethodInvocation *invocation, const char *error_name,
                                          const char *message) {
  y_return_if_fail(invocation != nullptr);
  std::unique_ptr<_YBusMethodInvocation> owned(invocation);
  y_return_if_fail(error_name != nullptr);
  owned->invocation->answer(MethodReply::error(error_name, message ? message : ""));
}

void y_bus_method_invocation_return_yerror(YBusMethodInvocation *invocation, const YError *error) {
  y_return_if_fail(invocation != nullptr);
  std::unique_ptr<_YBusMethodInvocation> owned(invocation);
  y_return_if_fail(error != nullptr);
  DBusErrorReply reply = dbus_error_for(
      Error(error->domain ? error->domain : "", error->code, error->message ? error->message : ""));
  owned->invocation->answer(MethodReply::error(reply.name, reply.message));
}

void y_bus_invocation_return_error(YBusMethodInvocation *invocation, const char *error_name,
                                   const char *format, ...) {
  y_return_if_fail(invocation != nullptr);
  std::unique_ptr<_YBusMethodInvocation> owned(invocation);
  y_return_if_fail(error_name != nullptr);
  std::string message;
  if (format) {
    va_list ap;
    va_start(ap, format);
    message = vstrprintf(format, ap);
    va_end(ap);
  }
  owned->invocation->answer(MethodReply::error(error_name, message));
}

YVariant *y_bus_invocation_get_parameters(YBusMethodInvocation *invocation) {
  y_return_val_if_fail(invocation != nullptr, nullptr);
  return invocation->parameters;
}

const char *y_bus_invocation_get_sender(YBusMethodInvocation *invocation) {
  y_return_val_if_fail(invocation != nullptr, nullptr);
  return invocation->sender.empty() ? nullptr : invocation->sender.c_str();
}

const char *y_bus_invocation_get_object_path(YBusMethodInvocation *invocation) {
  y_return_val_if_fail(invocation != nullptr, nullptr);
  return invocation->object_path.c_str();
}

const char *y_bus_invocation_get_interface_name(YBusMethodInvocation *invocation) {
  y_return_val_if_fail(invocation != nullptr, nullptr);
  return invocation->interface_name.c_str();
}

const char *y_bus_invocation_get_method_name(YBusMethodInvocation *invocation) {
  y_return_val_if_fail(invocation != nullptr, nullptr);
  return invocation->method_name.c_str();
}

YBusConnection *y_bus_invocation_get_connection(YBusMethodInvocation *invocation) {
  y_return_val_if_fail(invocation != nullptr, nullptr);
  return wrapper_of(*invocation->connection);
}

} // extern "C"
