// The seeded random numbers of test cases: a seed string that can be handed back on
// the command line, and a small generator restarted from it for every test case.
#pragma once

#include <cstdint>
#include <string>

namespace ylem::testing {

// A seed string of the framework's own form ("ys1-" and 16 hex digits) gives that
// number; any other text is hashed, so every string is a usable seed.
uint64_t seed_from_string(const std::string &seed);
std::string seed_to_string(uint64_t seed);
// A seed from the clock and the process id, for runs without --seed.
uint64_t fresh_seed();

// splitmix64: small, fast and good enough for test data.
class TestRandom {
public:
  TestRandom() = default;
  explicit TestRandom(uint64_t seed) : state_(seed) {}
  uint64_t next();
  int32_t int_range(int32_t begin, int32_t end); // [begin, end)
  double unit();                                 // [0, 1)

private:
  uint64_t state_ = 0;
};

// Seed of the test case at PATH in a run seeded with SEED.
uint64_t case_seed(uint64_t seed, const std::string &path);

} // namespace ylem::testing
