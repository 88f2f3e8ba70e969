#!/bin/bash
# SPDX-License-Identifier: MIT
# run_in_vm.sh under each way KVM can fail (tests/vm/fake_qemu.sh plays
# qemu): each time the runner gives KVM up within a few seconds, boots again
# under TCG, says so, and passes the command's status on. A kernel cache of
# placeholder files keeps it from fetching a kernel the fake never boots.
#   accelerator_fallback_test.sh
# Exit 77 where the runner skips (no static busybox, cpio, ...).
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavix-vm-fallback.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cache/modules"
for file in vmlinux modules/hid.ko modules/uhid.ko modules/hid-generic.ko; do echo placeholder >"$work/cache/$file"; done

failures=0
#  how KVM fails      what the runner must say of it
cases=(
  "emulation-failure  KVM failed (KVM internal error"
  "silent             KVM failed (no boot within 2s)"
  "exit               KVM failed (qemu ended before the guest ran: Could not access KVM"
  "late-failure       KVM failed (KVM internal error"
)
for entry in "${cases[@]}"; do
  mode=${entry%% *}
  said=$(echo "${entry#"$mode"}" | sed 's/^ *//')
  started=$SECONDS
  status=0
  TAVIX_VM_QEMU="$here/fake_qemu.sh" TAVIX_VM_ACCEL=kvm TAVIX_VM_KVM_BOOT_SECONDS=2 TAVIX_FAKE_KVM="$mode" \
    "$here/run_in_vm.sh" --cache "$work/cache" -- true >"$work/out" 2>&1 || status=$?
  took=$((SECONDS - started))
  [ "$status" = 77 ] && { cat "$work/out"; exit 77; }
  problem=""
  [ "$status" = 0 ] || problem="exit status $status"
  grep -qF "run_in_vm: $said" "$work/out" || problem+=" no \"$said\""
  grep -qF "run_in_vm: ran under TCG" "$work/out" || problem+=" no \"ran under TCG\""
  # Given up long before the hang's own end (600 s) or the run's time-out.
  [ "$took" -lt 60 ] || problem+=" took ${took}s"
  if [ -n "$problem" ]; then
    echo "FAIL $mode:$problem"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  else
    echo "ok   $mode (${took}s)"
  fi
done
[ "$failures" = 0 ]
