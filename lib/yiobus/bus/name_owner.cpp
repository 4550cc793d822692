// Owning a well-known name and following its ownership: RequestName without waiting, then
// the bus's NameAcquired and NameLost signals.
#include "yiobus/internal/bus/connection.h"
#include "yiobus/internal/bus/connection_state.h"

namespace ylem::bus {
namespace {

// Reports a change of ownership once: acquired and lost alternate.
void report(Connection &c, unsigned id, bool owner) {
  Connection::State &s = ConnectionAccess::state(c);
  NameOwnedCallback callback;
  std::string name;
  {
    MutexLock lock(s.mutex);
    auto it = s.owned_names.find(id);
    if (it == s.owned_names.end() || it->second.owner == owner)
      return;
    it->second.owner = owner;
    callback = owner ? it->second.acquired : it->second.lost;
    name = it->second.name;
  }
  if (callback)
    callback(c, name);
}

// Subscribes to one signal of the bus itself, with NAME as first argument so that changes of other
// names do not arrive. The handler keeps the id and not the entry, which may be gone by the time a
// signal comes. Returns the subscription id.
unsigned follow(Connection &c, unsigned id, const std::string &name, const char *member,
                bool owner) {
  return c.signal_subscribe({.sender = DBUS_SERVICE_DBUS,
                             .interface_name = DBUS_INTERFACE_DBUS,
                             .member = member,
                             .object_path = DBUS_PATH_DBUS,
                             .arg0 = name},
                            [id, owner](Connection &c, const std::string &, const std::string &,
                                        const std::string &, const std::string &,
                                        const Variant &) { report(c, id, owner); });
}

} // namespace

Result<unsigned> Connection::own_name(std::string_view name, unsigned flags,
                                      NameOwnedCallback acquired, NameOwnedCallback lost) {
  if (auto st = check_ownable(name, s_->unique_name.has_value()); !st)
    return std::move(st).error();
  std::string n(name);
  unsigned id;
  {
    MutexLock lock(s_->mutex);
    id = s_->next_id++;
    s_->owned_names.emplace(id, OwnedName{n, std::move(acquired), std::move(lost)});
  }
  unsigned on_acquired = follow(*this, id, n, "NameAcquired", true);
  unsigned on_lost = follow(*this, id, n, "NameLost", false);
  {
    MutexLock lock(s_->mutex);
    auto it = s_->owned_names.find(id);
    if (it != s_->owned_names.end()) {
      it->second.acquired_subscription = on_acquired;
      it->second.lost_subscription = on_lost;
    }
  }
  call({.destination = DBUS_SERVICE_DBUS,
        .object_path = DBUS_PATH_DBUS,
        .interface_name = DBUS_INTERFACE_DBUS,
        .method_name = "RequestName",
        .parameters = Variant::tuple({Variant::string(n), Variant::uint32(flags)})},
       [id](Connection &c, Result<Variant> reply) {
         unsigned r = reply && reply->type_string() == "(u)" ? reply->child(0).get_uint32() : 0;
         if (r == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER ||
             r == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER)
           report(c, id, true);
         else if (r != DBUS_REQUEST_NAME_REPLY_IN_QUEUE) {
           // Not owned and not waiting for it: report it lost once.
           Connection::State &s = ConnectionAccess::state(c);
           {
             MutexLock lock(s.mutex);
             auto it = s.owned_names.find(id);
             if (it == s.owned_names.end())
               return;
             it->second.owner = true;
           }
           report(c, id, false);
         }
       });
  return id;
}

void Connection::unown_name(unsigned id) {
  auto gone = take_locked(*s_, &Connection::State::owned_names, id);
  if (!gone)
    return;
  signal_unsubscribe(gone->acquired_subscription);
  signal_unsubscribe(gone->lost_subscription);
  if (!is_closed())
    (void)release_name(gone->name);
}

} // namespace ylem::bus
