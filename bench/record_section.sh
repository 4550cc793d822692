# Sourced by the benchmark scripts: record_section HEADING TEXT [top] replaces the section
# "## HEADING" of bench/RESULTS.md with TEXT (which starts with that heading line),
# leaving the sections of the other benchmarks alone. The section goes at the end, or
# right below the file's title with "top".
record_section() {
  local heading=$1 text=$2 top=${3:-} results=bench/RESULTS.md
  [ -f "$results" ] || printf '# Benchmark results\n' >"$results"
  HEADING="## $heading" SECTION="$text" TOP="$top" awk '
    /^## / { skip = ($0 == ENVIRON["HEADING"]) }
    !skip { print }
    NR == 1 && ENVIRON["TOP"] != "" { print ""; print ENVIRON["SECTION"]; print "" }
    END { if (ENVIRON["TOP"] == "") { print ""; print ENVIRON["SECTION"] } }
  ' "$results" | cat -s >"$results.tmp"
  mv "$results.tmp" "$results"
}
