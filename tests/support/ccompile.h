// The system C compiler as tests run it on generated code: the command start, with
// the sanitizer runtime when the libraries under test are sanitized.
#pragma once

#include <string>
#include <vector>

namespace ylem::test {

// YLEM_TEST_C_COMPILER, C11, warnings as errors, and the sanitizer flags if needed.
std::vector<std::string> c_compiler();

} // namespace ylem::test
