# shellcheck shell=bash
# Sourced by the benchmark scripts: one verdict line per goal, which bench/run_all.sh
# gathers into the "Verdicts" table of bench/RESULTS.md.
#   verdict ROW OP GOAL UNIT BESIDE FIGURE...
# OP is <= or >= (or none: a figure recorded beside the others, GOAL empty); the verdict is taken on the median of the FIGUREs (one a repeat), so a
# single disturbed repeat does not turn it. The line also shows every repeat, and flags
# a row whose repeats spread by more than 20 % (largest / smallest) as unstable. UNIT
# follows each number (× for ratios); BESIDE is shown as it is (may be empty).
# Line: verdict: ROW | MEDIAN UNIT (repeats: ...) | OP GOAL UNIT | met or not met[, unstable] | BESIDE
verdict() {
  local row=$1 op=$2 goal=$3 unit=$4 beside=$5
  shift 5
  printf '%s\n' "$@" | sort -g | awk -v row="$row" -v op="$op" -v goal="$goal" -v unit="$unit" \
    -v beside="$beside" -v all="$*" '
    { v[NR] = $1 }
    END {
      m = v[int((NR + 1) / 2)]
      mv = m + 0
      if (NR % 2 == 0) { # the mean of the middle two, shown with one place more than the figures
        places = (match(m, /\.[0-9]+$/) ? RLENGTH : 1)
        mv = (v[NR / 2] + v[NR / 2 + 1]) / 2
        m = sprintf("%." places "f", mv)
      }
      met = (op == "<=" ? mv <= goal + 0 : mv >= goal + 0)
      goal_text = (op == "none" ? "no goal" : (op == "<=" ? "≤ " : "≥ ") goal unit)
      verdict_text = (op == "none" ? "recorded" : (met ? "met" : "not met"))
      gsub(/ /, unit ", ", all)
      printf "verdict: %s | %s%s (repeats: %s%s) | %s | %s%s | %s\n", row, m, unit, all, unit,
        goal_text, verdict_text,
        (v[1] > 0 && v[NR] / v[1] > 1.2 ? ", unstable (repeats spread > 20 %)" : ""), beside
    }'
}
