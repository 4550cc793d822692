// Writes introspection XML for exported objects, and the record lookups.
#include "yiobus/internal/bus/introspection.h"

namespace ylem::bus {
namespace {

// Turns a tree of introspection records into XML and finds records by name. node_info_to_xml
// writes the document type and hands over to node_info_generate_xml, which calls itself for child
// nodes and passes interfaces, arguments and annotations to the helpers. They all append to one
// caller-owned string, put each element on its own line and indent children by two more spaces.
// Text taken from the records goes through escape_attribute, so that a name with quotes or markup
// in it parses back unchanged. The lookups return pointers into the record lists themselves.
std::string escape_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

void pad(std::string &out, unsigned indent) {
  out.append(indent, ' ');
}

// Annotations can hold annotations, so this calls itself with a deeper indent; an empty list
// writes nothing and ends the recursion.
void write_annotations(const std::vector<YBusAnnotationInfo> &list, unsigned indent,
                       std::string &out) {
  for (const auto &a : list) {
    pad(out, indent);
    out += "<annotation name=\"" + escape_attribute(a.key) + "\" value=\"" +
           escape_attribute(a.value) + "\"";
    if (a.annotations.empty()) {
      out += "/>\n";
    } else {
      out += ">\n";
      write_annotations(a.annotations, indent + 2, out);
      pad(out, indent);
      out += "</annotation>\n";
    }
  }
}

// DIRECTION is null for signal arguments, which then get no direction attribute: the parser
// refuses one there.
void write_arg(const YBusArgInfo &arg, const char *direction, unsigned indent, std::string &out) {
  pad(out, indent);
  out += "<arg type=\"" + escape_attribute(arg.signature) + "\"";
  // An argument may be nameless; the attribute is then left out instead of written empty.
  if (!arg.name.empty())
    out += " name=\"" + escape_attribute(arg.name) + "\"";
  if (direction)
    out += std::string(" direction=\"") + direction + "\"";
  if (arg.annotations.empty()) {
    out += "/>\n";
  } else {
    out += ">\n";
    write_annotations(arg.annotations, indent + 2, out);
    pad(out, indent);
    out += "</arg>\n";
  }
}

// Writes the opening and closing tags even for an interface without members, unlike arguments and
// properties, which close themselves when they have no annotations.
void write_interface(const YBusInterfaceInfo &iface, unsigned indent, std::string &out) {
  pad(out, indent);
  out += "<interface name=\"" + escape_attribute(iface.name) + "\">\n";
  write_annotations(iface.annotations, indent + 2, out);
  for (const auto &m : iface.methods) {
    pad(out, indent + 2);
    out += "<method name=\"" + escape_attribute(m.name) + "\">\n";
    write_annotations(m.annotations, indent + 4, out);
    // The record keeps two lists, so "in" arguments come first whatever their order in a parsed
    // document. Within each list the order is kept, and it matters, since arguments are matched by
    // position.
    for (const auto &a : m.in_args)
      write_arg(a, "in", indent + 4, out);
    for (const auto &a : m.out_args)
      write_arg(a, "out", indent + 4, out);
    pad(out, indent + 2);
    out += "</method>\n";
  }
  for (const auto &s : iface.signals) {
    pad(out, indent + 2);
    out += "<signal name=\"" + escape_attribute(s.name) + "\">\n";
    write_annotations(s.annotations, indent + 4, out);
    for (const auto &a : s.args)
      write_arg(a, nullptr, indent + 4, out);
    pad(out, indent + 2);
    out += "</signal>\n";
  }
  for (const auto &p : iface.properties) {
    // The flags are compared as whole values: 3 is both ways, 2 is write only, and anything else
    // is written as "read".
    const char *access = p.flags == 3 ? "readwrite" : p.flags == 2 ? "write" : "read";
    pad(out, indent + 2);
    out += "<property type=\"" + escape_attribute(p.signature) + "\" name=\"" +
           escape_attribute(p.name) + "\" access=\"" + access + "\"";
    if (p.annotations.empty()) {
      out += "/>\n";
    } else {
      out += ">\n";
      write_annotations(p.annotations, indent + 4, out);
      pad(out, indent + 2);
      out += "</property>\n";
    }
  }
  pad(out, indent);
  out += "</interface>\n";
}

} // namespace

// Appends to OUT without clearing it and writes no document type, so the result can be placed
// inside a larger document.
void node_info_generate_xml(const YBusNodeInfo &node, unsigned indent, std::string &out) {
  pad(out, indent);
  out += "<node";
  if (node.path)
    out += " name=\"" + escape_attribute(*node.path) + "\"";
  // A node with only a path, or with nothing, becomes a single self-closing element.
  if (node.interfaces.empty() && node.nodes.empty() && node.annotations.empty()) {
    out += "/>\n";
    return;
  }
  out += ">\n";
  write_annotations(node.annotations, indent + 2, out);
  for (const auto &i : node.interfaces)
    write_interface(i, indent + 2, out);
  for (const auto &n : node.nodes)
    node_info_generate_xml(n, indent + 2, out);
  pad(out, indent);
  out += "</node>\n";
}

std::string node_info_to_xml(const YBusNodeInfo &node) {
  std::string out = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection "
                    "1.0//EN\"\n\"http://www.freedesktop.org/standards/dbus/1.0/"
                    "introspect.dtd\">\n";
  // The document type stands ahead of the root node, which starts at column zero.
  node_info_generate_xml(node, 0, out);
  return out;
}

// Linear search in list order: the first of several equal names wins, and no match gives null. The
// pointer refers to the list's own element, so it is good only while the list lives and is not
// changed.
template <class T> static const T *find_named(const std::vector<T> &list, std::string_view name) {
  for (const auto &item : list)
    if (item.name == name)
      return &item;
  return nullptr;
}

const YBusMethodInfo *YBusInterfaceInfo::lookup_method(std::string_view n) const {
  return find_named(methods, n);
}
const YBusSignalInfo *YBusInterfaceInfo::lookup_signal(std::string_view n) const {
  return find_named(signals, n);
}
const YBusPropertyInfo *YBusInterfaceInfo::lookup_property(std::string_view n) const {
  return find_named(properties, n);
}
// Looks at this node's own interfaces and does not descend into child nodes.
const YBusInterfaceInfo *YBusNodeInfo::lookup_interface(std::string_view n) const {
  return find_named(interfaces, n);
}

} // namespace ylem::bus
