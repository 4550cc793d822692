// Seed strings and the test random generator.
#include "ylem/internal/testing/test_random.h"

#include "ylem/internal/strings.h"

#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace ylem::testing {
namespace {

// Converts between seed text and 64-bit numbers and draws reproducible random values from them.
// Text in the prefixed hexadecimal form is decoded and other text is hashed. The same hash,
// started from the run's seed, gives each test path its own seed.
constexpr const char seed_prefix[] = "ys1-";

uint64_t fnv1a64(const std::string &text, uint64_t hash = 14695981039346656037ull) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

} // namespace

uint64_t seed_from_string(const std::string &seed) {
  // sizeof counts the terminator, so n is 4 and the full form has 20 characters.
  constexpr size_t n = sizeof seed_prefix - 1;
  if (seed.size() == n + 16 && seed.compare(0, n, seed_prefix) == 0) {
    bool hex = true;
    for (size_t i = n; i < seed.size(); i++)
      hex = hex && ascii_isxdigit(seed[i]);
    if (hex)
      return std::strtoull(seed.c_str() + n, nullptr, 16);
  }
  return fnv1a64(seed);
}

std::string seed_to_string(uint64_t seed) {
  return strprintf("%s%016llx", seed_prefix, static_cast<unsigned long long>(seed));
}

uint64_t fresh_seed() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // The process id separates programs started at the same instant, and one generator step spreads
  // the bits.
  TestRandom mix(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) ^
      (static_cast<uint64_t>(getpid()) << 32));
  return mix.next();
}

uint64_t TestRandom::next() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

int32_t TestRandom::int_range(int32_t begin, int32_t end) {
  if (end <= begin)
    return begin;
  // Widened to 64 bits, since the difference can exceed int32_t.
  uint64_t span = static_cast<uint64_t>(int64_t(end) - int64_t(begin));
  // Rejection keeps the distribution even for spans that do not divide 2^64.
  uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t v;
  do
    v = next();
  while (v >= limit);
  return static_cast<int32_t>(int64_t(begin) + int64_t(v % span));
}

double TestRandom::unit() {
  // Keeps 53 bits, the precision of a double, so the largest result is 1 - 2^-53.
  return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

uint64_t case_seed(uint64_t seed, const std::string &path) {
  return fnv1a64(path, seed);
}

} // namespace ylem::testing
