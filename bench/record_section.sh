# Sourced by the benchmark scripts: record_section HEADING TEXT replaces the section
# "## HEADING" of bench/RESULTS.md with TEXT (which starts with that heading line),
# leaving the sections of the other benchmarks alone.
record_section() {
  local heading=$1 text=$2 results=bench/RESULTS.md
  [ -f "$results" ] || printf '# Benchmark results\n' >"$results"
  HEADING="## $heading" SECTION="$text" awk '
    /^## / { skip = ($0 == ENVIRON["HEADING"]) }
    !skip { print }
    END { print ""; print ENVIRON["SECTION"] }
  ' "$results" | cat -s >"$results.tmp"
  mv "$results.tmp" "$results"
}
