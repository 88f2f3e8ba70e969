#!/usr/bin/env bash
# Runs orca_speech.py on a private desktop.
#   orca_speech.sh PATH/TO/tavix-upgrade-demo CASE
# Exit 77 (skipped) when Orca, xdotool or the desktop's parts are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in orca xdotool speech-dispatcher; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
exec "$here/../a11y/private_desktop.sh" /usr/bin/python3 "$here/orca_speech.py" "$@"
