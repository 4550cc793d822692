// What the files of the bus's C interface share: the C records behind its handles and
// the conversions of values and errors at the boundary.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "yiobus/internal/bus/connection.h"
#include "yiobus/internal/bus/connection_state.h"
#include "yiobus/ybus.h"
#include "ylem/internal/thread_safety.h"
#include "ylem/internal/variant/variant_c.h"

// One per Connection, made when C first sees it and freed with it. While C holds
// references, STRONG keeps the connection alive.
struct _YBusConnection {
  ylem::bus::Connection *connection = nullptr;
  ylem::Mutex mutex;
  int refs Y_GUARDED_BY(mutex) = 0;
  std::shared_ptr<ylem::bus::Connection> strong Y_GUARDED_BY(mutex);
  // C registration id -> the interfaces it exported, by name, with their C++ ids.
  std::map<unsigned, std::vector<std::pair<std::string, unsigned>>>
      registrations Y_GUARDED_BY(mutex);
};

// A method call of an exported object, owned by its handler until answered. It keeps
// the connection alive for y_bus_invocation_get_connection.
struct _YBusMethodInvocation {
  std::shared_ptr<ylem::bus::MethodInvocation> invocation;
  std::shared_ptr<ylem::bus::Connection> connection;
  std::string sender, object_path, interface_name, method_name;
  YVariant *parameters = nullptr;

  _YBusMethodInvocation(ylem::bus::Connection &c, const ylem::bus::MethodCall &call)
      : invocation(call.invocation), connection(c.shared_from_this()), sender(call.sender),
        object_path(call.object_path), interface_name(call.interface_name),
        method_name(call.method_name),
        parameters(y_variant_ref_sink(ylem::variant_to_c(call.parameters))) {}
  ~_YBusMethodInvocation() { y_variant_unref(parameters); }
  _YBusMethodInvocation(const _YBusMethodInvocation &) = delete;
  _YBusMethodInvocation &operator=(const _YBusMethodInvocation &) = delete;
};

namespace ylem::bus {

// The C wrapper of C, borrowed. Made on first use.
inline YBusConnection *wrapper_of(Connection &c) {
  Connection::State &s = ConnectionAccess::state(c);
  MutexLock lock(s.mutex);
  if (!s.facade) {
    auto w = std::make_shared<_YBusConnection>();
    w->connection = &c;
    s.facade = w;
  }
  return static_cast<YBusConnection *>(s.facade.get());
}

inline YBusConnection *new_ref(Connection &c) {
  return y_bus_connection_ref(wrapper_of(c));
}

// Takes the caller's reference to a floating VALUE (a borrowed one is left alone) and
// gives the value; null stays null.
struct TakenValue {
  YVariant *c = nullptr;
  explicit TakenValue(YVariant *value) : c(value ? y_variant_ref_sink(value) : nullptr) {}
  ~TakenValue() {
    if (c)
      y_variant_unref(c);
  }
  TakenValue(const TakenValue &) = delete;
  TakenValue &operator=(const TakenValue &) = delete;
  std::optional<Variant> value() const {
    if (!c)
      return std::nullopt;
    return variant_from_c(c);
  }
};

// A value lent to a callback.
struct LentValue {
  YVariant *c;
  explicit LentValue(const Variant &value) : c(y_variant_ref_sink(variant_to_c(value))) {}
  ~LentValue() { y_variant_unref(c); }
  LentValue(const LentValue &) = delete;
  LentValue &operator=(const LentValue &) = delete;
};

inline Error invalid(std::string message) {
  return bus_error(BusError::invalid_args, std::move(message));
}

// The error a C callback set (taking it), or FALLBACK when it set none.
inline Error error_from_c(YError *e, const char *fallback) {
  if (!e)
    return bus_error(BusError::failed, fallback);
  Error out(e->domain, e->code, e->message ? e->message : "");
  y_error_free(e);
  return out;
}

// What a C property getter gave: its VALUE (taken over), or the error it set.
Result<Variant> getter_result(YVariant *value, YError *e);
// What a C property setter gave: success (SET), or the error it set.
Status setter_result(bool set, YError *e);

} // namespace ylem::bus
