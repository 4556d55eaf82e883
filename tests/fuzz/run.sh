#!/usr/bin/env bash
# Runs every fuzz target (or those named) for SECONDS each over its seeds and what earlier runs
# found, and fails when any target reports a finding. Expects the fuzz build (DZ_FUZZ=ON) in
# BUILD (default build/fuzz) and the seeds from make_corpus.sh in BUILD/corpus.
# Usage: tests/fuzz/run.sh SECONDS [TARGET...]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:?usage: run.sh SECONDS [TARGET...]}
shift
build=${BUILD:-$root/build/fuzz}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(parse gif jpeg_header jpeg_decode jpeg_pdecode jpeg_region exif encoder)
[ -d "$build/corpus" ] || "$root/tests/fuzz/make_corpus.sh" "$build/corpus" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  exe=$build/tests/fuzz/fuzz_$t
  [ -x "$exe" ] || { echo "$t: no program $exe"; status=1; continue; }
  work=$build/fuzz-work/$t findings=$build/fuzz-findings/$t
  mkdir -p "$work" "$findings"
  log=$build/fuzz-work/$t.log stamp=$build/fuzz-work/$t.stamp
  touch "$stamp"
  "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=70000 -print_final_stats=1 \
         -artifact_prefix="$findings/" "$work" "$build/corpus/$t" >"$log" 2>&1
  rc=$?
  stats=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -n 1)
  if [ $rc -ne 0 ] || [ -n "$(find "$findings" -type f -newer "$stamp")" ]; then
    echo "$t: FINDING (exit $rc), inputs in $findings"
    grep -E -A30 'ERROR: |runtime error|deadly signal|timeout|out-of-memory' "$log" | head -n 60
    status=1
  else
    echo "$t: clean after ${seconds}s: $stats"
  fi
done
exit $status
