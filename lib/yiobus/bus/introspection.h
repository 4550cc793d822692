// D-Bus introspection data: the record tree of one node, its XML parser and writer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ylem/internal/error.h"

namespace ylem::bus {

// Every list keeps document order. A list without members is absent, and absent is an
// empty vector: has_*() is the presence test the tools use.
struct YBusAnnotationInfo {
  std::string key;
  std::string value;
  std::vector<YBusAnnotationInfo> annotations;
};

struct YBusArgInfo {
  std::string name; // may be empty: introspection data need not name arguments
  std::string signature;
  std::vector<YBusAnnotationInfo> annotations;
};

struct YBusMethodInfo {
  std::string name;
  std::vector<YBusArgInfo> in_args;
  std::vector<YBusArgInfo> out_args;
  std::vector<YBusAnnotationInfo> annotations;
};

struct YBusSignalInfo {
  std::string name;
  std::vector<YBusArgInfo> args;
  std::vector<YBusAnnotationInfo> annotations;
};

enum YBusPropertyInfoFlags : unsigned {
  Y_BUS_PROPERTY_INFO_FLAGS_NONE = 0,
  Y_BUS_PROPERTY_INFO_FLAGS_READABLE = 1,
  Y_BUS_PROPERTY_INFO_FLAGS_WRITABLE = 2,
};

struct YBusPropertyInfo {
  std::string name;
  std::string signature;
  unsigned flags = Y_BUS_PROPERTY_INFO_FLAGS_NONE;
  std::vector<YBusAnnotationInfo> annotations;
};

struct YBusInterfaceInfo {
  std::string name;
  std::vector<YBusMethodInfo> methods;
  std::vector<YBusSignalInfo> signals;
  std::vector<YBusPropertyInfo> properties;
  std::vector<YBusAnnotationInfo> annotations;

  const YBusMethodInfo *lookup_method(std::string_view method_name) const;
  const YBusSignalInfo *lookup_signal(std::string_view signal_name) const;
  const YBusPropertyInfo *lookup_property(std::string_view property_name) const;
};

struct YBusNodeInfo {
  std::optional<std::string> path; // the name attribute, absent on most roots
  std::vector<YBusInterfaceInfo> interfaces;
  std::vector<YBusNodeInfo> nodes;
  std::vector<YBusAnnotationInfo> annotations;

  const YBusInterfaceInfo *lookup_interface(std::string_view interface_name) const;
};

template <class T> bool list_present(const std::vector<T> &list) {
  return !list.empty();
}

// The deepest nesting of introspection elements (nodes, interfaces, members, arguments
// and annotations, the document's <node> counted as one) that the parser accepts. It
// bounds everything that walks a parsed tree, the writer and the destructors included.
inline constexpr size_t max_introspection_depth = 128;

// Parses an introspection document whose top element is one <node>. Unknown elements
// and non-blank text are errors, and so is nesting deeper than max_introspection_depth;
// unknown attributes and qualified elements are skipped.
Result<YBusNodeInfo> node_info_new_for_xml(std::string_view xml);

// Writes NODE as an introspection document (with the standard DOCTYPE) at INDENT.
void node_info_generate_xml(const YBusNodeInfo &node, unsigned indent, std::string &out);
// A complete document for NODE, as an Introspect reply carries it.
std::string node_info_to_xml(const YBusNodeInfo &node);

} // namespace ylem::bus
