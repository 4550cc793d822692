// Writes a hand-made log stream to the descriptor of --YTestLogFD=: garbage between
// messages, an unknown kind, an error text with new lines, a stop without a start, and
// a start inside an open test case, and a torn message at the end.
#include "ylem/internal/testing/log_stream.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using ylem::testing::LogMsg;

static void put(int fd, const std::string &bytes) {
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::exit(2);
}

static std::string msg(uint32_t kind, std::vector<std::string> strings,
                       std::vector<long double> nums = {}) {
  LogMsg m;
  m.log_type = kind;
  m.strings = std::move(strings);
  m.nums = std::move(nums);
  return ylem::testing::encode_log_msg(m);
}

int main(int argc, char **argv) {
  int fd = -1;
  for (int i = 1; i < argc; i++)
    if (std::strncmp(argv[i], "--YTestLogFD=", 13) == 0)
      fd = std::atoi(argv[i] + 13);
  if (fd < 0)
    return 2;
  put(fd, msg(Y_TEST_LOG_START_BINARY, {"raw", "seed&1"}));
  put(fd, std::string("garbage\0\xffYTL", 12));
  put(fd, msg(Y_TEST_LOG_START_CASE, {"/raw/<case>"}));
  put(fd, msg(77, {"unknown kind"}));
  put(fd, msg(Y_TEST_LOG_ERROR, {"a\nb\n"}));
  put(fd, msg(Y_TEST_LOG_STOP_CASE, {}, {0, 0, 0.25}));
  put(fd, msg(Y_TEST_LOG_STOP_CASE, {}, {0, 0, 0}));
  put(fd, msg(Y_TEST_LOG_START_CASE, {"/raw/again"}));
  put(fd, msg(Y_TEST_LOG_START_CASE, {"/raw/nested"}));
  put(fd, msg(Y_TEST_LOG_STOP_CASE, {}, {0, 0, 0}));
  std::string torn = msg(Y_TEST_LOG_MESSAGE, {"never complete"});
  put(fd, torn.substr(0, torn.size() / 2));
  return 0;
}
