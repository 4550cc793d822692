// ybus call and ybus emit: parameters from text, the method call and the signal.
#include <climits>

#include "tool.h"
#include "yiobus/internal/bus/names.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/print.h"
#include "ylem/internal/strings.h"

using namespace ylem;

namespace ybus {
namespace {

// Turns command-line text into typed bus messages: one handler emits a signal, the other calls a
// method and prints the reply. Both pass their option table to start_command, check the object
// path and split the member name, then let build_parameters make the argument tuple. A call also
// reads the object's introspection data, beforehand to type its arguments, or after a failure when
// it had none. Errors found here are printed and returned as false.
std::optional<std::string> opt_emit_dest;
std::optional<std::string> opt_emit_object_path;
std::optional<std::string> opt_emit_signal;

std::optional<std::string> opt_call_dest;
std::optional<std::string> opt_call_object_path;
std::optional<std::string> opt_call_method;
// In seconds. handle_call scales only positive values, so 25 becomes 25000 ms, while zero and the
// default -1 reach call_sync unchanged.
int opt_call_timeout = -1;

const OptionEntry emit_entries[] = {
    {"dest", 'd', 0, OptionArg::string, &opt_emit_dest,
     N_("Optional destination for signal (unique name)"), nullptr},
    {"object-path", 'o', 0, OptionArg::string, &opt_emit_object_path,
     N_("Object path to emit signal on"), nullptr},
    {"signal", 's', 0, OptionArg::string, &opt_emit_signal, N_("Signal and interface name"),
     nullptr},
};

const OptionEntry call_entries[] = {
    {"dest", 'd', 0, OptionArg::string, &opt_call_dest, N_("Destination name to invoke method on"),
     nullptr},
    {"object-path", 'o', 0, OptionArg::string, &opt_call_object_path,
     N_("Object path to invoke method on"), nullptr},
    {"method", 'm', 0, OptionArg::string, &opt_call_method, N_("Method and interface name"),
     nullptr},
    {"timeout", 't', 0, OptionArg::integer, &opt_call_timeout, N_("Timeout in seconds"), nullptr},
};

// The argument as a string literal: double quotes escaped, backslashes kept so that
// escape sequences keep their meaning.
Result<Variant> _y_variant_parse_me_harder(const VariantType *type, const std::string &given_str) {
  // The text say "hi" becomes "say \"hi\"", one literal that the parser can read as a whole.
  std::string s = "\"";
  for (char c : given_str) {
    if (c == '"')
      s += "\\\"";
    else
      s += c;
  }
  s += '"';
  return Variant::parse(s, type);
}

// The tuple of the positional arguments, or nullopt after printing why not.
std::optional<Variant> build_parameters(const Args &args,
                                        const std::optional<std::vector<VariantType>> &types) {
  // Counting starts at 1 because args[0] is not a parameter; argument n pairs with types[n - 1].
  // Without further arguments the result is the empty tuple.
  std::vector<Variant> items;
  for (size_t n = 1; n < args.size(); ++n) {
    const VariantType *type = nullptr;
    // Testing for equality prints the warning once, at the first surplus argument. With two types
    // and four values, n = 3 warns and n = 4 is silent; both are parsed without a type, and the
    // call still goes ahead.
    if (types) {
      if (n - 1 < types->size())
        type = &(*types)[n - 1];
      else if (n - 1 == types->size())
        printerr("Warning: Introspection data indicates %d parameters but more was passed\n",
                 (int)types->size());
    }
    // The text is first read as a value in its own right. A bare word such as hello, if refused,
    // gets a second try as the quoted string "hello", which spares the user a second layer of
    // shell quotes.
    auto value = Variant::parse(args[n], type);
    if (!value) {
      // Built before value is overwritten by the second try, so that the message refers to the
      // text as typed and not to the quoted form.
      std::string context = variant_parse_error_print_context(value.error(), args[n]);
      value = _y_variant_parse_me_harder(type, args[n]);
      if (!value) {
        if (type)
          printerr(_("Error parsing parameter %d of type '%s': %s\n"), (int)n, type->str().c_str(),
                   context.c_str());
        else
          printerr(_("Error parsing parameter %d: %s\n"), (int)n, context.c_str());
        return std::nullopt;
      }
    }
    items.push_back(std::move(*value));
  }
  return Variant::tuple(items);
}

// Fetches and parses the object's XML, then looks up the interface, the method and its input
// arguments in turn, returning an error at the first step that fails. Output arguments play no
// part.
Result<std::vector<VariantType>>
call_helper_get_method_in_signature(bus::Connection &c, const std::optional<std::string> &dest,
                                    const std::string &path, const std::string &interface_name,
                                    const std::string &method_name) {
  auto xml = introspect_xml(c, dest, path);
  if (!xml)
    return std::move(xml).error();
  auto node = bus::node_info_new_for_xml(*xml);
  if (!node)
    return std::move(node).error();
  const bus::YBusInterfaceInfo *iface = node->lookup_interface(interface_name);
  if (!iface)
    return make_error(error_domain::io, 0,
                      _("Warning: According to introspection data, interface '%s' does not "
                        "exist\n"),
                      interface_name.c_str());
  const bus::YBusMethodInfo *method = iface->lookup_method(method_name);
  if (!method)
    return make_error(error_domain::io, 0,
                      _("Warning: According to introspection data, method '%s' does not exist "
                        "on interface '%s'\n"),
                      method_name.c_str(), interface_name.c_str());
  // An empty list is a valid answer, unlike an error: the method takes nothing, and
  // build_parameters then warns at the first argument passed.
  std::vector<VariantType> types;
  for (const auto &arg : method->in_args) {
    auto t = VariantType::from_string(arg.signature);
    if (!t)
      return make_error(error_domain::io, 0, "invalid argument type ‘%s’", arg.signature.c_str());
    types.push_back(*t);
  }
  return types;
}

bool split_member(const std::string &whole, std::string &iface, std::string &member) {
  size_t dot = whole.rfind('.');
  if (dot == std::string::npos)
    return false;
  iface = whole.substr(0, dot);
  member = whole.substr(dot + 1);
  return true;
}

} // namespace

bool handle_emit(Invocation &invocation) {
  Args &args = invocation.args;
  const Completion &completion = invocation.completion;
  auto c = start_command(invocation, "emit", N_("Emit a signal."), emit_entries, false, nullptr);
  if (!c)
    return false;
  // Returning here keeps the checks below from reporting errors about a half-typed command, and no
  // signal is sent.
  if (completion.request)
    return true;

  if (!opt_emit_object_path) {
    printerr(_("Error: object path not specified.\n"));
    return false;
  }
  if (!bus::is_object_path(*opt_emit_object_path)) {
    printerr(_("Error: %s is not a valid object path\n"), opt_emit_object_path->c_str());
    return false;
  }
  if (!opt_emit_signal) {
    printerr(_("Error: signal not specified.\n"));
    return false;
  }
  std::string iface, signal;
  if (!split_member(*opt_emit_signal, iface, signal)) {
    printerr(_("Error: signal must be the fully-qualified name.\n"));
    return false;
  }
  // The split proves only that there was a dot, so each half is checked on its own.
  if (!bus::is_interface_name(iface)) {
    printerr(_("Error: %s is not a valid interface name\n"), iface.c_str());
    return false;
  }
  if (!bus::is_member_name(signal)) {
    printerr(_("Error: %s is not a valid member name\n"), signal.c_str());
    return false;
  }
  // The destination may be left out, but a given one must be a unique name; a well-known name is
  // refused.
  if (opt_emit_dest && !bus::is_unique_name(*opt_emit_dest)) {
    printerr(_("Error: %s is not a valid unique bus name.\n"), opt_emit_dest->c_str());
    return false;
  }
  // No introspection is done for a signal, so each value takes its type from its text alone.
  auto parameters = build_parameters(args, std::nullopt);
  if (!parameters)
    return false;
  if (auto st = c->emit_signal(opt_emit_dest, *opt_emit_object_path, iface, signal, *parameters);
      !st) {
    printerr(_("Error: %s\n"), st.error().message.c_str());
    return false;
  }
  // A signal has no reply to wait for, so the connection is flushed before the command ends and a
  // failure to send can still be reported.
  if (auto st = c->flush(); !st) {
    printerr(_("Error flushing connection: %s\n"), st.error().message.c_str());
    return false;
  }
  return true;
}

bool handle_call(Invocation &invocation) {
  Args &args = invocation.args;
  const Completion &completion = invocation.completion;
  CompletionTargets targets;
  // Set before start_command receives targets; the completion branch below reads targets.methods.
  targets.with_methods = true;
  auto conn = start_command(invocation, "call", N_("Invoke a method on a remote object."),
                            call_entries, false, &targets);
  if (!conn)
    return false;
  bus::Connection &c = *conn;

  if (completion.request) {
    // Destination and path are completed first; methods come up only once this returns false.
    if (complete_dest_and_path(c, completion, targets.names, targets.paths, opt_call_dest,
                               opt_call_object_path))
      return true;
    // Methods are listed when targets asks for them or when the word before the cursor is
    // --method. Otherwise the option itself is offered, unless it was already given.
    if (targets.methods || (!opt_call_method ? false : completion.prev_is("--method")))
      print_methods(c, opt_call_dest, *opt_call_object_path);
    else if (!opt_call_method)
      print("--method \n");
    return true;
  }

  // A connection with a unique name is on a message bus, where a call needs an addressee. On a
  // direct peer connection there is only the other end, so none is required.
  if (has_unique_name(c) && !opt_call_dest) {
    printerr(_("Error: Destination is not specified\n"));
    return false;
  }
  if (!opt_call_object_path) {
    printerr(_("Error: Object path is not specified\n"));
    return false;
  }
  if (!bus::is_object_path(*opt_call_object_path)) {
    printerr(_("Error: %s is not a valid object path\n"), opt_call_object_path->c_str());
    return false;
  }
  if (!opt_call_method) {
    printerr(_("Error: Method name is not specified\n"));
    return false;
  }
  std::string iface, method;
  if (!split_member(*opt_call_method, iface, method)) {
    printerr(_("Error: Method name '%s' is invalid\n"), opt_call_method->c_str());
    return false;
  }
  // The method's parameter types, from the object's introspection data, type the
  // arguments; a call without arguments needs them only to explain a failure.
  std::optional<std::vector<VariantType>> in_signature_types;
  // A failed lookup is dropped on purpose: the types stay unset, the arguments are parsed untyped
  // and the call is still made.
  auto look_up_types = [&] {
    if (auto types = call_helper_get_method_in_signature(c, opt_call_dest, *opt_call_object_path,
                                                         iface, method))
      in_signature_types = std::move(*types);
  };
  const bool has_arguments = args.size() > 1;
  if (has_arguments)
    look_up_types();
  auto parameters = build_parameters(args, in_signature_types);
  if (!parameters)
    return false;
  // Seconds beyond what milliseconds can hold wait as long as a call can.
  int timeout = opt_call_timeout > INT_MAX / 1000 ? INT_MAX
                : opt_call_timeout > 0            ? opt_call_timeout * 1000
                                                  : opt_call_timeout;
  auto result = c.call_sync({.destination = opt_call_dest,
                             .object_path = *opt_call_object_path,
                             .interface_name = iface,
                             .method_name = method,
                             .parameters = *parameters,
                             .timeout_ms = timeout});
  if (!result) {
    printerr(_("Error: %s\n"), result.error().message.c_str());
    // With arguments, the lookup was already tried before the call and is not repeated. The hint
    // joins the signatures, so types s and i show as 'si', and a method without parameters shows
    // as ''.
    if (!has_arguments)
      look_up_types();
    if (in_signature_types) {
      std::string sig;
      for (const auto &t : *in_signature_types)
        sig += t.str();
      printerr("(According to introspection data, you need to pass '%s')\n", sig.c_str());
    }
    return false;
  }
  print("%s\n", result->print(true).c_str());
  return true;
}

} // namespace ybus
