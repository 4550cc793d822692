// An interface described by a C table (YBusInterfaceTable): checked, turned into its
// introspection data, with the handlers each member dispatches to.
#pragma once

#include <map>
#include <string>

#include "yiobus/internal/bus/introspection.h"
#include "yiobus/ybus.h"
#include "ylem/internal/error.h"

namespace ylem::bus {

struct TableProperty {
  std::string signature;
  YBusPropertyGetFunc get = nullptr;
  YBusPropertySetFunc set = nullptr;
  unsigned flags = 0;
};

struct TableInterface {
  YBusInterfaceInfo info;
  std::map<std::string, YBusMethodFunc, std::less<>> methods; // a handler may be null
  std::map<std::string, TableProperty, std::less<>> properties;
  std::map<std::string, std::string, std::less<>> signals; // name -> the tuple type
};

// TABLE's interface, or an invalid_args error naming what is wrong with it: a name that
// is not valid, a signature that is not a D-Bus signature, argument names that do not
// match it, a member listed twice, a property that can be neither read nor written, or
// an interface the library itself implements.
Result<TableInterface> interface_from_table(const YBusInterfaceTable &table);

} // namespace ylem::bus
