// The introspection XML parser: builds the record tree of one <node> on the markup
// parser. Elements with a ':' in their name (documentation extensions) are skipped,
// unknown attributes are ignored, and everything else that is not introspection
// markup is an error.
#include <cstdarg>
#include <dbus/dbus.h>

#include "yiobus/internal/bus/introspection.h"
#include "yiobus/internal/bus/names.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/markup.h"
#include "ylem/internal/strings.h"

namespace ylem::bus {
namespace {

// Turns introspection XML into a record tree through markup parser callbacks. The start callback
// checks where an element may stand, reads its attributes, appends a record to the parent's list
// and pushes a frame pointing to it. The end callback pops that frame, so the top of the stack is
// the innermost open element. The entry function owns the root and the stack for one parse and
// hands out the tree after the whole document has been accepted.
enum class Kind { node, interface, method, signal, property, arg, annotation };

struct Frame {
  Kind kind;
  // The kind alone tells which type this points to, so the two must be set together. It points
  // into a parent's vector, which stays put while the frame is open: a sibling, whose insertion
  // could move the vector, can start after this frame has been popped.
  void *record;
};

// The root frame points at the root member, so this object must keep its address during a parse.
struct ParseData {
  YBusNodeInfo root;
  // Remembers a root even after it has closed, when the stack is empty again.
  bool have_root = false;
  std::vector<Frame> stack;
};

Error content_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
Error content_error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string message = vstrprintf(format, ap);
  va_end(ap);
  return Error(error_domain::markup, MarkupError::invalid_content, std::move(message));
}

// Names and values are parallel: index i in one belongs to index i in the other. Null means
// absent, which differs from a present but empty value.
const std::string_view *find_attribute(std::span<const std::string_view> names,
                                       std::span<const std::string_view> values,
                                       std::string_view wanted) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == wanted)
      return &values[i];
  return nullptr;
}

Result<std::string> required(std::string_view element, std::span<const std::string_view> names,
                             std::span<const std::string_view> values, std::string_view wanted) {
  const std::string_view *v = find_attribute(names, values, wanted);
  if (!v)
    return Error(error_domain::markup, MarkupError::missing_attribute,
                 strprintf(_("Element <%.*s> requires attribute “%.*s”"), (int)element.size(),
                           element.data(), (int)wanted.size(), wanted.data()));
  return std::string(*v);
}

const char *kind_name(Kind k) {
  switch (k) {
  case Kind::node:
    return "node";
  case Kind::interface:
    return "interface";
  case Kind::method:
    return "method";
  case Kind::signal:
    return "signal";
  case Kind::property:
    return "property";
  case Kind::arg:
    return "arg";
  case Kind::annotation:
    return "annotation";
  }
  return "";
}

// The casts are right just because each frame is pushed with its matching kind. A new kind needs a
// case here, as the annotation branch uses the result without a null test.
std::vector<YBusAnnotationInfo> *annotations_of(const Frame &f) {
  switch (f.kind) {
  case Kind::node:
    return &static_cast<YBusNodeInfo *>(f.record)->annotations;
  case Kind::interface:
    return &static_cast<YBusInterfaceInfo *>(f.record)->annotations;
  case Kind::method:
    return &static_cast<YBusMethodInfo *>(f.record)->annotations;
  case Kind::signal:
    return &static_cast<YBusSignalInfo *>(f.record)->annotations;
  case Kind::property:
    return &static_cast<YBusPropertyInfo *>(f.record)->annotations;
  case Kind::arg:
    return &static_cast<YBusArgInfo *>(f.record)->annotations;
  case Kind::annotation:
    return &static_cast<YBusAnnotationInfo *>(f.record)->annotations;
  }
  return nullptr;
}

Status check_type(std::string_view element, const std::string &type) {
  // One complete type: a valid signature that is not empty and not two types.
  if (type.empty() || !is_signature(type) || !dbus_signature_validate_single(type.c_str(), nullptr))
    return content_error(_("“%s” is not a valid D-Bus type in element <%.*s>"), type.c_str(),
                         (int)element.size(), element.data());
  return ok();
}

// An element being started: where it is, and its attributes.
struct Start {
  ParseData &d;
  Frame *parent; // null at the document element
  std::string_view element;
  std::span<const std::string_view> names, values;

  const std::string_view *attribute(std::string_view wanted) const {
    return find_attribute(names, values, wanted);
  }
  Result<std::string> required_attribute(std::string_view wanted) const {
    return required(element, names, values, wanted);
  }
  bool parent_is(Kind kind) const { return parent && parent->kind == kind; }
  Error not_allowed() const {
    std::string el(element);
    if (!parent)
      return content_error(
          _("Element <%s> is not allowed as the document element; expected <node>"), el.c_str());
    return content_error(_("Element <%s> is not allowed inside <%s>"), el.c_str(),
                         kind_name(parent->kind));
  }
  Status push(Kind kind, void *record) {
    d.stack.push_back({kind, record});
    return ok();
  }
};

Status start_node(Start &s) {
  if (!s.parent) {
    if (s.d.have_root)
      return content_error("%s", _("The document holds more than one top-level <node>"));
    s.d.have_root = true;
    if (auto *name = s.attribute("name"))
      s.d.root.path = std::string(*name);
    return s.push(Kind::node, &s.d.root);
  }
  if (!s.parent_is(Kind::node))
    return s.not_allowed();
  auto *p = static_cast<YBusNodeInfo *>(s.parent->record);
  YBusNodeInfo child;
  if (auto *name = s.attribute("name"))
    child.path = std::string(*name);
  p->nodes.push_back(std::move(child));
  return s.push(Kind::node, &p->nodes.back());
}

Status start_interface(Start &s) {
  if (!s.parent_is(Kind::node))
    return s.not_allowed();
  auto name = s.required_attribute("name");
  if (!name)
    return name.error();
  auto *p = static_cast<YBusNodeInfo *>(s.parent->record);
  p->interfaces.push_back(YBusInterfaceInfo{});
  p->interfaces.back().name = std::move(*name);
  return s.push(Kind::interface, &p->interfaces.back());
}

// <method> or <signal>.
Status start_member(Start &s) {
  if (!s.parent_is(Kind::interface))
    return s.not_allowed();
  auto name = s.required_attribute("name");
  if (!name)
    return name.error();
  auto *p = static_cast<YBusInterfaceInfo *>(s.parent->record);
  if (s.element == "method") {
    p->methods.push_back(YBusMethodInfo{});
    p->methods.back().name = std::move(*name);
    return s.push(Kind::method, &p->methods.back());
  }
  p->signals.push_back(YBusSignalInfo{});
  p->signals.back().name = std::move(*name);
  return s.push(Kind::signal, &p->signals.back());
}

Status start_property(Start &s) {
  if (!s.parent_is(Kind::interface))
    return s.not_allowed();
  auto name = s.required_attribute("name");
  if (!name)
    return name.error();
  auto type = s.required_attribute("type");
  if (!type)
    return type.error();
  auto access = s.required_attribute("access");
  if (!access)
    return access.error();
  if (auto st = check_type(s.element, *type); !st)
    return st;
  YBusPropertyInfo info;
  info.name = std::move(*name);
  info.signature = std::move(*type);
  if (*access == "read")
    info.flags = Y_BUS_PROPERTY_INFO_FLAGS_READABLE;
  else if (*access == "write")
    info.flags = Y_BUS_PROPERTY_INFO_FLAGS_WRITABLE;
  else if (*access == "readwrite")
    info.flags = Y_BUS_PROPERTY_INFO_FLAGS_READABLE | Y_BUS_PROPERTY_INFO_FLAGS_WRITABLE;
  else
    return content_error(_("Unknown value “%s” of attribute “access” on element <property>"),
                         access->c_str());
  auto *p = static_cast<YBusInterfaceInfo *>(s.parent->record);
  p->properties.push_back(std::move(info));
  return s.push(Kind::property, &p->properties.back());
}

// The list an <arg> of a method or signal goes to, by its direction.
Result<std::vector<YBusArgInfo> *> arg_list(const Start &s) {
  const std::string_view *direction = s.attribute("direction");
  if (s.parent->kind == Kind::method) {
    auto *m = static_cast<YBusMethodInfo *>(s.parent->record);
    if (!direction || *direction == "in")
      return &m->in_args;
    if (*direction == "out")
      return &m->out_args;
    return content_error(_("Unknown direction “%.*s” of a method argument"), (int)direction->size(),
                         direction->data());
  }
  if (direction && *direction != "out")
    return content_error(_("Unknown direction “%.*s” of a signal argument"), (int)direction->size(),
                         direction->data());
  return &static_cast<YBusSignalInfo *>(s.parent->record)->args;
}

Status start_arg(Start &s) {
  if (!s.parent_is(Kind::method) && !s.parent_is(Kind::signal))
    return s.not_allowed();
  auto type = s.required_attribute("type");
  if (!type)
    return type.error();
  if (auto st = check_type(s.element, *type); !st)
    return st;
  YBusArgInfo arg;
  arg.signature = std::move(*type);
  if (auto *name = s.attribute("name"))
    arg.name = std::string(*name);
  auto list = arg_list(s);
  if (!list)
    return list.error();
  (*list)->push_back(std::move(arg));
  return s.push(Kind::arg, &(*list)->back());
}

Status start_annotation(Start &s) {
  if (!s.parent)
    return s.not_allowed();
  auto name = s.required_attribute("name");
  if (!name)
    return name.error();
  auto value = s.required_attribute("value");
  if (!value)
    return value.error();
  auto *list = annotations_of(*s.parent);
  list->push_back(YBusAnnotationInfo{std::move(*name), std::move(*value), {}});
  return s.push(Kind::annotation, &list->back());
}

Status on_start(MarkupParseContext &, std::string_view element,
                std::span<const std::string_view> names, std::span<const std::string_view> values,
                void *user_data) {
  auto *d = static_cast<ParseData *>(user_data);
  if (d->stack.size() >= max_introspection_depth)
    return content_error(_("Element <%s> is nested deeper than %zu levels"),
                         std::string(element).c_str(), max_introspection_depth);
  static const struct {
    std::string_view element;
    Status (*start)(Start &);
  } starters[] = {{"node", start_node},
                  {"interface", start_interface},
                  {"method", start_member},
                  {"signal", start_member},
                  {"property", start_property},
                  {"arg", start_arg},
                  {"annotation", start_annotation}};
  Start s{*d, d->stack.empty() ? nullptr : &d->stack.back(), element, names, values};
  for (const auto &starter : starters)
    if (element == starter.element)
      return starter.start(s);
  return Error(error_domain::markup, MarkupError::unknown_element,
               strprintf(_("Unknown element <%s>"), std::string(element).c_str()));
}

Status on_end(MarkupParseContext &, std::string_view, void *user_data) {
  auto *d = static_cast<ParseData *>(user_data);
  if (!d->stack.empty())
    d->stack.pop_back();
  return ok();
}

Status on_text(MarkupParseContext &, std::string_view text, void *) {
  for (char c : text)
    if (!ascii_isspace(c))
      return content_error("%s", _("Text is not allowed in introspection data"));
  return ok();
}

} // namespace

Result<YBusNodeInfo> node_info_new_for_xml(std::string_view xml) {
  static const MarkupParser parser = {on_start, on_end, on_text, nullptr, nullptr};
  ParseData data;
  MarkupParseContext context(
      parser, MarkupParseFlags::ignore_qualified | MarkupParseFlags::prefix_error_position, &data);
  if (auto st = context.parse(xml); !st)
    return std::move(st).error();
  if (auto st = context.end_parse(); !st)
    return std::move(st).error();
  if (!data.have_root)
    return content_error("%s", _("The document holds no <node> element"));
  return std::move(data.root);
}

} // namespace ylem::bus
