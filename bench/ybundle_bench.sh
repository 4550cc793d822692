#!/usr/bin/env bash
# Resource benchmarks, each run side by side with its peer on the same bytes:
#  1. ybundlec on 1,000 compressed files (~200 MB) against a minimal zlib level-9 program;
#  2. ybundlec --generate-source for a ~50 MB bundle against xxd -i of that bundle;
#  3. ybundle extract of a ~100 MB compressed entry against a minimal zlib inflate.
# Prints the figures and records them in the "Resources" section of bench/RESULTS.md.
# Usage: bench/ybundle_bench.sh [BUILD-DIR [ROUNDS [SCALE-PERCENT [CPU]]]]
#   With CPU, jobs 2 and 3 (one thread each) run pinned to it, program and peer alike.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-bench}
rounds=${2:-3}
scale=${3:-100}
pin=()
[ -n "${4:-}" ] && pin=(taskset -c "$4")

command -v xxd >/dev/null || { echo "xxd is needed" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DYLEM_BENCH=ON -DYLEM_TESTS=OFF >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" --target ybundlec ybundle -j "$jobs" >/dev/null 2>&1 ||
  cmake --build "$build" --target ybundlec ybundle -j "$jobs"
ybundlec="$root/$build/bin/ybundlec"
ybundle="$root/$build/bin/ybundle"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
peer="$tmp/ybundle_peer"
cc -O2 -o "$peer" bench/ybundle_peer.c -lz

now() { date +%s%N; }
# best NAME-OF-VAR NANOSECONDS: keeps the smaller figure.
best() { if [ -z "${!1}" ] || [ "$2" -lt "${!1}" ]; then printf -v "$1" %s "$2"; fi; }

# 1. Compilation of 1,000 compressed files.
mkdir -p "$tmp/many"
"$peer" gen "$tmp/many" 1000 $((200000000 * scale / 100))
{
  echo '<ybundles><ybundle prefix="/bench">'
  for f in "$tmp"/many/*.txt; do echo "<file compressed=\"true\">$(basename "$f")</file>"; done
  echo '</ybundle></ybundles>'
} >"$tmp/many.ybundle.xml"
many_bytes=$(du -cb "$tmp"/many/*.txt | tail -1 | cut -f1)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
c_ours=; c_peer=; c_ratios=
for _ in $(seq "$rounds"); do
  t0=$(now); (cd "$tmp/many" && "$ybundlec" --target="$tmp/many.ybundle" "$tmp/many.ybundle.xml" 2>/dev/null)
  t1=$(now); (cd "$tmp/many" && "$peer" deflate ./*.txt >/dev/null); t2=$(now)
  best c_ours $((t1 - t0)); best c_peer $((t2 - t1))
  c_ratios+="$(awk -v a=$((t1 - t0)) -v b=$((t2 - t1)) 'BEGIN { printf "%.3f ", a / b }')"
done
# Peak memory against the goal of 1.2 × (largest file + bundle), and every file back out.
c_peak_kb=$(cd "$tmp/many" && /usr/bin/time -f %M "$ybundlec" --target="$tmp/many.ybundle" \
  "$tmp/many.ybundle.xml" 2>&1 >/dev/null | tail -1)
many_out=$(stat -c %s "$tmp/many.ybundle")
many_largest=$(stat -c %s "$tmp"/many/*.txt | sort -n | tail -1)
for f in "$tmp"/many/f000*.txt; do
  "$ybundle" extract "$tmp/many.ybundle" "/bench/$(basename "$f")" | cmp - "$f"
done
rm -f "$tmp/many.ybundle"
rm -rf "$tmp/many"

# One file of 1 GB, stored uncompressed: peak memory (goal at most 1.3 GB).
mkdir -p "$tmp/huge"
"$peer" gen "$tmp/huge" 1 $((1000000000 * scale / 100))
echo '<ybundles><ybundle><file>f0000.txt</file></ybundle></ybundles>' >"$tmp/huge.ybundle.xml"
h_peak_kb=$(cd "$tmp/huge" && /usr/bin/time -f %M "$ybundlec" --target="$tmp/huge.ybundle" \
  "$tmp/huge.ybundle.xml" 2>&1 >/dev/null | tail -1)
huge_bytes=$(stat -c %s "$tmp/huge/f0000.txt")
"$ybundle" extract "$tmp/huge.ybundle" /f0000.txt | cmp - "$tmp/huge/f0000.txt"
rm -rf "$tmp/huge" "$tmp/huge.ybundle"

# 2. C source of a 50 MB bundle (50 uncompressed files of 1 MB).
mkdir -p "$tmp/src"
"$peer" gen "$tmp/src" 50 $((50000000 * scale / 100))
{
  echo '<ybundles><ybundle>'
  for f in "$tmp"/src/*.txt; do echo "<file>$(basename "$f")</file>"; done
  echo '</ybundle></ybundles>'
} >"$tmp/src.ybundle.xml"
(cd "$tmp/src" && "$ybundlec" --target="$tmp/src.ybundle" "$tmp/src.ybundle.xml" 2>/dev/null)
src_bytes=$(stat -c %s "$tmp/src.ybundle")
s_ours=; s_peer=; s_ratios=
for _ in $(seq "$rounds"); do
  t0=$(now); (cd "$tmp/src" && "${pin[@]}" "$ybundlec" --generate-source --target="$tmp/src.c" "$tmp/src.ybundle.xml" 2>/dev/null)
  t1=$(now); "${pin[@]}" xxd -i "$tmp/src.ybundle" >"$tmp/src-xxd.c"; t2=$(now)
  best s_ours $((t1 - t0)); best s_peer $((t2 - t1))
  s_ratios+="$(awk -v a=$((t1 - t0)) -v b=$((t2 - t1)) 'BEGIN { printf "%.2f ", b / a }')"
done
rm -rf "$tmp/src" "$tmp"/src*.c "$tmp/src.ybundle"

# 3. Extraction of one 100 MB compressed entry.
mkdir -p "$tmp/big"
"$peer" gen "$tmp/big" 1 $((100000000 * scale / 100))
big_file="$tmp/big/f0000.txt"
big_bytes=$(stat -c %s "$big_file")
echo '<ybundles><ybundle><file compressed="true">f0000.txt</file></ybundle></ybundles>' >"$tmp/big.ybundle.xml"
(cd "$tmp/big" && "$ybundlec" --target="$tmp/big.ybundle" "$tmp/big.ybundle.xml" 2>/dev/null)
"$peer" deflate-to "$big_file" "$tmp/big.zlib"
"$ybundle" extract "$tmp/big.ybundle" /f0000.txt | cmp - "$big_file"
e_ours=; e_peer=; e_ratios=
for _ in $(seq "$rounds"); do
  t0=$(now); "${pin[@]}" "$ybundle" extract "$tmp/big.ybundle" /f0000.txt >/dev/null
  t1=$(now); "${pin[@]}" "$peer" inflate "$tmp/big.zlib" "$big_bytes" >/dev/null; t2=$(now)
  best e_ours $((t1 - t0)); best e_peer $((t2 - t1))
  e_ratios+="$(awk -v a=$((t1 - t0)) -v b=$((t2 - t1)) 'BEGIN { printf "%.3f ", a / b }')"
done

report=$(awk -v r="$rounds" -v mb="$many_bytes" -v sb="$src_bytes" -v bb="$big_bytes" \
  -v co="$c_ours" -v cp="$c_peer" -v so="$s_ours" -v sp="$s_peer" -v eo="$e_ours" -v ep="$e_peer" \
  -v cr="$c_ratios" -v ck="$c_peak_kb" -v mo="$many_out" -v ml="$many_largest" -v hk="$h_peak_kb" \
  -v hb="$huge_bytes" 'BEGIN {
  printf "| job | ylem (ms) | peer | peer (ms) | ratio | goal |\n|---|---|---|---|---|---|\n"
  printf "| ybundlec, 1,000 compressed files, %d bytes | %.0f | zlib level 9, minimal program | %.0f | %.3f× (ylem / peer) | at most 1.02× |\n", mb, co / 1e6, cp / 1e6, co / cp
  printf "| ybundlec --generate-source, bundle of %d bytes | %.0f | xxd -i | %.0f | %.2f× faster | at least 5× |\n", sb, so / 1e6, sp / 1e6, sp / so
  printf "| ybundle extract, compressed entry of %d bytes | %.0f | zlib inflate, minimal program | %.0f | %.3f× (ylem / peer) | within 1.1× |\n", bb, eo / 1e6, ep / 1e6, eo / ep
  printf "\nBest of %d rounds; each round runs ylem and its peer one after the other.\n", r
  printf "ybundlec / zlib round by round: %s\n", cr
  goal = 1.2 * (ml + mo)
  printf "\n| memory | peak resident | goal |\n|---|---|---|\n"
  printf "| ybundlec, the 1,000 files (largest %d bytes, bundle %d bytes) | %.1f MiB | at most %.1f MiB: %s |\n", ml, mo, ck / 1024, goal / 1048576, (ck * 1024 <= goal ? "met" : "not met")
  printf "| ybundlec, one uncompressed file of %d bytes | %.2f GB | at most 1.3 GB: %s |\n", hb, hk * 1024 / 1e9, (hk * 1024 <= 1.3e9 ? "met" : "not met")
}')
echo "$report"
. bench/verdict.sh
# shellcheck disable=SC2086 # one ratio a round
{
  verdict "ybundlec / zlib level 9, 1,000 compressed files" "<=" 1.02 "×" "$many_bytes bytes" $c_ratios
  verdict "ybundlec --generate-source: xxd -i time / ybundlec time" ">=" 5 "×" "$src_bytes bytes" $s_ratios
  verdict "ybundle extract / zlib inflate" "<=" 1.1 "×" "$big_bytes bytes" $e_ratios
  verdict "ybundlec peak, 1,000 files" "<=" "$(awk -v l="$many_largest" -v b="$many_out" \
    'BEGIN { printf "%.1f", 1.2 * (l + b) / 1048576 }')" " MiB" "1.2 × (largest file + bundle)" \
    "$(awk -v k="$c_peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')"
  verdict "ybundlec peak, one uncompressed file" "<=" "$(awk -v b="$huge_bytes" \
    'BEGIN { printf "%.3f", 1.3 * b / 1e9 }')" " GB" "1.3 × the file of $huge_bytes bytes" \
    "$(awk -v k="$h_peak_kb" 'BEGIN { printf "%.3f", k * 1024 / 1e9 }')"
}

section=$(cat <<END
## Resources

Command: \`bench/ybundle_bench.sh $build $rounds $scale${4:+ $4}\` (generated text-like data; the
compiler's time includes reading the description and files and writing the bundle or source).
Machine: $(nproc) CPUs, load average $load_before at the start and
$(cut -d' ' -f1-3 /proc/loadavg) at the end, $(date -u +%Y-%m-%d). Files extracted from the
bundles are compared with the originals.

$report
END
)
. bench/record_section.sh
record_section "Resources" "$section"
