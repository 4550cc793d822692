// Tests of the test log stream: round trips, chunked input, garbage and torn tails.
#include "ylem/internal/testing/log_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ylem::testing {
namespace {

// Checks the log encoder and decoder against each other. make builds messages, encode_log_msg
// turns them into bytes, and the tests cut, join or damage those bytes before feeding them to a
// LogBuffer. drain then pops until nothing complete is left, and expect_same or direct checks
// compare the outcome. The pending and discarded counters show whether bytes were kept for later
// or thrown away. The last test takes the same path through the C functions.
LogMsg make(uint32_t kind, std::vector<std::string> strings, std::vector<long double> nums = {}) {
  LogMsg m;
  m.log_type = kind;
  m.strings = std::move(strings);
  m.nums = std::move(nums);
  return m;
}

// NaN never equals itself and needs its own branch. Since -0.0 equals 0.0, a lost sign on zero
// goes unnoticed here, and NegativeZeroKeepsItsSign covers it. The ASSERT leaves only this
// function, not the calling test.
void expect_same(const LogMsg &a, const LogMsg &b) {
  EXPECT_EQ(a.log_type, b.log_type);
  EXPECT_EQ(a.strings, b.strings);
  ASSERT_EQ(a.nums.size(), b.nums.size());
  for (size_t i = 0; i < a.nums.size(); i++) {
    if (std::isnan(a.nums[i]))
      EXPECT_TRUE(std::isnan(b.nums[i]));
    else
      EXPECT_EQ(a.nums[i], b.nums[i]) << "number " << i;
  }
}

// Gathers the awkward values: an embedded NUL, an empty string, a message with no contents,
// infinities, NaN, the smallest and largest long double, and a kind too large for a signed 32-bit
// integer.
std::vector<LogMsg> samples() {
  return {
      make(Y_TEST_LOG_START_BINARY, {"/bin/prog", "ys1-0123456789abcdef"}),
      make(Y_TEST_LOG_START_CASE, {"/a/b"}),
      make(Y_TEST_LOG_ERROR, {std::string("nul\0byte\nand lines", 18)}),
      make(Y_TEST_LOG_STOP_CASE, {}, {-256, 3, 0.1L}),
      make(Y_TEST_LOG_MIN_RESULT, {""},
           {1.0L / 3.0L, -0.0L, std::numeric_limits<long double>::infinity(),
            -std::numeric_limits<long double>::infinity(), std::nanl(""),
            std::numeric_limits<long double>::denorm_min(), std::numeric_limits<long double>::max(),
            -12345678901234567.0L}),
      make(Y_TEST_LOG_NONE, {}),
      make(4000000000u, {"unknown kinds pass through"}),
  };
}

std::vector<LogMsg> drain(LogBuffer &buffer) {
  std::vector<LogMsg> out;
  while (std::optional<LogMsg> m = buffer.pop())
    out.push_back(std::move(*m));
  return out;
}

TEST(LogStream, RoundTripsInChunksOfAnySize) {
  std::string stream;
  for (const LogMsg &m : samples())
    stream += encode_log_msg(m);
  // A chunk of 27 falls one byte short of the 28-byte header, and 4096 takes the whole stream in
  // one push.
  for (size_t chunk : {size_t(1), size_t(3), size_t(27), size_t(4096)}) {
    SCOPED_TRACE(chunk);
    LogBuffer buffer;
    std::vector<LogMsg> got;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      buffer.push(std::string_view(stream).substr(at, chunk));
      for (LogMsg &m : drain(buffer))
        got.push_back(std::move(m));
    }
    std::vector<LogMsg> want = samples();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
      expect_same(want[i], got[i]);
    EXPECT_EQ(buffer.pending(), 0u);
    // An intact stream must not lose a byte, however it is cut.
    EXPECT_EQ(buffer.discarded(), 0u);
  }
}

TEST(LogStream, NegativeZeroKeepsItsSign) {
  LogBuffer buffer;
  buffer.push(encode_log_msg(make(Y_TEST_LOG_STOP_CASE, {}, {-0.0L})));
  std::optional<LogMsg> m = buffer.pop();
  ASSERT_TRUE(m);
  EXPECT_TRUE(std::signbit(m->nums[0]));
}

TEST(LogStream, TornTailStaysPendingAndLaterBytesComplete) {
  std::string first = encode_log_msg(make(Y_TEST_LOG_START_CASE, {"/x"}));
  std::string second = encode_log_msg(make(Y_TEST_LOG_MESSAGE, {"half"}));
  LogBuffer buffer;
  // Ten bytes of the second message hold its magic, its length and half of its kind, so pop cannot
  // check the header yet and has to wait.
  buffer.push(first + second.substr(0, 10));
  ASSERT_EQ(drain(buffer).size(), 1u);
  EXPECT_EQ(buffer.pending(), 10u);
  buffer.push(second.substr(10));
  std::vector<LogMsg> rest = drain(buffer);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].strings, std::vector<std::string>{"half"});
}

// Garbage before, between and inside messages is skipped; the messages around it survive.
TEST(LogStream, ResynchronisesAfterGarbage) {
  std::string a = encode_log_msg(make(Y_TEST_LOG_START_CASE, {"/a"}));
  std::string b = encode_log_msg(make(Y_TEST_LOG_MESSAGE, {"b"}));
  std::string corrupt = b;
  // The header stays valid, so the decoder accepts the length and only the body checksum exposes
  // the damage.
  corrupt[corrupt.size() - 1] ^= 0x55;       // body checksum no longer matches
  std::string stray_header = a.substr(0, 8); // a magic and a length, then nothing valid
  struct Case {
    const char *name;
    std::string stream;
    std::vector<std::string> want;
  } cases[] = {
      {"leading junk", std::string("hello\xff\0YT", 9) + a + b, {"/a", "b"}},
      {"junk between", a + "YTL1YTL1garbage" + b, {"/a", "b"}},
      {"corrupt message dropped", a + corrupt + b, {"/a", "b"}},
      {"stray header", stray_header + a + b, {"/a", "b"}},
      {"truncated inside", a.substr(0, 20) + b, {"b"}},
  };
  // In the truncated case b starts at offset 20 of the cut message, so its magic is read as the
  // header checksum. That fails, one byte is dropped, and the scan still finds b.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LogBuffer buffer;
    for (char ch : c.stream) // byte by byte: the hardest chunking
      buffer.push(std::string_view(&ch, 1));
    std::vector<std::string> got;
    for (const LogMsg &m : drain(buffer))
      got.push_back(m.strings.at(0));
    EXPECT_EQ(got, c.want);
    EXPECT_GT(buffer.discarded(), 0u);
  }
}

TEST(LogStream, GarbageDoesNotGrowTheBuffer) {
  LogBuffer buffer;
  // After each push one 'Y' stays pending, as it could begin a magic; "YY" already cannot.
  std::string junk(1 << 16, 'Y'); // near-magic over and over
  for (int i = 0; i < 64; i++) {
    buffer.push(junk);
    EXPECT_FALSE(buffer.pop());
    EXPECT_LT(buffer.pending(), 4u);
  }
  // The held 'Y' now stands before a real magic and has to be dropped without harming the message.
  buffer.push(encode_log_msg(make(Y_TEST_LOG_MESSAGE, {"after"})));
  std::optional<LogMsg> m = buffer.pop();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->strings[0], "after");
}

// A header whose counts do not fit its length is garbage, even with valid checksums.
TEST(LogStream, RejectsInconsistentCounts) {
  LogMsg m = make(Y_TEST_LOG_MESSAGE, {"text"});
  std::string bytes = encode_log_msg(m);
  // Claim a million strings but keep the checksums right.
  std::string forged = bytes;
  // 40 42 0F, with the zero already at offset 15, is 0x000F4240 = 1000000 in little-endian order.
  forged[12] = '\x40';
  forged[13] = '\x42';
  forged[14] = '\x0f';
  // Recomputes the header checksum over bytes 4 to 19 so that the forged count gets as far as
  // parse_body. The body is unchanged, so its checksum still holds.
  uint32_t h = 2166136261u;
  for (size_t i = 4; i < 20; i++) {
    h ^= static_cast<unsigned char>(forged[i]);
    h *= 16777619u;
  }
  for (int i = 0; i < 4; i++)
    forged[20 + i] = static_cast<char>((h >> (8 * i)) & 0xff);
  LogBuffer buffer;
  buffer.push(forged);
  // The body has 8 bytes, room for at most 8 / 4 = 2 strings, so a million is refused before
  // anything is reserved.
  EXPECT_FALSE(buffer.pop());
  buffer.push(bytes);
  std::optional<LogMsg> got = buffer.pop();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->strings[0], "text");
}

TEST(LogStream, CInterfaceYieldsTerminatedStrings) {
  std::string stream = encode_log_msg(make(Y_TEST_LOG_START_BINARY, {"prog", "seed"})) +
                       encode_log_msg(make(Y_TEST_LOG_STOP_CASE, {}, {1, 0, 2.5}));
  YTestLogBuffer *tb = y_test_log_buffer_new();
  y_test_log_buffer_push(tb, static_cast<yuint>(stream.size()),
                         reinterpret_cast<const yuint8 *>(stream.data()));
  YTestLogMsg *m = y_test_log_buffer_pop(tb);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->log_type, Y_TEST_LOG_START_BINARY);
  ASSERT_EQ(m->n_strings, 2u);
  EXPECT_STREQ(m->strings[1], "seed");
  // The array has one slot beyond n_strings, and it must be null.
  EXPECT_EQ(m->strings[2], nullptr);
  // Each popped message is freed on its own, before m is reused for the next one.
  y_test_log_msg_free(m);
  m = y_test_log_buffer_pop(tb);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->n_nums, 3u);
  EXPECT_EQ(m->nums[2], 2.5L);
  EXPECT_STREQ(y_test_log_type_name(m->log_type), "stop");
  y_test_log_msg_free(m);
  EXPECT_EQ(y_test_log_buffer_pop(tb), nullptr);
  y_test_log_buffer_free(tb);
}

} // namespace
} // namespace ylem::testing
