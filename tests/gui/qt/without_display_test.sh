#!/bin/sh
# SPDX-License-Identifier: MIT
# The window programs on a console: --help and --version answer without a
# display, a mistaken demo argument is named, and with no desktop reachable
# they say so and point to tavix-upgrade-cli instead of aborting. Qt's own
# options are taken as every Qt program takes them, and --trace-file appends
# time-stamped trace lines to its file.
# Usage: without_display_test.sh TAVIX-UPGRADE TAVIX-UPGRADE-DEMO
set -u
upgrade=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME STATUS PATTERN-IN-OUTPUT COMMAND...: runs COMMAND with no display.
expect() {
  name=$1 status=$2 pattern=$3
  shift 3
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" >"$work/out" 2>&1
  got=$?
  if [ "$got" -ne "$status" ] || ! grep -q -e "$pattern" "$work/out"; then
    echo "FAIL $name: exit $got (wanted $status), output:"
    cat "$work/out"
    failures=$((failures + 1))
  fi
}

expect "upgrade --help" 0 "--version" "$upgrade" --help
expect "upgrade --version" 0 "^tavix-upgrade [0-9]" "$upgrade" --version
expect "upgrade, no display" 1 "tavix-upgrade-cli" "$upgrade"
# A display that is named but cannot be reached (no server listens on it).
expect "upgrade, unreachable display" 1 "tavix-upgrade-cli" env DISPLAY=":$$9" "$upgrade"
expect "demo --help" 0 "usage: tavix-upgrade-demo" "$demo" --help
expect "demo DIR" 2 "is a directory" "$demo" "$work"
expect "demo, no display" 1 "tavix-upgrade-cli" "$demo"

# Qt's own options, with one dash or two, a value after them or after "=".
expect "upgrade, Qt options" 0 "^tavix-upgrade [0-9]" "$upgrade" -style fusion -reverse --platform=offscreen --version
expect "demo, Qt options" 0 "usage: tavix-upgrade-demo" "$demo" -style=fusion -reverse -platform offscreen --help
expect "upgrade, misspelt option" 1 "Unknown option 'stile'" "$upgrade" -stile fusion
expect "upgrade, trace file not writable" 2 "cannot open the trace file" "$upgrade" --trace-file "$work/none/trace.log"
expect "demo, trace file not writable" 2 "cannot open the trace file" "$demo" -platform offscreen --trace-file "$work/none/trace.log"

# The demo on Qt's offscreen platform for a few seconds: the trace is
# appended after what the file held, each line after its UTC time.
echo "an earlier line" >"$work/trace.log"
expect "demo runs offscreen" 124 "" timeout 8 "$demo" -platform offscreen -style fusion --trace-file "$work/trace.log"
if ! head -1 "$work/trace.log" | grep -qx "an earlier line" ||
   ! grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z tovin ' "$work/trace.log" ||
   grep -qvE '^(an earlier line|[0-9-]{10}T[0-9:.]{12}Z .*[^ ].*)$' "$work/trace.log"; then
  echo "FAIL trace file:"
  cat "$work/trace.log"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
