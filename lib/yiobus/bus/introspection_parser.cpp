// The introspection XML parser: builds the record tree of one <node> on the markup
// parser. Elements with a ':' in their name (documentation extensions) are skipped,
// unknown attributes are ignored, and everything else that is not introspection
// markup is an error.
#include <cstdarg>
#include <dbus/dbus.h>

#include "yiobus/bus/introspection.h"
#include "yiobus/bus/names.h"
#include "ylem/i18n.h"
#include "ylem/markup.h"
#include "ylem/strings.h"

namespace ylem::bus {
namespace {

enum class Kind { node, interface, method, signal, property, arg, annotation };

struct Frame {
  Kind kind;
  void *record;
};

struct ParseData {
  YBusNodeInfo root;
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

Status on_start(MarkupParseContext &, std::string_view element,
                std::span<const std::string_view> names, std::span<const std::string_view> values,
                void *user_data) {
  auto *d = static_cast<ParseData *>(user_data);
  Frame *parent = d->stack.empty() ? nullptr : &d->stack.back();
  std::string el(element);
  if (d->stack.size() >= max_introspection_depth)
    return content_error(_("Element <%s> is nested deeper than %zu levels"), el.c_str(),
                         max_introspection_depth);
  auto not_allowed = [&]() {
    if (!parent)
      return content_error(
          _("Element <%s> is not allowed as the document element; expected <node>"), el.c_str());
    return content_error(_("Element <%s> is not allowed inside <%s>"), el.c_str(),
                         kind_name(parent->kind));
  };

  if (element == "node") {
    if (!parent) {
      if (d->have_root)
        return content_error("%s", _("The document holds more than one top-level <node>"));
      d->have_root = true;
      if (auto *name = find_attribute(names, values, "name"))
        d->root.path = std::string(*name);
      d->stack.push_back({Kind::node, &d->root});
      return ok();
    }
    if (parent->kind != Kind::node)
      return not_allowed();
    auto *p = static_cast<YBusNodeInfo *>(parent->record);
    YBusNodeInfo child;
    if (auto *name = find_attribute(names, values, "name"))
      child.path = std::string(*name);
    p->nodes.push_back(std::move(child));
    d->stack.push_back({Kind::node, &p->nodes.back()});
    return ok();
  }
  if (element == "interface") {
    if (!parent || parent->kind != Kind::node)
      return not_allowed();
    auto name = required(element, names, values, "name");
    if (!name)
      return name.error();
    auto *p = static_cast<YBusNodeInfo *>(parent->record);
    p->interfaces.push_back(YBusInterfaceInfo{});
    p->interfaces.back().name = std::move(*name);
    d->stack.push_back({Kind::interface, &p->interfaces.back()});
    return ok();
  }
  if (element == "method" || element == "signal") {
    if (!parent || parent->kind != Kind::interface)
      return not_allowed();
    auto name = required(element, names, values, "name");
    if (!name)
      return name.error();
    auto *p = static_cast<YBusInterfaceInfo *>(parent->record);
    if (element == "method") {
      p->methods.push_back(YBusMethodInfo{});
      p->methods.back().name = std::move(*name);
      d->stack.push_back({Kind::method, &p->methods.back()});
    } else {
      p->signals.push_back(YBusSignalInfo{});
      p->signals.back().name = std::move(*name);
      d->stack.push_back({Kind::signal, &p->signals.back()});
    }
    return ok();
  }
  if (element == "property") {
    if (!parent || parent->kind != Kind::interface)
      return not_allowed();
    auto name = required(element, names, values, "name");
    if (!name)
      return name.error();
    auto type = required(element, names, values, "type");
    if (!type)
      return type.error();
    auto access = required(element, names, values, "access");
    if (!access)
      return access.error();
    if (auto st = check_type(element, *type); !st)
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
    auto *p = static_cast<YBusInterfaceInfo *>(parent->record);
    p->properties.push_back(std::move(info));
    d->stack.push_back({Kind::property, &p->properties.back()});
    return ok();
  }
  if (element == "arg") {
    if (!parent || (parent->kind != Kind::method && parent->kind != Kind::signal))
      return not_allowed();
    auto type = required(element, names, values, "type");
    if (!type)
      return type.error();
    if (auto st = check_type(element, *type); !st)
      return st;
    YBusArgInfo arg;
    arg.signature = std::move(*type);
    if (auto *name = find_attribute(names, values, "name"))
      arg.name = std::string(*name);
    const std::string_view *direction = find_attribute(names, values, "direction");
    std::vector<YBusArgInfo> *list;
    if (parent->kind == Kind::method) {
      auto *m = static_cast<YBusMethodInfo *>(parent->record);
      if (!direction || *direction == "in")
        list = &m->in_args;
      else if (*direction == "out")
        list = &m->out_args;
      else
        return content_error(_("Unknown direction “%.*s” of a method argument"),
                             (int)direction->size(), direction->data());
    } else {
      if (direction && *direction != "out")
        return content_error(_("Unknown direction “%.*s” of a signal argument"),
                             (int)direction->size(), direction->data());
      list = &static_cast<YBusSignalInfo *>(parent->record)->args;
    }
    list->push_back(std::move(arg));
    d->stack.push_back({Kind::arg, &list->back()});
    return ok();
  }
  if (element == "annotation") {
    if (!parent)
      return not_allowed();
    auto name = required(element, names, values, "name");
    if (!name)
      return name.error();
    auto value = required(element, names, values, "value");
    if (!value)
      return value.error();
    auto *list = annotations_of(*parent);
    list->push_back(YBusAnnotationInfo{std::move(*name), std::move(*value), {}});
    d->stack.push_back({Kind::annotation, &list->back()});
    return ok();
  }
  return Error(error_domain::markup, MarkupError::unknown_element,
               strprintf(_("Unknown element <%s>"), el.c_str()));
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
