#!/usr/bin/env bash
# Runs the demo window on a private X server and accessibility bus, and lets
# a11y_upgrade.py read it as a screen reader would and press "Upgrade".
#   a11y_upgrade.sh PATH/TO/tavix-upgrade-demo
# Exit 77 (skipped) when Xvfb, D-Bus, the AT-SPI bus or pyatspi is missing.
set -euo pipefail
demo=${1:?usage: a11y_upgrade.sh PATH/TO/tavix-upgrade-demo}
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
[ -x /usr/bin/Xvfb ] || skip "Xvfb is not installed"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi-bus-launcher is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"

if [ -z "${TAVIX_A11Y_SESSION:-}" ]; then
  # Outside: a private X server, then this script again inside a private
  # D-Bus session.
  work=$(mktemp -d)
  xvfb_pid=""
  cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
  }
  trap cleanup EXIT
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/displayfd" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  read -r -t 20 number <"$work/displayfd" || skip "Xvfb did not start"
  status=0
  TAVIX_A11Y_SESSION="$work" DISPLAY=":$number" dbus-run-session -- "$0" "$demo" || status=$?
  exit "$status"
fi

# Inside the session: the accessibility bus, the demo, the reader.
work=$TAVIX_A11Y_SESSION
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/bus.log" 2>&1 &
pids+=($!)
sleep 1

mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
cat >"$work/profile.json" <<'JSON'
{ "units": [ { "timing": "usb-full-speed" } ], "waitScale": 0.5 }
JSON
(cd "$work" && XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  CANBERRA_DRIVER=null exec "$demo" "$work/profile.json" >"$work/demo.log" 2>&1) &
pids+=($!)

status=0
/usr/bin/python3 "$here/a11y_upgrade.py" "$(basename "$demo")" || status=$?
[ "$status" -eq 0 ] || { echo "--- demo output"; cat "$work/demo.log"; }
exit "$status"
