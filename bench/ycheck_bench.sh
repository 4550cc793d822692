#!/usr/bin/env bash
# ycheck overhead: `ycheck -q -k` over many small test programs against its peer, a C
# loop (bench/ycheck_peer.c) that starts the same programs with posix_spawn, the same
# arguments and the same report pipe and reads the pipe to its end, and against a dash
# loop running them with the report on a pipe read by cat. Two shapes: 200 programs of
# 50 test cases and 2000 programs of one.
# Usage: bench/ycheck_bench.sh [BUILD-DIR [ROUNDS [SCALE-PERCENT]]]
#   SCALE-PERCENT scales the numbers of programs (smaller for a quick check of the script).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
rounds=${2:-7}
scale=${3:-100}
. "$root/bench/verdict.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/peer" "$root/bench/ycheck_peer.c"

# make_programs DIR COUNT CASES: COUNT copies of one test program of CASES cases.
make_programs() {
  local dir=$1 count=$2 cases=$3 i
  mkdir -p "$dir"
  {
    echo '#include "ylem/ytest.h"'
    for i in $(seq 1 "$cases"); do
      echo "static void test_$i(void) { y_assert_cmpint($i + 1, ==, $((i + 1))); }"
    done
    echo 'int main(int argc, char **argv) {'
    echo '  y_test_init(&argc, &argv, NULL);'
    for i in $(seq 1 "$cases"); do
      echo "  y_test_add_func(\"/bench/case-$i\", test_$i);"
    done
    echo '  return y_test_run();'
    echo '}'
  } >"$dir/prog.c"
  cc -O2 -o "$dir/prog" "$dir/prog.c" -I"$root/include" -I"$build/generated/include" \
    -L"$build/lib" -Wl,-rpath,"$build/lib" -lylem
  for i in $(seq 1 "$count"); do
    cp "$dir/prog" "$dir/prog-$i"
  done
}

now_us() { echo "${EPOCHREALTIME/./}"; }
run_ycheck() { "$build/bin/ycheck" -q -k "$@" >/dev/null; }
run_peer() { "$work/peer" "$@" >/dev/null; }
# The arguments ycheck passes; the report goes to descriptor 3, a pipe that cat empties.
run_dash() {
  dash -c 'for p; do "$p" --quiet --keep-going -m=quick -m=no-undefined --YTestLogFD=3; done \
    3>&1 >/dev/null | cat >/dev/null' sh "$@"
}
timed() {
  local t0
  t0=$(now_us)
  "$@"
  echo $((($(now_us) - t0) / 1000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# measure LABEL COUNT CASES: runs the three side by side for ROUNDS rounds, the order
# turning every round so that a busy machine hurts each alike; appends a table row.
rows=""
measure() {
  local label=$1 count=$2 cases=$3 r dir="$work/$1"
  make_programs "$dir" "$count" "$cases"
  local programs=() y=() p=() d=() rp="" rd="" ty tp td
  for r in $(seq 1 "$count"); do programs+=("$dir/prog-$r"); done
  run_ycheck "${programs[@]}" # warm the page cache
  run_peer "${programs[@]}"
  run_dash "${programs[@]}"
  for r in $(seq 1 "$rounds"); do
    case $((r % 3)) in
    1)
      ty=$(timed run_ycheck "${programs[@]}")
      tp=$(timed run_peer "${programs[@]}")
      td=$(timed run_dash "${programs[@]}")
      ;;
    2)
      tp=$(timed run_peer "${programs[@]}")
      td=$(timed run_dash "${programs[@]}")
      ty=$(timed run_ycheck "${programs[@]}")
      ;;
    0)
      td=$(timed run_dash "${programs[@]}")
      ty=$(timed run_ycheck "${programs[@]}")
      tp=$(timed run_peer "${programs[@]}")
      ;;
    esac
    y+=("$ty") p+=("$tp") d+=("$td")
    rp+="$(ratio "$ty" "$tp") " rd+="$(ratio "$ty" "$td") "
    echo "$label round $r: ycheck $ty ms, C peer $tp ms, dash loop $td ms"
  done
  local my mp md
  my=$(median "${y[@]}") mp=$(median "${p[@]}") md=$(median "${d[@]}")
  echo "$label medians: ycheck $my ms, C peer $mp ms, dash loop $md ms"
  echo "$label ycheck / C peer, round by round: $rp"
  echo "$label ycheck / dash loop, round by round: $rd"
  rows+="| $label | $my | $mp | $md | $(ratio "$my" "$mp") ($rp) | $(ratio "$my" "$md") |"$'\n'
  # shellcheck disable=SC2086 # one ratio a round
  verdict "ycheck / C peer, $label" "<=" 1.05 "×" "ycheck / dash loop $(ratio "$my" "$md")" $rp

  # The report of a run is the same however the programs are started: two runs that
  # write it to a file differ only in durations.
  "$build/bin/ycheck" -q -k -o "$work/report1.xml" "${programs[@]:0:3}" >/dev/null
  "$build/bin/ycheck" -q -k -o "$work/report2.xml" "${programs[@]:0:3}" >/dev/null
  strip() { sed -e 's|<duration>[^<]*</duration>||' -e 's|<random-seed>[^<]*</random-seed>||' "$1"; }
  cmp <(strip "$work/report1.xml") <(strip "$work/report2.xml")
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
measure "$((200 * scale / 100)) × 50" $((200 * scale / 100)) 50
measure "$((2000 * scale / 100)) × 1" $((2000 * scale / 100)) 1
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)

section=$(
  cat <<END
## ycheck

Command: \`bench/ycheck_bench.sh ${1:-build} $rounds $scale\` (copies of one C test program, $((200 * scale / 100)) of
50 trivial test cases and $((2000 * scale / 100)) of one; each round runs \`ycheck -q -k\` over all of them, the C
peer \`bench/ycheck_peer.c\` (posix_spawn, the same arguments and report pipe, the pipe read
to its end) and a dash loop (the same arguments, the report on a pipe read by cat), the order
turning every round). Machine: $(nproc) CPUs ($cpu), load average $load_before before and
$(cut -d' ' -f1-3 /proc/loadavg) after, $(date -u +%Y-%m-%d).

| programs × cases | ycheck (ms, median) | C peer (ms) | dash loop (ms) | ycheck / C peer (rounds) | ycheck / dash |
|---|---|---|---|---|---|
${rows}
Goal: ycheck at most 1.05× the C peer.
END
)
cd "$root"
. bench/record_section.sh
record_section "ycheck" "$section"
