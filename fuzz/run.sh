#!/usr/bin/env bash
# Runs the libFuzzer targets built in BINDIR (fuzz-<target>), one after the
# other.
#
#   fuzz/run.sh long BINDIR SECONDS TARGET...
#       Fuzzes each target for SECONDS.  New inputs go to the working
#       corpus fuzz/findings/<target>/corpus/, which starts from (and keeps
#       reading) the committed seeds fuzz/corpus/<target>/ and regression
#       inputs fuzz/regressions/<target>/; inputs that crash, leak, hang or
#       exhaust memory are written to fuzz/findings/<target>/.  The whole
#       log is fuzz/findings/<target>/fuzz.log.  Goes on with the next
#       target after a finding; fails at the end if there was one.
#
#   fuzz/run.sh smoke BINDIR TARGET...
#       For `make test`: runs every committed seed and regression input once,
#       then SMOKE_RUNS mutations (at most SMOKE_SECONDS) from a fixed seed,
#       with new inputs in a throw-away directory.  Fails at the first target
#       that crashes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:?mode: long or smoke}
bindir=$(cd "${2:?BINDIR}" && pwd)
shift 2
seconds=0
if [ "$mode" = long ]; then
  seconds=${1:?SECONDS}
  shift
fi
[ $# -gt 0 ] || { echo "run.sh: no targets named" >&2; exit 2; }

smoke_runs=${SMOKE_RUNS:-2000}
smoke_seconds=${SMOKE_SECONDS:-20}

# The committed inputs of a target: seeds, then regressions (when there are any).
inputs() {
  local t=$1
  echo "$root/fuzz/corpus/$t"
  [ -d "$root/fuzz/regressions/$t" ] && echo "$root/fuzz/regressions/$t"
  return 0
}

# Options every run of a target gets: its dictionary, and where findings go.
options() {
  local t=$1 findings=$2
  echo "-artifact_prefix=$findings/"
  echo "-rss_limit_mb=2048"
  [ -f "$root/fuzz/dict/$t.dict" ] && echo "-dict=$root/fuzz/dict/$t.dict"
  return 0
}

failed=()
for t in "$@"; do
  bin=$bindir/fuzz-$t
  [ -x "$bin" ] || { echo "run.sh: $bin is missing (make fuzz builds it)" >&2; exit 2; }
  findings=$root/fuzz/findings/$t
  mkdir -p "$findings"
  mapfile -t opts < <(options "$t" "$findings")
  mapfile -t dirs < <(inputs "$t")

  if [ "$mode" = long ]; then
    mkdir -p "$findings/corpus"
    log=$findings/fuzz.log
    echo "== fuzz-$t: $seconds s (log: ${log#"$root"/})"
    status=0
    "$bin" "${opts[@]}" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      "$findings/corpus" "${dirs[@]}" >"$log" 2>&1 || status=$?
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
    if [ $status -ne 0 ]; then
      echo "!! fuzz-$t found something (exit status $status); see $log and $findings/"
      grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$log" | head -n 8 || true
      failed+=("$t")
    fi
  else
    scratch=$(mktemp -d)
    mkdir "$scratch/new"
    log=$scratch/log
    echo "== fuzz-$t: seeds, regressions and $smoke_runs mutations"
    status=0
    "$bin" "${opts[@]}" -seed=1 -runs="$smoke_runs" -max_total_time="$smoke_seconds" -timeout=10 \
      "$scratch/new" "${dirs[@]}" >"$log" 2>&1 </dev/null || status=$?
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" || true
    if [ $status -ne 0 ]; then
      tail -n 40 "$log"
      echo "!! fuzz-$t failed (exit status $status); the input is in ${findings#"$root"/}/"
      rm -rf "$scratch"
      exit 1
    fi
    rm -rf "$scratch"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Findings in: ${failed[*]} (fuzz/findings/<target>/)"
  exit 1
fi
