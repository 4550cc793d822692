// Variant throughput on a value of a few megabytes (a dictionary of strings to
// variants holding arrays and tuples), beside a memcpy of the same bytes, and its
// text parsed beside json-c parsing a JSON text of the same value (when json-c was
// found at build time). The *Large rows repeat memcpy, look-up and untrusted
// serialise on the same shape of value twelve times larger (about 67 MB), beyond the
// last-level cache, and report time a value beside bytes a second.
#include <charconv>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#if YLEM_BENCH_JSONC
#include <json.h>
#endif

#include "ylem/internal/strings.h"
#include "ylem/internal/variant/variant.h"

namespace {

using ylem::Variant;
using ylem::VariantType;

Variant make_value(int entries) {
  std::vector<Variant> items;
  items.reserve(entries);
  for (int i = 0; i < entries; i++) {
    Variant inner;
    switch (i % 3) {
    case 0: {
      std::vector<Variant> nums;
      for (int k = 0; k < 32; k++)
        nums.push_back(Variant::int32(i * 32 + k));
      inner = Variant::array(VariantType::int32, nums);
      break;
    }
    case 1:
      inner = Variant::tuple({Variant::string(ylem::strprintf("name-%d", i)), Variant::int32(i),
                              Variant::double_(i * 0.5),
                              Variant::string_array({"alpha", "beta", "gamma"})});
      break;
    default: {
      std::vector<Variant> pairs;
      for (int k = 0; k < 4; k++)
        pairs.push_back(Variant::tuple(
            {Variant::uint32(uint32_t(k)), Variant::string(ylem::strprintf("v%d", k))}));
      inner = Variant::array(VariantType::checked("(us)"), pairs);
    }
    }
    items.push_back(Variant::dict_entry(Variant::string(ylem::strprintf("key-%06d", i)),
                                        Variant::variant(inner)));
  }
  return Variant::array(VariantType::checked("{sv}"), items);
}

const Variant &value() {
  static Variant v = make_value(60000);
  return v;
}

// Twelve times the entries of value(): larger than the last-level cache.
const Variant &large_value() {
  static Variant v = make_value(720000);
  return v;
}

// The number of values inside V, V included (entries, keys, variants, elements, members).
uint64_t count_values(const Variant &v) {
  uint64_t n = 1;
  switch (v.classify()) {
  case ylem::VariantClass::variant:
    return n + count_values(v.get_variant());
  case ylem::VariantClass::maybe:
  case ylem::VariantClass::array:
  case ylem::VariantClass::tuple:
  case ylem::VariantClass::dict_entry:
    for (const Variant &c : v)
      n += count_values(c);
    return n;
  default:
    return n;
  }
}

// Time a value inside V, as a counter of seconds a value (printed with its SI prefix).
void per_value(benchmark::State &state, const Variant &v) {
  static const uint64_t small = count_values(value()), large = count_values(large_value());
  uint64_t n = &v == &value() ? small : large;
  state.counters["per_value"] = benchmark::Counter(
      double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const std::string &text() {
  static std::string t = value().print(true);
  return t;
}

// The same value as JSON: dictionaries as objects, arrays and tuples as arrays.
void append_json(std::string &out, const Variant &v) {
  switch (v.classify()) {
  case ylem::VariantClass::int32:
  case ylem::VariantClass::uint32: {
    char buf[24];
    auto r = v.classify() == ylem::VariantClass::int32
                 ? std::to_chars(buf, buf + sizeof buf, v.get_int32())
                 : std::to_chars(buf, buf + sizeof buf, v.get_uint32());
    out.append(buf, r.ptr);
    return;
  }
  case ylem::VariantClass::double_: {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v.get_double());
    out.append(buf, r.ptr);
    if (std::string_view(buf, r.ptr).find_first_of(".e") == std::string_view::npos)
      out += ".0";
    return;
  }
  case ylem::VariantClass::string:
    out += '"';
    out += v.get_string(); // the benchmark's strings need no escapes
    out += '"';
    return;
  case ylem::VariantClass::variant:
    append_json(out, v.get_variant());
    return;
  default: {
    bool object = v.type_string().substr(0, 2) == "a{";
    out += object ? '{' : '[';
    bool first = true;
    for (const Variant &c : v) {
      if (!first)
        out += ", ";
      first = false;
      if (object) {
        append_json(out, c.child(0));
        out += ": ";
        append_json(out, c.child(1));
      } else {
        append_json(out, c);
      }
    }
    out += object ? '}' : ']';
  }
  }
}

const std::string &json_text() {
  static std::string t = [] {
    std::string out;
    append_json(out, value());
    return out;
  }();
  return t;
}

// Visits every value inside, touching each number and string.
uint64_t walk(const Variant &v) {
  switch (v.classify()) {
  case ylem::VariantClass::int32:
    return uint32_t(v.get_int32());
  case ylem::VariantClass::uint32:
    return v.get_uint32();
  case ylem::VariantClass::double_:
    return uint64_t(v.get_double());
  case ylem::VariantClass::string:
    return v.get_string().size();
  case ylem::VariantClass::variant:
    return walk(v.get_variant());
  default: {
    uint64_t sum = 0;
    for (const Variant &c : v)
      sum += walk(c);
    return sum;
  }
  }
}

void memcpy_of(benchmark::State &state, const Variant &v) {
  std::string_view src = v.serialised_data();
  std::vector<char> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * src.size()));
  per_value(state, v);
}

void BM_Memcpy(benchmark::State &state) {
  memcpy_of(state, value());
}
void BM_MemcpyLarge(benchmark::State &state) {
  memcpy_of(state, large_value());
}

void BM_MemcpyText(benchmark::State &state) {
  const std::string &src = text();
  std::vector<char> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * src.size()));
}

// Reading in place: borrowed bytes, every child visited.
void BM_ReadInPlace(benchmark::State &state) {
  std::string bytes(value().serialised_data());
  auto type = VariantType::vardict;
  for (auto _ : state) {
    Variant v = Variant::from_bytes(type, bytes, nullptr);
    benchmark::DoNotOptimize(walk(v));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

// Reading in place: borrowed bytes, the last key looked up (every entry's key compared).
void read_lookup(benchmark::State &state, const Variant &value, const char *last_key) {
  std::string bytes(value.serialised_data());
  auto type = VariantType::vardict;
  for (auto _ : state) {
    Variant v = Variant::from_bytes(type, bytes, nullptr);
    auto found = v.lookup_value(last_key);
    benchmark::DoNotOptimize(found->serialised_size());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
  per_value(state, value);
}

void BM_ReadLookup(benchmark::State &state) {
  read_lookup(state, value(), "key-059999");
}
void BM_ReadLookupLarge(benchmark::State &state) {
  read_lookup(state, large_value(), "key-719999");
}

// Serialising a value held in normal form: its bytes into the caller's buffer.
void BM_Store(benchmark::State &state) {
  const Variant &v = value();
  std::vector<char> dst(v.serialised_size());
  for (auto _ : state) {
    v.store(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * v.serialised_size()));
}

// Serialising a value read from untrusted bytes: checked and stored.
void serialise_untrusted(benchmark::State &state, const Variant &value) {
  std::string bytes(value.serialised_data());
  Variant v = Variant::from_bytes(VariantType::vardict, bytes, nullptr);
  std::vector<char> dst(bytes.size());
  for (auto _ : state) {
    v.store(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
  per_value(state, value);
}

void BM_SerialiseFromUntrusted(benchmark::State &state) {
  serialise_untrusted(state, value());
}
void BM_SerialiseFromUntrustedLarge(benchmark::State &state) {
  serialise_untrusted(state, large_value());
}

// Building the value from its parts through the constructors.
void BM_Build(benchmark::State &state) {
  size_t size = value().serialised_size();
  for (auto _ : state)
    benchmark::DoNotOptimize(make_value(60000));
  state.SetBytesProcessed(int64_t(state.iterations() * size));
}

void BM_Print(benchmark::State &state) {
  const Variant &v = value();
  for (auto _ : state)
    benchmark::DoNotOptimize(v.print(true));
  state.SetBytesProcessed(int64_t(state.iterations() * text().size()));
}

void BM_Parse(benchmark::State &state) {
  const std::string &t = text();
  for (auto _ : state) {
    auto r = Variant::parse(t);
    benchmark::DoNotOptimize(r.ok());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * t.size()));
  state.counters["text_bytes"] = double(t.size());
}

// The peer of BM_Parse: json-c reading the JSON text of the same value into its tree.
void BM_ParseJsonC(benchmark::State &state) {
#if YLEM_BENCH_JSONC
  const std::string &t = json_text();
  for (auto _ : state) {
    json_object *o = json_tokener_parse(t.c_str());
    benchmark::DoNotOptimize(o);
    json_object_put(o);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * t.size()));
  state.counters["text_bytes"] = double(t.size());
#else
  state.SkipWithError("json-c was not found when the benchmarks were built: no JSON peer");
#endif
}

} // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_ReadInPlace);
BENCHMARK(BM_ReadLookup);
BENCHMARK(BM_Store);
BENCHMARK(BM_SerialiseFromUntrusted);
BENCHMARK(BM_Build);
BENCHMARK(BM_MemcpyText);
BENCHMARK(BM_Print);
BENCHMARK(BM_Parse);
BENCHMARK(BM_ParseJsonC);
BENCHMARK(BM_MemcpyLarge);
BENCHMARK(BM_ReadLookupLarge);
BENCHMARK(BM_SerialiseFromUntrustedLarge);
BENCHMARK_MAIN();
