// Signature-list parsing and the argument and return type tables.
#define Y_LOG_DOMAIN "Ycallgen"

#include "signature.h"

#include "codegen.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"
#include "ylem/ylog.h"

#include <cstring>

namespace ycallgen {

namespace {

// Reads signature lists line by line and turns each valid line into calls of the code writers.
// parse_input finds the lines, parse_line fills a Signature with the type words, and
// process_signature looks the words up in the two tables below before it passes the completed
// record on. The tables translate a word into its name in marshaller names, its C type and the
// library functions that read, copy or store such a value. An unknown type drops only its own
// line, while a syntax error ends the current input; both set bit 0 of exit_status.
struct InArgRow {
  const char *keyword, *sig_name, *ctype, *promoted_ctype, *getter, *box, *unbox;
  // The first flag is set for OBJECT alone, the second for BOXED alone.
  bool box_ignores_static, box_takes_type;
};

// Initializers are positional and must follow the field order of InArgRow. The promoted type
// differs from the C type where C promotes variable arguments: ychar is listed with yint and
// yfloat with ydouble. box and unbox are either both set or both null. An alias row differs from
// its main row in the keyword only, so BOOL still has the sig_name BOOLEAN.
const InArgRow in_arg_table[] = {
    {"VOID", "VOID", "void", "void", nullptr, nullptr, nullptr, false, false},
    {"BOOLEAN", "BOOLEAN", "yboolean", "yboolean", "y_marshal_value_peek_boolean", nullptr, nullptr,
     false, false},
    {"CHAR", "CHAR", "ychar", "yint", "y_marshal_value_peek_char", nullptr, nullptr, false, false},
    {"UCHAR", "UCHAR", "yuchar", "yuint", "y_marshal_value_peek_uchar", nullptr, nullptr, false,
     false},
    {"INT", "INT", "yint", "yint", "y_marshal_value_peek_int", nullptr, nullptr, false, false},
    {"UINT", "UINT", "yuint", "yuint", "y_marshal_value_peek_uint", nullptr, nullptr, false, false},
    {"LONG", "LONG", "ylong", "ylong", "y_marshal_value_peek_long", nullptr, nullptr, false, false},
    {"ULONG", "ULONG", "yulong", "yulong", "y_marshal_value_peek_ulong", nullptr, nullptr, false,
     false},
    {"INT64", "INT64", "yint64", "yint64", "y_marshal_value_peek_int64", nullptr, nullptr, false,
     false},
    {"UINT64", "UINT64", "yuint64", "yuint64", "y_marshal_value_peek_uint64", nullptr, nullptr,
     false, false},
    {"ENUM", "ENUM", "yint", "yint", "y_marshal_value_peek_enum", nullptr, nullptr, false, false},
    {"FLAGS", "FLAGS", "yuint", "yuint", "y_marshal_value_peek_flags", nullptr, nullptr, false,
     false},
    {"FLOAT", "FLOAT", "yfloat", "ydouble", "y_marshal_value_peek_float", nullptr, nullptr, false,
     false},
    {"DOUBLE", "DOUBLE", "ydouble", "ydouble", "y_marshal_value_peek_double", nullptr, nullptr,
     false, false},
    {"STRING", "STRING", "ypointer", "ypointer", "y_marshal_value_peek_string", "y_strdup",
     "y_free", false, false},
    {"PARAM", "PARAM", "ypointer", "ypointer", "y_marshal_value_peek_param", "y_param_spec_ref",
     "y_param_spec_unref", false, false},
    {"BOXED", "BOXED", "ypointer", "ypointer", "y_marshal_value_peek_boxed", "y_boxed_copy",
     "y_boxed_free", false, true},
    {"POINTER", "POINTER", "ypointer", "ypointer", "y_marshal_value_peek_pointer", nullptr, nullptr,
     false, false},
    {"OBJECT", "OBJECT", "ypointer", "ypointer", "y_marshal_value_peek_object", "y_object_ref",
     "y_object_unref", true, false},
    {"VARIANT", "VARIANT", "ypointer", "ypointer", "y_marshal_value_peek_variant",
     "y_variant_ref_sink", "y_variant_unref", false, false},
    // aliases
    {"NONE", "VOID", "void", "void", nullptr, nullptr, nullptr, false, false},
    {"BOOL", "BOOLEAN", "yboolean", "yboolean", "y_marshal_value_peek_boolean", nullptr, nullptr,
     false, false},
};

// Return-type counterpart of InArgRow; the setter is null where there is no value to store, as for
// VOID and its alias NONE.
struct OutArgRow {
  const char *keyword, *sig_name, *ctype, *setter;
};

// The types with a box function in the argument table have a y_value_take_ setter here, the other
// non-void types a y_value_set_ one. A keyword needs a row in both tables to be usable on both
// sides of a signature.
const OutArgRow out_arg_table[] = {
    {"VOID", "VOID", "void", nullptr},
    {"BOOLEAN", "BOOLEAN", "yboolean", "y_value_set_boolean"},
    {"CHAR", "CHAR", "ychar", "y_value_set_char"},
    {"UCHAR", "UCHAR", "yuchar", "y_value_set_uchar"},
    {"INT", "INT", "yint", "y_value_set_int"},
    {"UINT", "UINT", "yuint", "y_value_set_uint"},
    {"LONG", "LONG", "ylong", "y_value_set_long"},
    {"ULONG", "ULONG", "yulong", "y_value_set_ulong"},
    {"INT64", "INT64", "yint64", "y_value_set_int64"},
    {"UINT64", "UINT64", "yuint64", "y_value_set_uint64"},
    {"ENUM", "ENUM", "yint", "y_value_set_enum"},
    {"FLAGS", "FLAGS", "yuint", "y_value_set_flags"},
    {"FLOAT", "FLOAT", "yfloat", "y_value_set_float"},
    {"DOUBLE", "DOUBLE", "ydouble", "y_value_set_double"},
    {"STRING", "STRING", "ychar*", "y_value_take_string"},
    {"PARAM", "PARAM", "YParamSpec*", "y_value_take_param"},
    {"BOXED", "BOXED", "ypointer", "y_value_take_boxed"},
    {"POINTER", "POINTER", "ypointer", "y_value_set_pointer"},
    {"OBJECT", "OBJECT", "YObject*", "y_value_take_object"},
    {"VARIANT", "VARIANT", "YVariant*", "y_value_take_variant"},
    // aliases
    {"NONE", "VOID", "void", nullptr},
    {"BOOL", "BOOLEAN", "yboolean", "y_value_set_boolean"},
};

} // namespace

// Linear search with an exact comparison, so "int" does not find "INT". The copied pointers refer
// to string literals and stay valid for the whole run.
bool complete_in_arg(InArgument &iarg) {
  for (const auto &row : in_arg_table) {
    if (iarg.keyword == row.keyword) {
      iarg.sig_name = row.sig_name;
      iarg.ctype = row.ctype;
      iarg.promoted_ctype = row.promoted_ctype;
      iarg.getter = row.getter;
      iarg.box = row.box;
      iarg.unbox = row.unbox;
      iarg.box_ignores_static = row.box_ignores_static;
      iarg.box_takes_type = row.box_takes_type;
      return true;
    }
  }
  return false;
}

// On a miss the record keeps its null pointers, so the result must be checked before sig_name is
// used.
bool complete_out_arg(OutArgument &oarg) {
  for (const auto &row : out_arg_table) {
    if (oarg.keyword == row.keyword) {
      oarg.sig_name = row.sig_name;
      oarg.ctype = row.ctype;
      oarg.setter = row.setter;
      return true;
    }
  }
  return false;
}

// parse_line and parse_input depend on two settings in particular: the newline is missing from the
// skipped characters and so arrives as a token, and char_to_token lets ':' and ',' be compared as
// plain characters.
ylem::ScannerConfig signature_scanner_config() {
  ylem::ScannerConfig c;
  c.skip_characters = " \t\r"; // a newline ends a signature
  c.identifier_first = "abcdefghijklmnopqrstuvwxyz_ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  c.identifier_nth = "abcdefghijklmnopqrstuvwxyz_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  c.comment_single_pair = "#\n";
  c.case_sensitive = false;
  c.skip_comment_multi = true;
  c.skip_comment_single = true;
  c.scan_comment_multi = true;
  c.scan_identifier = true;
  c.scan_identifier_1char = false;
  c.scan_identifier_null = false;
  c.scan_symbols = true;
  c.scan_binary = false;
  c.scan_octal = true;
  c.scan_float = true;
  c.scan_hex = true;
  c.scan_hex_dollar = false;
  c.scan_string_sq = true;
  c.scan_string_dq = true;
  c.numbers_to_int = true;
  c.int_to_float = false;
  c.identifier_to_string = false;
  c.char_to_token = true;
  c.symbol_to_token = false;
  c.scope_0_fallback = false;
  c.store_int64 = false;
  return c;
}

// Reads a return type, ':', one or more argument types separated by commas, and a newline.
// "BOOL:INT,STRING" gives the return keyword BOOL and the arguments INT and STRING. On failure SIG
// may be partly filled and must not be processed.
int parse_line(ylem::Scanner &scanner, Signature &sig) {
  using namespace ylem::scan;
  if (scanner.get_next_token() != identifier)
    return identifier;
  sig.rarg.keyword = scanner.cur_value().v_string;
  sig.ploc = ylem::strprintf("%s:%u", scanner.input_name().c_str(), scanner.cur_line());

  if (scanner.get_next_token() != ':')
    return ':';

  // At least one argument type is required, so a signature without parameters has to be written
  // "VOID:VOID".
  if (scanner.get_next_token() != identifier)
    return identifier;
  sig.args.push_back(InArgument{scanner.cur_value().v_string});

  // Peeking leaves the token after the last argument unread for the newline check below.
  while (scanner.peek_next_token() == ',') {
    scanner.get_next_token();
    if (scanner.get_next_token() != identifier)
      return identifier;
    sig.args.push_back(InArgument{scanner.cur_value().v_string});
  }

  // The last line needs its newline too: end of input at this point makes the line incomplete.
  if (scanner.get_next_token() != '\n')
    return '\n';
  return none;
}

void process_signature(Signature &sig) {
  // All types are resolved before the first write, so a line with an unknown type leaves no
  // partial output.
  if (!complete_out_arg(sig.rarg)) {
    y_warning(_("unknown type: %s"), sig.rarg.keyword.c_str());
    exit_status |= 1;
    return;
  }
  for (auto &arg : sig.args) {
    if (!complete_in_arg(arg)) {
      y_warning(_("unknown type: %s"), arg.keyword.c_str());
      exit_status |= 1;
      return;
    }
  }

  // sname is built from the table names and pname from the words as written, with two underscores
  // after the return type and one between arguments. "VOID:INT,BOOL" gives sname
  // "VOID__INT_BOOLEAN" and pname "VOID__INT_BOOL".
  std::string sname = std::string(sig.rarg.sig_name) + "_";
  std::string pname = sig.rarg.keyword + "_";
  for (const auto &arg : sig.args) {
    sname += "_";
    sname += arg.sig_name;
    pname += "_";
    pname += arg.keyword;
  }

  write_signature_comment(sig);
  generate_marshal(sname, sig);
  // Called for each valid line, also when both names are equal.
  write_alias(pname, sname);
}

void parse_input(ylem::Scanner &scanner) {
  using namespace ylem::scan;
  for (;;) {
    int next = scanner.peek_next_token();
    if (next == eof)
      break;
    // Blank lines are consumed here, since parse_line would report them as a missing type name.
    if (next == '\n') {
      scanner.get_next_token();
      continue;
    }
    // A fresh record for each line, because parse_line appends to args.
    Signature sig;
    int expected = parse_line(scanner, sig);
    if (expected == none) {
      process_signature(sig);
      continue;
    }
    scanner.unexp_token(expected, "type name", nullptr, nullptr, nullptr, true);
    exit_status |= 1;
    // There is no attempt to resume at the next line; code for the earlier lines has already been
    // written.
    break;
  }
}

} // namespace ycallgen
