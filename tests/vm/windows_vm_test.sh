#!/bin/bash
# SPDX-License-Identifier: MIT
# The Windows build's CLI under Wine inside the test VM, against a unit on
# the kernel's HID bus, with the Linux build's CLI as the yardstick
# (windows_vm_test.cpp). The VM runs on this machine's own root
# (run_in_vm.sh --host-root), so Wine, udev and the build folders are the
# installed ones; the Wine prefix is made here, where it takes seconds (in
# the emulated VM minutes), and shared writable with the VM.
#
# usage: windows_vm_test.sh --cache DIR --exe CLI.EXE --test PROGRAM
#                           --path DIR[:DIR...] [-- TEST-ARG...]
#   --cache  run_in_vm.sh's kernel cache; the prefix is kept there too
#   --exe    the Windows build's tavix-upgrade-cli.exe
#   --test   the test program (run in the VM)
#   --path   folders of tavix-upgrade-cli and tavix-upgrade-sim
# Passed on to the test: TAVIX_VM_WINDOWS_UPGRADES (how many Windows upgrades
# in a row, default 20), TAVIX_VM_SERVICES_WINEDEBUG (WINEDEBUG of Wine's
# services, whose log a failure shows).
# Exit 77 (skip) where Wine or the Windows build is missing, or no VM can
# be had.
set -u
here=$(cd "$(dirname "$0")" && pwd)
cache="" exe="" test="" path=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cache) cache="$2"; shift 2 ;;
    --exe) exe="$2"; shift 2 ;;
    --test) test="$2"; shift 2 ;;
    --path) path="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "windows_vm_test: unknown option $1" >&2; exit 2 ;;
  esac
done
skip() { echo "windows_vm_test: SKIP: $*" >&2; exit 77; }
for tool in wine wineboot wineserver; do
  command -v "$tool" >/dev/null || skip "$tool not installed (package wine64)"
done
[ -x /lib/systemd/systemd-udevd ] || skip "no systemd-udevd (package udev)"
[ -f "$exe" ] || skip "no Windows build of the CLI at $exe (cmake --preset windows && cmake --build build-windows)"
mkdir -p "$cache" && cache=$(cd "$cache" && pwd) || exit 1

# The prefix, once per Wine version. Debian's Wine 8 has no SDL2: its SDL
# bus fails, and the HID bus driver then never starts its udev bus, unless
# SDL is switched off.
template="$cache/wine-prefix"
wine_version=$(wine --version 2>/dev/null)
(
  flock 9
  if [ "$(cat "$template/.made-by" 2>/dev/null)" != "$wine_version" ]; then
    rm -rf "$template"
    export WINEPREFIX="$template" WINEDEBUG=-all
    echo "windows_vm_test: making the Wine prefix ($wine_version)" >&2
    wineboot --init >/dev/null 2>&1 </dev/null 9>&- &&
      wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1 </dev/null 9>&- &&
      wineserver --wait &&
      echo "$wine_version" >"$template/.made-by" || { echo "windows_vm_test: cannot make the prefix" >&2; exit 1; }
  fi
) 9>"$cache/wine-prefix.lock" || exit 1

# Each run gets its own copy: hard links for the files Wine only reads
# (most of the prefix's 700 MB), real copies of the registry, which the
# server rewrites.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tavix-wine-prefix.XXXXXX") || exit 1
trap 'rm -rf "$prefix"' EXIT
cp -al "$template/." "$prefix/" && for reg in "$template"/*.reg; do cp --remove-destination "$reg" "$prefix/"; done ||
  { echo "windows_vm_test: cannot copy the prefix" >&2; exit 1; }

# The VM's /tmp and /run are empty: the folders of the programs that lie
# there (a checkout under /tmp) are shared at their own paths.
shares=()
IFS=: read -r -a folders <<<"$(dirname "$test"):$(dirname "$exe"):$path"
for folder in "${folders[@]}"; do
  case "$folder" in
    /tmp/?* | /run/?*)
      case " ${shares[*]} " in *" $folder=$folder "*) ;; *) shares+=(--share "$folder=$folder") ;; esac ;;
  esac
done

# Wine runs no program from a writable 9p share (its image mapping fails
# there, silently): the .exe is copied into the VM's /tmp first. udevd
# before the first unit: Wine's HID bus learns of arrivals and
# removals from it.
"$here/run_in_vm.sh" --cache "$cache" --host-root --share "$prefix=/run/wine-prefix" "${shares[@]}" --memory 2048 --timeout 900 -- \
  /usr/bin/env PATH="$path:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin" WINEPREFIX=/run/wine-prefix WINEDEBUG=-all \
  TAVIX_WINDOWS_CLI="$exe" ${TAVIX_VM_WINDOWS_UPGRADES:+TAVIX_VM_WINDOWS_UPGRADES="$TAVIX_VM_WINDOWS_UPGRADES"} \
  ${TAVIX_VM_SERVICES_WINEDEBUG:+TAVIX_VM_SERVICES_WINEDEBUG="$TAVIX_VM_SERVICES_WINEDEBUG"} /bin/sh -c \
  'cp "$TAVIX_WINDOWS_CLI" /tmp/tavix-upgrade-cli.exe && export TAVIX_WINDOWS_CLI=/tmp/tavix-upgrade-cli.exe &&
   /lib/systemd/systemd-udevd --daemon && exec "$@"' sh "$test" "$@"
