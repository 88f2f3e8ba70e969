#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a11y_answers.py on a private desktop.
#   a11y_answers.sh PATH/TO/tavix-upgrade-demo CASE
# Exit 77 (skipped) when Debian's Python with pyatspi, xdotool or the
# desktop's parts are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit 77; }
exec "$here/private_desktop.sh" /usr/bin/python3 "$here/a11y_answers.py" "$@"
