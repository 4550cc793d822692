// Exported objects: registration, method dispatch with argument checks, the Properties
// interface and generated Introspect answers for exported paths and their parents.
#include <set>

#include "yiobus/internal/bus/connection.h"
#include "yiobus/internal/bus/connection_state.h"
#include "yiobus/internal/bus/error_names.h"
#include "yiobus/internal/bus/message.h"
#include "yiobus/internal/bus/names.h"
#include "yiobus/internal/bus/standard_interfaces.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"
#include "ylem/ylog.h"

namespace ylem::bus {
namespace {

constexpr const char *properties_iface = "org.freedesktop.DBus.Properties";
constexpr const char *introspectable_iface = "org.freedesktop.DBus.Introspectable";
constexpr const char *object_manager_iface = "org.freedesktop.DBus.ObjectManager";

// Wraps the argument types in parentheses, because a message body is compared as a tuple.
// Arguments “s” and “u” give “(su)”, and an empty list gives “()”, the type of a call without
// arguments.
std::string args_signature(const std::vector<YBusArgInfo> &args) {
  std::string sig = "(";
  for (const auto &a : args)
    sig += a.signature;
  return sig + ")";
}

void send_reply(DBusConnection *connection, DBusMessage *call, const MethodReply &reply) {
  if (dbus_message_get_no_reply(call))
    return;
  MessagePtr m;
  if (reply.value) {
    m.reset(dbus_message_new_method_return(call));
    if (m)
      if (auto st = message_append_body(m.get(), *reply.value); !st)
        m.reset(dbus_message_new_error(call, DBUS_ERROR_FAILED, st.error().message.c_str()));
  } else if (!utf8_validate(reply.error_message)) {
    // libdbus ends the process on such text: the call goes out as one not answered.
    y_critical("an error reply's message is not valid UTF-8; the call is answered as not "
               "answered");
    m.reset(dbus_message_new_error(call, DBUS_ERROR_FAILED, _("The method call was not answered")));
  } else {
    std::string name = is_interface_name(reply.error_name) ? reply.error_name : DBUS_ERROR_FAILED;
    m.reset(dbus_message_new_error(call, name.c_str(), reply.error_message.c_str()));
  }
  if (m)
    dbus_connection_send(connection, m.get(), nullptr);
}

MethodReply error_reply(const char *name, std::string message) {
  return MethodReply::error(name, std::move(message));
}

// A handler's failure, under the D-Bus name its error goes out as.
MethodReply error_reply(const Error &error) {
  DBusErrorReply e = dbus_error_for(error);
  return MethodReply::error(std::move(e.name), std::move(e.message));
}

// The names of the path elements directly below PATH that lead to exported objects.
std::set<std::string> child_names(const Connection::State &s, const std::string &path)
    Y_REQUIRES(s.mutex) {
  std::set<std::string> names;
  std::string prefix = path == "/" ? "/" : path + "/";
  auto consider = [&](const std::string &p) {
    if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0)
      return;
    std::string rest = p.substr(prefix.size());
    names.insert(rest.substr(0, rest.find('/')));
  };
  for (const auto &[p, ifaces] : s.objects)
    if (!ifaces.empty())
      consider(p);
  for (const auto &[p, xml] : s.introspection_xml)
    consider(p);
  return names;
}

std::string introspect(const Connection::State &s, const std::string &path) Y_REQUIRES(s.mutex) {
  if (auto it = s.introspection_xml.find(path); it != s.introspection_xml.end())
    return it->second;
  YBusNodeInfo node;
  auto it = s.objects.find(path);
  bool exported = it != s.objects.end() && !it->second.empty();
  bool manager = s.object_managers.count(path) > 0;
  if (exported || manager)
    node.interfaces = standard_interfaces();
  if (manager)
    node.interfaces.push_back(object_manager_interface());
  if (exported)
    for (const auto &e : it->second)
      node.interfaces.push_back(e.info);
  for (const auto &name : child_names(s, path)) {
    YBusNodeInfo child;
    child.path = name;
    node.nodes.push_back(std::move(child));
  }
  return node_info_to_xml(node);
}

// A property whose changes are announced without its value.
bool emits_invalidation(const YBusPropertyInfo &p) {
  for (const auto &a : p.annotations)
    if (a.key == "org.freedesktop.DBus.Property.EmitsChangedSignal")
      return a.value == "invalidates";
  return false;
}

// The result points into the list and is valid just as long as the list is unchanged. Dispatch
// passes its private copy, so a handler that edits the registry does not disturb it.
const ExportedInterface *find_interface(const std::vector<ExportedInterface> &list,
                                        std::string_view name) {
  for (const auto &e : list)
    if (e.info.name == name)
      return &e;
  return nullptr;
}

MethodReply get_property(Connection &c, const ExportedInterface &e, const std::string &name) {
  const YBusPropertyInfo *p = e.info.lookup_property(name);
  if (!p)
    return error_reply(DBUS_ERROR_UNKNOWN_PROPERTY,
                       strprintf(_("No such property “%s”"), name.c_str()));
  if (!(p->flags & Y_BUS_PROPERTY_INFO_FLAGS_READABLE))
    return error_reply(DBUS_ERROR_INVALID_ARGS,
                       strprintf(_("Property “%s” is not readable"), name.c_str()));
  if (!e.vtable.get_property)
    return error_reply(DBUS_ERROR_FAILED,
                       strprintf(_("Property “%s” is not available"), name.c_str()));
  auto value = e.vtable.get_property(c, name);
  if (!value)
    return error_reply(value.error());
  if (value->type_string() != p->signature)
    return error_reply(DBUS_ERROR_FAILED,
                       strprintf(_("Property “%s” is not available"), name.c_str()));
  return MethodReply::ret(Variant::tuple({Variant::variant(*value)}));
}

} // namespace

Variant exported_properties(Connection &c, const ExportedInterface &e) {
  std::vector<Variant> entries;
  for (const auto &p : e.info.properties) {
    if (!(p.flags & Y_BUS_PROPERTY_INFO_FLAGS_READABLE) || !e.vtable.get_property)
      continue;
    auto value = e.vtable.get_property(c, p.name);
    if (value && value->type_string() == p.signature)
      entries.push_back(Variant::dict_entry(Variant::string(p.name), Variant::variant(*value)));
  }
  return Variant::array(VariantType::checked("{sv}"), entries);
}

namespace {

MethodReply properties_call(Connection &c, const std::vector<ExportedInterface> &list,
                            const std::string &member, const Variant &args) {
  std::string_view type = args.type_string();
  const char *expected = member == "Get"      ? "(ss)"
                         : member == "GetAll" ? "(s)"
                         : member == "Set"    ? "(ssv)"
                                              : nullptr;
  if (expected && type != expected)
    return error_reply(DBUS_ERROR_INVALID_ARGS,
                       strprintf(_("Type of message, ‘%.*s’, does not match expected type ‘%s’"),
                                 (int)type.size(), type.data(), expected));
  if (member == "Get" && type == "(ss)") {
    std::string iface(args.child(0).get_string()), name(args.child(1).get_string());
    const ExportedInterface *e = find_interface(list, iface);
    if (!e)
      return error_reply(DBUS_ERROR_UNKNOWN_INTERFACE,
                         strprintf(_("No such interface “%s”"), iface.c_str()));
    return get_property(c, *e, name);
  }
  if (member == "GetAll" && type == "(s)") {
    std::string iface(args.child(0).get_string());
    const ExportedInterface *e = find_interface(list, iface);
    if (!e)
      return error_reply(DBUS_ERROR_UNKNOWN_INTERFACE,
                         strprintf(_("No such interface “%s”"), iface.c_str()));
    return MethodReply::ret(Variant::tuple({exported_properties(c, *e)}));
  }
  if (member == "Set" && type == "(ssv)") {
    std::string iface(args.child(0).get_string()), name(args.child(1).get_string());
    Variant value = args.child(2).get_variant();
    const ExportedInterface *e = find_interface(list, iface);
    if (!e)
      return error_reply(DBUS_ERROR_UNKNOWN_INTERFACE,
                         strprintf(_("No such interface “%s”"), iface.c_str()));
    const YBusPropertyInfo *p = e->info.lookup_property(name);
    if (!p)
      return error_reply(DBUS_ERROR_UNKNOWN_PROPERTY,
                         strprintf(_("No such property “%s”"), name.c_str()));
    if (!(p->flags & Y_BUS_PROPERTY_INFO_FLAGS_WRITABLE) || !e->vtable.set_property)
      return error_reply(DBUS_ERROR_PROPERTY_READ_ONLY,
                         strprintf(_("Property “%s” is not writable"), name.c_str()));
    if (value.type_string() != p->signature)
      return error_reply(DBUS_ERROR_INVALID_ARGS,
                         strprintf(_("Property “%s” has type ‘%s’, not ‘%.*s’"), name.c_str(),
                                   p->signature.c_str(), (int)value.type_string().size(),
                                   value.type_string().data()));
    if (auto st = e->vtable.set_property(c, name, value); !st)
      return error_reply(st.error());
    return MethodReply::ret(Variant::tuple({}));
  }
  return error_reply(DBUS_ERROR_UNKNOWN_METHOD,
                     strprintf(_("No such method “%s”"), member.c_str()));
}

} // namespace

// Takes a reference to both the connection and the call, because a deferred answer may come after
// dispatch has returned and its caller has let go of the message.
MethodInvocation::MethodInvocation(DBusConnection *connection, DBusMessage *call,
                                   std::string reply_signature)
    : connection_(dbus_connection_ref(connection)), call_(dbus_message_ref(call)),
      reply_signature_(std::move(reply_signature)) {}

MethodInvocation::~MethodInvocation() {
  if (!answered_)
    answer(MethodReply::error(DBUS_ERROR_FAILED, _("The method call was not answered")));
  dbus_connection_unref(connection_);
}

bool MethodInvocation::answer(const MethodReply &reply) {
  if (answered_.exchange(true))
    return false;
  const char *member = dbus_message_get_member(call_.get());
  if (reply.value && reply.value->type_string() != reply_signature_)
    send_reply(connection_, call_.get(),
               error_reply(DBUS_ERROR_FAILED,
                           strprintf(_("The handler of “%s” answered type ‘%.*s’, not ‘%s’"),
                                     member ? member : "", (int)reply.value->type_string().size(),
                                     reply.value->type_string().data(), reply_signature_.c_str())));
  else
    send_reply(connection_, call_.get(), reply);
  return true;
}

namespace {

// What the method call MESSAGE is aimed at, copied under the lock: handlers may change
// the exported objects while they run.
struct Target {
  bool exported = false;
  bool has_children = false;
  bool manager = false; // an object manager is there
  std::vector<ExportedInterface> interfaces;
  // Filled for Introspect calls alone; empty otherwise.
  std::string introspection;
};

Target find_target(Connection::State &s, const std::string &path, bool introspect_call) {
  MutexLock lock(s.mutex);
  Target t;
  auto objects = s.objects.find(path);
  t.exported = objects != s.objects.end() && !objects->second.empty();
  t.manager = s.object_managers.count(path) > 0;
  t.has_children = !child_names(s, path).empty() || s.introspection_xml.count(path) || t.manager;
  if (t.exported)
    t.interfaces = objects->second;
  if (introspect_call && (t.exported || t.has_children))
    t.introspection = introspect(s, path);
  return t;
}

} // namespace

bool export_handle_method_call(Connection &c, DBusMessage *message) {
  Connection::State &s = ConnectionAccess::state(c);
  const char *path_c = dbus_message_get_path(message);
  const char *member_c = dbus_message_get_member(message);
  if (!path_c || !member_c)
    return false;
  std::string path = path_c, member = member_c;
  const char *iface_c = dbus_message_get_interface(message);
  std::string iface = iface_c ? iface_c : "";
  bool introspect_call = (iface.empty() || iface == introspectable_iface) && member == "Introspect";
  Target target = find_target(s, path, introspect_call);
  if (!target.exported && !target.has_children)
    return false;

  auto args = message_read_body(message);
  if (!args) {
    send_reply(c.raw(), message, error_reply(DBUS_ERROR_INVALID_ARGS, args.error().message));
    return true;
  }
  if (introspect_call && args->type_string() == "()") {
    send_reply(c.raw(), message,
               MethodReply::ret(Variant::tuple({Variant::string(target.introspection)})));
    return true;
  }
  if (target.manager && iface == object_manager_iface) {
    send_reply(c.raw(), message, object_manager_call(c, path, member, *args));
    return true;
  }
  if (!target.exported)
    return false;
  const std::vector<ExportedInterface> &list = target.interfaces;
  if (iface == properties_iface) {
    send_reply(c.raw(), message, properties_call(c, list, member, *args));
    return true;
  }
  for (const auto &e : list) {
    if (!iface.empty() && e.info.name != iface)
      continue;
    const YBusMethodInfo *m = e.info.lookup_method(member);
    if (!m)
      continue;
    std::string expected = args_signature(m->in_args);
    if (args->type_string() != expected) {
      send_reply(c.raw(), message,
                 error_reply(DBUS_ERROR_INVALID_ARGS,
                             strprintf(_("Type of message, ‘%.*s’, does not match expected "
                                         "type ‘%s’"),
                                       (int)args->type_string().size(), args->type_string().data(),
                                       expected.c_str())));
      return true;
    }
    if (!e.vtable.method_call) {
      send_reply(c.raw(), message, error_reply(DBUS_ERROR_NOT_SUPPORTED, _("Not implemented")));
      return true;
    }
    const char *sender = dbus_message_get_sender(message);
    auto invocation =
        std::make_shared<MethodInvocation>(c.raw(), message, args_signature(m->out_args));
    MethodCall call{sender ? sender : "", path, e.info.name, member, *args, invocation};
    MethodReply reply = e.vtable.method_call(c, call);
    if (!reply.deferred)
      invocation->answer(reply);
    return true;
  }
  if (!iface.empty() && !find_interface(list, iface))
    send_reply(
        c.raw(), message,
        error_reply(DBUS_ERROR_UNKNOWN_INTERFACE, strprintf(_("No such interface “%s” on object at "
                                                              "path %s"),
                                                            iface.c_str(), path.c_str())));
  else
    send_reply(c.raw(), message,
               error_reply(DBUS_ERROR_UNKNOWN_METHOD,
                           strprintf(_("No such method “%s”"), member.c_str())));
  return true;
}

namespace {

// Runs after every filter, for a method call none of them answered: at a path where
// nothing is exported and nothing lies below, the answer is UnknownObject; elsewhere
// libdbus answers UnknownMethod.
DBusHandlerResult answer_unclaimed_call(DBusConnection *, DBusMessage *message, void *data) {
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  auto &c = *static_cast<Connection *>(data);
  const char *path = dbus_message_get_path(message);
  if (!path)
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  Target target = find_target(ConnectionAccess::state(c), path, false);
  if (target.exported || target.has_children)
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  send_reply(c.raw(), message,
             error_reply(DBUS_ERROR_UNKNOWN_OBJECT, strprintf(_("No object at path %s"), path)));
  return DBUS_HANDLER_RESULT_HANDLED;
}

const DBusObjectPathVTable unclaimed_call_vtable = {
    nullptr, answer_unclaimed_call, nullptr, nullptr, nullptr, nullptr};

} // namespace

void export_claim_unclaimed_calls(Connection &connection) {
  dbus_connection_register_fallback(connection.raw(), "/", &unclaimed_call_vtable, &connection);
}

void export_release_unclaimed_calls(Connection &connection) {
  dbus_connection_unregister_object_path(connection.raw(), "/");
}

Result<unsigned> Connection::register_object(std::string_view object_path,
                                             YBusInterfaceInfo interface, InterfaceVTable vtable) {
  if (!is_object_path(object_path))
    return Error(error_domain::bus, BusError::invalid_args,
                 strprintf(_("“%.*s” is not a valid object path"), (int)object_path.size(),
                           object_path.data()));
  if (!is_interface_name(interface.name))
    return Error(error_domain::bus, BusError::invalid_args,
                 strprintf(_("“%s” is not a valid interface name"), interface.name.c_str()));
  unsigned id;
  bool schedule;
  {
    MutexLock lock(s_->mutex);
    std::string path(object_path);
    auto &list = s_->objects[path];
    for (const auto &e : list)
      if (e.info.name == interface.name)
        return Error(error_domain::bus, BusError::failed,
                     strprintf(_("An object is already exported for the interface %s at %s"),
                               interface.name.c_str(), path.c_str()));
    id = s_->next_id++;
    schedule = note_managed_change(*s_, path, interface.name, id, true);
    list.push_back(ExportedInterface{id, std::move(interface), std::move(vtable)});
  }
  if (schedule)
    schedule_managed_changes(*this);
  return id;
}

bool Connection::unregister_object(unsigned id) {
  std::optional<ExportedInterface> gone; // its handlers are dropped after the lock
  bool schedule = false;
  {
    MutexLock lock(s_->mutex);
    for (auto &[path, list] : s_->objects)
      for (auto it = list.begin(); it != list.end() && !gone; ++it)
        if (it->id == id) {
          schedule = note_managed_change(*s_, path, it->info.name, id, false);
          gone = std::move(*it);
          list.erase(it);
          break;
        }
  }
  if (schedule)
    schedule_managed_changes(*this);
  return gone.has_value();
}

Status Connection::emit_properties_changed(unsigned id, const std::vector<std::string> &names) {
  std::optional<ExportedInterface> found;
  std::string path;
  {
    MutexLock lock(s_->mutex);
    for (auto &[p, list] : s_->objects)
      for (const auto &e : list)
        if (e.id == id) {
          found = e;
          path = p;
        }
  }
  if (!found)
    return bus_error(BusError::invalid_args,
                     strprintf(_("No object is registered with id %u"), id));
  std::vector<Variant> changed, invalidated;
  for (const auto &name : names) {
    const YBusPropertyInfo *p = found->info.lookup_property(name);
    if (!p)
      return bus_error(BusError::invalid_args, strprintf(_("The interface %s has no property “%s”"),
                                                         found->info.name.c_str(), name.c_str()));
    Result<Variant> value = bus_error(BusError::failed, {});
    if ((p->flags & Y_BUS_PROPERTY_INFO_FLAGS_READABLE) && found->vtable.get_property &&
        !emits_invalidation(*p))
      value = found->vtable.get_property(*this, name);
    if (value && value->type_string() == p->signature)
      changed.push_back(Variant::dict_entry(Variant::string(name), Variant::variant(*value)));
    else
      invalidated.push_back(Variant::string(name));
  }
  return emit_signal(std::nullopt, path, properties_iface, "PropertiesChanged",
                     Variant::tuple({Variant::string(found->info.name),
                                     Variant::array(VariantType::checked("{sv}"), changed),
                                     Variant::array(VariantType::checked("s"), invalidated)}));
}

void Connection::set_introspection_xml(std::string_view object_path, std::string xml) {
  MutexLock lock(s_->mutex);
  s_->introspection_xml[std::string(object_path)] = std::move(xml);
}

} // namespace ylem::bus
