#!/usr/bin/env bash
# Runs the whole benchmark suite in one go against one optimised build: the Google
# Benchmark programs (values, closures) and every peer comparison script. Each script
# records its figures in its own section of bench/RESULTS.md.
#   bench/run_all.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
scripts/bootstrap --bench
scripts/build "$build" -DYLEM_BENCH=ON -DCMAKE_BUILD_TYPE=Release
echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(nproc) CPUs"
for b in "$build"/bench/bench_*; do
  echo "== $b"
  case $b in
  # y_closure_invoke against the direct call of the same run: three repeats, medians.
  */bench_closure_bench)
    "$b" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true ;;
  *) "$b" --benchmark_min_time=0.2 ;;
  esac
done
bench/markup_bench.sh "$build"
bench/yprefc_bench.sh "$build"
bench/yprefs_bench.sh "$build"
bench/ybundle_bench.sh "$build"
bench/ybus_bench.sh "$build"
bench/ycheck_bench.sh "$build"
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
