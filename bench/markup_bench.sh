#!/usr/bin/env bash
# Markup parser against `xmllint --noout` on the same generated document, run side by
# side; prints the figures and records them in the "Markup parser" section of
# bench/RESULTS.md. Usage: bench/markup_bench.sh [BUILD-DIR [MEGABYTES [ROUNDS]]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
mb=${2:-40}
rounds=${3:-5}

command -v xmllint >/dev/null || { echo "xmllint is needed (libxml2-utils)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DYLEM_BENCH=ON -DYLEM_TESTS=OFF >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" --target bench_markup_bench -j "$jobs" >/dev/null 2>&1 ||
  cmake --build "$build" --target bench_markup_bench -j "$jobs"
prog="$build/bench/bench_markup_bench"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
doc="$tmp/doc.xml"
"$prog" --generate "$doc" "$mb"
size=$(stat -c %s "$doc")
xmllint --noout "$doc"  # the peer must accept the document too

now() { date +%s%N; }
best_ours=; best_peer=; faster=
for _ in $(seq "$rounds"); do
  t0=$(now); "$prog" --parse "$doc"; t1=$(now)
  xmllint --noout "$doc"; t2=$(now)
  ours=$((t1 - t0)); peer=$((t2 - t1))
  if [ -z "$best_ours" ] || [ "$ours" -lt "$best_ours" ]; then best_ours=$ours; fi
  if [ -z "$best_peer" ] || [ "$peer" -lt "$best_peer" ]; then best_peer=$peer; fi
  faster+="$(awk -v o="$ours" -v p="$peer" 'BEGIN { printf "%.2f ", p / o }')"
done

report=$(awk -v s="$size" -v o="$best_ours" -v p="$best_peer" -v r="$rounds" 'BEGIN {
  printf "| parser | best of %d (ms) | MB/s |\n|---|---|---|\n", r
  printf "| ylem markup parser (read + parse) | %.1f | %.0f |\n", o / 1e6, s / 1048576 / (o / 1e9)
  printf "| xmllint --noout | %.1f | %.0f |\n", p / 1e6, s / 1048576 / (p / 1e9)
  printf "\nRatio (xmllint time / ylem time): **%.2f** (above 1: ylem is faster)\n", p / o
}')
echo "Document: $size bytes"
echo "$report"
. bench/verdict.sh
# shellcheck disable=SC2086 # one ratio a round
verdict "markup parse: xmllint --noout time / ylem time" ">=" 1.0 "×" "$size bytes" $faster

section=$(cat <<END
## Markup parser

Command: \`bench/markup_bench.sh $build $mb $rounds\` (generated document of $size bytes;
each round runs both parsers one after the other on the same file; best round kept).
Machine: $(nproc) CPUs, $(date -u +%Y-%m-%d).

$report
END
)
. bench/record_section.sh
record_section "Markup parser" "$section"
