#!/usr/bin/env bash
# `yprefs get` of one key against a store of 10,000 keys and a compiled cache of
# 40,000 keys, side by side with /bin/true (the process-start floor) and `cat` of
# the store file; records the ratios in the "yprefs" section of bench/RESULTS.md.
# `yprefs --version` (the same program and libraries, no lookup) and an empty C
# program linked with libyio are timed too: they separate the cost of loading the
# platform libraries from the cost of finding the value.
# With YPREFS_BEFORE=PROGRAM (a copy of yprefs from an earlier build), both programs are
# also run paired: /bin/true, the earlier and this build's program, each once in turn,
# PAIRED_RUNS times (default 1000) a round, three rounds, wall-clock medians.
# Usage: [YPREFS_BEFORE=PROGRAM] bench/yprefs_bench.sh [BUILD-DIR [RUNS [ROUNDS]]]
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
paired_runs=${PAIRED_RUNS:-1000}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The programs run as installed: a copy, by its full path, as a shell finds it on PATH.
# (Run in place, the file the linker has just written took two page faults and 20 to
# 40 µs a start more than a copy of it.)
mkdir -p "$tmp/now/bin" "$tmp/before/bin"
cp "$build/bin/yprefs" "$tmp/now/bin/yprefs"
yprefs="$tmp/now/bin/yprefs"
before=
if [ -n "${YPREFS_BEFORE:-}" ]; then
  cp "$YPREFS_BEFORE" "$tmp/before/bin/yprefs"
  before="$tmp/before/bin/yprefs"
fi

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
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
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
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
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

# Paired: each command once in turn, so that a change of the machine's load reaches all
# of them alike.
paired=
if [ -n "$before" ]; then
  cat >"$tmp/pair.c" <<'PAIR'
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
extern char **environ;
static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}
/* pair RUNS CMD... [-- CMD...]...: the median wall time of each command, in microseconds. */
int main(int argc, char **argv) {
  int runs = atoi(argv[1]), n = 0;
  char **cmds[8];
  cmds[n++] = &argv[2];
  for (int i = 2; i < argc && n < 8; i++)
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      cmds[n++] = &argv[i + 1];
    }
  double *t[8];
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  for (int c = 0; c < n; c++)
    t[c] = malloc(sizeof(double) * runs);
  for (int i = 0; i < runs; i++)
    for (int c = 0; c < n; c++) {
      struct timespec a, b;
      pid_t pid;
      int status;
      clock_gettime(CLOCK_MONOTONIC, &a);
      if (posix_spawn(&pid, cmds[c][0], &quiet, NULL, cmds[c], environ) != 0 ||
          waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed\n", cmds[c][0]);
        return 1;
      }
      clock_gettime(CLOCK_MONOTONIC, &b);
      t[c][i] = (b.tv_sec - a.tv_sec) * 1e6 + (b.tv_nsec - a.tv_nsec) / 1e3;
    }
  for (int c = 0; c < n; c++) {
    qsort(t[c], runs, sizeof(double), by_value);
    printf("%s%.1f", c ? " " : "", t[c][runs / 2]);
  }
  printf("\n");
  return 0;
}
PAIR
  cc -O2 "$tmp/pair.c" -o "$tmp/pair"
  paired=$(printf '| round | load | /bin/true (µs) | get before | get now | get: before / true | now / true | --version: before / true | now / true |\n|---|---|---|---|---|---|---|---|---|')
  for round in 1 2 3; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    read -r pt pb pn < <("$tmp/pair" "$paired_runs" /bin/true -- "$before" get $key_schema $key -- \
      "$yprefs" get $key_schema $key)
    read -r vt vb vn < <("$tmp/pair" "$paired_runs" /bin/true -- "$before" --version -- "$yprefs" --version)
    paired+=$'\n'$(awk -v r="$round" -v l="$load" -v t="$pt" -v b="$pb" -v n="$pn" -v vt="$vt" -v vb="$vb" -v vn="$vn" \
      'BEGIN { printf "| %d | %s | %.1f | %.1f | %.1f | %.3f | %.3f | %.3f | %.3f |", r, l, t, b, n, b / t, n / t, vb / vt, vn / vt }')
  done
  report+=$'\n\n'"Paired with an earlier build (each command once in turn, $paired_runs times a round; medians):"$'\n\n'"$paired"
fi
echo "$report"
. bench/verdict.sh
# shellcheck disable=SC2086 # one ratio a round
verdict "yprefs get / /bin/true" "<=" 1.25 "×" "rounds of $runs runs each" $to_true

section=$(cat <<END
## yprefs

Command: \`${before:+YPREFS_BEFORE=PROGRAM }bench/yprefs_bench.sh $build $runs $rounds\` (a compiled cache of $schemas schemas
with 20 keys each, $((schemas * 20)) keys, $cache_bytes bytes; a store of $stored values,
$store_bytes bytes; one key read that has a stored value; each round runs each command $runs times, one
command after the other; best round kept). Machine: $(getconf _NPROCESSORS_ONLN) CPUs (the runs on $(nproc) of
them), load average $load_before
before and $load_after after, $(date -u +%Y-%m-%d).

$report

\`yprefs --version\` reads no file: against it, \`yprefs get\` shows the lookup itself (the
cache and the store opened, the one pass over the store's items that checks it is whole,
the value found and printed). yprefs links the platform and the C++ runtime statically; the
empty program linked with the shared libyio shows what loading the shared libraries instead
would cost.
END
)
. bench/record_section.sh
record_section "yprefs" "$section"
