#!/usr/bin/env bash
# Runs the demo window on a private desktop and lets a11y_upgrade.py read it
# as a screen reader would and press "Upgrade".
#   a11y_upgrade.sh PATH/TO/tavix-upgrade-demo
# Exit 77 (skipped) when Xvfb, D-Bus, the AT-SPI bus, pyatspi or xdotool is
# missing.
set -euo pipefail
demo=$(realpath "${1:?usage: a11y_upgrade.sh PATH/TO/tavix-upgrade-demo}")
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${TAVIX_DESKTOP_WORK:-}" ]; then
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
  command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit 77; }
  exec "$here/private_desktop.sh" "$0" "$demo"
fi

# On the private desktop: the demo, then the reader.
work=$TAVIX_DESKTOP_WORK
demo_pid=""
cleanup() { [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT

mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
cat >"$work/profile.json" <<'JSON'
{ "units": [ { "timing": "usb-full-speed" } ], "waitScale": 0.5 }
JSON
(cd "$work" && XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  CANBERRA_DRIVER=null exec "$demo" "$work/profile.json" >"$work/demo.log" 2>&1) &
demo_pid=$!

# The window is said only once it is active; no window manager runs here to
# activate it.
caption="Tavix Firmware Upgrade Utility vB0.00.00.02r00"
window=""
for _ in $(seq 300); do
  window=$(xdotool search --name "$caption" 2>/dev/null | head -1) || true
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] && xdotool windowfocus --sync "$window"

status=0
/usr/bin/python3 "$here/a11y_upgrade.py" "$(basename "$demo")" || status=$?
[ "$status" -eq 0 ] || { echo "--- demo output"; cat "$work/demo.log"; }
exit "$status"
