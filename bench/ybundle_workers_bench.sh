#!/usr/bin/env bash
# ybundlec's workers on a mixed set of compressed files: one large file, forty of 8 MB and
# two hundred small ones, side by side with the two figures it is held against:
#  - the floor for one zlib stream a file on N workers: the larger of the largest file's
#    own compression time and the sum of every file's time divided by N (each file timed
#    alone by the minimal zlib program, bench/ybundle_peer.c);
#  - pigz -9 -p N over the same files one after the other (a peer for wall time only: it
#    cuts each file into pieces, so its bytes differ).
# Also the CPU time, and the peak memory against 1.2 × (largest file + bundle).
# Usage: bench/ybundle_workers_bench.sh [BUILD-DIR [ROUNDS [SCALE-PERCENT [WORKERS]]]]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-bench}
rounds=${2:-3}
scale=${3:-100}
workers=${4:-8}

command -v pigz >/dev/null || { echo "pigz is needed (the wall-time peer)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DYLEM_BENCH=ON -DYLEM_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target ybundlec -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
ybundlec="$root/$build/bin/ybundlec"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
peer="$tmp/ybundle_peer"
cc -O2 -o "$peer" bench/ybundle_peer.c -lz
mkdir -p "$tmp/set"
"$peer" gen "$tmp/large" 1 $((256000000 * scale / 100)) 2>/dev/null || {
  mkdir -p "$tmp/large"
  "$peer" gen "$tmp/large" 1 $((256000000 * scale / 100))
}
mv "$tmp/large/f0000.txt" "$tmp/set/large.txt"
mkdir -p "$tmp/mid" "$tmp/small"
"$peer" gen "$tmp/mid" 40 $((40 * 8000000 * scale / 100))
"$peer" gen "$tmp/small" 200 $((200 * 64000 * scale / 100))
for f in "$tmp"/mid/*.txt; do mv "$f" "$tmp/set/mid-$(basename "$f")"; done
for f in "$tmp"/small/*.txt; do mv "$f" "$tmp/set/small-$(basename "$f")"; done
{
  echo '<ybundles><ybundle prefix="/set">'
  # The large file given last: the order of the description is not the order of the work.
  for f in "$tmp"/set/mid-* "$tmp"/set/small-* "$tmp"/set/large.txt; do
    echo "<file compressed=\"true\">$(basename "$f")</file>"
  done
  echo '</ybundle></ybundles>'
} >"$tmp/set.ybundle.xml"

now() { date +%s%N; }
# The floor: each file compressed alone, timed one by one.
sum=0 largest_time=0
for f in "$tmp"/set/*; do
  t0=$(now); "$peer" deflate "$f" >/dev/null; t1=$(now)
  sum=$((sum + t1 - t0))
  case $f in */large.txt) largest_time=$((t1 - t0)) ;; esac
done
floor=$(awk -v s=$sum -v n="$workers" -v l=$largest_time 'BEGIN { f = s / n; print (l > f ? l : f) }')

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
rows="" to_pigz="" to_floor="" peaks=""
for ((r = 1; r <= rounds; r++)); do
  t0=$(now)
  cpu=$( (cd "$tmp/set" && YBUNDLEC_THREADS=$workers /usr/bin/time -f "%U %S %M" \
    "$ybundlec" --target="$tmp/set.ybundle" "$tmp/set.ybundle.xml") 2>&1 | tail -1)
  t1=$(now)
  for f in "$tmp"/set/*; do pigz -9 -p "$workers" -c "$f" >/dev/null; done
  t2=$(now)
  read -r user sys peak_kb <<<"$cpu"
  rows+=$(awk -v y=$((t1 - t0)) -v p=$((t2 - t1)) -v f="$floor" -v u="$user" -v s="$sys" \
    -v r="$r" 'BEGIN { printf "| %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", r, y / 1e9, \
    (u + s), p / 1e9, f / 1e9, y / p, y / f }')$'\n'
  to_pigz+="$(awk -v y=$((t1 - t0)) -v p=$((t2 - t1)) 'BEGIN { printf "%.3f ", y / p }')"
  to_floor+="$(awk -v y=$((t1 - t0)) -v f="$floor" 'BEGIN { printf "%.3f ", y / f }')"
  peaks+="$(awk -v p="$peak_kb" 'BEGIN { printf "%.1f ", p / 1024 }')"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
bundle=$(stat -c %s "$tmp/set.ybundle")
large=$(stat -c %s "$tmp/set/large.txt")
total=$(du -cb "$tmp"/set/* | tail -1 | cut -f1)

echo "Set: $(ls "$tmp/set" | wc -l) files, $total bytes (largest $large); bundle $bundle bytes;"
echo "$workers workers; CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"
echo "$(nproc) CPUs; load average $load_before before and $load_after after."
echo
echo "| round | ybundlec wall (s) | ybundlec CPU (s) | pigz -9 -p $workers (s) | floor (s) | ybundlec / pigz | ybundlec / floor |"
echo "|---|---|---|---|---|---|---|"
printf '%s' "$rows"
echo
awk -v p="$peak_kb" -v l="$large" -v b="$bundle" 'BEGIN {
  printf "Peak memory: %.1f MiB; goal at most 1.2 × (largest file + bundle) = %.1f MiB.\n",
    p / 1024, 1.2 * (l + b) / 1048576 }'

# One verdict a goal, on the rounds' medians.
. bench/verdict.sh
# shellcheck disable=SC2086 # one figure a round
{
  verdict "ybundlec / pigz -9 -p $workers, mixed sizes" none "" "×" "wall time" $to_pigz
  verdict "ybundlec / floor, mixed sizes, $workers workers" "<=" 1.1 "×" \
    "$(awk -v f="$floor" -v s=$sum -v n="$workers" -v l=$largest_time 'BEGIN {
      printf "floor %.2f s, the larger of the sum of zlib times a file / %d (%.2f s) and the largest file alone (%.2f s)",
        f / 1e9, n, s / n / 1e9, l / 1e9 }')" $to_floor
  verdict "ybundlec peak, mixed sizes" "<=" "$(awk -v l="$large" -v b="$bundle" \
    'BEGIN { printf "%.1f", 1.2 * (l + b) / 1048576 }')" " MiB" "1.2 × (largest file + bundle)" $peaks
}
