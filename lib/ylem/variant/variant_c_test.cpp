// The C facade as C code sees it: a C program compiled by the C compiler,
// linked with the library, building, printing and parsing values.
#include <gtest/gtest.h>

#include <cstring>

#include "ccompile.h"
#include "testutil.h"
#include "ylem/internal/log.h"
#include "ylem/yvariant.h"

namespace {

// Writes a small C program to a temporary directory, compiles and links it against the library,
// runs it and compares all it prints. It therefore also checks that the public header is valid C,
// which a C++ test could not show.
TEST(VariantC, ACProgramUsesTheFacade) {
  ylem::test::TempDir dir;
  ylem::test::write_file(dir / "prog.c", R"(
#include <stdio.h>
#include <stdlib.h>
#include "ylem/yvariant.h"

int main(void) {
  YVariant *items[2];
  items[0] = y_variant_new_string("a");
  items[1] = y_variant_new_variant(y_variant_new_uint32(7));
  YVariant *tuple = y_variant_ref_sink(y_variant_new_tuple(items, 2));
  char *text = y_variant_print(tuple, TRUE);
  printf("%s %s %d\n", text, y_variant_get_type_string(tuple), (int)y_variant_get_size(tuple));
  free(text);
  YError *err = NULL;
  YVariant *bad = y_variant_parse("u", "-1", NULL, NULL, &err);
  char *context = y_variant_parse_error_print_context(err, "-1");
  printf("%s%s", bad ? "parsed" : "refused\n", context);
  free(context);
  y_error_free(err);
  YVariant *ok = y_variant_ref_sink(y_variant_parse(NULL, "[1, 2, 3]", NULL, NULL, NULL));
  printf("%d %d\n", (int)y_variant_n_children(ok), y_variant_is_floating(ok));
  y_variant_unref(ok);
  y_variant_unref(tuple);
  return 0;
}
)");
  auto argv = ylem::test::c_compiler();
  argv.insert(argv.end(),
              {"-I" YLEM_TEST_INCLUDEDIR, "-I" YLEM_TEST_GENINCLUDEDIR, dir / "prog.c", "-o",
               dir / "prog", "-L" YLEM_TEST_LIBDIR, "-lylem", "-Wl,-rpath," YLEM_TEST_LIBDIR});
  auto cc = ylem::test::run(argv);
  ASSERT_EQ(cc.status, 0) << cc.err;
  auto r = ylem::test::run({dir / "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "('a', <uint32 7>) (sv) 15\n"
                   "refused\n0-2:number out of range for type 'u'\n  -1\n  ^^\n"
                   "3 0\n");
}

} // namespace

namespace {

TEST(VariantC, InvalidTextIsRefusedWithNull) {
  struct Case {
    const char *what;
    YVariant *(*make)(const char *);
    const char *text;
  } cases[] = {
      {"string", y_variant_new_string, "caf\xe9"},
      {"string", y_variant_new_string, "\xc3("},
      {"object path", y_variant_new_object_path, "/a//b"},
      {"signature", y_variant_new_signature, "a{"},
  };
  for (auto &c : cases) {
    ylem::LogCapture log;
    EXPECT_EQ(c.make(c.text), nullptr) << c.what;
    EXPECT_NE(log.text().find("CRITICAL"), std::string::npos) << c.what;
  }
  ylem::LogCapture log;
  EXPECT_EQ(y_variant_new_take_string(strdup("caf\xe9")), nullptr);
  EXPECT_NE(log.text().find("CRITICAL"), std::string::npos);
  YVariant *ok = y_variant_ref_sink(y_variant_new_string("caf\xc3\xa9"));
  EXPECT_STREQ(y_variant_get_string(ok, nullptr), "caf\xc3\xa9");
  y_variant_unref(ok);
}

} // namespace
