#!/usr/bin/env bash
# Runs one fuzz target for a bounded time from its seed corpus:
#   run_fuzz_target.sh BINARY SEED_DIR WORK_DIR SECONDS
# TAVIX_FUZZ_SECONDS, when set, overrides SECONDS. New inputs go to
# WORK_DIR/corpus (kept between runs), a crashing input to
# WORK_DIR/artifacts (emptied at the start of each run). Writes one summary
# line to WORK_DIR/summary.txt and stdout; fails when the target crashed.
set -u
binary=$1 seeds=$2 work=$3
seconds=${TAVIX_FUZZ_SECONDS:-$4}
name=$(basename "$binary")
mkdir -p "$work/corpus"
rm -rf "$work/artifacts" && mkdir -p "$work/artifacts"
log=$work/last.log
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" >"$log" 2>&1
status=$?
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
crashes=$(find "$work/artifacts" -type f | wc -l)
summary="$name: ${executions:-0} executions in ${seconds} s, ${crashes} crashes, corpus $(find "$work/corpus" -type f | wc -l) inputs"
echo "$summary" | tee "$work/summary.txt"
if [ "$status" -ne 0 ]; then
  find "$work/artifacts" -type f -printf 'reproducer: %p\n'
  tail -n 60 "$log"
fi
exit "$status"
