// Bus message bodies of one large argument: a value appended to a message and read back,
// for a byte array and an int32 array of 64 MiB (the longest array a message may carry)
// beside a string of 60 MB, whose bytes libdbus copies in one piece.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "yiobus/internal/bus/dbus_handles.h"
#include "yiobus/internal/bus/message.h"

namespace {

using ylem::Variant;
using namespace ylem::bus;

constexpr size_t kArrayBytes = DBUS_MAXIMUM_ARRAY_LENGTH;

void round_trip(benchmark::State &state, const Variant &body, size_t bytes) {
  for (auto _ : state) {
    MessagePtr m(dbus_message_new_signal("/b", "b.Bench", "Big"));
    if (!message_append_body(m.get(), body)) {
      state.SkipWithError("append failed");
      return;
    }
    auto back = message_read_body(m.get());
    if (!back) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(back->serialised_size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ByteArray(benchmark::State &state) {
  std::vector<uint8_t> bytes(kArrayBytes);
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = uint8_t(i);
  round_trip(state, Variant::tuple({Variant::byte_array(bytes)}), kArrayBytes);
}
BENCHMARK(BM_ByteArray)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Int32Array(benchmark::State &state) {
  std::vector<int32_t> numbers(kArrayBytes / 4);
  for (size_t i = 0; i < numbers.size(); i++)
    numbers[i] = int32_t(i);
  Variant array = Variant::from_bytes_copy(
      ylem::VariantType::checked("ai"),
      std::string_view(reinterpret_cast<const char *>(numbers.data()), kArrayBytes));
  round_trip(state, Variant::tuple({array}), kArrayBytes);
}
BENCHMARK(BM_Int32Array)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_String(benchmark::State &state) {
  constexpr size_t kStringBytes = 60'000'000;
  round_trip(state, Variant::tuple({Variant::string(std::string(kStringBytes, 'x'))}),
             kStringBytes);
}
BENCHMARK(BM_String)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
