#!/usr/bin/env bash
# ycheck overhead: 200 small test programs of 50 test cases each, run by `ycheck -q -k`
# against the same programs run one after the other from a shell loop.
# Usage: bench/ycheck_bench.sh [BUILD-DIR [PROGRAMS [ROUNDS]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
n_programs=${2:-200}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
  echo '#include "ylem/ytest.h"'
  for i in $(seq 1 50); do
    echo "static void test_$i(void) { y_assert_cmpint($i + 1, ==, $((i + 1))); }"
  done
  echo 'int main(int argc, char **argv) {'
  echo '  y_test_init(&argc, &argv, NULL);'
  for i in $(seq 1 50); do
    echo "  y_test_add_func(\"/bench/case-$i\", test_$i);"
  done
  echo '  return y_test_run();'
  echo '}'
} > "$work/prog.c"
cc -O2 -o "$work/prog" "$work/prog.c" -I"$root/include" -I"$build/generated/include" \
  -L"$build/lib" -Wl,-rpath,"$build/lib" -lylem
programs=()
for i in $(seq 1 "$n_programs"); do
  cp "$work/prog" "$work/prog-$i"
  programs+=("$work/prog-$i")
done

now_ms() { echo $(($(date +%s%N) / 1000000)); }
run_runner() { "$build/bin/ycheck" -q -k "${programs[@]}" >/dev/null; }
run_loop() { for p in "${programs[@]}"; do "$p" --quiet >/dev/null; done; }
timed() { local t0; t0=$(now_ms); "$@"; echo $(($(now_ms) - t0)); }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
runner_times=()
loop_times=()
ratios=""
for r in $(seq 1 "$rounds"); do
  # Alternate which one goes first so that a busy machine hurts both alike.
  if [ $((r % 2)) -eq 1 ]; then
    a=$(timed run_runner); b=$(timed run_loop)
  else
    b=$(timed run_loop); a=$(timed run_runner)
  fi
  runner_times+=("$a")
  loop_times+=("$b")
  ratios+="$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f ", a / b }')"
  echo "round $r: ycheck $a ms, shell loop $b ms"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best() { printf '%s\n' "$@" | sort -n | head -1; }
mr=$(median "${runner_times[@]}"); ml=$(median "${loop_times[@]}")
br=$(best "${runner_times[@]}"); bl=$(best "${loop_times[@]}")
echo "median: ycheck $mr ms, shell loop $ml ms"
echo "best: ycheck $br ms, shell loop $bl ms"
awk -v a="$mr" -v b="$ml" 'BEGIN { printf "ratio of medians (ycheck / shell loop): %.3f\n", a / b }'
awk -v a="$br" -v b="$bl" 'BEGIN { printf "ratio of bests (ycheck / shell loop): %.3f\n", a / b }'
echo "ratios round by round: $ratios"

# The report of a run is the same however the programs are started: two runs that
# write it to a file differ only in durations.
"$build/bin/ycheck" -q -k -o "$work/report1.xml" "${programs[@]:0:3}" >/dev/null
"$build/bin/ycheck" -q -k -o "$work/report2.xml" "${programs[@]:0:3}" >/dev/null
strip() { sed -e 's|<duration>[^<]*</duration>||' -e 's|<random-seed>[^<]*</random-seed>||' "$1"; }
cmp <(strip "$work/report1.xml") <(strip "$work/report2.xml")

section=$(cat <<END
## ycheck

Command: \`bench/ycheck_bench.sh ${1:-build} $n_programs $rounds\` ($n_programs copies of one C test
program with 50 trivial test cases; each round runs \`ycheck -q -k\` over all of them and a
shell loop running the same programs with \`--quiet\` one after the other, alternating which
goes first). Machine: $(nproc) CPUs, load average $load_before before and
$(cut -d' ' -f1-3 /proc/loadavg) after, $(date -u +%Y-%m-%d).

| | ycheck (ms) | shell loop (ms) | ratio |
|---|---|---|---|
| median | $mr | $ml | $(awk -v a="$mr" -v b="$ml" 'BEGIN { printf "%.3f", a / b }') |
| best | $br | $bl | $(awk -v a="$br" -v b="$bl" 'BEGIN { printf "%.3f", a / b }') |

Ratio ycheck / shell loop, round by round: $ratios(goal: at most 1.05).
END
)
cd "$root"
. bench/record_section.sh
record_section "ycheck" "$section"
