// Turns an interface table of the C interface into introspection data and handlers.
#include "yiobus/internal/bus/interface_table.h"

#include <dbus/dbus.h>

#include <set>
#include <vector>

#include "yiobus/internal/bus/bus_error.h"
#include "yiobus/internal/bus/connection_state.h"
#include "yiobus/internal/bus/names.h"
#include "yiobus/internal/bus/standard_interfaces.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"

namespace ylem::bus {
namespace {

constexpr const char *deprecated_annotation = "org.freedesktop.DBus.Deprecated";
constexpr const char *no_reply_annotation = "org.freedesktop.DBus.Method.NoReply";
constexpr const char *emits_changed_annotation = "org.freedesktop.DBus.Property.EmitsChangedSignal";

Error invalid_table(std::string message) {
  return bus_error(BusError::invalid_args, std::move(message));
}

// The complete types of the valid signature SIGNATURE, in order.
std::vector<std::string> complete_types(const std::string &signature) {
  std::vector<std::string> types;
  if (signature.empty())
    return types;
  DBusSignatureIter it;
  dbus_signature_iter_init(&it, signature.c_str());
  do {
    char *type = dbus_signature_iter_get_signature(&it);
    types.emplace_back(type);
    dbus_free(type);
  } while (dbus_signature_iter_next(&it));
  return types;
}

std::vector<std::string> split_names(const char *names) {
  std::vector<std::string> out;
  std::string word;
  for (const char *p = names; *p; p++) {
    if (*p == ' ') {
      if (!word.empty())
        out.push_back(std::move(word));
      word.clear();
    } else {
      word += *p;
    }
  }
  if (!word.empty())
    out.push_back(std::move(word));
  return out;
}

// The arguments of MEMBER described by SIGNATURE (null: none) and NAMES (null: unnamed).
Result<std::vector<YBusArgInfo>> args_of(const std::string &member, const char *signature,
                                         const char *names) {
  std::string sig = signature ? signature : "";
  if (!is_signature(sig))
    return invalid_table(
        strprintf(_("“%s” of %s is not a valid D-Bus signature"), sig.c_str(), member.c_str()));
  std::vector<YBusArgInfo> args;
  for (auto &type : complete_types(sig))
    args.push_back(YBusArgInfo{{}, std::move(type), {}});
  if (names) {
    std::vector<std::string> split = split_names(names);
    if (split.size() != args.size())
      return invalid_table(strprintf(_("%s names %zu arguments for the signature “%s”"),
                                     member.c_str(), split.size(), sig.c_str()));
    for (size_t i = 0; i < args.size(); i++)
      args[i].name = std::move(split[i]);
  }
  return args;
}

std::vector<YBusAnnotationInfo> annotations_for(unsigned flags) {
  std::vector<YBusAnnotationInfo> out;
  if (flags & Y_BUS_MEMBER_FLAGS_DEPRECATED)
    out.push_back({deprecated_annotation, "true", {}});
  return out;
}

std::string tuple_of(const std::vector<YBusArgInfo> &args) {
  std::string type = "(";
  for (const auto &a : args)
    type += a.signature;
  return type + ")";
}

// Checks that NAME is a member name not yet in SEEN and adds it.
Status check_member(const char *name, std::set<std::string> &seen, const std::string &iface) {
  if (!is_member_name(name))
    return invalid_table(
        strprintf(_("“%s” in %s is not a valid member name"), name, iface.c_str()));
  if (!seen.insert(name).second)
    return invalid_table(strprintf(_("%s lists “%s” twice"), iface.c_str(), name));
  return ok();
}

} // namespace

Result<TableInterface> interface_from_table(const YBusInterfaceTable &table) {
  if (!table.name || !is_interface_name(table.name))
    return invalid_table(
        strprintf(_("“%s” is not a valid interface name"), table.name ? table.name : "(null)"));
  if (is_standard_interface(table.name))
    return invalid_table(strprintf(_("The interface %s is provided by the library"), table.name));
  TableInterface t;
  t.info.name = table.name;
  t.info.annotations = annotations_for(table.flags);
  std::set<std::string> seen; // per kind: a method and a property may share a name

  for (const YBusMethodEntry *m = table.methods; m && m->name; m++) {
    if (auto st = check_member(m->name, seen, t.info.name); !st)
      return std::move(st).error();
    std::string member = t.info.name + "." + m->name;
    auto in = args_of(member, m->in_signature, m->in_names);
    if (!in)
      return std::move(in).error();
    auto out = args_of(member, m->out_signature, m->out_names);
    if (!out)
      return std::move(out).error();
    YBusMethodInfo info{m->name, std::move(*in), std::move(*out), annotations_for(m->flags)};
    if (m->flags & Y_BUS_MEMBER_FLAGS_NO_REPLY)
      info.annotations.push_back({no_reply_annotation, "true", {}});
    t.info.methods.push_back(std::move(info));
    t.methods[m->name] = m->handler;
  }

  seen.clear();
  for (const YBusPropertyEntry *p = table.properties; p && p->name; p++) {
    if (auto st = check_member(p->name, seen, t.info.name); !st)
      return std::move(st).error();
    if (!p->signature || !dbus_signature_validate_single(p->signature, nullptr))
      return invalid_table(strprintf(_("The property %s.%s needs one complete type, not “%s”"),
                                     t.info.name.c_str(), p->name,
                                     p->signature ? p->signature : "(null)"));
    bool writable = p->set && !(p->flags & Y_BUS_MEMBER_FLAGS_READ_ONLY);
    if (!p->get && !writable)
      return invalid_table(strprintf(_("The property %s.%s can be neither read nor written"),
                                     t.info.name.c_str(), p->name));
    YBusPropertyInfo info{p->name, p->signature, Y_BUS_PROPERTY_INFO_FLAGS_NONE,
                          annotations_for(p->flags)};
    if (p->get)
      info.flags |= Y_BUS_PROPERTY_INFO_FLAGS_READABLE;
    if (writable)
      info.flags |= Y_BUS_PROPERTY_INFO_FLAGS_WRITABLE;
    if (p->flags & Y_BUS_MEMBER_FLAGS_EMITS_INVALIDATION)
      info.annotations.push_back({emits_changed_annotation, "invalidates", {}});
    else if (!(p->flags & Y_BUS_MEMBER_FLAGS_EMITS_CHANGED))
      info.annotations.push_back({emits_changed_annotation, "false", {}});
    t.info.properties.push_back(std::move(info));
    t.properties[p->name] =
        TableProperty{p->signature, p->get, writable ? p->set : nullptr, p->flags};
  }

  seen.clear();
  for (const YBusSignalEntry *s = table.signals; s && s->name; s++) {
    if (auto st = check_member(s->name, seen, t.info.name); !st)
      return std::move(st).error();
    auto args = args_of(t.info.name + "." + s->name, s->signature, s->names);
    if (!args)
      return std::move(args).error();
    t.signals[s->name] = tuple_of(*args);
    t.info.signals.push_back(YBusSignalInfo{s->name, std::move(*args), annotations_for(s->flags)});
  }
  return t;
}

} // namespace ylem::bus
