// The C interface of objects exported from introspection XML (include/yiobus/ybus.h).
#include "yiobus/internal/bus/bus_c_support.h"
#include "yiobus/internal/bus/names.h"
#include "ylem/internal/c_support.h"
#include "ylem/internal/error_c.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"
#include "ylem/ylog.h"

using namespace ylem;
using namespace ylem::bus;

extern "C" {

yuint y_bus_connection_register_object(YBusConnection *connection, const char *object_path,
                                       const char *introspection_xml,
                                       const YBusInterfaceVTable *vtable, ypointer user_data,
                                       YDestroyNotify destroy, YError **error) {
  auto data = std::make_shared<CUserData>(user_data, destroy);
  y_return_val_if_fail(connection != nullptr, 0);
  y_return_val_if_fail(object_path != nullptr, 0);
  y_return_val_if_fail(introspection_xml != nullptr, 0);
  y_return_val_if_fail(vtable != nullptr, 0);
  if (!is_object_path(object_path)) {
    set_c_error(error, invalid(strprintf(_("“%s” is not a valid object path"), object_path)));
    return 0;
  }
  auto node = node_info_new_for_xml(introspection_xml);
  if (!node) {
    set_c_error(error, invalid(node.error().message));
    return 0;
  }
  if (node->interfaces.empty()) {
    set_c_error(error, invalid(_("The introspection data describes no interface")));
    return 0;
  }
  YBusInterfaceVTable v = *vtable;
  std::string path = object_path;
  Connection &c = *connection->connection;
  std::vector<std::pair<std::string, unsigned>> done;
  for (const YBusInterfaceInfo &info : node->interfaces) {
    InterfaceVTable handlers;
    std::string iface = info.name;
    if (v.method_call)
      handlers.method_call = [v, data](Connection &c, const MethodCall &call) {
        auto *invocation = new _YBusMethodInvocation(c, call);
        // Lent for the call, also when the callback answers (and frees) the invocation.
        YVariant *params = y_variant_ref(invocation->parameters);
        v.method_call(wrapper_of(c), call.sender.empty() ? nullptr : call.sender.c_str(),
                      call.object_path.c_str(), call.interface_name.c_str(),
                      call.method_name.c_str(), params, invocation, data->data());
        y_variant_unref(params);
        return MethodReply::later();
      };
    if (v.get_property)
      handlers.get_property = [v, data, path, iface](Connection &c,
                                                     const std::string &name) -> Result<Variant> {
        YError *e = nullptr;
        YVariant *value = v.get_property(wrapper_of(c), path.c_str(), iface.c_str(), name.c_str(),
                                         &e, data->data());
        return getter_result(value, e);
      };
    if (v.set_property)
      handlers.set_property = [v, data, path, iface](Connection &c, const std::string &name,
                                                     const Variant &value) -> Status {
        LentValue lent(value);
        YError *e = nullptr;
        bool set = v.set_property(wrapper_of(c), path.c_str(), iface.c_str(), name.c_str(), lent.c,
                                  &e, data->data());
        return setter_result(set, e);
      };
    auto id = c.register_object(path, info, std::move(handlers));
    if (!id) {
      for (auto &[name, registered] : done)
        c.unregister_object(registered);
      set_c_error(error, id.error());
      return 0;
    }
    done.emplace_back(iface, *id);
  }
  unsigned registration = done.front().second;
  MutexLock lock(connection->mutex);
  connection->registrations[registration] = std::move(done);
  return registration;
}

yboolean y_bus_connection_unregister_object(YBusConnection *connection, yuint registration_id) {
  y_return_val_if_fail(connection != nullptr, FALSE);
  std::vector<std::pair<std::string, unsigned>> gone;
  {
    MutexLock lock(connection->mutex);
    auto it = connection->registrations.find(registration_id);
    if (it == connection->registrations.end())
      return FALSE;
    gone = std::move(it->second);
    connection->registrations.erase(it);
  }
  for (auto &[name, id] : gone)
    connection->connection->unregister_object(id);
  return TRUE;
}

yboolean y_bus_connection_emit_properties_changed(YBusConnection *connection, yuint registration_id,
                                                  const char *interface_name,
                                                  const char *const *property_names,
                                                  YError **error) {
  y_return_val_if_fail(connection != nullptr, FALSE);
  y_return_val_if_fail(interface_name != nullptr, FALSE);
  y_return_val_if_fail(property_names != nullptr, FALSE);
  unsigned id = 0;
  {
    MutexLock lock(connection->mutex);
    auto it = connection->registrations.find(registration_id);
    if (it != connection->registrations.end())
      for (auto &[name, registered] : it->second)
        if (name == interface_name)
          id = registered;
  }
  if (!id) {
    set_c_error(error, invalid(strprintf(_("Object %u exports no interface %s"), registration_id,
                                         interface_name)));
    return FALSE;
  }
  std::vector<std::string> names;
  for (const char *const *p = property_names; *p; p++)
    names.emplace_back(*p);
  if (auto st = connection->connection->emit_properties_changed(id, names); !st) {
    set_c_error(error, st.error());
    return FALSE;
  }
  return TRUE;
}

} // extern "C"
