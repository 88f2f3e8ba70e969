#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on a private desktop for the screen-reader tests: its own X
# server, D-Bus session and AT-SPI bus, so that tests running side by side
# (and the desktop of whoever runs them) never meet.
#   private_desktop.sh [--display-only] COMMAND [ARG...]
# The command sees DISPLAY, the session bus with org.a11y.Bus on it, and
# TAVIX_DESKTOP_WORK, a scratch directory removed afterwards; with
# --display-only just the X server and the scratch directory (for programs
# that need a screen and no screen reader). Exits with the command's status;
# 77 (skipped) when Xvfb, D-Bus or the AT-SPI bus is missing; 1 when the X
# server does not answer.
set -euo pipefail
launcher=/usr/libexec/at-spi-bus-launcher

skip() { echo "SKIP: $*"; exit 77; }

display_only=""
if [ "${1:-}" = --display-only ]; then
  display_only=1
  shift
fi

if [ -z "${TAVIX_DESKTOP_WORK:-}" ]; then
  [ -x /usr/bin/Xvfb ] || skip "Xvfb is not installed"
  if [ -z "$display_only" ]; then
    command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"
    [ -x "$launcher" ] || skip "at-spi-bus-launcher is not installed"
  fi
  # Outside: a private X server (the first free display, chosen by the
  # server itself: xvfb-run's guess races with other tests), then the
  # command on it, or with the screen reader's buses this script again
  # inside a private D-Bus session.
  work=$(mktemp -d)
  xvfb_pid=""
  # Nothing here may fail: under errexit a failing step would replace the
  # command's status (the server's own, for one).
  cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work" || true
  }
  trap cleanup EXIT
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "${TAVIX_DESKTOP_SCREEN:-1280x800x24}" \
    3>"$work/displayfd" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  read -r -t 60 number <"$work/displayfd" || skip "Xvfb did not start"
  # The number alone does not make the display reachable for every client
  # at once on a loaded machine: the command starts once an X client has
  # got through (or the server's socket is there, without xdpyinfo).
  answers() {
    if command -v xdpyinfo >/dev/null; then
      xdpyinfo -display ":$number" >/dev/null 2>&1
    else
      [ -S "/tmp/.X11-unix/X$number" ]
    fi
  }
  waited=0
  until answers; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$waited" -ge 600 ]; then
      echo "FAIL: the X server on :$number ended or did not answer within 60 s"
      cat "$work/xvfb.log"
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  status=0
  if [ -n "$display_only" ]; then
    TAVIX_DESKTOP_WORK="$work" DISPLAY=":$number" "$@" || status=$?
  else
    TAVIX_DESKTOP_WORK="$work" DISPLAY=":$number" dbus-run-session -- "$0" "$@" || status=$?
  fi
  exit "$status"
fi

# Inside the session: the accessibility bus, then the command.
work=$TAVIX_DESKTOP_WORK
"$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
bus_pid=$!
cleanup() {
  # The launcher's own bus daemon first, by its process id, then the
  # launcher; SIGKILL, as neither needs to tidy anything up.
  for child in $(pgrep -P "$bus_pid" 2>/dev/null); do kill -KILL "$child" 2>/dev/null || true; done
  kill -KILL "$bus_pid" 2>/dev/null || true
  wait "$bus_pid" 2>/dev/null || true
}
trap cleanup EXIT

ready=""
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
      >/dev/null 2>&1; then
    ready=1
    break
  fi
  sleep 0.1
done
[ -n "$ready" ] || skip "the AT-SPI bus did not start"

"$@"
