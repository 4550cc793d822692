// Closure invocation through a marshaller written by ycallgen (VOID:INT,INT), against
// a direct call of the same C callback through a function pointer.
#include "ylem-object.h"

#include "closure_marshal.h"

#include <benchmark/benchmark.h>

namespace {

char instance[1], user_data[1];
long total;

extern "C" __attribute__((noinline)) void add_pair(void *data1, int a, int b, void *data2) {
  benchmark::DoNotOptimize(data1);
  benchmark::DoNotOptimize(data2);
  total += a + b;
}

using PairFunc = void (*)(void *, int, int, void *);

void Direct(benchmark::State &state) {
  PairFunc volatile f = add_pair;
  int a = 1, b = 2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    f(instance, a, b, user_data);
  }
  benchmark::DoNotOptimize(total);
}

struct Fixture {
  YClosure *closure = y_cclosure_new(Y_CALLBACK(add_pair), user_data, nullptr);
  YValue params[3] = {Y_VALUE_INIT, Y_VALUE_INIT, Y_VALUE_INIT};
  Fixture() {
    y_closure_set_marshal(closure, bench_marshal_VOID__INT_INT);
    y_closure_set_va_marshal(closure, bench_marshal_VOID__INT_INTv);
    y_value_set_pointer(y_value_init(&params[0], Y_TYPE_POINTER), instance);
    y_value_set_int(y_value_init(&params[1], Y_TYPE_INT), 1);
    y_value_set_int(y_value_init(&params[2], Y_TYPE_INT), 2);
  }
  ~Fixture() {
    for (auto &v : params)
      y_value_unset(&v);
    y_closure_unref(closure);
  }
};

// The whole path: y_closure_invoke holds a reference across the call.
void ClosureInvoke(benchmark::State &state) {
  Fixture fx;
  for (auto _ : state)
    y_closure_invoke(fx.closure, nullptr, 3, fx.params, nullptr);
  benchmark::DoNotOptimize(total);
}

// The generated marshaller alone, as a caller that owns the closure calls it.
void GeneratedMarshaller(benchmark::State &state) {
  Fixture fx;
  YClosureMarshal volatile m = fx.closure->marshal;
  for (auto _ : state)
    m(fx.closure, nullptr, 3, fx.params, nullptr, nullptr);
  benchmark::DoNotOptimize(total);
}

void invoke_va(YClosure *c, YType *types, ...) {
  va_list ap;
  va_start(ap, types);
  y_closure_invoke_va(c, nullptr, instance, ap, 2, types);
  va_end(ap);
}

void ClosureInvokeValist(benchmark::State &state) {
  Fixture fx;
  YType types[] = {Y_TYPE_INT, Y_TYPE_INT};
  for (auto _ : state)
    invoke_va(fx.closure, types, 1, 2);
  benchmark::DoNotOptimize(total);
}

BENCHMARK(Direct);
BENCHMARK(ClosureInvoke);
BENCHMARK(GeneratedMarshaller);
BENCHMARK(ClosureInvokeValist);

} // namespace

BENCHMARK_MAIN();
