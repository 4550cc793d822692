// ytypedump as a user runs it: trees over the types the library registers, with
// every option, and its help and statuses.
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ylem::test;

namespace {

// The argument list is taken by value so that the program's path can be put in front as argv[0]
// while the caller's list stays as it was.
RunResult ytypedump(std::vector<std::string> args) {
  args.insert(args.begin(), program("ytypedump"));
  return run(args);
}

// One row of the suite. The name becomes part of the gtest test name, so it must be unique and
// hold only letters, digits and underscores. The expected text is the whole of standard output.
struct TreeCase {
  const char *name;
  std::vector<std::string> args;
  std::string expected;
};

class Trees : public ::testing::TestWithParam<TreeCase> {};

// Every row must succeed silently on standard error, including "unknown_root", where a type that
// does not exist gives status 0 and no output.
TEST_P(Trees, PrintsExpectedTree) {
  const TreeCase &c = GetParam();
  RunResult r = ytypedump(c.args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, c.expected);
}

// A child is marked "`" when it is the last of its siblings and "+" when more follow. The lone "|"
// line is the default spacing, which "-s 0" removes.
const std::string kObjectTree = " YObject\n  |\n  `YInitiallyUnowned\n";
const std::string kBoxedTree =
    " YBoxed\n  |\n  +YValue\n  |\n  +YClosure\n  |\n  +YStrv\n  |\n  `YBytes\n";
// The order counts: the expected texts are joined in this order and compared exactly with what the
// tool prints.
const char *const kFundamentals[] = {
    "void",    "YInterface", "ychar",    "yuchar",  "yboolean", "yint",    "yuint",
    "ylong",   "yulong",     "yint64",   "yuint64", "YEnum",    "YFlags",  "yfloat",
    "ydouble", "ychararray", "ypointer", "YBoxed",  "YParam",   "YObject", "YVariant"};

// With "-n" each root is one spacing line and one name line, as in "|\n`void\n|\n`YInterface\n".
// Every root takes the "`" mark, even with more roots after it.
std::string froots_flat() {
  std::string s;
  for (const char *name : kFundamentals)
    s += std::string("|\n`") + name + "\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Ytypedump, Trees,
    ::testing::Values(
        TreeCase{"tree", {"tree"}, kObjectTree},
        TreeCase{"no_descent", {"tree", "-n"}, " YObject\n"},
        TreeCase{"no_spacing", {"-s", "0", "tree"}, " YObject\n  `YInitiallyUnowned\n"},
        // Only leading digits count: "-1" is no spacing rather than four billion lines.
        TreeCase{
            "spacing_leading_digits", {"tree", "-s", "-1"}, " YObject\n  `YInitiallyUnowned\n"},
        TreeCase{"spacing_digits_then_text",
                 {"tree", "-s", "2x"},
                 " YObject\n  |\n  |\n  `YInitiallyUnowned\n"},
        TreeCase{
            "double_spacing", {"tree", "-s", "2"}, " YObject\n  |\n  |\n  `YInitiallyUnowned\n"},
        TreeCase{
            "base_indent", {"tree", "-b", "::"}, ":: YObject\n::  |\n::  `YInitiallyUnowned\n"},
        // An option's value is never read as an option.
        TreeCase{"value_looks_like_option",
                 {"-b", "-n", "tree"},
                 "-n YObject\n-n  |\n-n  `YInitiallyUnowned\n"},
        TreeCase{"root_with_siblings", {"-r", "YBoxed", "tree"}, kBoxedTree},
        // Each level five columns right of its parent with a four-character step.
        TreeCase{"indent_step",
                 {"-r", "YBoxed", "-i", "abcd", "tree", "-s", "0"},
                 " YBoxed\n     +YValue\n     +YClosure\n     +YStrv\n     `YBytes\n"},
        TreeCase{"unknown_root", {"-r", "NoSuchType", "tree"}, ""},
        TreeCase{"froots_flat", {"froots", "-n"}, froots_flat()},
        // Short names are filled with underscores to the step width plus one.
        TreeCase{"froots_fill",
                 {"froots", "-n", "-i", "abcd", "-s", "0"},
                 [] {
                   std::string s;
                   // With the step "abcd" the width is 4 + 1 = 5, so "void" becomes "`void_" while
                   // "ychar", already five long, gets nothing. The size test keeps the unsigned 5
                   // - size from wrapping on longer names.
                   for (std::string name : kFundamentals)
                     s += "`" + name + (name.size() <= 4 ? std::string(5 - name.size(), '_') : "") +
                          "\n";
                   return s;
                 }()},
        // "tree" output comes first whatever the order of the qualifiers.
        TreeCase{"froots_before_tree", {"froots", "tree", "-n"}, " YObject\n" + froots_flat()}),
    [](const ::testing::TestParamInfo<TreeCase> &info) { return std::string(info.param.name); });

// The full listing is long, so only its start, its end and some joins between roots are pinned.
TEST(Ytypedump, FundamentalRootsWithSubtrees) {
  RunResult r = ytypedump({"froots"});
  ASSERT_EQ(r.status, 0);
  // Searching backwards from position 0 can match only there, so this is a prefix test.
  EXPECT_EQ(r.out.rfind("|\n`void\n|\n`YInterface\n|\n`ychar\n", 0), 0u) << r.out;
  // These pieces show that a subtree is printed directly under its root, before the next root. For
  // YParam just the first and last children are checked, which leaves the ones between free to
  // change.
  for (const std::string &piece :
       {std::string("|\n`ypointer\n  |\n  `YType\n|\n`YBoxed\n  |\n  +YValue\n"),
        std::string("|\n`YParam\n  |\n  +YParamChar\n"),
        std::string(
            "  |\n  `YParamVariant\n|\n`YObject\n  |\n  `YInitiallyUnowned\n|\n`YVariant\n")})
    EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
  // The distance from the last match to the end equals the length of the match, so nothing follows
  // YVariant.
  EXPECT_EQ(r.out.size() - r.out.rfind("`YVariant\n"), std::string("`YVariant\n").size());
}

// Covers a standard output that is closed and one where each write fails for lack of space. Both
// must end in a reported error, not in a silent success.
TEST(Ytypedump, UnwritableOutputFails) {
  for (const char *redirect : {">&-", ">/dev/full"}) {
    // The word after the script becomes $0, so the program's path needs no quoting inside it. With
    // exec the tool replaces the shell, and the status and signal seen here are its own.
    RunResult r =
        run({"/bin/sh", "-c", std::string("exec \"$0\" froots ") + redirect, program("ytypedump")});
    EXPECT_EQ(r.signal, 0) << redirect;
    EXPECT_EQ(r.status, 1) << redirect;
    EXPECT_NE(r.err.find("ytypedump: failed to write the output: "), std::string::npos) << r.err;
  }
}

TEST(Ytypedump, HelpAndStatuses) {
  // Help that was asked for exits with 0. A missing qualifier, as in a lone "-n", or an unknown
  // option exits with 1. The usage goes to standard error either way.
  struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-h"}, 0}, {{"--help"}, 0}, {{"tree", "-h"}, 0}, {{}, 1},
      {{"-n"}, 1}, {{"-x"}, 1},     {{"tree", "-y"}, 1}, {{"tree", "--bogus"}, 1},
  };
  for (const auto &c : cases) {
    RunResult r = ytypedump(c.args);
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(
                  "usage: ytypedump <qualifier> [-r <type>] [-{i|b} \"\"] [-s #] [-{h|x|y}]\n", 0),
              0u);
    EXPECT_NE(r.err.find("       tree     print type tree\n"), std::string::npos);
  }
}

} // namespace
