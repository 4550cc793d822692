#!/usr/bin/env bash
# Builds every libFuzzer target (ASan+UBSan) and runs each for a given time, a few at once,
# starting from the seed corpora in fuzz/corpus/ and going on past findings.
#
#   bench/fuzz_all.sh [-s SECONDS] [-j PARALLEL] [-b BUILD-DIR] [-w WORK-DIR] [TARGET-STEM...]
#
# TARGET-STEM is a fuzz file's name without .cpp (e.g. markup_fuzz); default: all of them.
# Each target gets WORK-DIR/<stem>/corpus (seeded from fuzz/corpus/<stem>), its log
# WORK-DIR/<stem>/log, crash inputs WORK-DIR/<stem>/crash-* and a one-line summary in
# WORK-DIR/summary.txt (seconds run, executions, findings).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

seconds=600
parallel=4
build=build-fuzz
work=/tmp/ylem-fuzz
while getopts "s:j:b:w:" opt; do
  case $opt in
  s) seconds=$OPTARG ;;
  j) parallel=$OPTARG ;;
  b) build=$OPTARG ;;
  w) work=$OPTARG ;;
  *) sed -n '2,10p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

if [ $# -gt 0 ]; then
  stems=("$@")
else
  mapfile -t stems < <(git ls-files '*_fuzz.cpp' | xargs -n1 basename | sed 's/\.cpp$//' | sort)
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DYLEM_FUZZ=ON -DYLEM_TESTS=OFF >/dev/null
else
  cmake "$build" >/dev/null # picks up fuzz files added since the last configure
fi
targets=()
for s in "${stems[@]}"; do targets+=("fuzz_$s"); done
nice cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

mkdir -p "$work"
: >"$work/summary.txt"

# Runs one target until its time is used up; a finding ends a libFuzzer run, so the run
# restarts with the corpus gathered so far (at most 10 findings per target).
run_one() {
  local stem=$1 dir=$work/$1 start now left execs=0 findings=0 rc
  mkdir -p "$dir/corpus"
  [ -d "$src/fuzz/corpus/$stem" ] && cp -n "$src/fuzz/corpus/$stem"/* "$dir/corpus/" 2>/dev/null || true
  : >"$dir/log"
  start=$(date +%s)
  while :; do
    now=$(date +%s)
    left=$((seconds - (now - start)))
    [ "$left" -gt 0 ] || break
    rc=0
    # Standard output and error of the code under test are closed; the fuzzer's own
    # report and the sanitizers' still reach the log.
    nice "$build/fuzz/fuzz_$stem" -max_total_time="$left" -rss_limit_mb=2048 -timeout=10 \
      -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/" \
      "$dir/corpus" >"$dir/last.log" 2>&1 || rc=$?
    cat "$dir/last.log" >>"$dir/log"
    execs=$((execs + $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/last.log" |
      tail -1 | grep -o '[0-9]*$' || echo 0)))
    [ "$rc" -eq 0 ] && break
    findings=$((findings + 1))
    [ "$findings" -lt 10 ] || break
  done
  now=$(date +%s)
  printf '%-32s %5ss %12s execs %3s findings\n' "$stem" "$((now - start))" "$execs" \
    "$findings" >>"$work/summary.txt"
}

running=0
for s in "${stems[@]}"; do
  run_one "$s" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
sort "$work/summary.txt"
