// ybus introspect: the outline of an object's interfaces, properties and children.
#include <map>

#include "tool.h"
#include "yiobus/internal/bus/names.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/print.h"

using namespace ylem;
using namespace ylem::bus;

namespace ybus {
namespace {

// Prints a remote object as an indented outline, or as its raw XML. handle_introspect checks the
// options, and introspect_do fetches and parses descriptions, keeping a stack of objects whose
// closing line is still due. The dump functions print from node down to annotation, handing the
// indent along; given a connection, dump_interface also asks the object for property values.
// Without --recurse, children are printed from the parent's description alone, hence without
// values.
std::optional<std::string> opt_introspect_dest;
std::optional<std::string> opt_introspect_object_path;
// Takes precedence over the outline: the XML is written unparsed and no object is put on the
// stack, so --recurse then has no effect.
bool opt_introspect_xml = false;
bool opt_introspect_recurse = false;
// Hides methods and signals, and whole interfaces that have no properties; node lines are still
// printed.
bool opt_introspect_only_properties = false;

const OptionEntry introspect_entries[] = {
    {"dest", 'd', 0, OptionArg::string, &opt_introspect_dest, N_("Destination name to introspect"),
     nullptr},
    {"object-path", 'o', 0, OptionArg::string, &opt_introspect_object_path,
     N_("Object path to introspect"), nullptr},
    {"xml", 'x', 0, OptionArg::none, &opt_introspect_xml, N_("Print XML"), nullptr},
    {"recurse", 'r', 0, OptionArg::none, &opt_introspect_recurse, N_("Introspect children"),
     nullptr},
    {"only-properties", 'p', 0, OptionArg::none, &opt_introspect_only_properties,
     N_("Only print properties"), nullptr},
};

// Padding comes from printing an empty string in a field of indent columns. ignore_indent is for a
// caller whose cursor already stands in the right column; nested annotations start on fresh lines
// and so are always indented.
void dump_annotation(const YBusAnnotationInfo &a, int indent, bool ignore_indent) {
  print("%*s@%s(\"%s\")\n", ignore_indent ? 0 : indent, "", a.key.c_str(), a.value.c_str());
  for (const auto &n : a.annotations)
    dump_annotation(n, indent + 2, false);
}

void dump_arg(const YBusArgInfo &arg, int indent, const char *direction, bool ignore_indent,
              bool include_newline) {
  for (const auto &a : arg.annotations) {
    dump_annotation(a, indent, ignore_indent);
    // The annotation ended its line, so whatever follows needs the full indent even if the first
    // item continued after the opening parenthesis.
    ignore_indent = false;
  }
  print("%*s%s%s %s%s", ignore_indent ? 0 : indent, "", direction, arg.signature.c_str(),
        arg.name.c_str(), include_newline ? ",\n" : "");
}

void dump_args(const std::string &name, const std::vector<YBusArgInfo> &first,
               const char *first_dir, const std::vector<YBusArgInfo> *second,
               const char *second_dir, int indent) {
  print("%*s%s(", indent, "", name.c_str());
  // Later arguments line up under the first, just past the parenthesis: at indent 4, a method
  // named Ping puts them at column 4 + 4 + 1 = 9.
  int args_indent = indent + int(name.size()) + 1;
  size_t total = first.size() + (second ? second->size() : 0);
  // k runs on across both lists, so only the last argument overall goes without a comma and
  // newline. With one input and one output, k = 0 gets them and k = 1 is followed by the closing
  // parenthesis.
  size_t k = 0;
  for (const auto &a : first) {
    dump_arg(a, args_indent, first_dir, k == 0, k + 1 != total);
    ++k;
  }
  if (second)
    for (const auto &a : *second) {
      dump_arg(a, args_indent, second_dir, k == 0, k + 1 != total);
      ++k;
    }
  print(");\n");
}

void dump_method(const YBusMethodInfo &m, int indent) {
  for (const auto &a : m.annotations)
    dump_annotation(a, indent, false);
  // Both prefixes are four characters wide, which keeps the signatures of inputs and outputs in
  // one column.
  dump_args(m.name, m.in_args, "in  ", &m.out_args, "out ", indent);
}

void dump_signal(const YBusSignalInfo &s, int indent) {
  for (const auto &a : s.annotations)
    dump_annotation(a, indent, false);
  dump_args(s.name, s.args, "", nullptr, "", indent);
}

// A null value means that it is not known, and the property is then printed without the "=" part.
void dump_property(const YBusPropertyInfo &p, int indent, const Variant *value) {
  const char *access;
  if (p.flags == Y_BUS_PROPERTY_INFO_FLAGS_READABLE)
    access = "readonly";
  else if (p.flags == Y_BUS_PROPERTY_INFO_FLAGS_WRITABLE)
    access = "writeonly";
  else if (p.flags == (Y_BUS_PROPERTY_INFO_FLAGS_READABLE | Y_BUS_PROPERTY_INFO_FLAGS_WRITABLE))
    access = "readwrite";
  else
    access = "noaccess"; // the parser never produces this
  for (const auto &a : p.annotations)
    dump_annotation(a, indent, false);
  if (value)
    print("%*s%s %s %s = %s;\n", indent, "", access, p.signature.c_str(), p.name.c_str(),
          value->print(false).c_str());
  else
    print("%*s%s %s %s;\n", indent, "", access, p.signature.c_str(), p.name.c_str());
}

void dump_interface(Connection *c, const std::optional<std::string> &name,
                    const YBusInterfaceInfo &iface, int indent,
                    const std::optional<std::string> &object_path) {
  // Filled before any of the interface is printed. It stays empty without a connection, a name or
  // a path, and for an interface without properties, which saves a useless call.
  std::map<std::string, Variant> values;
  if (c && name && object_path && list_present(iface.properties)) {
    auto all = c->call_sync({.destination = name,
                             .object_path = *object_path,
                             .interface_name = "org.freedesktop.DBus.Properties",
                             .method_name = "GetAll",
                             .parameters = Variant::tuple({Variant::string(iface.name)}),
                             .timeout_ms = 3000});
    if (all) {
      // The signature is checked because the loop relies on this shape. A successful reply of
      // another type leaves the map empty and does not lead to the single calls below.
      if (all->type_string() == "(a{sv})")
        for (const Variant &entry : all->child(0))
          values.emplace(std::string(entry.child(0).get_string()), entry.child(1).get_variant());
    } else {
      // When GetAll fails, each property is asked for by itself, so one that cannot be read does
      // not hide the others. The calls run one after another with 3 seconds each: five properties
      // can take up to 3 + 15 = 18 seconds on a silent peer.
      static const VariantType v_reply = VariantType::checked("(v)");
      for (const auto &p : iface.properties) {
        auto one = c->call_sync(
            {.destination = name,
             .object_path = *object_path,
             .interface_name = "org.freedesktop.DBus.Properties",
             .method_name = "Get",
             .parameters = Variant::tuple({Variant::string(iface.name), Variant::string(p.name)}),
             .reply_type = &v_reply,
             .timeout_ms = 3000});
        if (one)
          values.emplace(p.name, one->child(0).get_variant());
      }
    }
  }
  for (const auto &a : iface.annotations)
    dump_annotation(a, indent, false);
  print("%*sinterface %s {\n", indent, "", iface.name.c_str());
  if (list_present(iface.methods) && !opt_introspect_only_properties) {
    print("%*s  methods:\n", indent, "");
    for (const auto &m : iface.methods)
      dump_method(m, indent + 4);
  }
  if (list_present(iface.signals) && !opt_introspect_only_properties) {
    print("%*s  signals:\n", indent, "");
    for (const auto &s : iface.signals)
      dump_signal(s, indent + 4);
  }
  if (list_present(iface.properties)) {
    print("%*s  properties:\n", indent, "");
    for (const auto &p : iface.properties) {
      // The description decides what is listed: a value returned for a property it does not name
      // is not shown.
      auto it = values.find(p.name);
      dump_property(p, indent + 4, it == values.end() ? nullptr : &it->second);
    }
  }
  print("%*s};\n", indent, "");
}

// Prints NODE's annotations, its line and its interfaces; true when it has a body that
// its children and a closing line end.
bool dump_node_start(Connection *c, const std::optional<std::string> &name,
                     const YBusNodeInfo &node, int indent,
                     const std::optional<std::string> &object_path) {
  // The node's own path wins over the requested one for the printed line only; dump_interface
  // still gets object_path, the address that was actually introspected.
  std::optional<std::string> path = node.path ? node.path : object_path;
  for (const auto &a : node.annotations)
    dump_annotation(a, indent, false);
  print("%*snode %s", indent, "", path ? path->c_str() : "(not set)");
  // Nothing to enclose, so no brace is opened, and the false result tells the caller not to print
  // a closing line.
  if (!list_present(node.interfaces) && !list_present(node.nodes)) {
    print("\n");
    return false;
  }
  print(" {\n");
  for (const auto &iface : node.interfaces)
    if (!opt_introspect_only_properties || list_present(iface.properties))
      dump_interface(c, name, iface, indent + 2, object_path);
  return true;
}

// A child as its parent's reply describes it. The parser bounds the depth of NODE.
void dump_node(const YBusNodeInfo &node, int indent) {
  // Passing no connection and no path keeps this to the data at hand, without any bus call.
  if (!dump_node_start(nullptr, std::nullopt, node, indent, std::nullopt))
    return;
  for (const auto &child : node.nodes)
    dump_node(child, indent + 2);
  print("%*s};\n", indent, "");
}

// The path --recurse introspects for CHILD of the object at PARENT, or none (with the
// reason printed) when the child cannot or must not be visited.
std::optional<std::string> child_object_path(const YBusNodeInfo &child, const std::string &parent) {
  if (!child.path) {
    // A child without a name cannot be visited; say so rather than drop it silently.
    print("Skipping a child of %s that has no name\n", parent.c_str());
    return std::nullopt;
  }
  // Anything that is not a full object path is taken as relative to the parent: foo becomes /foo
  // under / and /org/foo under /org. The root needs its own case to avoid a double slash.
  if (!is_object_path(*child.path))
    return parent == "/" ? "/" + *child.path : parent + "/" + *child.path;
  // A node that names itself would be visited without end.
  if (*child.path != parent && child.path->compare(0, parent.size(), parent) == 0)
    return *child.path;
  print("Skipping path %s that is not enclosed by parent %s\n", child.path->c_str(),
        parent.c_str());
  return std::nullopt;
}

// An object whose outline is printed up to its children.
struct OpenObject {
  YBusNodeInfo node;
  // The path the object was visited under, from which its children's paths are built.
  std::string path;
  int indent;
  // Index of the next child to handle; once it equals the number of children, the body can be
  // closed.
  size_t next_child = 0;
};

// Introspects the object at OBJECT_PATH and prints its outline; with --recurse, that of
// its children too, depth first, each nested in its parent's body. A peer decides how
// deep its tree goes, so the walk keeps its own stack (at most max_object_depth
// objects), not the program's. False when the first object could not be introspected;
// a failing child is reported only.
bool introspect_do(Connection &c, const std::string &object_path, int indent) {
  std::vector<OpenObject> open;
  // Fetches and prints one object, and returns false if its XML cannot be fetched or parsed. An
  // object with a body is pushed, leaving its children and closing line to the loop below.
  auto visit = [&](const std::string &path, int at) {
    auto xml = introspect_xml(c, opt_introspect_dest, path);
    if (!xml) {
      printerr(_("Error: %s\n"), xml.error().message.c_str());
      return false;
    }
    if (opt_introspect_xml) {
      fwrite(xml->data(), 1, xml->size(), stdout);
      return true;
    }
    auto node = node_info_new_for_xml(*xml);
    if (!node) {
      printerr(_("Error parsing introspection XML: %s\n"), node.error().message.c_str());
      return false;
    }
    if (dump_node_start(&c, opt_introspect_dest, *node, at, path))
      open.push_back({std::move(*node), path, at});
    return true;
  };

  // Only this first visit decides the result.
  bool result = visit(object_path, indent);
  while (!open.empty()) {
    OpenObject &top = open.back();
    // Reached after the children and all they enclose were printed, because those sit above this
    // entry on the stack and are finished first.
    if (top.next_child == top.node.nodes.size()) {
      print("%*s};\n", top.indent, "");
      open.pop_back();
      continue;
    }
    // The index advances before the visit, so that a child that fails or is skipped is not tried
    // again.
    const YBusNodeInfo &child = top.node.nodes[top.next_child++];
    int child_indent = top.indent + 2;
    if (!opt_introspect_recurse) {
      // The parent's reply is enough here, so the whole subtree is printed at once and nothing is
      // pushed.
      dump_node(child, child_indent);
      continue;
    }
    std::optional<std::string> child_path = child_object_path(child, top.path);
    if (!child_path)
      continue;
    // The stack holds the parent and its ancestors, so its size is the child's depth below the
    // first object. The test precedes the visit, and a child too deep is never requested.
    if (open.size() >= max_object_depth) {
      print("Skipping path %s that is more than %zu levels deep\n", child_path->c_str(),
            max_object_depth);
      continue;
    }
    // The push can reallocate the stack, leaving top and child dangling. The path and indent
    // passed here are local copies, and top is fetched anew in the next round.
    visit(*child_path, child_indent); // may move TOP
  }
  return result;
}

} // namespace

bool handle_introspect(Invocation &invocation) {
  const Completion &completion = invocation.completion;
  CompletionTargets targets;
  auto conn = start_command(invocation, "introspect", N_("Introspect a remote object."),
                            introspect_entries, true, &targets);
  if (!conn)
    return false;
  Connection &c = *conn;
  // Answers a completion request without introspecting for output: destination and path come
  // first, then the flags not yet given.
  if (completion.request) {
    if (complete_dest_and_path(c, completion, targets.names, targets.paths, opt_introspect_dest,
                               opt_introspect_object_path))
      return true;
    if (!opt_introspect_recurse)
      print("--recurse \n");
    if (!opt_introspect_only_properties)
      print("--only-properties \n");
    return true;
  }
  // A destination is required only on a message bus; a direct peer connection has no unique name
  // and just one possible addressee.
  if (has_unique_name(c) && !opt_introspect_dest) {
    printerr(_("Error: Destination is not specified\n"));
    return false;
  }
  if (!opt_introspect_object_path) {
    printerr(_("Error: Object path is not specified\n"));
    return false;
  }
  if (!is_object_path(*opt_introspect_object_path)) {
    printerr(_("Error: %s is not a valid object path\n"), opt_introspect_object_path->c_str());
    return false;
  }
  return introspect_do(c, *opt_introspect_object_path, 0);
}

} // namespace ybus
