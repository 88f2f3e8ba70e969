#!/bin/bash
# SPDX-License-Identifier: MIT
# Stands in for qemu-system-x86_64 in the tests of run_in_vm.sh's choice of
# accelerator. Asked for KVM, it fails as $TAVIX_FAKE_KVM says:
#   emulation-failure  qemu's message for an instruction nested KVM cannot
#                      emulate, then a hang (the real one hangs too)
#   silent             a hang without a word
#   exit               qemu's message for a missing KVM, then exit 1
#   late-failure       the guest boots, then the emulation failure and a hang
# Asked for TCG, it plays a guest that boots and reports exit status 0.
accel=""
while [ $# -gt 0 ]; do
  [ "$1" = -accel ] && accel="$2"
  shift
done
if [ "$accel" = kvm ]; then
  case "${TAVIX_FAKE_KVM:-}" in
    emulation-failure) printf 'KVM internal error. Suberror: 1\nemulation failure\n' >&2; exec sleep 600 ;;
    silent) exec sleep 600 ;;
    exit) echo "Could not access KVM kernel module: No such file or directory" >&2; exit 1 ;;
    late-failure) printf 'TAVIX-VM-INIT\r\n'; sleep 1; printf 'KVM internal error. Suberror: 1\nemulation failure\n' >&2
                  exec sleep 600 ;;
  esac
  exit 2
fi
printf 'TAVIX-VM-INIT\r\nTAVIX-VM-EXIT 0\r\n'
