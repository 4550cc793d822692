#!/usr/bin/env bash
# Measures every speed goal against its peer in one go, on one optimised build, and
# prints one verdict line per goal (figure, goal, met or not met). Each script records
# its figures in its own section of bench/RESULTS.md; this one adds the table of
# verdicts, with the date, the load before and after each row, the CPU model, the cache
# sizes and the command, as the "Verdicts" section at the top of the file.
#   bench/run_all.sh [BUILD-DIR]
# Environment:
#   BENCH_CPU=N      the CPU of the pinned rows (default 8, or the last CPU of a smaller
#                    machine); program and peer share it
#   BENCH_REPEATS=N  repeats of each row (default 3; at least 3 for a verdict)
#   BENCH_ROWS="..." only these rows (yprefc ycheck closures values workers yprefs ybus
#                    markup bundles; default all)
#   BENCH_QUICK=1    small sizes and few pairs: checks the script, its figures mean nothing
#   BENCH_BUILD=0    use the build as it is (no bootstrap, no build)
#
# Every row runs the program and its peer alternately, pair by pair, and takes its
# verdict on the median of the repeats (bench/verdict.sh); a row whose repeats spread by
# more than 20 % is marked unstable in the table. How each row is kept steady:
#  - yprefc / xmllint: each repeat is the median of PAIRS alternating runs, unpinned and
#    pinned to BENCH_CPU; wall and CPU (user + system) of each run.
#  - ycheck / C peer: the whole script pinned to BENCH_CPU (ycheck, the peer and the
#    test programs on one CPU: unpinned rounds moved by 15 % with the load, pinned ones
#    by 1 %); the order of the three loops turns every round.
#  - y_closure_invoke / direct call: pinned; each repeat is one run of both, five
#    repetitions each in random order, medians of CPU time; nanosecond calls need the pin.
#  - values / memcpy: pinned; each repeat is one run of memcpy and the rows of the same
#    size, five repetitions each in random order, medians; the ratio is to the memcpy of
#    that run. Beyond the last-level cache memcpy follows the memory traffic of the other
#    CPUs (12 to 20 GiB/s at load 5 here), so these rows need the interleaving; in the
#    cache, L3 is shared too.
#  - ybundlec workers: unpinned (eight workers); each round runs ybundlec then pigz; the
#    floor is each file's zlib time measured once before the rounds.
#  - yprefs get / /bin/true: pinned; each round runs each command 100 times in turn,
#    nine rounds (shorter blocks alternate more often than the 300 the script defaults to).
#  - ybus / dbus-send, busctl: unpinned (the daemon is a third process); each repeat
#    runs each client 100 times in turn, eleven repeats.
#  - markup parse: pinned; each round runs both parsers on the same document.
#  - bundles: each round runs ybundlec and its peer one after the other. The 1,000 files
#    unpinned (ybundlec compresses on its threads, the peer on one: its rounds spread by
#    37 % in a recorded run, so five rounds, the median decides); source generation and
#    extraction, one thread each, pinned.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cpu=${BENCH_CPU:-$(($(nproc) > 8 ? 8 : $(nproc) - 1))}
rows=${BENCH_ROWS:-yprefc ycheck closures values workers yprefs ybus markup bundles}
repeats=${BENCH_REPEATS:-3}
quick=${BENCH_QUICK:-0}

if [ "${BENCH_BUILD:-1}" != 0 ]; then
  scripts/bootstrap --bench
  scripts/build "$build" -DYLEM_BENCH=ON -DCMAKE_BUILD_TYPE=Release
fi

if [ "$quick" = 1 ]; then
  yprefc_sizes="50 100" yprefc_pairs=3 ycheck_rounds=3 ycheck_scale=5 gbench_time=0.02
  workers_scale=1 yprefs_runs=20 yprefs_rounds=3 ybus_rounds=20 ybus_repeats=3
  markup_mb=2 markup_rounds=3 bundle_rounds=3 bundle_scale=1
else
  yprefc_sizes="500 2000 4000" yprefc_pairs=11 ycheck_rounds=6 ycheck_scale=100 gbench_time=0.3
  workers_scale=25 yprefs_runs=100 yprefs_rounds=9 ybus_rounds=100 ybus_repeats=11
  markup_mb=40 markup_rounds=5 bundle_rounds=5 bundle_scale=100
fi
((repeats >= 3)) || { echo "BENCH_REPEATS must be at least 3" >&2; exit 1; }
((ycheck_rounds < repeats)) && ycheck_rounds=$repeats
((yprefs_rounds < repeats)) && yprefs_rounds=$repeats
((ybus_repeats < repeats)) && ybus_repeats=$repeats
((markup_rounds < repeats)) && markup_rounds=$repeats
((bundle_rounds < repeats)) && bundle_rounds=$repeats

. bench/verdict.sh
load() { cut -d' ' -f1-3 /proc/loadavg; }
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
# "L2 1M a cache (15M in all), L3 32M a cache (32M in all)"
caches=$(lscpu -C=NAME,ONE-SIZE,ALL-SIZE | awk '$1 ~ /^L[23]$/ { printf "%s%s %s a cache (%s in all)", sep, $1, $2, $3; sep = ", " }')
# from..to of the numbers given
range() { printf '%s\n' "$@" | sort -g | sed -n '1p;$p' | paste -sd' ' - | awk '{ print ($1 == $2 ? $1 : $1 "–" $2) }'; }

# Runs a Google Benchmark program pinned to BENCH_CPU with five repetitions of the rows
# matching FILTER, the repetitions of the rows interleaved in random order (so that a row
# and its peer alternate), and prints "name cpu-ns bytes-a-second seconds-a-value" for
# each median.
gbench() {
  local program=$1 filter=$2
  taskset -c "$cpu" "$build/bench/$program" --benchmark_filter="$filter" \
    --benchmark_min_time="$gbench_time" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"$/ {
      name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
      if ($5 != "ns") { print "unexpected time unit " $5 > "/dev/stderr"; exit 1 }
      print name, $4, ($6 == "" ? 0 : $6), ($11 == "" ? 0 : $11)
    }'
}

closure_row() {
  local ratios=() direct=() invoke=() out d i
  for _ in $(seq "$repeats"); do
    out=$(gbench bench_closure_bench '^(Direct|ClosureInvoke)$')
    [ -n "$out" ] || return 1
    echo "$out"
    read -r d i < <(awk '$1 == "Direct" { d = $2 } $1 == "ClosureInvoke" { i = $2 } END { print d, i }' <<<"$out")
    direct+=("$(printf '%.2f' "$d")") invoke+=("$(printf '%.2f' "$i")")
    ratios+=("$(awk -v d="$d" -v i="$i" 'BEGIN { printf "%.3f", i / d }')")
  done
  verdict "y_closure_invoke / direct call, pinned" "<=" 2.0 "×" \
    "direct $(range "${direct[@]}") ns, y_closure_invoke $(range "${invoke[@]}") ns a call" "${ratios[@]}"
}

# Ratio of each row to the memcpy of the same run and size, with its time a value and
# its rate beside it.
values_row() {
  local out name rt rns rrate
  local -A ratio ns rate
  for _ in $(seq "$repeats"); do
    out=$(gbench bench_variant_bench \
      '^BM_(Memcpy|SerialiseFromUntrusted|MemcpyLarge|SerialiseFromUntrustedLarge|ReadLookupLarge)$')
    [ -n "$out" ] || return 1
    echo "$out"
    while read -r name rt rns rrate; do
      ratio[$name]+="$rt " ns[$name]+="$rns " rate[$name]+="$rrate "
    done < <(awk '{ cpu[$1] = $2; rate[$1] = $3; value[$1] = $4 }
      END {
        for (n in cpu) {
          if (n == "BM_Memcpy" || n == "BM_MemcpyLarge") continue
          peer = (n ~ /Large$/ ? "BM_MemcpyLarge" : "BM_Memcpy")
          printf "%s %.2f %.3f %.2f\n", substr(n, 4), cpu[n] / cpu[peer], value[n] * 1e9, rate[n] / 2^30
        }
        printf "Memcpy 1 %.3f %.1f\n", value["BM_Memcpy"] * 1e9, rate["BM_Memcpy"] / 2^30
        printf "MemcpyLarge 1 %.3f %.1f\n", value["BM_MemcpyLarge"] * 1e9, rate["BM_MemcpyLarge"] / 2^30
      }' <<<"$out")
  done
  beside() { # NAME PEER: time a value and rate of the row, and of its memcpy
    # shellcheck disable=SC2086 # one figure a repeat
    echo "$(range ${ns[$1]}) ns a value, $(range ${rate[$1]}) GiB/s (memcpy $(range ${rate[$2]}) GiB/s)"
  }
  # shellcheck disable=SC2086 # one ratio a repeat
  {
    verdict "values: untrusted serialise / memcpy, 5.6 MB value (in cache)" "<=" 10 "×" \
      "$(beside SerialiseFromUntrusted Memcpy)" ${ratio[SerialiseFromUntrusted]}
    verdict "values: untrusted serialise / memcpy, 72 MB value (beyond the LLC)" "<=" 10 "×" \
      "$(beside SerialiseFromUntrustedLarge MemcpyLarge)" ${ratio[SerialiseFromUntrustedLarge]}
    verdict "values: read in place, key looked up / memcpy, 72 MB value (beyond the LLC)" "<=" 1.5 "×" \
      "$(beside ReadLookupLarge MemcpyLarge)" ${ratio[ReadLookupLarge]}
  }
}

table="" log=$(mktemp)
trap 'rm -f "$log"' EXIT
# row NAME COMMAND...: runs COMMAND, shows its output and adds its verdict lines to the
# table, each with the load before and after it.
row() {
  local name=$1 before after line
  shift
  [[ " $rows " == *" $name "* ]] || return 0
  echo "== $name: $*"
  before=$(load)
  if ! "$@" | tee "$log"; then
    table+="| $name | failed: \`$*\` | | | | $before |"$'\n'
    return
  fi
  after=$(load)
  while IFS= read -r line; do
    table+="| ${line#verdict: } | $before; $after |"$'\n'
  done < <(grep '^verdict: ' "$log")
}

load_before=$(load)
echo "== CPU: $model, $(nproc) CPUs; $caches; load before: $load_before"
row yprefc env YPREFC_BENCH_SIZES="$yprefc_sizes" bench/yprefc_bench.sh "$build" "$yprefc_pairs" "$repeats" "$cpu"
row ycheck taskset -c "$cpu" bench/ycheck_bench.sh "$build" "$ycheck_rounds" "$ycheck_scale"
row closures closure_row
row values values_row
row workers bench/ybundle_workers_bench.sh "$build" "$repeats" "$workers_scale" 8
row yprefs taskset -c "$cpu" bench/yprefs_bench.sh "$build" "$yprefs_runs" "$yprefs_rounds"
row ybus bench/ybus_bench.sh "$build" "$ybus_rounds" "$ybus_repeats"
row markup taskset -c "$cpu" bench/markup_bench.sh "$build" "$markup_mb" "$markup_rounds"
row bundles bench/ybundle_bench.sh "$build" "$bundle_rounds" "$bundle_scale" "$cpu"
load_after=$(load)

command="BENCH_CPU=$cpu BENCH_REPEATS=$repeats"
[ -n "${BENCH_ROWS:-}" ] && command+=" BENCH_ROWS='$rows'"
[ "$quick" = 1 ] && command+=" BENCH_QUICK=1"
command+=" bench/run_all.sh $build"
section=$(cat <<END
## Verdicts

Command: \`$command\` ($(date -u '+%Y-%m-%d %H:%M UTC'); Release build at commit
$(git rev-parse --short HEAD)$(git diff --quiet HEAD -- lib tools include || echo ', with changes not committed')).
Machine: $model, $(nproc) CPUs, $caches; load average $load_before before and $load_after
after; pinned rows on CPU $cpu. Each figure is the median of its repeats (program and peer
alternating, pair by pair; how each row is measured is in the scripts and in
\`bench/run_all.sh\`); "unstable" marks a row whose repeats spread by more than 20 %.
$([ "$quick" = 1 ] && echo $'\n'"**Quick mode: small sizes and few pairs; these figures check the script only.**")
$(awk -v l="${load_before%% *}" -v n="$(nproc)" 'BEGIN { if (l > n / 2) print "\n**The load was above half the CPUs when the run began: the unpinned rows (yprefc unpinned, workers, ybus, bundles) follow the other work on the machine.**" }')

| row | figure | goal | verdict | beside | load before; after |
|---|---|---|---|---|---|
${table%$'\n'}
END
)
echo
echo "$section"
. bench/record_section.sh
record_section "Verdicts" "$section" top
