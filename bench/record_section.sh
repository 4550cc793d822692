# Sourced by the benchmark scripts: record_section HEADING TEXT [top] replaces the section
# "## HEADING" of bench/RESULTS.md with TEXT (which starts with that heading line),
# leaving the sections of the other benchmarks alone. The section stays where it was; a
# new one goes at the end, or right below the file's title with "top". Notes written by
# hand below the line "<!-- notes -->" of the old section are kept below the new text.
record_section() {
  local heading=$1 text=$2 top=${3:-} results=bench/RESULTS.md
  [ -f "$results" ] || printf '# Benchmark results\n' >"$results"
  HEADING="## $heading" SECTION="$text" TOP="$top" awk '
    function section() {
      placed = 1
      print ENVIRON["SECTION"]
      if (notes != "") printf "\n%s", notes
      print ""
    }
    # First pass: the notes of the old section.
    FNR == NR {
      if (/^## /) in_section = ($0 == ENVIRON["HEADING"])
      if (in_section && $0 == "<!-- notes -->") in_notes = 1
      if (in_section && in_notes) notes = notes $0 "\n"
      next
    }
    /^## / {
      skip = ($0 == ENVIRON["HEADING"])
      if (skip && ENVIRON["TOP"] == "" && !placed) { print ""; section() }
    }
    !skip { print }
    FNR == 1 && ENVIRON["TOP"] != "" { print ""; section() }
    END { if (!placed) { print ""; section() } }
  ' "$results" "$results" | cat -s >"$results.tmp"
  mv "$results.tmp" "$results"
}
