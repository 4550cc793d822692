// The process-wide state of the test framework: configuration, registered test cases
// and the test case being run.
#pragma once

#include "ylem/internal/testing/test_config.h"
#include "ylem/internal/testing/test_random.h"
#include "ylem/ytest.h"

#include <csetjmp>
#include <string>
#include <vector>

namespace ylem::testing {

struct TestCase {
  std::string path;
  size_t fixture_size = 0;
  const void *test_data = nullptr;
  YTestFunc func = nullptr;          // plain test
  YTestDataFunc data_func = nullptr; // test with data
  YTestFixtureFunc setup = nullptr;  // fixture tests
  YTestFixtureFunc test = nullptr;
  YTestFixtureFunc teardown = nullptr;
};

struct RunningCase {
  bool active = false;
  std::string path;
  bool failed = false;
  bool skipped = false;
  bool incomplete = false;
  std::string skip_note;             // the reason given to skip or incomplete
  std::vector<std::string> failures; // the messages of failed assertions
  TestRandom random;
  // Where a failed assertion jumps to end the test case; null outside protected calls.
  std::jmp_buf *abort_jump = nullptr;
};

struct TestState {
  bool initialised = false;
  TestConfig config;
  std::string program_name;
  uint64_t seed = 0;
  std::string seed_string;
  std::vector<TestCase> cases;
  std::string bug_base;
  RunningCase current;
  TestRandom outside_random; // used outside test cases
};

TestState &test_state();

} // namespace ylem::testing
