// ycallgen as a user runs it: the text it writes for signature lists and options,
// its messages and its exit status.
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ylem::test;

namespace {

// The parentheses matter: with braces, std::string would take the two values as a list of
// characters.
std::string sp(size_t n) {
  return std::string(n, ' ');
}

// Takes args by value so that the program path can be put in front without touching the caller's
// list. File names in args are relative to dir, and they appear in the generated comments just as
// they were given.
RunResult ycallgen(const TempDir &dir, std::vector<std::string> args,
                   const std::string &input = "") {
  args.insert(args.begin(), program("ycallgen"));
  RunOptions ro;
  ro.cwd = dir.path();
  ro.input = input;
  return run(args, ro);
}

// The value-getter block that starts every body.
std::string getter_block() {
  // Columns are the macro's suffix, the checked getter and the direct field access. The row order
  // is the order of the output. Several types share a field: char and boolean read v_int, enum
  // reads v_long and flags reads v_ulong.
  const char *rows[][3] = {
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
  // Builds one branch of the #ifdef from the same rows: column 1 gives the debug macros, column 2
  // the direct ones. Both branches therefore define the same names in the same order.
  auto defs = [&](int column) {
    std::string s;
    for (auto &r : rows) {
      // Values line up at column 41. For "int" the head is 29 + 3 + 3 = 35 characters, so 6 spaces
      // follow; for "boolean" it is 39, so 2 follow. A suffix longer than 9 letters would make the
      // unsigned subtraction wrap round to a huge count.
      std::string head = std::string("#define y_marshal_value_peek_") + r[0] + "(v)";
      s += head + sp(41 - head.size()) + r[column] + "\n";
    }
    return s;
  };
  // The debug branch comes first. The block opens with its own newline and ends with a blank line,
  // and callers rely on both when they join it to the text around it.
  return "\n#ifdef Y_ENABLE_DEBUG\n" + defs(1) + "#else /* !Y_ENABLE_DEBUG */\n" +
         "/* WARNING: This code accesses YValues directly, which is UNSUPPORTED API.\n"
         " *          Do not access YValues directly in your code. Instead, use the\n"
         " *          y_value_get_*() functions\n"
         " */\n" +
         defs(2) + "#endif /* !Y_ENABLE_DEBUG */\n\n";
}

// Opening of a header that may refer to the library's marshallers, for the default prefix only;
// cases with another prefix spell out their guard. The gap after #include is a tab, and the
// comparison is exact.
const std::string kGuardOpen = "\n#ifndef __y_cclosure_user_marshal_MARSHAL_H__\n"
                               "#define __y_cclosure_user_marshal_MARSHAL_H__\n\n"
                               "#include\t<ylem-object.h>\n\n"
                               "Y_BEGIN_DECLS\n";
const std::string kGuardClose =
    "\nY_END_DECLS\n\n#endif /* __y_cclosure_user_marshal_MARSHAL_H__ */\n\n";

// Continuation lines start under the first parameter, so the indent is the length of everything up
// to the parenthesis. For "extern " and my_marshal_UINT__UINT that is 7 + 5 + 21 + 2 = 35 spaces.
// The linkage must bring its own trailing space.
std::string prototype(const std::string &linkage, const std::string &name) {
  std::string head = linkage + "void " + name + " (";
  size_t n = head.size();
  return head + "YClosure     *closure,\n" + sp(n) + "YValue       *return_value,\n" + sp(n) +
         "yuint         n_param_values,\n" + sp(n) + "const YValue *param_values,\n" + sp(n) +
         "ypointer      invocation_hint,\n" + sp(n) + "ypointer      marshal_data);\n";
}

// The args leave out the input file, which the test adds itself. The expected field is the whole
// of standard output, so each blank line and space in it counts.
struct OutputCase {
  const char *name;
  std::vector<std::string> args;
  std::string list;
  std::string expected;
};

class Output : public ::testing::TestWithParam<OutputCase> {};

// The list goes last on the command line, after all options. Standard error has to stay empty, so
// a case that draws a warning fails here even if its output is right.
TEST_P(Output, MatchesExpectedText) {
  const OutputCase &c = GetParam();
  TempDir dir;
  write_file(dir / "x.list", c.list);
  std::vector<std::string> args = c.args;
  args.push_back("x.list");
  RunResult r = ycallgen(dir, args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, c.expected);
}

// Shared by the body-only case and the one that interleaves header and body. The count checked is
// 1, not 0, because the instance is always the first value. Indents follow the text before each
// parenthesis: 36 for the function name, 43 for the typedef and 12 for the call. Here the return
// type has a line of its own and adds nothing to the 36.
const std::string kVoidVoidBody =
    "void\n"
    "y_cclosure_user_marshal_VOID__VOID (YClosure     *closure,\n" +
    sp(36) + "YValue       *return_value Y_GNUC_UNUSED,\n" + sp(36) +
    "yuint         n_param_values,\n" + sp(36) + "const YValue *param_values,\n" + sp(36) +
    "ypointer      invocation_hint Y_GNUC_UNUSED,\n" + sp(36) +
    "ypointer      marshal_data)\n"
    "{\n"
    "  typedef void (*YMarshalFunc_VOID__VOID) (ypointer     data1,\n" +
    sp(43) + "ypointer     data2);\n" +
    "  register YMarshalFunc_VOID__VOID callback;\n"
    "  register YCClosure *cc = (YCClosure*) closure;\n"
    "  register ypointer data1, data2;\n"
    "\n"
    "  y_return_if_fail (n_param_values == 1);\n"
    "\n"
    "  if (Y_CCLOSURE_SWAP_DATA (closure))\n"
    "    {\n"
    "      data1 = closure->data;\n"
    "      data2 = y_value_peek_pointer (param_values + 0);\n"
    "    }\n"
    "  else\n"
    "    {\n"
    "      data1 = y_value_peek_pointer (param_values + 0);\n"
    "      data2 = closure->data;\n"
    "    }\n"
    "  callback = (YMarshalFunc_VOID__VOID) (marshal_data ? marshal_data : cc->callback);\n"
    "\n"
    "  callback (data1,\n" +
    sp(12) +
    "data2);\n"
    "}\n";

INSTANTIATE_TEST_SUITE_P(
    Ycallgen, Output,
    ::testing::Values(
        // Neither header nor body: only the framing new lines and the comments.
        OutputCase{"comments_only",
                   {},
                   "VOID:INT,BOOL\n# a comment\n\nNONE:VOID\n",
                   "\n\n/* VOID:INT,BOOL (x.list:1) */\n\n/* NONE:VOID (x.list:4) */\n\n"},
        OutputCase{"skip_source", {"--skip-source"}, "VOID:INT\n", "\n\n/* VOID:INT */\n\n"},
        // A standard marshaller is only mapped onto the library's one.
        OutputCase{"header_standard",
                   {"--header"},
                   "VOID:INT\n",
                   kGuardOpen +
                       "\n/* VOID:INT (x.list:1) */\n"
                       "#define y_cclosure_user_marshal_VOID__INT\ty_cclosure_marshal_VOID__INT\n" +
                       kGuardClose},
        OutputCase{
            "header_standard_valist",
            {"--header", "--valist-marshallers"},
            "VOID:INT\n",
            kGuardOpen +
                "\n/* VOID:INT (x.list:1) */\n"
                "#define y_cclosure_user_marshal_VOID__INT\ty_cclosure_marshal_VOID__INT\n"
                "#define y_cclosure_user_marshal_VOID__INTv\ty_cclosure_marshal_VOID__INTv\n" +
                kGuardClose},
        OutputCase{"body_standard",
                   {"--body"},
                   "VOID:INT\n",
                   "\n#include\t<ylem-object.h>\n\n" + getter_block() +
                       "\n/* VOID:INT (x.list:1) */\n\n"},
        // Without standard marshallers: no guard, no include, a full prototype whose
        // continuation lines start under the first parameter (7 + 5 + 35 columns).
        OutputCase{"header_nostdinc",
                   {"--header", "--nostdinc"},
                   "VOID:INT\n",
                   "\nY_BEGIN_DECLS\n\n/* VOID:INT (x.list:1) */\n"
                   "extern void y_cclosure_user_marshal_VOID__INT (YClosure     *closure,\n" +
                       sp(47) + "YValue       *return_value,\n" + sp(47) +
                       "yuint         n_param_values,\n" + sp(47) +
                       "const YValue *param_values,\n" + sp(47) +
                       "ypointer      invocation_hint,\n" + sp(47) +
                       "ypointer      marshal_data);\n\nY_END_DECLS\n\n"},
        OutputCase{"header_internal",
                   {"--header", "--internal", "--nostdinc", "--skip-source"},
                   "BOOLEAN:FLOAT\n",
                   "\nY_BEGIN_DECLS\n\n/* BOOLEAN:FLOAT */\n" +
                       prototype("Y_GNUC_INTERNAL ", "y_cclosure_user_marshal_BOOLEAN__FLOAT") +
                       "\nY_END_DECLS\n\n"},
        // Both prefix forms; the guard carries the prefix.
        OutputCase{"prefix_separate",
                   {"--header", "--prefix", "my_marshal", "--skip-source"},
                   "UINT:UINT\n",
                   "\n#ifndef __my_marshal_MARSHAL_H__\n#define __my_marshal_MARSHAL_H__\n\n"
                   "#include\t<ylem-object.h>\n\nY_BEGIN_DECLS\n\n/* UINT:UINT */\n" +
                       prototype("extern ", "my_marshal_UINT__UINT") +
                       "\nY_END_DECLS\n\n#endif /* __my_marshal_MARSHAL_H__ */\n\n"},
        OutputCase{"prefix_equals",
                   {"--header", "--prefix=my_marshal", "--skip-source"},
                   "UINT:UINT\n",
                   "\n#ifndef __my_marshal_MARSHAL_H__\n#define __my_marshal_MARSHAL_H__\n\n"
                   "#include\t<ylem-object.h>\n\nY_BEGIN_DECLS\n\n/* UINT:UINT */\n" +
                       prototype("extern ", "my_marshal_UINT__UINT") +
                       "\nY_END_DECLS\n\n#endif /* __my_marshal_MARSHAL_H__ */\n\n"},
        // The last of --stdinc and --nostdinc wins.
        OutputCase{"stdinc_last_wins",
                   {"--nostdinc", "--stdinc", "--header", "--skip-source"},
                   "VOID:INT\n",
                   kGuardOpen +
                       "\n/* VOID:INT */\n"
                       "#define y_cclosure_user_marshal_VOID__INT\ty_cclosure_marshal_VOID__INT\n" +
                       kGuardClose},
        // Duplicates give one marshaller; an alias gives one #define per printed name.
        OutputCase{
            "duplicates_and_aliases",
            {"--header", "--nostdinc", "--skip-source"},
            "VOID:VOID\nVOID:VOID\nNONE:VOID\nNONE:VOID\n",
            "\nY_BEGIN_DECLS\n\n/* VOID:VOID */\n" +
                prototype("extern ", "y_cclosure_user_marshal_VOID__VOID") +
                "\n/* VOID:VOID */\n\n/* NONE:VOID */\n"
                "#define y_cclosure_user_marshal_NONE__VOID\ty_cclosure_user_marshal_VOID__VOID\n"
                "\n/* NONE:VOID */\n\nY_END_DECLS\n\n"},
        OutputCase{"body_void_void",
                   {"--body", "--nostdinc", "--skip-source"},
                   "VOID:VOID\n",
                   "\n" + getter_block() + "\n/* VOID:VOID */\n" + kVoidVoidBody + "\n"}),
    [](const ::testing::TestParamInfo<OutputCase> &info) { return std::string(info.param.name); });

// Pieces of larger bodies that carry the rules: return values, copies in the va_list
// form, and the numbering of parameters.
TEST(YcallgenOutput, BodyPieces) {
  TempDir dir;
  // Chosen to cover different ways of handling an argument: OBJECT is referenced and released,
  // while STRING and BOXED are copied and freed unless the static-scope flag is set.
  // BOOLEAN:OBJECT adds a return value.
  write_file(dir / "x.list", "BOOLEAN:OBJECT\nVOID:STRING\nVOID:OBJECT\nVOID:BOXED\n");
  RunResult r = ycallgen(dir, {"--body", "--nostdinc", "--valist-marshallers", "x.list"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string &o = r.out;
  // Each piece is wrapped as a std::string because the loop can only deduce a braced list whose
  // elements share one type. The pieces show two numberings. In the plain form the instance is
  // value 0, so the first argument is param_values + 1 and the expected count is 2. In the va_list
  // form the instance is passed separately, so the first argument is arg0 and its type is
  // param_types[0].
  for (const std::string &piece : {
           // BOOLEAN:OBJECT, plain
           std::string("  register ypointer data1, data2;\n  yboolean v_return;\n\n"
                       "  y_return_if_fail (return_value != NULL);\n"
                       "  y_return_if_fail (n_param_values == 2);\n"),
           std::string("  v_return = callback (data1,\n") + sp(23) +
               "y_marshal_value_peek_object (param_values + 1),\n" + sp(23) + "data2);\n\n" +
               "  y_value_set_boolean (return_value, v_return);\n}\n",
           // BOOLEAN:OBJECT, va_list
           std::string("  yboolean v_return;\n\n  y_return_if_fail (return_value != NULL);\n\n"
                       "  Y_VA_COPY (args_copy, args);\n"
                       "  arg0 = (ypointer) va_arg (args_copy, ypointer);\n"
                       "  if (arg0 != NULL)\n    arg0 = y_object_ref (arg0);\n"
                       "  va_end (args_copy);\n"),
           std::string("  if (arg0 != NULL)\n    y_object_unref (arg0);\n\n"
                       "  y_value_set_boolean (return_value, v_return);\n}\n\n"),
           // VOID:STRING, va_list: a copy under the static-scope guard
           std::string("  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)\n"
                       "    arg0 = y_strdup (arg0);\n"),
           std::string("  callback (data1,\n") + sp(12) + "arg0,\n" + sp(12) + "data2);\n" +
               "  if ((param_types[0] & Y_SIGNAL_TYPE_STATIC_SCOPE) == 0 && arg0 != NULL)\n"
               "    y_free (arg0);\n}\n\n",
           // VOID:BOXED, va_list: the type is passed with the flag masked out
           std::string(
               "    arg0 = y_boxed_copy (param_types[0] & ~Y_SIGNAL_TYPE_STATIC_SCOPE, arg0);\n"),
           std::string("    y_boxed_free (param_types[0] & ~Y_SIGNAL_TYPE_STATIC_SCOPE, arg0);\n"),
           // the va_list definition's head
           std::string("void\ny_cclosure_user_marshal_VOID__BOXEDv (YClosure     *closure,\n") +
               sp(38) + "YValue       *return_value,\n" + sp(38) + "ypointer      instance,\n" +
               sp(38) + "va_list       args,\n" + sp(38) + "ypointer      marshal_data,\n" +
               sp(38) + "int           n_params,\n" + sp(38) + "YType        *param_types)\n{\n" +
               "  typedef void (*YMarshalFunc_VOID__BOXED) (ypointer     instance,\n" + sp(44) +
               "ypointer     arg_0,\n" + sp(44) + "ypointer     data);\n",
       })
    EXPECT_NE(o.find(piece), std::string::npos) << "missing:\n" << piece;
}

// Interleaved header and body text when both are asked for.
TEST(YcallgenOutput, HeaderAndBodyTogether) {
  TempDir dir;
  write_file(dir / "x.list", "VOID:VOID\n");
  RunResult r = ycallgen(dir, {"--header", "--body", "--nostdinc", "--skip-source", "x.list"});
  ASSERT_EQ(r.status, 0);
  // The framing wraps everything and the getter block comes once, ahead of the signatures. Each
  // signature then has a single comment, followed by its prototype and directly by its definition.
  EXPECT_EQ(r.out, "\nY_BEGIN_DECLS\n" + getter_block() + "\n/* VOID:VOID */\n" +
                       prototype("extern ", "y_cclosure_user_marshal_VOID__VOID") + kVoidVoidBody +
                       "\nY_END_DECLS\n\n");
}

// The two streams are checked differently: out must match in full, while err_piece may be any part
// of the message. A case can so quote just the words it is about.
struct StatusCase {
  const char *name;
  std::string list;
  int status;
  std::string out;       // expected standard output (--skip-source, no mode)
  std::string err_piece; // must appear on standard error
};

class Statuses : public ::testing::TestWithParam<StatusCase> {};

// With no mode given, output is only a comment for each accepted signature. That makes it a plain
// record of which lines were parsed before or after an error.
TEST_P(Statuses, ReportAndStatus) {
  const StatusCase &c = GetParam();
  TempDir dir;
  write_file(dir / "x.list", c.list);
  RunResult r = ycallgen(dir, {"--skip-source", "x.list"});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_NE(r.err.find(c.err_piece), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Ycallgen, Statuses,
    ::testing::Values(
        // Only the return type is reported; parsing goes on with the next line.
        StatusCase{"lower_case_keywords", "void:int\nVOID:INT\n", 1, "\n\n/* VOID:INT */\n\n",
                   "unknown type: void"},
        StatusCase{"unknown_argument", "VOID:INT,WIDGET,FOO\n", 1, "\n\n", "unknown type: WIDGET"},
        // The rest of the input is skipped after a syntax error.
        StatusCase{"one_character_word", "VOID:INT\nVOID:X\nVOID:UINT\n", 1,
                   "\n\n/* VOID:INT */\n\n",
                   "x.list:2: error: unexpected character `X', expected type name"},
        StatusCase{"missing_final_newline", "VOID:INT", 1, "\n\n",
                   "x.list:1: error: unexpected end of file, expected newline"},
        StatusCase{"missing_colon", "\n\nVOID INT\n", 1, "\n\n",
                   "x.list:3: error: unexpected type name `INT', expected `:'"},
        StatusCase{"trailing_comma", "VOID:INT,\n", 1, "\n\n",
                   "x.list:1: error: unexpected newline, expected type name"},
        StatusCase{"number", "VOID:12\n", 1, "\n\n", "unexpected number `12', expected type name"},
        StatusCase{"nul_byte", std::string("VOID:INT\n\0VOID:UINT\n", 20), 1,
                   "\n\n/* VOID:INT */\n\n",
                   "x.list:2: error: unexpected character `\\0', expected type name"},
        StatusCase{"comments", "/* a\n block */ VOID:INT # trailing\n", 0, "\n\n/* VOID:INT */\n\n",
                   ""}),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

// The calls share one directory and reuse a.list, so the file has to be written before the first
// of them.
TEST(YcallgenDriver, InputsAndStatuses) {
  TempDir dir;
  write_file(dir / "a.list", "VOID:INT\n");
  // An unknown option is a file name; the other inputs are still read.
  RunResult r = ycallgen(dir, {"--bogus", "a.list"});
  // The failed open is remembered in the status although the next input is read and written
  // normally.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n\n/* VOID:INT (a.list:1) */\n\n");
  EXPECT_NE(r.err.find("failed to open \"--bogus\": No such file or directory"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Ycallgen"), std::string::npos);

  // Standard input without arguments, or named as /dev/stdin.
  r = ycallgen(dir, {}, "VOID:UINT\n");
  EXPECT_EQ(r.status, 0);
  // Both ways of reading standard input print the same source name, so the comment does not show
  // which one was used.
  EXPECT_EQ(r.out, "\n\n/* VOID:UINT (/dev/stdin:1) */\n\n");
  r = ycallgen(dir, {"a.list", "/dev/stdin"}, "VOID:LONG\n");
  // Inputs are handled in command-line order, and line numbers start again at 1 for each of them.
  EXPECT_EQ(r.out, "\n\n/* VOID:INT (a.list:1) */\n\n/* VOID:LONG (/dev/stdin:1) */\n\n");

  // A trailing --prefix is dropped.
  r = ycallgen(dir, {"a.list", "--prefix"});
  EXPECT_EQ(r.status, 0) << r.err;

  // Warnings become fatal on request.
  write_file(dir / "bad.list", "FOO:INT\n");
  // The unknown type FOO is what raises the warning. Without the option, such a line is reported
  // and the run ends with status 1.
  r = ycallgen(dir, {"--y-fatal-warnings", "bad.list"});
  EXPECT_NE(r.status, 0);
  // Status 1 is the ordinary error result, so it has to be ruled out as well: it would mean that
  // the warning was reported but did not stop the program.
  EXPECT_NE(r.status, 1);
}

// Output that cannot be written is an error, not a crash, whatever the layout needs.
TEST(YcallgenDriver, UnwritableOutput) {
  TempDir dir;
  std::string list;
  // Line i has one INT and i STRINGs, so the argument count grows from 2 to 41. The long names and
  // deep indents give the writer many different widths to lay out after output has begun to fail.
  for (int i = 1; i <= 40; i++) {
    list += "VOID:INT";
    for (int j = 0; j < i; j++)
      list += ",STRING";
    list += "\n";
  }
  write_file(dir / "big.list", list);
  RunOptions ro;
  ro.cwd = dir.path();
  // The first form starts the program with standard output closed. The second opens normally, but
  // the Linux device /dev/full refuses each write as if the disk were full.
  for (const char *redirect : {">&-", ">/dev/full"}) {
    // The argument after the script becomes $0, so the program path needs no quoting inside the
    // script. With exec the shell is replaced by ycallgen; otherwise a crash would reach the test
    // as an exit status of the shell and not as a signal.
    RunResult r =
        run({"/bin/sh", "-c",
             std::string("exec \"$0\" --header --body --valist-marshallers big.list ") + redirect,
             program("ycallgen")},
            ro);
    // Checked apart from the status so that a crash is told from a reported error.
    EXPECT_EQ(r.signal, 0) << redirect << r.err;
    EXPECT_EQ(r.status, 1) << redirect << r.err;
    EXPECT_NE(r.err.find("failed to write the output"), std::string::npos) << r.err;
  }
}

TEST(YcallgenDriver, HelpAndVersion) {
  TempDir dir;
  // The help option stands between another option and a file that does not exist. Status 0 shows
  // that it ends the run before any input is opened.
  for (const char *opt : {"-h", "-?", "--help"}) {
    RunResult r = ycallgen(dir, {"--header", opt, "missing.list"});
    EXPECT_EQ(r.status, 0);
    // Help goes to standard error, so a build that redirects the output to a file does not collect
    // it as generated code.
    EXPECT_EQ(r.out, "");
    // Calling rfind with position 0 can only match at the very start, which makes this a prefix
    // test. The text after it is left open.
    EXPECT_EQ(r.err.rfind("Usage:\n  ycallgen [OPTION...] [FILES...]\n\nHelp Options:\n", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("  --y-fatal-warnings         Make warnings fatal (abort)\n"),
              std::string::npos);
  }
  for (const char *opt : {"-v", "--version"}) {
    RunResult r = ycallgen(dir, {opt});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("ycallgen version 2.0.0\n", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 5) << r.err; // version and notice
  }
}

// The library's standard marshallers are this program's output for their list.
TEST(YcallgenOutput, StandardMarshallersAreCurrent) {
  // Compares the checked-in source with fresh output. After a change to the list or to the
  // generator's text, std_marshallers.c has to be regenerated with the options below, or this test
  // fails.
  std::string src = std::string(YLEM_TEST_SRCDIR) + "/lib/yobject/";
  std::string committed = read_file(src + "std_marshallers.c");
  // The part up to and including this line is not compared. It has to supply the include itself,
  // because output made with --nostdinc has none.
  const std::string marker = "#include \"ylem-object.h\"\n";
  size_t at = committed.find(marker);
  // Must stop here: adding the marker's length to npos would wrap round and compare an unrelated
  // tail of the file.
  ASSERT_NE(at, std::string::npos);
  TempDir dir;
  // --nostdinc forces real definitions where the default would only refer to the library, and the
  // prefix gives them the library's names. --skip-source keeps the path of the source tree out of
  // the comments, so the result is the same in any checkout. The list is named by that path
  // because the program runs in the temporary directory.
  RunResult r = ycallgen(dir, {"--nostdinc", "--body", "--valist-marshallers", "--skip-source",
                               "--prefix=y_cclosure_marshal", src + "std_marshallers.list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(committed.substr(at + marker.size()), r.out);
}

} // namespace
