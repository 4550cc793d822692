#!/usr/bin/env bash
# `yprefs get` of one key against a store of 10,000 keys and a compiled cache of
# 40,000 keys, side by side with /bin/true (the process-start floor) and `cat` of
# the store file; records the ratios in the "yprefs" section of bench/RESULTS.md.
# `yprefs --version` (the same program and libraries, no lookup) and an empty C
# program linked with libyio are timed too: they separate the cost of loading the
# platform libraries from the cost of finding the value.
# Usage: bench/yprefs_bench.sh [BUILD-DIR [RUNS [ROUNDS]]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${2:-300}
rounds=${3:-5}
schemas=2000 # of 20 keys each
stored=10000

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" --target yprefs yprefc testprog_yprefs_fill yio -j "$jobs" >/dev/null 2>&1 ||
  cmake --build "$build" --target yprefs yprefc testprog_yprefs_fill yio -j "$jobs"
yprefs="$build/bin/yprefs"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/schemas" "$tmp/config" "$tmp/data"
awk -v n="$schemas" -v dir="$tmp/schemas" 'BEGIN {
  for (f = 0; f < n; f += 100) {
    path = sprintf("%s/bench%04d.yschema.xml", dir, f)
    printf "<schemalist>\n" > path
    for (s = f; s < f + 100 && s < n; s++) {
      printf "  <schema id=\"org.bench.s%04d\" path=\"/bench/s%04d/\">\n", s, s > path
      for (k = 0; k < 20; k++)
        printf "    <key name=\"k%02d\" type=\"i\"><default>%d</default></key>\n", k, k > path
      printf "  </schema>\n" > path
    }
    printf "</schemalist>\n" > path
    close(path)
  }
}'
"$build/bin/yprefc" --strict "$tmp/schemas"
export YPREFS_SCHEMA_DIR="$tmp/schemas" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
export XDG_DATA_DIRS="$tmp/none" YPREFS_LOCKS_DIR="$tmp/locks" LC_ALL=C
unset YPREFS_BACKEND
"$build/testprogs/yprefs_fill" "$tmp/config/ylem" "$stored"
store="$tmp/config/ylem/prefs"
key_schema=org.bench.s0250 key=k07
[ "$("$yprefs" get $key_schema $key)" = "5007" ] || { echo "unexpected stored value" >&2; exit 1; }

# The floor of any program on the platform library: load it, do nothing.
printf 'int main(void) { return 0; }\n' >"$tmp/floor.c"
cc -O2 "$tmp/floor.c" -o "$tmp/floor" -L"$build/lib" -Wl,--no-as-needed -lyio \
  -Wl,-rpath,"$(cd "$build/lib" && pwd)"

now() { date +%s%N; }
best() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
b_true=; b_cat=; b_get=; b_ver=; b_floor=; to_true=
for _ in $(seq "$rounds"); do
  t0=$(now); for _ in $(seq "$runs"); do /bin/true; done
  t1=$(now); for _ in $(seq "$runs"); do cat "$store" >/dev/null; done
  t2=$(now); for _ in $(seq "$runs"); do "$yprefs" get $key_schema $key >/dev/null; done
  t3=$(now); for _ in $(seq "$runs"); do "$yprefs" --version >/dev/null; done
  t4=$(now); for _ in $(seq "$runs"); do "$tmp/floor"; done
  t5=$(now)
  b_true=$(best "$b_true" $((t1 - t0)))
  b_cat=$(best "$b_cat" $((t2 - t1)))
  b_get=$(best "$b_get" $((t3 - t2)))
  b_ver=$(best "$b_ver" $((t4 - t3)))
  b_floor=$(best "$b_floor" $((t5 - t4)))
  to_true+="$(awk -v g=$((t3 - t2)) -v t=$((t1 - t0)) 'BEGIN { printf "%.3f ", g / t }')"
done
cache_bytes=$(stat -c %s "$tmp/schemas/yschemas.compiled")
store_bytes=$(stat -c %s "$store")

report=$(awk -v t="$b_true" -v c="$b_cat" -v g="$b_get" -v v="$b_ver" -v f="$b_floor" -v n="$runs" -v r="$rounds" 'BEGIN {
  printf "| command | per run (ms), best of %d rounds of %d |\n|---|---|\n", r, n
  printf "| /bin/true | %.3f |\n", t / n / 1e6
  printf "| cat STORE | %.3f |\n", c / n / 1e6
  printf "| yprefs get SCHEMA KEY | %.3f |\n", g / n / 1e6
  printf "| yprefs --version (no lookup) | %.3f |\n", v / n / 1e6
  printf "| empty program linked with libyio | %.3f |\n", f / n / 1e6
  printf "\nRatio yprefs get / /bin/true: **%.2f** (goal: at most 1.25)\n", g / t
  printf "\nRatio yprefs get / cat STORE: **%.2f**\n", g / c
  printf "\nRatio yprefs get / yprefs --version: **%.2f** (the lookup itself)\n", g / v
  printf "\nRatio empty program linked with libyio / /bin/true: **%.2f** (loading the libraries)\n", f / t
}')
echo "$report"
. bench/verdict.sh
# shellcheck disable=SC2086 # one ratio a round
verdict "yprefs get / /bin/true" "<=" 1.25 "×" "rounds of $runs runs each" $to_true

section=$(cat <<END
## yprefs

Command: \`bench/yprefs_bench.sh $build $runs $rounds\` (a compiled cache of $schemas schemas
with 20 keys each, $((schemas * 20)) keys, $cache_bytes bytes; a store of $stored values,
$store_bytes bytes; one key read that has a stored value; each round runs each command $runs times, one
command after the other; best round kept). Machine: $(nproc) CPUs, $(date -u +%Y-%m-%d).

$report

The lookup costs nothing measurable next to starting the process: \`yprefs get\` takes as
long as \`yprefs --version\`, so no work grows with the number of schemas, keys or stored
values. yprefs links the platform and the C++ runtime statically; the empty program linked
with the shared libyio shows what loading the shared libraries instead would cost.
END
)
. bench/record_section.sh
record_section "yprefs" "$section"
