#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs orca_speech.py on a private desktop.
#   orca_speech.sh PATH/TO/tavix-upgrade-demo CASE
# Exit 77 (skipped) when Orca, xdotool or the desktop's parts are missing, or
# when another Orca of the same user is running.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in orca xdotool speech-dispatcher; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
# A screen reader of this user that is already running (a developer's own
# desktop) answers the same session's requests and takes over the speech
# server: the test would wait for speech that never comes.
if pgrep -u "$(id -u)" -f '(^|[ /])orca( |$)' >/dev/null; then
  echo "SKIP: another Orca of this user is running (pid $(pgrep -u "$(id -u)" -f '(^|[ /])orca( |$)' | head -1)); stop it to run this test"
  exit 77
fi
exec "$here/../a11y/private_desktop.sh" /usr/bin/python3 "$here/orca_speech.py" "$@"
