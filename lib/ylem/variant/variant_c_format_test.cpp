// Format strings through C varargs: a C program makes and takes apart values of every
// code, with the C promotions of its arguments, and shows what the errors do.
#include <gtest/gtest.h>

#include <sstream>

#include "testutil.h"

namespace {

using ylem::test::program;
using ylem::test::run;

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

TEST(VariantCFormat, MakesValuesOfEveryCode) {
  auto r = run({program("testprog:variant_c_format"), "make"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "b: b true",
                              "y: y byte 0xc8",
                              "n: n int16 -5",
                              "q: q uint16 65535",
                              "i: i -7",
                              "u: u uint32 4000000000",
                              "x: x int64 -1099511627776",
                              "t: t uint64 18446744073709551615",
                              "h: h handle 3",
                              "d: d 0.5",
                              "sog: (sog) ('hi', objectpath '/a/b', signature 'a{sv}')",
                              "&s: s 'lent'",
                              "v: v <5>",
                              "@a{sv}: (a{sv}s) ({'k': <uint32 1>}, 'x')",
                              "(uuay): (uuay) (uint32 3, uint32 0, b'a')",
                              "a NULL: as @as []",
                              "ms NULL: ms @ms nothing",
                              "ms: ms @ms 'x'",
                              "mi nothing: mi @mi nothing",
                              "mi: mi @mi 7",
                              "m(ii): m(ii) @m(ii) (1, 2)",
                              "mmi: mmi @mmi just nothing",
                              "ma{sv}: ma{sv} @ma{sv} nothing",
                              "{sv}: {sv} {'k', <'v'>}",
                              "*?r: (by()) (true, byte 0x01, ())",
                              "@ai kept: ai [1, 2]",
                              "kept after: ai [1, 2]",
                              "(): () ()",
                              "formats: (sim(b)ay) ('a', 2, @m(b) (false,), [byte 0x78, 0x79])",
                          }));
}

TEST(VariantCFormat, TakesValuesApartIntoPointersOfEachType) {
  auto r = run({program("testprog:variant_c_format"), "take"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              // The bytes after a byte and an int16 keep their guard values.
                              "numbers: 1 200 77 -5 7777 65535 -7 4000000000 -1099511627776 "
                              "18446744073709551615 3 2.5",
                              "NULL skips: -7",
                              "strings: copy lent /p ai",
                              "got v: n int16 4",
                              "got @a{sv}: a{sv} {'a': <1>}",
                              "got *: a(is) [(1, 'one')]",
                              "got ?: b true",
                              "got r: (i) (1,)",
                              "iter: 1 1=one",
                              "maybes: x NULL 1 7 0 0 1 1 2 0 0 0",
                              "formats: 7 seven 1",
                          }));
}

TEST(VariantCFormat, MismatchesAndInvalidFormatsAreCriticalAndStoreNothing) {
  auto r = run({program("testprog:variant_c_format"), "errors"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "mismatch: 11 22",
                              "invalid: 11",
                              "new invalid: NULL",
                              "new bad code: NULL",
                              "new trailing: NULL",
                              "new wrong value: NULL",
                              "new NULL value: NULL",
                              "new NULL string: NULL",
                              "new bad path: NULL",
                              "new empty a*: NULL",
                              "new nothing m*: NULL",
                              "new bad key: NULL",
                              "new NULL va_list: NULL",
                          }));
  for (const char *message : {
           "the format '(ii)' does not fit a value of type '(is)'",
           "invalid format string '(i': 2:expected ')'",
           "invalid format string '(is)x': 4:unexpected trailing characters in format string",
           "invalid format string 'z': 0:invalid character in format string",
           "a value of type 'i' passed for 's'",
           "a NULL value passed for 'v'",
           "a NULL string passed for 's'",
           "'a/b' is not a valid object path",
           "an empty array of type 'a*' needs a definite type",
           "Nothing of type 'm*' needs a definite type",
           "1:the key of a dictionary entry must be of a basic type",
       })
    EXPECT_NE(r.err.find(message), std::string::npos) << message << "\n" << r.err;
}

} // namespace
