// The C interface of objects exported by table: export, removal, signals and
// PropertiesChanged, and the dispatch of calls to the tables' handlers.
#include <cstdarg>

#include "yiobus/internal/bus/bus_c_support.h"
#include "yiobus/internal/bus/interface_table.h"
#include "yiobus/internal/bus/names.h"
#include "ylem/internal/c_support.h"
#include "ylem/internal/error_c.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"
#include "ylem/ylog.h"

using namespace ylem;
using namespace ylem::bus;

// Shared by the handlers the connection holds and, until y_bus_object_unexport, by the
// caller (SELF); freed, with DATA's destroy notify, when the last of them lets go.
struct _YBusObject {
  std::weak_ptr<Connection> connection;
  std::string path;
  std::vector<TableInterface> interfaces; // fixed once exported
  std::vector<unsigned> ids;              // the connection's id of each interface
  CUserData data;
  std::shared_ptr<_YBusObject> self;

  _YBusObject(ypointer user_data, YDestroyNotify destroy) : data(user_data, destroy) {}
};

namespace {

InterfaceVTable handlers_for(const std::shared_ptr<_YBusObject> &object, const TableInterface *t) {
  InterfaceVTable v;
  v.method_call = [object, t](Connection &c, const MethodCall &call) -> MethodReply {
    auto it = t->methods.find(call.method_name);
    if (it == t->methods.end() || !it->second)
      return MethodReply::error(DBUS_ERROR_NOT_SUPPORTED,
                                strprintf(_("%s is not implemented"), call.method_name.c_str()));
    it->second(object.get(), new _YBusMethodInvocation(c, call), object->data.data());
    return MethodReply::later();
  };
  v.get_property = [object, t](Connection &, const std::string &name) -> Result<Variant> {
    auto it = t->properties.find(name);
    if (it == t->properties.end() || !it->second.get)
      return bus_error(BusError::failed,
                       strprintf(_("Property “%s” is not readable"), name.c_str()));
    YError *e = nullptr;
    YVariant *value =
        it->second.get(object.get(), t->info.name.c_str(), name.c_str(), &e, object->data.data());
    return getter_result(value, e);
  };
  v.set_property = [object, t](Connection &, const std::string &name,
                               const Variant &value) -> Status {
    auto it = t->properties.find(name);
    if (it == t->properties.end() || !it->second.set)
      return bus_error(BusError::failed,
                       strprintf(_("Property “%s” is not writable"), name.c_str()));
    LentValue lent(value);
    YError *e = nullptr;
    bool set = it->second.set(object.get(), t->info.name.c_str(), name.c_str(), lent.c, &e,
                              object->data.data());
    return setter_result(set, e);
  };
  return v;
}

// The index of OBJECT's interface NAME, or -1.
int interface_index(const _YBusObject &object, std::string_view name) {
  for (size_t i = 0; i < object.interfaces.size(); i++)
    if (object.interfaces[i].info.name == name)
      return int(i);
  return -1;
}

} // namespace

extern "C" {

YBusObject *y_bus_connection_export_object(YBusConnection *connection, const char *object_path,
                                           const YBusInterfaceTable *const *tables,
                                           ypointer user_data, YDestroyNotify destroy,
                                           YError **error) {
  auto object = std::make_shared<_YBusObject>(user_data, destroy);
  y_return_val_if_fail(connection != nullptr, nullptr);
  y_return_val_if_fail(object_path != nullptr, nullptr);
  y_return_val_if_fail(tables != nullptr, nullptr);
  if (!is_object_path(object_path)) {
    set_c_error(error, invalid(strprintf(_("“%s” is not a valid object path"), object_path)));
    return nullptr;
  }
  if (!tables[0]) {
    set_c_error(error, invalid(_("An object needs at least one interface")));
    return nullptr;
  }
  for (const YBusInterfaceTable *const *table = tables; *table; table++) {
    auto t = interface_from_table(**table);
    if (!t) {
      set_c_error(error, t.error());
      return nullptr;
    }
    if (interface_index(*object, t->info.name) >= 0) {
      set_c_error(error,
                  invalid(strprintf(_("The interface %s is listed twice"), t->info.name.c_str())));
      return nullptr;
    }
    object->interfaces.push_back(std::move(*t));
  }
  Connection &c = *connection->connection;
  object->connection = c.shared_from_this();
  object->path = object_path;
  for (const TableInterface &t : object->interfaces) {
    auto id = c.register_object(object->path, t.info, handlers_for(object, &t));
    if (!id) {
      for (unsigned registered : object->ids)
        c.unregister_object(registered);
      set_c_error(error, id.error());
      return nullptr;
    }
    object->ids.push_back(*id);
  }
  object->self = object;
  return object.get();
}

void y_bus_object_unexport(YBusObject *object) {
  if (!object)
    return;
  std::shared_ptr<_YBusObject> keep = std::move(object->self);
  if (!keep) {
    y_critical("y_bus_object_unexport: the object was already removed");
    return;
  }
  if (auto c = keep->connection.lock())
    for (unsigned id : keep->ids)
      c->unregister_object(id);
}

const char *y_bus_object_get_path(YBusObject *object) {
  y_return_val_if_fail(object != nullptr, nullptr);
  return object->path.c_str();
}

YBusConnection *y_bus_object_get_connection(YBusObject *object) {
  y_return_val_if_fail(object != nullptr, nullptr);
  auto c = object->connection.lock();
  return c ? wrapper_of(*c) : nullptr;
}

yboolean y_bus_object_emit_properties_changed(YBusObject *object, const char *interface_name, ...) {
  y_return_val_if_fail(object != nullptr, FALSE);
  y_return_val_if_fail(interface_name != nullptr, FALSE);
  int index = interface_index(*object, interface_name);
  if (index < 0) {
    y_critical("The object at %s has no interface %s", object->path.c_str(), interface_name);
    return FALSE;
  }
  const TableInterface &t = object->interfaces[index];
  std::vector<std::string> names;
  va_list ap;
  va_start(ap, interface_name);
  while (const char *name = va_arg(ap, const char *))
    names.emplace_back(name);
  va_end(ap);
  for (const std::string &name : names) {
    auto it = t.properties.find(name);
    if (it == t.properties.end()) {
      y_critical("The interface %s has no property “%s”", interface_name, name.c_str());
      return FALSE;
    }
    if (!(it->second.flags &
          (Y_BUS_MEMBER_FLAGS_EMITS_CHANGED | Y_BUS_MEMBER_FLAGS_EMITS_INVALIDATION))) {
      y_critical("The property %s.%s is not announced when it changes", interface_name,
                 name.c_str());
      return FALSE;
    }
  }
  auto c = object->connection.lock();
  if (!c)
    return FALSE;
  if (auto st = c->emit_properties_changed(object->ids[index], names); !st) {
    y_critical("%s", st.error().message.c_str());
    return FALSE;
  }
  return TRUE;
}

yboolean y_bus_object_emit_signal(YBusObject *object, const char *interface_name,
                                  const char *signal_name, YVariant *parameters, YError **error) {
  TakenValue params(parameters);
  y_return_val_if_fail(object != nullptr, FALSE);
  y_return_val_if_fail(interface_name != nullptr, FALSE);
  y_return_val_if_fail(signal_name != nullptr, FALSE);
  int index = interface_index(*object, interface_name);
  const TableInterface *t = index < 0 ? nullptr : &object->interfaces[index];
  auto signal = t ? t->signals.find(signal_name) : decltype(t->signals.end()){};
  if (!t || signal == t->signals.end()) {
    set_c_error(error, invalid(strprintf(_("The object at %s has no signal %s.%s"),
                                         object->path.c_str(), interface_name, signal_name)));
    return FALSE;
  }
  Variant values = params.value().value_or(Variant::tuple({}));
  if (values.type_string() != signal->second) {
    set_c_error(error,
                invalid(strprintf(_("The signal %s.%s carries ‘%s’, not ‘%.*s’"), interface_name,
                                  signal_name, signal->second.c_str(),
                                  (int)values.type_string().size(), values.type_string().data())));
    return FALSE;
  }
  auto c = object->connection.lock();
  if (!c) {
    set_c_error(error, bus_error(BusError::disconnected, _("The connection is closed")));
    return FALSE;
  }
  if (auto st = c->emit_signal(std::nullopt, object->path, interface_name, signal_name, values);
      !st) {
    set_c_error(error, st.error());
    return FALSE;
  }
  return TRUE;
}

} // extern "C"
