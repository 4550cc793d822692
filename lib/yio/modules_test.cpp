// Loadable modules: open, look up, close, and the failures of each.
#include "yio/internal/modules.h"

#include "testutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ylem;
using namespace ylem::test;

namespace {

// Exercises ylem::Module against a small library compiled on the spot, then against paths that
// cannot be opened. The first test follows one handle from open through a move to close, checking
// symbol lookup at each stage.
TEST(Module, OpensLooksUpAndCloses) {
  ASSERT_TRUE(Module::supported());
  TempDir dir;
  // The keep pointer refers to hidden, so that function stays in the library although its static
  // name is not exported.
  write_file(dir / "m.c", "int module_answer(void) { return 42; }\n"
                          "static int hidden(void) { return 1; }\n"
                          "int (*keep)(void) = hidden;\n");
  RunResult r = run({YLEM_TEST_C_COMPILER, "-shared", "-fPIC", "-o", dir / "libm.so", dir / "m.c"});
  ASSERT_EQ(r.status, 0) << r.err;

  auto module = Module::open(dir / "libm.so");
  ASSERT_TRUE(module) << module.error().message;
  EXPECT_TRUE(module->is_open());
  auto answer = reinterpret_cast<int (*)(void)>(module->symbol("module_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(module->symbol("hidden"), nullptr);
  EXPECT_EQ(module->symbol("no_such_symbol"), nullptr);

  Module moved = std::move(*module);
  // The move leaves the source without a handle, so only the new owner closes the library.
  EXPECT_FALSE(module->is_open());
  EXPECT_NE(moved.symbol("module_answer"), nullptr);
  moved.close();
  EXPECT_FALSE(moved.is_open());
  EXPECT_EQ(moved.symbol("module_answer"), nullptr);
}

TEST(Module, FailuresCarryTheLoadersText) {
  TempDir dir;
  write_file(dir / "libjunk.so", "junk");
  // A FIFO is refused, not waited on.
  ASSERT_EQ(::mkfifo((dir / "libfifo.so").c_str(), 0600), 0);
  // The first two paths fail in dlopen, while the FIFO is stopped by the file type check before
  // it; all three messages must name the path.
  for (const std::string &path : {dir / "libjunk.so", dir / "libmissing.so", dir / "libfifo.so"}) {
    auto module = Module::open(path);
    ASSERT_FALSE(module);
    EXPECT_NE(module.error().message.find(path), std::string::npos) << module.error().message;
  }
}

// A module cut short (inside its header, inside its program headers, among its
// segments) is refused before the loader maps it; the whole file still opens.
TEST(Module, AFileCutShortIsNeverLoaded) {
  TempDir dir;
  write_file(dir / "m.c", "int module_answer(void) { return 42; }\n");
  RunResult r = run({YLEM_TEST_C_COMPILER, "-shared", "-fPIC", "-o", dir / "libm.so", dir / "m.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string whole = read_file(dir / "libm.so");
  ASSERT_GT(whole.size(), 3000u);
  for (size_t cut : {size_t(20), size_t(100), size_t(3000), whole.size() / 2}) {
    write_file(dir / "libcut.so", whole.substr(0, cut));
    auto module = Module::open(dir / "libcut.so");
    ASSERT_FALSE(module) << cut;
    EXPECT_EQ(module.error().code, static_cast<int>(ModuleError::cut_short)) << cut;
    EXPECT_EQ(module.error().message.rfind(dir / "libcut.so" + ": the file is cut short", 0), 0u)
        << module.error().message;
  }
  EXPECT_TRUE(Module::open(dir / "libm.so"));
}

} // namespace
