// The C interface of the test log decoder: YTestLogBuffer and YTestLogMsg.
#include "ylem/internal/testing/log_stream.h"

#include <cstdlib>
#include <cstring>

// Wraps the C++ LogBuffer for C callers: bytes are pushed in, and each complete message is popped
// as a plain struct. The handle comes from new and goes back through y_test_log_buffer_free, while
// messages are built with malloc and calloc and go back through y_test_log_msg_free. A popped
// message holds copies, so it outlives later pushes and the buffer itself.
struct YTestLogBuffer {
  ylem::testing::LogBuffer buffer;
};

extern "C" YTestLogBuffer *y_test_log_buffer_new(void) {
  return new YTestLogBuffer;
}

extern "C" void y_test_log_buffer_free(YTestLogBuffer *tbuffer) {
  delete tbuffer;
}

extern "C" void y_test_log_buffer_push(YTestLogBuffer *tbuffer, yuint n_bytes,
                                       const yuint8 *bytes) {
  y_return_if_fail(tbuffer != nullptr);
  y_return_if_fail(bytes != nullptr || n_bytes == 0);
  // A null pointer is accepted with a zero count, and then nothing is pushed.
  if (n_bytes)
    tbuffer->buffer.push(std::string_view(reinterpret_cast<const char *>(bytes), n_bytes));
}

extern "C" YTestLogMsg *y_test_log_buffer_pop(YTestLogBuffer *tbuffer) {
  y_return_val_if_fail(tbuffer != nullptr, nullptr);
  std::optional<ylem::testing::LogMsg> msg = tbuffer->buffer.pop();
  if (!msg)
    return nullptr;
  auto *out = static_cast<YTestLogMsg *>(std::calloc(1, sizeof(YTestLogMsg)));
  out->log_type = static_cast<YTestLogType>(msg->log_type);
  out->n_strings = static_cast<yuint>(msg->strings.size());
  // The extra zeroed slot ends the array with a null pointer, so C code can walk it without
  // n_strings.
  out->strings = static_cast<char **>(std::calloc(msg->strings.size() + 1, sizeof(char *)));
  for (size_t i = 0; i < msg->strings.size(); i++) {
    const std::string &s = msg->strings[i];
    out->strings[i] = static_cast<char *>(std::malloc(s.size() + 1));
    // Copied by size, so embedded NULs survive, though C string functions stop at the first one.
    std::memcpy(out->strings[i], s.data(), s.size());
    out->strings[i][s.size()] = '\0';
  }
  out->n_nums = static_cast<yuint>(msg->nums.size());
  out->nums = static_cast<long double *>(std::calloc(msg->nums.size() + 1, sizeof(long double)));
  for (size_t i = 0; i < msg->nums.size(); i++)
    out->nums[i] = msg->nums[i];
  return out;
}

extern "C" void y_test_log_msg_free(YTestLogMsg *tmsg) {
  if (!tmsg)
    return;
  for (yuint i = 0; i < tmsg->n_strings; i++)
    std::free(tmsg->strings[i]);
  std::free(tmsg->strings);
  std::free(tmsg->nums);
  std::free(tmsg);
}

// The name is a string literal that must not be freed; an unknown type gives null.
extern "C" const char *y_test_log_type_name(YTestLogType log_type) {
  return ylem::testing::log_type_name(static_cast<uint32_t>(log_type));
}
