// The C text of marshaller headers and bodies.
#define Y_LOG_DOMAIN "Ycallgen"

#include "codegen.h"

#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"
#include "ylem/ylog.h"

#include <cstring>

namespace ycallgen {

// Writes C marshaller code to fout, steered by the gen_ flags and the prefix. generate_marshal
// turns one signature into a prototype, a body or both, each with an optional va_list variant, or
// into a #define when a standard marshaller already covers it. All text goes through out, whose
// return value gives the column for continuation lines. write_prologue has to come first and
// write_epilogue last, with the flags and the prefix unchanged in between, because one closes the
// guard and declaration block that the other opens.
FILE *fout = stdout;
std::string marshaller_prefix = "y_cclosure_user_marshal";
const char *const std_marshaller_prefix = "y_cclosure_marshal";
// Full names, prefix included, that need no further output. Standard names must be entered before
// generate_marshal runs, or it writes full code where a #define would do.
std::set<std::string> marshallers;
bool gen_cheader = false, gen_cbody = false, gen_internal = false, gen_valist = false,
     skip_ploc = false, std_includes = true;
// Bits are ORed in, so work can go on after a problem and the status still shows it.
int exit_status = 0;

namespace {

const char *const std_names[] = {
#include "std_marshaller_names.inc"
};

constexpr size_t kPadWidth = 12;

// Returns the length of the piece, which lays out the continuation lines: a failed
// write must not turn it into -1 (main reports write failures at the end).
size_t out(const char *format, ...) __attribute__((format(printf, 1, 2)));
size_t out(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = ylem::vstrprintf(format, ap);
  va_end(ap);
  std::fwrite(text.data(), 1, text.size(), fout);
  return text.size();
}

// The trailing blank is part of the text, as the prototype writers add its length to their
// indentation.
const char *linkage() {
  return gen_internal ? "Y_GNUC_INTERNAL " : "extern ";
}

struct Peek {
  const char *word, *debug, *direct;
};

// Each row becomes one macro in two forms: the checked accessor and the direct read of the union
// member. The member has to be the one that holds the type, such as v_long for enum and v_ulong
// for flags.
const Peek peek_macros[] = {
    {"boolean", "y_value_get_boolean (v)", "(v)->data[0].v_int"},
    {"char", "y_value_get_schar (v)", "(v)->data[0].v_int"},
    {"uchar", "y_value_get_uchar (v)", "(v)->data[0].v_uint"},
    {"int", "y_value_get_int (v)", "(v)->data[0].v_int"},
    {"uint", "y_value_get_uint (v)", "(v)->data[0].v_uint"},
    {"long", "y_value_get_long (v)", "(v)->data[0].v_long"},
    {"ulong", "y_value_get_ulong (v)", "(v)->data[0].v_ulong"},
    {"int64", "y_value_get_int64 (v)", "(v)->data[0].v_int64"},
    {"uint64", "y_value_get_uint64 (v)", "(v)->data[0].v_uint64"},
    {"enum", "y_value_get_enum (v)", "(v)->data[0].v_long"},
    {"flags", "y_value_get_flags (v)", "(v)->data[0].v_ulong"},
    {"float", "y_value_get_float (v)", "(v)->data[0].v_float"},
    {"double", "y_value_get_double (v)", "(v)->data[0].v_double"},
    {"string", "(char*) y_value_get_string (v)", "(v)->data[0].v_pointer"},
    {"param", "y_value_get_param (v)", "(v)->data[0].v_pointer"},
    {"boxed", "y_value_get_boxed (v)", "(v)->data[0].v_pointer"},
    {"pointer", "y_value_get_pointer (v)", "(v)->data[0].v_pointer"},
    {"object", "y_value_get_object (v)", "(v)->data[0].v_pointer"},
    {"variant", "y_value_get_variant (v)", "(v)->data[0].v_pointer"},
};

// Aligns the expansions at column 41. The fixed part has 29 characters, so "int" gives a head of
// 35 and 6 blanks; the longest words, with 7 letters, still leave 2.
void write_peek_macros(bool debug) {
  for (const auto &m : peek_macros) {
    std::string head = std::string("#define y_marshal_value_peek_") + m.word + "(v)";
    if (head.size() < 41)
      head.append(41 - head.size(), ' ');
    out("%s%s\n", head.c_str(), debug ? m.debug : m.direct);
  }
}

// Both sets are written out, and the choice between them falls when the generated code is
// compiled, not when it is generated.
void write_value_getters() {
  out("\n");
  out("#ifdef Y_ENABLE_DEBUG\n");
  write_peek_macros(true);
  out("#else /* !Y_ENABLE_DEBUG */\n");
  out("/* WARNING: This code accesses YValues directly, which is UNSUPPORTED API.\n");
  out(" *          Do not access YValues directly in your code. Instead, use the\n");
  out(" *          y_value_get_*() functions\n");
  out(" */\n");
  write_peek_macros(false);
  out("#endif /* !Y_ENABLE_DEBUG */\n");
  out("\n");
}

// The guard of a va_list copy or release: "  if (" [static test] "argI != NULL)\n  ".
void write_box_guard(const InArgument &arg, size_t i) {
  // The same test is written before the copy and before the release, so an argument left uncopied
  // is not released either. The text ends with two blanks, which together with the two of the next
  // statement indent it by four.
  out("  if (");
  if (!arg.box_ignores_static)
    out("(param_types[%zu] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && ", i);
  out("arg%zu != NULL)\n  ", i);
}

// data1 and data2 as the swap flag orders them, and the callback to call.
void write_swap_and_callback(const std::string &signame, const char *instance) {
  // The text uses closure, cc, marshal_data, data1, data2, callback and the typedef YMarshalFunc_,
  // so the caller must have written their declarations before this.
  out("\n");
  out("  if (Y_CCLOSURE_SWAP_DATA (closure))\n    {\n");
  out("      data1 = closure->data;\n");
  out("      data2 = %s;\n", instance);
  out("    }\n  else\n    {\n");
  out("      data1 = %s;\n", instance);
  out("      data2 = closure->data;\n");
  out("    }\n");
  out("  callback = (YMarshalFunc_%s) (marshal_data ? marshal_data : cc->callback);\n",
      signame.c_str());
  out("\n");
}

// A marshaller's parameters, written alike in its prototype and its definition; the
// definition marks those a plain marshaller may leave unused.
struct Parameter {
  const char *declaration;
  bool maybe_unused;
};
const Parameter kPlainParameters[] = {
    {"YClosure     *closure", false},        {"YValue       *return_value", true},
    {"yuint         n_param_values", false}, {"const YValue *param_values", false},
    {"ypointer      invocation_hint", true}, {"ypointer      marshal_data", false},
};
const Parameter kValistParameters[] = {
    {"YClosure     *closure", false},      {"YValue       *return_value", false},
    {"ypointer      instance", false},     {"va_list       args", false},
    {"ypointer      marshal_data", false}, {"int           n_params", false},
    {"YType        *param_types", false},
};

// "NAME (" and the parameters one a line, aligned after the parenthesis; the
// prototype's line ends with ");", the definition's with ")".
template <size_t N>
void write_signature_line(size_t ind, const std::string &name, const Parameter (&params)[N],
                          bool definition) {
  ind += out("%s (", name.c_str());
  for (size_t i = 0; i < N; ++i) {
    out("%s%s%s%s\n", i ? indent(ind) : "", params[i].declaration,
        definition && params[i].maybe_unused ? " Y_GNUC_UNUSED" : "",
        i + 1 < N    ? ","
        : definition ? ")"
                     : ");");
  }
}

std::string marshaller_name(const std::string &signame, const char *suffix) {
  return marshaller_prefix + "_" + signame + suffix;
}

void write_plain_prototype(const std::string &signame) {
  size_t ind = out("%s", linkage());
  ind += out("void ");
  write_signature_line(ind, marshaller_name(signame, ""), kPlainParameters, false);
}

void write_plain_body(const std::string &signame, const Signature &sig) {
  const OutArgument &rarg = sig.rarg;
  out("void\n");
  write_signature_line(0, marshaller_name(signame, ""), kPlainParameters, true);
  out("{\n");

  size_t ind = out("  typedef %s (*YMarshalFunc_%s) (", rarg.ctype, signame.c_str());
  out("%s data1,\n", pad("ypointer"));
  unsigned n_getters = 0;
  for (const auto &arg : sig.args) {
    if (arg.getter) {
      ++n_getters;
      out("%s%s arg_%u,\n", indent(ind), pad(arg.ctype), n_getters);
    }
  }
  out("%s%s data2);\n", indent(ind), pad("ypointer"));

  out("  register YMarshalFunc_%s callback;\n", signame.c_str());
  out("  register YCClosure *cc = (YCClosure*) closure;\n");
  out("  register ypointer data1, data2;\n");
  if (rarg.setter)
    out("  %s v_return;\n", rarg.ctype);

  if (!sig.args.empty() || rarg.setter) {
    out("\n");
    if (rarg.setter)
      out("  y_return_if_fail (return_value != NULL);\n");
    if (!sig.args.empty())
      out("  y_return_if_fail (n_param_values == %u);\n", 1 + n_getters);
  }

  write_swap_and_callback(signame, "y_value_peek_pointer (param_values + 0)");

  ind = out(" %s callback (", rarg.setter ? " v_return =" : "");
  out("data1,\n");
  unsigned n = 0;
  for (const auto &arg : sig.args) {
    if (arg.getter) {
      ++n;
      out("%s%s (param_values + %u),\n", indent(ind), arg.getter, n);
    }
  }
  out("%sdata2);\n", indent(ind));

  if (rarg.setter) {
    out("\n");
    out("  %s (return_value, v_return);\n", rarg.setter);
  }
  out("}\n");
}

void write_valist_prototype(const std::string &signame) {
  size_t ind = out("%s", linkage());
  ind += out("void ");
  write_signature_line(ind, marshaller_name(signame, "v"), kValistParameters, false);
}

void write_valist_body(const std::string &signame, const Signature &sig) {
  const OutArgument &rarg = sig.rarg;
  out("void\n");
  write_signature_line(0, marshaller_name(signame, "v"), kValistParameters, true);
  out("{\n");

  size_t ind = out("  typedef %s (*YMarshalFunc_%s) (", rarg.ctype, signame.c_str());
  out("%s instance", pad("ypointer"));
  unsigned n = 0;
  for (const auto &arg : sig.args)
    if (arg.getter)
      out(",\n%s%s arg_%u", indent(ind), pad(arg.ctype), n++);
  out(",\n%s%s data);\n", indent(ind), pad("ypointer"));

  out("  YCClosure *cc = (YCClosure*) closure;\n");
  out("  ypointer data1, data2;\n");
  out("  YMarshalFunc_%s callback;\n", signame.c_str());
  bool any_getter = false;
  for (size_t i = 0; i < sig.args.size(); ++i) {
    if (sig.args[i].getter) {
      out("  %s arg%zu;\n", sig.args[i].ctype, i);
      any_getter = true;
    }
  }
  if (any_getter)
    out("  va_list args_copy;\n");
  if (rarg.setter) {
    out("  %s v_return;\n", rarg.ctype);
    out("\n");
    out("  y_return_if_fail (return_value != NULL);\n");
  }

  if (any_getter) {
    out("\n");
    out("  Y_VA_COPY (args_copy, args);\n");
    for (size_t i = 0; i < sig.args.size(); ++i) {
      const InArgument &arg = sig.args[i];
      if (!arg.getter)
        continue;
      out("  arg%zu = (%s) va_arg (args_copy, %s);\n", i, arg.ctype, arg.promoted_ctype);
      if (arg.box) {
        write_box_guard(arg, i);
        if (arg.box_takes_type)
          out("  arg%zu = %s (param_types[%zu] & ~Y_SIGNAL_TYPE_STATIC_SCOPE, arg%zu);\n", i,
              arg.box, i, i);
        else
          out("  arg%zu = %s (arg%zu);\n", i, arg.box, i);
      }
    }
    out("  va_end (args_copy);\n");
  }

  write_swap_and_callback(signame, "instance");

  ind = out(" %s callback (", rarg.setter ? " v_return =" : "");
  out("data1");
  for (size_t i = 0; i < sig.args.size(); ++i)
    if (sig.args[i].getter)
      out(",\n%sarg%zu", indent(ind), i);
  out(",\n%sdata2);\n", indent(ind));

  for (size_t i = 0; i < sig.args.size(); ++i) {
    const InArgument &arg = sig.args[i];
    if (!arg.unbox)
      continue;
    write_box_guard(arg, i);
    if (arg.box_takes_type)
      out("  %s (param_types[%zu] & ~Y_SIGNAL_TYPE_STATIC_SCOPE, arg%zu);\n", arg.unbox, i, i);
    else
      out("  %s (arg%zu);\n", arg.unbox, i);
  }

  if (rarg.setter) {
    out("\n");
    out("  %s (return_value, v_return);\n", rarg.setter);
  }
  out("}\n\n");
}

// TEXT (an input's name) as it can stand inside a C comment: "*/" is written "*\/" and
// "/*" as "/\*", so that the name can neither end the comment nor seem to open another,
// and a line break as "\n" or "\r", so that no backslash can join lines into "*/".
// Every other byte stays as it is.
std::string comment_text(const std::string &text) {
  std::string written;
  written.reserve(text.size());
  for (char c : text) {
    char last = written.empty() ? '\0' : written.back();
    if (c == '\n')
      written += "\\n";
    else if (c == '\r')
      written += "\\r";
    else if ((c == '/' && last == '*') || (c == '*' && last == '/'))
      written += std::string("\\") + c;
    else
      written += c;
  }
  return written;
}

} // namespace

const std::span<const char *const> std_marshaller_names(std_names);

// The result lives in a static buffer until the next call, so one out call can take a single pad,
// though an indent beside it is fine. "ypointer" gets 4 blanks to reach 12. A name of 12 or more
// characters gets one blank, a warning and bit 2 in exit_status, and the output goes on.
const char *pad(const char *name) {
  static std::string buffer;
  size_t len = std::strlen(name);
  buffer.assign(name);
  if (len < kPadWidth) {
    buffer.append(kPadWidth - len, ' ');
  } else {
    buffer += ' ';
    y_warning(_("overfull string (%u bytes) for padspace"), static_cast<unsigned>(len));
    exit_status |= 2;
  }
  return buffer.c_str();
}

// Uses a static buffer of its own, overwritten by the next indent.
const char *indent(size_t n) {
  static std::string buffer;
  buffer.assign(n, ' ');
  return buffer.c_str();
}

// The include guard needs both the header flag and std_includes, and write_epilogue tests the same
// pair for its #endif. The peek macros accompany the bodies, which use them.
void write_prologue() {
  out("\n");
  if (gen_cheader && std_includes) {
    out("#ifndef __%s_MARSHAL_H__\n", marshaller_prefix.c_str());
    out("#define __%s_MARSHAL_H__\n\n", marshaller_prefix.c_str());
  }
  if ((gen_cheader || gen_cbody) && std_includes)
    out("#include\t<ylem-object.h>\n\n");
  if (gen_cheader)
    out("Y_BEGIN_DECLS\n");
  if (gen_cbody)
    write_value_getters();
}

// Closes in reverse order: the declaration block lies inside the include guard.
void write_epilogue() {
  if (gen_cheader) {
    out("\nY_END_DECLS\n");
    if (std_includes)
      out("\n#endif /* __%s_MARSHAL_H__ */\n", marshaller_prefix.c_str());
  }
  out("\n");
}

void write_signature_comment(const Signature &sig) {
  out("\n/* %s", sig.rarg.keyword.c_str());
  for (size_t i = 0; i < sig.args.size(); ++i)
    out("%c%s", i == 0 ? ':' : ',', sig.args[i].keyword.c_str());
  if (!skip_ploc)
    out(" (%s)", comment_text(sig.ploc).c_str());
  out(" */\n");
}

// A name already in marshallers is skipped, so a repeated signature produces no second definition.
// With both flags set, the prototype comes before the body.
void generate_marshal(const std::string &signame, const Signature &sig) {
  std::string name = marshaller_prefix + "_" + signame;
  if (marshallers.count(name))
    return;
  marshallers.insert(name);

  // If the standard set has this signature, the header maps the name to it, for example
  // y_cclosure_user_marshal_VOID__INT to y_cclosure_marshal_VOID__INT, and no body is written.
  // Without std_includes the lookup is skipped and full code is generated.
  bool have_std_marshaller =
      std_includes && marshallers.count(std::string(std_marshaller_prefix) + "_" + signame);

  if (gen_cheader && have_std_marshaller)
    out("#define %s_%s\t%s_%s\n", marshaller_prefix.c_str(), signame.c_str(), std_marshaller_prefix,
        signame.c_str());
  if (gen_cheader && !have_std_marshaller)
    write_plain_prototype(signame);
  if (gen_cbody && !have_std_marshaller)
    write_plain_body(signame, sig);
  if (gen_cheader && gen_valist && have_std_marshaller)
    out("#define %s_%sv\t%s_%sv\n", marshaller_prefix.c_str(), signame.c_str(),
        std_marshaller_prefix, signame.c_str());
  if (gen_cheader && gen_valist && !have_std_marshaller)
    write_valist_prototype(signame);
  if (gen_cbody && gen_valist && !have_std_marshaller)
    write_valist_body(signame, sig);
}

// Makes PNAME another name for the marshaller of SNAME under the same prefix. Being a #define, it
// belongs in the header, and a run for bodies alone writes and records nothing. Once recorded, the
// name is also skipped by generate_marshal.
void write_alias(const std::string &pname, const std::string &sname) {
  if (!gen_cheader)
    return;
  std::string name = marshaller_prefix + "_" + pname;
  if (marshallers.count(name))
    return;
  out("#define %s_%s\t%s_%s\n", marshaller_prefix.c_str(), pname.c_str(), marshaller_prefix.c_str(),
      sname.c_str());
  marshallers.insert(name);
}

} // namespace ycallgen
