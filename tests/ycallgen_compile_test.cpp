// Marshallers written by ycallgen, compiled by the system C compiler against the
// headers and linked with the object library, then called through closures with real
// values by tests/ycallgen_marshal_driver.c.
#include "ccompile.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ylem::test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. The Clang check sits
// in an #if of its own, because a preprocessor without __has_feature could not parse the call
// inside a joint condition.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Written out as sigs.list. The text must keep its final newline, since ycallgen rejects a last
// line that has none. NONE is a second spelling of VOID, so NONE:BOOL goes through the alias
// handling.
const char *const kSignatures = R"(# every argument kind and return type
VOID:INT,INT
VOID:BOOLEAN,CHAR,UCHAR,INT,UINT,LONG,ULONG,INT64,UINT64,ENUM,FLAGS,FLOAT,DOUBLE
VOID:STRING,PARAM,BOXED,POINTER,OBJECT
BOOLEAN:OBJECT
OBJECT:OBJECT
INT:INT
STRING:STRING
PARAM:STRING
BOXED:BOXED
DOUBLE:FLOAT
INT64:UINT64
CHAR:UCHAR
ENUM:FLAGS
POINTER:POINTER
VARIANT:VARIANT
VOID:VARIANT,INT
NONE:BOOL
VOID:VOID
VOID:INT
# VOID among other arguments: locals are numbered by position
VOID:VOID,INT
)";

// Nothing derives the last four fields from the options, so a new row has to keep them in step:
// "--nostdinc" goes with stdinc false, "--valist-marshallers" with valist true, and the text after
// "--prefix" with the same prefix here.
struct Build {
  const char *name;
  std::vector<std::string> options; // for ycallgen
  std::string prefix;
  bool valist;
  bool debug_accessors; // Y_ENABLE_DEBUG
  bool stdinc;
};

// Runs in dir because the list is given by its bare name. The checks are EXPECT because ASSERT
// needs a function returning void; after a failure the captured text is still returned and the
// test goes on to compile it.
std::string run_ycallgen(const TempDir &dir, const std::vector<std::string> &options,
                         const std::string &mode) {
  std::vector<std::string> argv = {program("ycallgen"), mode};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("sigs.list");
  RunOptions ro;
  ro.cwd = dir.path();
  RunResult r = run(argv, ro);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

class GeneratedMarshallers : public ::testing::TestWithParam<Build> {};

TEST_P(GeneratedMarshallers, CompileAndCallThroughClosures) {
  const Build &b = GetParam();
  TempDir dir;
  write_file(dir / "sigs.list", kSignatures);
  write_file(dir / "marshal.h", run_ycallgen(dir, b.options, "--header"));
  write_file(dir / "marshal.c", run_ycallgen(dir, b.options, "--body"));

  // Shared by both compiler calls, as the link step also compiles the driver from source. With
  // -Werror a mere warning in generated code fails the test, and dir on the include path is where
  // marshal.h is found.
  std::vector<std::string> cc = {YLEM_TEST_C_COMPILER,
                                 "-std=c11",
                                 "-Wall",
                                 "-Werror",
                                 "-g",
                                 "-I",
                                 YLEM_TEST_INCLUDEDIR,
                                 "-I",
                                 YLEM_TEST_GENINCLUDEDIR,
                                 "-I",
                                 dir.path(),
                                 "-DPREFIX=" + b.prefix};
  if (b.valist)
    cc.push_back("-DWITH_VALIST");
  if (b.debug_accessors)
    cc.push_back("-DY_ENABLE_DEBUG");
  // Without -fno-sanitize-recover the driver would print a report on undefined behaviour and carry
  // on; with it the exit status changes too.
  if (kSanitized)
    cc.insert(cc.end(), {"-fsanitize=address,undefined", "-fno-sanitize-recover=undefined",
                         "-fno-omit-frame-pointer"});
  // A copy, because -include and -c belong to this step alone: -c in the link command would stop
  // it before an executable is made.
  std::vector<std::string> compile_body = cc;
  if (!b.stdinc) // the body then has no include line of its own
    compile_body.insert(compile_body.end(), {"-include", "ylem-object.h"});
  compile_body.insert(compile_body.end(), {"-c", dir / "marshal.c", "-o", dir / "marshal.o"});
  RunResult r = run(compile_body);
  ASSERT_EQ(r.status, 0) << r.err;

  // The libraries follow the objects that use them, as many linkers resolve symbols from left to
  // right. The rpath lets the driver find shared libraries at run time without a search path in
  // the environment.
  std::vector<std::string> link = cc;
  link.insert(link.end(), {std::string(YLEM_TEST_SRCDIR) + "/tests/ycallgen_marshal_driver.c",
                           dir / "marshal.o", "-L", YLEM_TEST_LIBDIR, "-lyobject", "-lylem",
                           std::string("-Wl,-rpath,") + YLEM_TEST_LIBDIR, "-o", dir / "driver"});
  r = run(link);
  ASSERT_EQ(r.status, 0) << r.err;

  RunOptions ro;
  // In a sanitized build a marshaller that copies an argument and never frees it now ends the
  // driver with a failing status.
  ro.env["ASAN_OPTIONS"] = "detect_leaks=1";
  r = run({dir / "driver"}, ro);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\n");
  EXPECT_EQ(r.err, "");
}

// A list's name goes into a comment of the generated C: a name that would end the
// comment, or join lines to end it, adds no code.
TEST(GeneratedMarshallers, InputNamesStayInTheirComment) {
  TempDir dir;
  // The first name closes a comment outright. In the second, a backslash before the newline would
  // splice the lines and bring star and slash together, since C joins lines before it looks for
  // comments.
  const std::vector<std::string> names = {"x*/ int evil = 1; /*.list",
                                          "y*\\\n/ int evil = 2; /*.list", "z\r*/ int evil = 3;"};
  std::vector<std::string> argv = {program("ycallgen"), "--body"};
  for (size_t i = 0; i < names.size(); ++i) {
    std::string path = dir / names[i];
    make_dirs(path.substr(0, path.rfind('/'))); // the slashes of a name are folders
    // Each file repeats the same signatures. Repeats share one marshaller but every line still
    // gets its comment, so each name reaches the output.
    write_file(path, "VOID:INT,UINT\nVOID:INT,LONG\nVOID:INT,FLOAT\n");
    argv.push_back(names[i]);
  }
  RunOptions ro;
  ro.cwd = dir.path();
  RunResult gen = run(argv, ro);
  ASSERT_EQ(gen.status, 0) << gen.err;
  // A backslash now separates star from slash and slash from star. In the second name the newline
  // is spelled as a backslash and the letter n, which leaves no line to splice.
  EXPECT_NE(gen.out.find("/* VOID:INT,UINT (x*\\/ int evil = 1; /\\*.list:1) */\n"),
            std::string::npos)
      << gen.out;
  EXPECT_NE(gen.out.find("/* VOID:INT,UINT (y*\\\\n/ int evil = 2; /\\*.list:1) */\n"),
            std::string::npos);
  // The unit declares "evil" itself: an injected definition would clash with it.
  write_file(dir / "unit.c", "#include <ylem-object.h>\n#include \"marshal.c\"\n"
                             "enum { evil = 0 };\nint main(void) { return evil; }\n");
  write_file(dir / "marshal.c", gen.out);
  std::vector<std::string> cc = c_compiler();
  cc.insert(cc.end(), {"-I", YLEM_TEST_INCLUDEDIR, "-I", YLEM_TEST_GENINCLUDEDIR, "-c",
                       dir / "unit.c", "-o", dir / "unit.o"});
  RunResult r = run(cc);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Rows with --nostdinc make ycallgen write out marshallers that it would otherwise map to the
// library's own. The last argument supplies test names, which GoogleTest requires to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ycallgen, GeneratedMarshallers,
    ::testing::Values(Build{"standard", {}, "y_cclosure_user_marshal", false, false, true},
                      Build{"standard_valist",
                            {"--valist-marshallers"},
                            "y_cclosure_user_marshal",
                            true,
                            false,
                            true},
                      Build{"nostdinc_valist",
                            {"--nostdinc", "--valist-marshallers"},
                            "y_cclosure_user_marshal",
                            true,
                            false,
                            false},
                      Build{"nostdinc_valist_debug",
                            {"--nostdinc", "--valist-marshallers"},
                            "y_cclosure_user_marshal",
                            true,
                            true,
                            false},
                      Build{"internal_prefix",
                            {"--internal", "--prefix", "ytest_marshal", "--valist-marshallers"},
                            "ytest_marshal",
                            true,
                            false,
                            true},
                      Build{"internal_prefix_nostdinc",
                            {"--internal", "--prefix=ytest_marshal", "--nostdinc",
                             "--valist-marshallers"},
                            "ytest_marshal",
                            true,
                            false,
                            false}),
    [](const ::testing::TestParamInfo<Build> &info) { return std::string(info.param.name); });

} // namespace
