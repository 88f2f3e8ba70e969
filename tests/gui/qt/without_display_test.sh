#!/bin/sh
# SPDX-License-Identifier: MIT
# The window programs on a console: --help and --version answer without a
# display, a mistaken demo argument is named, and with no desktop reachable
# they say so and point to tavix-upgrade-cli instead of aborting.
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

[ "$failures" -eq 0 ]
