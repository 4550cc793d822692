// The C compiler command for tests that build generated C code.
#include "ccompile.h"

namespace ylem::test {

std::vector<std::string> c_compiler() {
  std::vector<std::string> argv = {YLEM_TEST_C_COMPILER, "-std=c11", "-Wall", "-Werror"};
#ifdef YLEM_TEST_SANITIZED
  // A program linked with sanitized libraries needs the sanitizer runtime too.
  argv.insert(argv.end(), {"-fsanitize=address,undefined", "-fno-omit-frame-pointer"});
#endif
#ifdef YLEM_TEST_TSAN
  argv.insert(argv.end(), {"-fsanitize=thread", "-fno-omit-frame-pointer"});
#endif
  return argv;
}

} // namespace ylem::test
