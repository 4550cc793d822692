#!/usr/bin/env bash
# yprefc (parse, check and write the cache) against `xmllint --noout` (parse only)
# over the same generated schema directory, run side by side; records the ratio and
# yprefc's peak memory in the "yprefc" section of bench/RESULTS.md.
# Usage: bench/yprefc_bench.sh [BUILD-DIR [FILES [ROUNDS]]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
files=${2:-2000}
rounds=${3:-5}

command -v xmllint >/dev/null || { echo "xmllint is needed (libxml2-utils)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is needed for the peak memory (package time)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DYLEM_TESTS=OFF >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" --target yprefc -j "$jobs" >/dev/null 2>&1 ||
  cmake --build "$build" --target yprefc -j "$jobs"
yprefc="$build/bin/yprefc"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
src="$tmp/schemas"
out="$tmp/out"
mkdir -p "$src" "$out"

# Each file: an enumeration, and a schema of 20 keys mixing plain values, ranges,
# choices with aliases, enumeration keys and localised defaults.
awk -v n="$files" -v dir="$src" 'BEGIN {
  for (f = 0; f < n; f++) {
    path = sprintf("%s/org.bench.s%04d.yschema.xml", dir, f)
    printf "<?xml version=\"1.0\"?>\n<schemalist gettext-domain=\"bench\">\n" > path
    printf "  <enum id=\"org.bench.s%04d.Mode\">\n", f > path
    for (v = 0; v < 4; v++)
      printf "    <value nick=\"mode-%d\" value=\"%d\"/>\n", v, v > path
    printf "  </enum>\n  <schema id=\"org.bench.s%04d\" path=\"/org/bench/s%04d/\">\n", f, f > path
    for (k = 0; k < 20; k++) {
      kind = k % 5
      if (kind == 0)
        printf "    <key name=\"count-%d\" type=\"i\">\n      <range min=\"0\" max=\"1000\"/>\n      <default>%d</default>\n      <summary>A counter</summary>\n    </key>\n", k, k * 7 > path
      else if (kind == 1)
        printf "    <key name=\"mode-%d\" enum=\"org.bench.s%04d.Mode\">\n      <aliases><alias value=\"default\" target=\"mode-0\"/></aliases>\n      <default>\x27mode-%d\x27</default>\n    </key>\n", k, f, k % 4 > path
      else if (kind == 2)
        printf "    <key name=\"choice-%d\" type=\"s\">\n      <choices><choice value=\"red\"/><choice value=\"green\"/><choice value=\"blue\"/></choices>\n      <default>\x27green\x27</default>\n    </key>\n", k > path
      else if (kind == 3)
        printf "    <key name=\"title-%d\" type=\"s\">\n      <default l10n=\"messages\" context=\"title\">\x27Window %d of schema %d\x27</default>\n      <description>A localised title.</description>\n    </key>\n", k, k, f > path
      else
        printf "    <key name=\"list-%d\" type=\"as\">\n      <default>[\x27a\x27, \x27b%d\x27, \x27c\x27]</default>\n    </key>\n", k, k > path
    }
    printf "  </schema>\n</schemalist>\n" > path
    close(path)
  }
}'
bytes=$(cat "$src"/*.xml | wc -c)
"$yprefc" --strict --targetdir="$out" "$src"
xmllint --noout "$src"/*.xml

now() { date +%s%N; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
ratios=(); best_ours=; best_peer=
for _ in $(seq "$rounds"); do
  t0=$(now); "$yprefc" --targetdir="$out" "$src"; t1=$(now)
  xmllint --noout "$src"/*.xml; t2=$(now)
  ours=$((t1 - t0)); peer=$((t2 - t1))
  ratios+=("$(awk -v o="$ours" -v p="$peer" 'BEGIN { printf "%.3f", o / p }')")
  if [ -z "$best_ours" ] || [ "$ours" -lt "$best_ours" ]; then best_ours=$ours; fi
  if [ -z "$best_peer" ] || [ "$peer" -lt "$best_peer" ]; then best_peer=$peer; fi
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
peak_kb=$(/usr/bin/time -f %M "$yprefc" --targetdir="$out" "$src" 2>&1 >/dev/null | tail -1)
xmllint_kb=$(/usr/bin/time -f %M xmllint --noout "$src"/*.xml 2>&1 >/dev/null | tail -1)
cache=$(stat -c %s "$out/yschemas.compiled")
sorted=$(printf '%s\n' "${ratios[@]}" | sort -n | tr '\n' ' ')
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')

report=$(awk -v o="$best_ours" -v p="$best_peer" -v r="$rounds" -v m="$peak_kb" -v x="$xmllint_kb" \
  -v med="$median" -v all="$sorted" 'BEGIN {
  printf "| program | best of %d (ms) | peak memory (MiB) |\n|---|---|---|\n", r
  printf "| yprefc --targetdir (parse, check, write) | %.1f | %.1f |\n", o / 1e6, m / 1024
  printf "| xmllint --noout (parse only) | %.1f | %.1f |\n", p / 1e6, x / 1024
  printf "\nRatio yprefc time / xmllint time, round by round: %s; median **%.2f** (goal: at most 1.0; %s)\n",
    all, med, (med <= 1.0 ? "met" : "not met")
  printf "\nyprefc peak memory: %.1f MiB (goal: at most 20 MiB; %s)\n", m / 1024,
    (m <= 20 * 1024 ? "met" : "not met")
}')
echo "$files files, $bytes bytes of schemas; cache $cache bytes"
echo "$report"

section=$(cat <<END
## yprefc

Command: \`bench/yprefc_bench.sh $build $files $rounds\` ($files generated schema files of 20
keys each with enumerations, aliases, ranges, choices and localised defaults, $bytes bytes;
cache written: $cache bytes; each round runs both programs one after the other on the same
files, ratio taken per round). Machine: $(nproc) CPUs, load average $load_before before and
$load_after after, $(date -u +%Y-%m-%d). The cache's bytes are compared with a reference
cache in tests/yprefc_cache_test.cpp.

$report
END
)
. bench/record_section.sh
record_section "yprefc" "$section"
