#!/bin/sh
# SPDX-License-Identifier: MIT
# The Win32 demo with --trace-file for a few seconds: the trace is appended
# after what the file held, each line after its UTC time.
# Usage: trace_file_test.sh WINE-RUN DEMO.EXE
set -u
wine_run=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "an earlier line" >"$work/trace.log"
timeout 15 "$wine_run" "$demo" --trace-file "$(winepath -w "$work/trace.log" 2>/dev/null || echo "$work/trace.log")" \
  >"$work/out" 2>&1
if head -1 "$work/trace.log" | grep -qx "an earlier line" &&
   grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z tovin ' "$work/trace.log" &&
   ! grep -qvE '^(an earlier line|[0-9-]{10}T[0-9:.]{12}Z .*[^ ].*)$' "$work/trace.log"; then
  exit 0
fi
echo "FAIL trace file:"
cat "$work/trace.log"
exit 1
