// Object managers: GetManagedObjects for the objects below a path, and InterfacesAdded
// and InterfacesRemoved announced from the loop, in the order the changes were made.
#include "yiobus/internal/bus/connection.h"
#include "yiobus/internal/bus/connection_state.h"
#include "yiobus/internal/bus/names.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/mainloop.h"
#include "ylem/internal/strings.h"

namespace ylem::bus {
namespace {

constexpr const char *object_manager_iface = "org.freedesktop.DBus.ObjectManager";

// Whether PATH lies below the manager at MANAGER.
bool is_below(const std::string &path, const std::string &manager) {
  if (manager == "/")
    return path != "/";
  return path.size() > manager.size() + 1 && path.compare(0, manager.size(), manager) == 0 &&
         path[manager.size()] == '/';
}

void announce(Connection &c) {
  Connection::State &s = ConnectionAccess::state(c);
  std::deque<ManagedChange> changes;
  std::map<unsigned, ExportedInterface> exported; // the added ones still exported
  {
    MutexLock lock(s.mutex);
    changes.swap(s.managed_changes);
    s.managed_changes_scheduled = false;
    for (const ManagedChange &change : changes)
      if (change.added)
        if (auto it = s.objects.find(change.path); it != s.objects.end())
          for (const auto &e : it->second)
            if (e.id == change.id)
              exported.emplace(e.id, e);
  }
  for (const ManagedChange &change : changes) {
    Variant body = Variant::tuple({});
    if (change.added) {
      // An interface removed again before this runs is announced without properties,
      // its removal right after.
      auto it = exported.find(change.id);
      Variant properties = it != exported.end() ? exported_properties(c, it->second)
                                                : Variant::array(VariantType::checked("{sv}"), {});
      body = Variant::tuple(
          {Variant::object_path(change.path),
           Variant::array(
               VariantType::checked("{sa{sv}}"),
               {Variant::dict_entry(Variant::string(change.interface_name), properties)})});
    } else {
      body = Variant::tuple(
          {Variant::object_path(change.path),
           Variant::array(VariantType::checked("s"), {Variant::string(change.interface_name)})});
    }
    for (const std::string &manager : change.managers)
      (void)c.emit_signal(std::nullopt, manager, object_manager_iface,
                          change.added ? "InterfacesAdded" : "InterfacesRemoved", body);
  }
}

} // namespace

bool note_managed_change(Connection::State &s, const std::string &path, const std::string &name,
                         unsigned id, bool added) {
  std::vector<std::string> managers;
  for (const std::string &manager : s.object_managers)
    if (is_below(path, manager))
      managers.push_back(manager);
  if (managers.empty())
    return false;
  s.managed_changes.push_back(ManagedChange{std::move(managers), path, name, id, added});
  if (s.managed_changes_scheduled)
    return false;
  s.managed_changes_scheduled = true;
  return true;
}

void schedule_managed_changes(Connection &connection) {
  MainContext::default_context().add_idle([weak = connection.weak_from_this()] {
    if (auto c = weak.lock())
      announce(*c);
    return false;
  });
}

MethodReply object_manager_call(Connection &c, const std::string &path, const std::string &member,
                                const Variant &args) {
  if (member != "GetManagedObjects")
    return MethodReply::error(DBUS_ERROR_UNKNOWN_METHOD,
                              strprintf(_("No such method “%s”"), member.c_str()));
  if (args.type_string() != "()")
    return MethodReply::error(DBUS_ERROR_INVALID_ARGS, _("GetManagedObjects takes no arguments"));
  std::map<std::string, std::vector<ExportedInterface>> below;
  {
    Connection::State &s = ConnectionAccess::state(c);
    MutexLock lock(s.mutex);
    for (const auto &[p, list] : s.objects)
      if (!list.empty() && is_below(p, path))
        below.emplace(p, list);
  }
  std::vector<Variant> objects;
  for (const auto &[p, list] : below) {
    std::vector<Variant> interfaces;
    for (const ExportedInterface &e : list)
      interfaces.push_back(
          Variant::dict_entry(Variant::string(e.info.name), exported_properties(c, e)));
    objects.push_back(Variant::dict_entry(
        Variant::object_path(p), Variant::array(VariantType::checked("{sa{sv}}"), interfaces)));
  }
  return MethodReply::ret(
      Variant::tuple({Variant::array(VariantType::checked("{oa{sa{sv}}}"), objects)}));
}

Status Connection::add_object_manager(std::string_view object_path) {
  if (!is_object_path(object_path))
    return bus_error(BusError::invalid_args,
                     strprintf(_("“%.*s” is not a valid object path"), (int)object_path.size(),
                               object_path.data()));
  MutexLock lock(s_->mutex);
  if (!s_->object_managers.emplace(object_path).second)
    return bus_error(BusError::failed, strprintf(_("An object manager is already at %.*s"),
                                                 (int)object_path.size(), object_path.data()));
  return ok();
}

bool Connection::remove_object_manager(std::string_view object_path) {
  MutexLock lock(s_->mutex);
  return s_->object_managers.erase(std::string(object_path)) > 0;
}

} // namespace ylem::bus
