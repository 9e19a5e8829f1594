#!/usr/bin/env bash
# Prints the results of a benchmark run as one markdown table: each figure,
# its ratio to the baseline of the same run, the target on that ratio (met
# or not met), the figure of the kept earlier run and the change, marked
# "slower" when it is worse by more than 10 % (the ratio's change where the
# figure has a ratio, else the figure's).
#
#   bench/report.sh RESULTS.tsv KEPT.tsv "NOTE"   (KEPT.tsv may be missing)
# The files' rows: key, label, value, unit, detail, base key, base name,
# target (">=1", "<=1.5" or "-"), better ("+" higher, "-" lower, "=" a
# baseline, which is never marked slower: it is not Quarn).
set -euo pipefail
new=$1 kept=$2 note=$3
[ -f "$kept" ] || kept=/dev/null
awk -F"\t" -v keptfile="$kept" -v note="$note" -v when="$(date -u '+%Y-%m-%d %H:%M UTC')" '
  function num(v) { return v ~ /^-?[0-9]+(\.[0-9]+)?$/ }
  function fmt(v) { return v >= 100 ? sprintf("%.0f", v) : v >= 10 ? sprintf("%.1f", v) : sprintf("%.2f", v) }
  FILENAME == keptfile { prev[$1] = $3; next }
  { n++; key[n] = $1; label[n] = $2; val[n] = $3; unit[n] = $4; detail[n] = $5
    base[n] = $6; vs[n] = $7; target[n] = $8; better[n] = $9; value[$1] = $3
    if ($6 != "-") isbase[$6] = 1 }
  END {
    printf "## Quarn benchmark, %s (%s)\n\n", when, note
    print "| Measurement | Figure | Ratio (this run) | Target | Previous run | Change |"
    print "|---|---|---|---|---|---|"
    for (i = 1; i <= n; i++) {
      if (key[i] ~ /^_/) continue
      if (num(val[i])) fig = fmt(val[i]) " " unit[i] (detail[i] != "" ? " (" detail[i] ")" : "")
      else fig = detail[i] != "" ? detail[i] : val[i]
      ratio = ""; r = ""
      if (base[i] != "-" && num(val[i]) && num(value[base[i]]) && value[base[i]] > 0) {
        r = val[i] / value[base[i]]; ratio = sprintf("%.2f× %s", r, vs[i])
      } else if (base[i] != "-") ratio = "n/a"
      else if (key[i] in isbase) ratio = "baseline"
      tgt = ""
      if (target[i] != "-") {
        op = substr(target[i], 1, 2); lim = substr(target[i], 3) + 0
        tgt = (op == ">=" ? "≥ " : "≤ ") lim "×: "
        if (r == "") { tgt = tgt "n/a"; na++ }
        else if (op == ">=" ? r >= lim : r <= lim) { tgt = tgt "met"; met++ }
        else { tgt = tgt "**not met**"; notmet++ }
      }
      # The change of the figure, and of the ratio where there is one: the
      # ratio is what tells a slower Quarn from a busier machine.
      was = ""; change = ""
      if ((key[i] in prev) && num(prev[key[i]])) {
        was = fmt(prev[key[i]]) " " unit[i]
        if (num(val[i]) && prev[key[i]] > 0) {
          pct = (val[i] / prev[key[i]] - 1) * 100
          change = sprintf("%+.0f %%", pct)
          if (r != "" && num(prev[base[i]]) && prev[base[i]] > 0) {
            pct = (r / (prev[key[i]] / prev[base[i]]) - 1) * 100
            change = change sprintf(", ratio %+.0f %%", pct)
          }
          if (better[i] == "+" ? pct < -10 : better[i] == "-" && pct > 10) change = change " **slower**"
        }
      }
      printf "| %s | %s | %s | %s | %s | %s |\n", label[i], fig, ratio, tgt, was, change
    }
    printf "\nTargets: %d met, %d not met, %d not measured.\n", met, notmet, na
  }' "$kept" "$new"
