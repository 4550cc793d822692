#!/usr/bin/env bash
# yprefc (parse, check and write the cache) against `xmllint --noout` (parse only) over
# the same generated schema directories of 500, 2000 and 4000 files: wall and CPU time
# (user + system), unpinned and pinned to one CPU, the two programs run alternately,
# pair by pair; then peak memory and page faults. Records the figures in the "yprefc"
# section of bench/RESULTS.md.
# Usage: bench/yprefc_bench.sh [BUILD-DIR [PAIRS [REPEATS [CPU]]]]
#   PAIRS alternating runs of each program make one repeat (medians); CPU is the one
#   the pinned runs use (default: the last). YPREFC_BENCH_SIZES="500 2000 4000" sets the
#   numbers of files (smaller ones for a quick check of the script).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
pairs=${2:-11}
repeats=${3:-3}
cpu=${4:-$(($(nproc) - 1))}
read -ra sizes <<<"${YPREFC_BENCH_SIZES:-500 2000 4000}"

command -v xmllint >/dev/null || { echo "xmllint is needed (libxml2-utils)" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is needed (util-linux)" >&2; exit 1; }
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

# Each file: an enumeration, and a schema of 20 keys mixing plain values, ranges,
# choices with aliases, enumeration keys and localised defaults.
generate() {
  awk -v n="$1" -v dir="$2" 'BEGIN {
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
}

# The CPU time (user + system, ms) of the children waited for so far, from the output
# of `times` in FILE. `times` must run in this shell: in a command substitution or a
# pipeline it would report a subshell's children.
children_cpu_ms() {
  awk 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%.3f", (u[1] * 60 + u[2] + s[1] * 60 + s[2]) * 1000
  }' "$1"
}

# One run of "$@": its wall and CPU time in ms appended to the arrays named by $1 and $2.
timed() {
  local -n walls=$1 cpus=$2
  shift 2
  local t0 t1
  times >"$tmp/times0"
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  times >"$tmp/times1"
  walls+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e6 }')")
  cpus+=("$(awk -v a="$(children_cpu_ms "$tmp/times0")" -v b="$(children_cpu_ms "$tmp/times1")" \
    'BEGIN { printf "%.3f", b - a }')")
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
. bench/verdict.sh
rows=""
verdicts=""
memory_rows=""
worst_wall=0 worst_cpu=0 worst_peak=0
for n in "${sizes[@]}"; do
  src="$tmp/schemas-$n"
  out="$tmp/out-$n"
  mkdir -p "$src" "$out"
  generate "$n" "$src"
  files=("$src"/*.xml)
  "$yprefc" --strict --targetdir="$out" "$src"
  xmllint --noout "${files[@]}"
  bytes=$(cat "${files[@]}" | wc -c)
  cache=$(stat -c %s "$out/yschemas.compiled")
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  for mode in unpinned pinned; do
    pin=()
    [ "$mode" = pinned ] && pin=(taskset -c "$cpu")
    rws=() rcs=()
    for r in $(seq "$repeats"); do
      ow=() oc=() pw=() pc=()
      for _ in $(seq "$pairs"); do
        timed ow oc "${pin[@]}" "$yprefc" --targetdir="$out" "$src"
        timed pw pc "${pin[@]}" xmllint --noout "${files[@]}"
      done
      mow=$(median "${ow[@]}") moc=$(median "${oc[@]}")
      mpw=$(median "${pw[@]}") mpc=$(median "${pc[@]}")
      rw=$(ratio "$mow" "$mpw") rc=$(ratio "$moc" "$mpc")
      worst_wall=$(awk -v a="$worst_wall" -v b="$rw" 'BEGIN { print (b > a ? b : a) }')
      worst_cpu=$(awk -v a="$worst_cpu" -v b="$rc" 'BEGIN { print (b > a ? b : a) }')
      rows+="| $n | $mode | $r | $mow | $mpw | **$rw** | $moc | $mpc | **$rc** |"$'\n'
      rws+=("$rw") rcs+=("$rc")
    done
    verdicts+="$(verdict "yprefc / xmllint wall, $n files, $mode" "<=" 1.0 "×" "" "${rws[@]}")"$'\n'
    verdicts+="$(verdict "yprefc / xmllint CPU, $n files, $mode" "<=" 1.1 "×" "" "${rcs[@]}")"$'\n'
  done
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  # Peak memory and minor page faults: the median of three runs of each.
  ours_kb=() ours_faults=() peer_kb=() peer_faults=()
  for _ in 1 2 3; do
    read -r kb faults < <(/usr/bin/time -f '%M %R' "$yprefc" --targetdir="$out" "$src" 2>&1 >/dev/null | tail -1)
    ours_kb+=("$kb") ours_faults+=("$faults")
    read -r kb faults < <(/usr/bin/time -f '%M %R' xmllint --noout "${files[@]}" 2>&1 >/dev/null | tail -1)
    peer_kb+=("$kb") peer_faults+=("$faults")
  done
  okb=$(median "${ours_kb[@]}") pkb=$(median "${peer_kb[@]}")
  [ "$n" = "${sizes[-1]}" ] && verdicts+="$(verdict "yprefc peak, $n files" "<=" 20 " MiB" \
    "xmllint $(awk -v p="$pkb" 'BEGIN { printf "%.1f", p / 1024 }') MiB" \
    $(printf '%s\n' "${ours_kb[@]}" | awk '{ printf "%.1f ", $1 / 1024 }'))"$'\n'
  [ "$okb" -gt "$worst_peak" ] && worst_peak=$okb
  memory_rows+="$(awk -v n="$n" -v b="$bytes" -v c="$cache" -v o="$okb" -v p="$pkb" \
    -v of="$(median "${ours_faults[@]}")" -v pf="$(median "${peer_faults[@]}")" \
    -v lb="$load_before" -v la="$load_after" 'BEGIN {
    printf "| %d | %d | %d | %.1f | %s | %.1f | %s | %s; %s |\n", n, b, c, o / 1024, of, p / 1024, pf, lb, la
  }')"$'\n'
done

report=$(cat <<END
Wall and CPU time: medians of $pairs alternating runs of each program, in ms; ratio yprefc / xmllint.

| files | CPU | repeat | yprefc wall | xmllint wall | wall ratio | yprefc CPU | xmllint CPU | CPU ratio |
|---|---|---|---|---|---|---|---|---|
${rows%$'\n'}

Largest ratio of any repeat: wall **$worst_wall** (goal: at most 1.0; $(awk -v w="$worst_wall" 'BEGIN { print (w <= 1.0 ? "met" : "not met") }')), CPU **$worst_cpu** (goal: at most 1.1; $(awk -v c="$worst_cpu" 'BEGIN { print (c <= 1.1 ? "met" : "not met") }')).

| files | schema bytes | cache bytes | yprefc peak (MiB) | yprefc minor faults | xmllint peak (MiB) | xmllint minor faults | load before; after |
|---|---|---|---|---|---|---|---|
${memory_rows%$'\n'}

yprefc peak at 4000 files: $(awk -v m="$worst_peak" 'BEGIN { printf "%.1f MiB (goal: at most 20 MiB; %s)", m / 1024, (m <= 20 * 1024 ? "met" : "not met") }')
END
)
echo "$report"
printf '%s' "$verdicts"

section=$(cat <<END
## yprefc

Command: \`bench/yprefc_bench.sh $build $pairs $repeats $cpu\`: generated schema files of 20 keys
each with enumerations, aliases, ranges, choices and localised defaults; each repeat runs
yprefc and \`xmllint --noout\` on the same files alternately, $pairs times each, unpinned and
then both pinned to CPU $cpu (\`taskset -c $cpu\`). CPU time is user + system of the
program. Machine: $(nproc) CPUs ($model), $(date -u +%Y-%m-%d). The cache's bytes are
compared with a reference cache in tests/yprefc_cache_test.cpp.

$report
END
)
. bench/record_section.sh
record_section "yprefc" "$section"
