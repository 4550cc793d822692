// Tests of the test programs' option parsing, test path matching and seed strings.
#include "ylem/internal/testing/test_config.h"
#include "ylem/internal/testing/test_random.h"

#include <gtest/gtest.h>

namespace ylem::testing {
namespace {

// Checks option parsing, path matching and the seeded generator through their public functions.
// The parsing tests go through parse, which builds an argument vector behind a program name, runs
// parse_test_args on it and returns the status, the filled config and the arguments left over.
// Tables of cases cover mode order, bad values and path boundaries, and the last test compares two
// generators started from the same seed.
struct Parsed {
  Status status;
  TestConfig config;
  std::vector<std::string> rest;
};

// args is taken by value because argv points into its strings, which parse_test_args receives as
// writable char pointers. The program name goes in first, since inserting it later could move the
// strings and leave those pointers dangling.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  // The terminator is not counted in argc, as in main.
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char **p = argv.data();
  Parsed out;
  out.status = parse_test_args(&argc, &p, out.config);
  for (int i = 0; i < argc; i++)
    out.rest.push_back(p[i]);
  // Holds in both cases: after removals the slot was nulled by the parser, otherwise it is the
  // terminator added above.
  EXPECT_EQ(p[argc], nullptr);
  return out;
}

TEST(TestConfig, RunnerArgumentVector) {
  Parsed r =
      parse({"--quiet", "--keep-going", "-m=slow", "-m=perf", "-m=no-undefined", "-l", "--seed=abc",
             "--YTestLogFD=7", "--YTestSkipCount=3", "-p=/b", "-p=/a", "-s=/c"});
  ASSERT_TRUE(r.status);
  const TestConfig &c = r.config;
  EXPECT_TRUE(c.quiet);
  EXPECT_TRUE(c.keep_going);
  // "slow" cleared quick, and the later "perf" did not set it again.
  EXPECT_FALSE(c.quick);
  EXPECT_TRUE(c.perf);
  EXPECT_FALSE(c.undefined);
  EXPECT_TRUE(c.list);
  EXPECT_EQ(c.seed, "abc");
  EXPECT_EQ(c.log_fd, 7);
  EXPECT_EQ(c.skip_count, 3u);
  // Command-line order is kept, not sorted order.
  EXPECT_EQ(c.paths, (std::vector<std::string>{"/b", "/a"}));
  EXPECT_EQ(c.skip_paths, std::vector<std::string>{"/c"});
  EXPECT_EQ(r.rest, std::vector<std::string>{"prog"});
}

TEST(TestConfig, SeparateValuesAndOtherArgumentsKept) {
  // Values here are separate arguments. "-pfoo" stays in the rest because it is neither "-p" nor
  // "-p=...".
  Parsed r = parse({"extra", "-p", "/x", "-pfoo", "-s", "/y", "-m", "thorough", "--seed", "s",
                    "--verbose", "last"});
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.config.paths, std::vector<std::string>{"/x"});
  EXPECT_EQ(r.config.skip_paths, std::vector<std::string>{"/y"});
  EXPECT_FALSE(r.config.quick);
  EXPECT_EQ(r.config.seed, "s");
  EXPECT_TRUE(r.config.verbose);
  EXPECT_EQ(r.rest, (std::vector<std::string>{"prog", "extra", "-pfoo", "last"}));
}

// Each row starts from a default config, with quick and undefined true and perf false. The third
// row shows that perf does not turn quick off.
TEST(TestConfig, LaterModesOverrideEarlier) {
  struct {
    std::vector<std::string> args;
    bool quick, perf, undefined;
  } cases[] = {
      {{"-m=slow", "-m=quick"}, true, false, true},
      {{"-m=perf", "-m=quick"}, true, false, true},
      {{"-m=quick", "-m=perf"}, true, true, true},
      {{"-m=no-undefined", "-m=undefined"}, true, false, true},
  };
  for (const auto &c : cases) {
    Parsed r = parse(c.args);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(r.config.quick, c.quick) << c.args[0];
    EXPECT_EQ(r.config.perf, c.perf) << c.args[0];
    EXPECT_EQ(r.config.undefined, c.undefined) << c.args[0];
  }
}

// Covers an unknown mode, options at the end without their value, and numbers that are not digits,
// negative, empty or above INT_MAX.
TEST(TestConfig, BadValuesAreErrors) {
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"-m=fast"},
                                             {"-m"},
                                             {"--YTestLogFD=x"},
                                             {"--YTestLogFD=-1"},
                                             {"--YTestSkipCount="},
                                             {"--YTestSkipCount=99999999999"},
                                             {"--YTestLogFD"}}) {
    Parsed r = parse(args);
    EXPECT_FALSE(r.status) << args[0];
  }
  EXPECT_EQ(parse({"-m=fast"}).status.error().message, "Unknown test mode: -m fast");
}

TEST(TestConfig, PathMatchingFollowsComponents) {
  struct {
    const char *path, *filter;
    bool match;
  } cases[] = {
      {"/a", "/a", true},       {"/a/b", "/a", true},     {"/ab", "/a", false},
      {"/a/b", "/a/", true},    {"/a", "/a/b", false},    {"/x", "", true},
      {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(test_path_matches(c.path, c.filter), c.match) << c.path << " vs " << c.filter;
}

TEST(TestRandomSeed, OwnFormRoundTripsAndOtherTextIsHashed) {
  // The leading zero digit also checks the padding: without it the text would be one digit short
  // and would be hashed instead.
  EXPECT_EQ(seed_from_string(seed_to_string(0x0123456789abcdefull)), 0x0123456789abcdefull);
  EXPECT_EQ(seed_from_string("hello"), seed_from_string("hello"));
  EXPECT_NE(seed_from_string("hello"), seed_from_string("hellp"));
  // Prefix and length fit but the digits are not hexadecimal, so this text is hashed too.
  EXPECT_NE(seed_from_string("ys1-zzzzzzzzzzzzzzzz"), 0u);
  TestRandom a(42), b(42);
  for (int i = 0; i < 100; i++) {
    int32_t v = a.int_range(-3, 4);
    EXPECT_EQ(v, b.int_range(-3, 4));
    EXPECT_GE(v, -3);
    EXPECT_LT(v, 4);
    double d = a.unit();
    // The result is dropped; the call only keeps b in step with a, so that the next int_range
    // values can be compared.
    b.unit();
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
  }
  // The span is 2^32 - 1, which does not fit in int32_t. The end is exclusive, so INT32_MAX itself
  // must not appear.
  EXPECT_LT(TestRandom(1).int_range(INT32_MIN, INT32_MAX), INT32_MAX); // widest span
}

} // namespace
} // namespace ylem::testing
