#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs one command line inside a small VM: a stock Debian kernel under qemu
# with an initramfs of busybox, the hid, uhid and hid-generic modules, and the
# programs and files given with --add. There the command meets a real kernel
# HID stack: /dev/uhid to create units, /dev/hidrawN to reach them.
#
# usage: run_in_vm.sh [--cache DIR] [--add PATH[=VM_PATH]]... [--timeout SECONDS]
#                     [--memory MB] [--host-root [--share DIR=VM_PATH]...] -- COMMAND [ARG]...
#   --cache    where the kernel package's vmlinux and modules are kept
#              (default: $TAVIX_VM_CACHE, else ./vm-cache)
#   --add      a file for the VM; programs go to /usr/local/bin (on PATH) with
#              the shared libraries they need, other files to /data, unless
#              VM_PATH says where
#   --timeout  seconds for the whole boot-run-poweroff cycle (default 240)
#   --host-root  the command runs on this machine's own root file system,
#              shared read-only over virtio-9p and entered with chroot: every
#              program and library installed here (Wine, udev, the build
#              folders) is there under its own path. /tmp, /run and /dev/shm
#              are empty tmpfs, /dev, /proc and /sys the VM's own; the command
#              starts in /tmp/work with HOME=/tmp/work. Needs the kernel's
#              virtio and 9p modules (fetched with the others).
#   --share    (with --host-root) DIR shared writable at VM_PATH, a path
#              under /tmp or /run; what the VM writes there stays in DIR
#
# The command runs as root under busybox sh in /work (writable), without a
# udev daemon. Several programs in one run, for example:
#   run_in_vm.sh --add build/sim/uhid/tavix-upgrade-sim --add profile.json -- \
#     sh -c 'tavix-upgrade-sim --uhid /data/profile.json >/tmp/sim & sleep 1; some-check /dev/hidraw0' Exit status: the command's own (77 turned into 1, so that a
# failing command is never taken for a skip); 77 when no VM can be had (qemu
# or the kernel package missing); 1 when the VM did not report an exit.
set -u

SKIP=77
cache="${TAVIX_VM_CACHE:-$PWD/vm-cache}"
timeout_s=240
memory_mb=512
adds=()
host_root=""
shares=()

skip() { echo "run_in_vm: SKIP: $*" >&2; exit $SKIP; }
fail() { echo "run_in_vm: FAIL: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --cache) cache="$2"; shift 2 ;;
    --add) adds+=("$2"); shift 2 ;;
    --timeout) timeout_s="$2"; shift 2 ;;
    --memory) memory_mb="$2"; shift 2 ;;
    --host-root) host_root=1; shift ;;
    --share) shares+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "run_in_vm: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "run_in_vm: no command given" >&2; exit 2; }
[ ${#shares[@]} = 0 ] || [ -n "$host_root" ] || { echo "run_in_vm: --share needs --host-root" >&2; exit 2; }
for share in "${shares[@]}"; do
  case "$share" in
    *=/tmp/?*|*=/run/?*) [ -d "${share%%=*}" ] || { echo "run_in_vm: no such folder: ${share%%=*}" >&2; exit 2; } ;;
    *) echo "run_in_vm: --share takes DIR=VM_PATH with VM_PATH under /tmp or /run, not $share" >&2; exit 2 ;;
  esac
done

qemu=$(command -v qemu-system-x86_64) || skip "qemu-system-x86_64 not installed (package qemu-system-x86)"
busybox=""
for candidate in /bin/busybox /usr/bin/busybox; do
  if [ -x "$candidate" ] && ! ldd "$candidate" >/dev/null 2>&1; then busybox="$candidate"; break; fi
done
[ -n "$busybox" ] || skip "no static busybox (package busybox-static)"
for tool in cpio dpkg-deb xz ldd strip; do
  command -v "$tool" >/dev/null || skip "$tool not installed"
done

# --- the kernel: vmlinux and modules from Debian's kernel package ---------

# The modules, each by its folder in the package, in the order they load:
# the HID stack, and for --host-root virtio's PCI transport and the 9p file
# system (each after the modules it needs).
hid_modules=(drivers/hid/hid drivers/hid/uhid drivers/hid/hid-generic)
share_modules=(drivers/virtio/virtio_ring drivers/virtio/virtio drivers/virtio/virtio_pci_legacy_dev
  drivers/virtio/virtio_pci_modern_dev drivers/virtio/virtio_pci fs/netfs/netfs fs/fscache/fscache net/9p/9pnet
  net/9p/9pnet_virtio fs/9p/9p)
needed_modules=("${hid_modules[@]}")
[ -z "$host_root" ] || needed_modules+=("${share_modules[@]}")

# The plain ELF kernel inside a bzImage: find a compression magic and
# decompress from there (what the kernel's extract-vmlinux does). Emulated,
# it boots faster than the bzImage's own decompressor.
extract_vmlinux() {
  local image="$1" out="$2" magic offset tool
  for pair in 'xz:\xfd\x37\x7a\x58\x5a\x00' 'gzip:\x1f\x8b\x08' 'zstd:\x28\xb5\x2f\xfd' 'lz4:\x02\x21\x4c\x18'; do
    tool="${pair%%:*}"
    magic="${pair#*:}"
    command -v "$tool" >/dev/null || continue
    for offset in $(LC_ALL=C grep -aboP "$magic" "$image" 2>/dev/null | cut -d: -f1); do
      tail -c +$((offset + 1)) "$image" | "$tool" -dc > "$out.part" 2>/dev/null
      if [ "$(head -c 4 "$out.part" | od -An -tx1 | tr -d ' \n')" = "7f454c46" ]; then
        mv "$out.part" "$out"
        return 0
      fi
    done
  done
  rm -f "$out.part"
  return 1
}

fetch_kernel() {
  local package deb extract module found complete=1
  for module in "${needed_modules[@]}"; do [ -s "$cache/modules/${module##*/}.ko" ] || complete=""; done
  [ -s "$cache/vmlinux" ] && [ -n "$complete" ] && return 0
  package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  [ -n "$package" ] || skip "apt knows no kernel package for linux-image-amd64 (run apt-get update)"
  rm -rf "$cache/download" "$cache/modules" && mkdir -p "$cache/download" "$cache/modules" || fail "cannot write $cache"
  echo "run_in_vm: fetching $package (once, kept in $cache)" >&2
  (cd "$cache/download" && apt-get download "$package" >/dev/null 2>&1) || skip "cannot download $package"
  deb=$(ls "$cache/download"/*.deb 2>/dev/null | head -n 1)
  extract="$cache/download/extract"
  mkdir -p "$extract"
  local patterns=()
  for module in "${hid_modules[@]}" "${share_modules[@]}"; do patterns+=("*/kernel/$module.ko*"); done
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$extract" --wildcards './boot/vmlinuz-*' "${patterns[@]}" ||
    skip "cannot unpack $deb"
  for module in "${hid_modules[@]}" "${share_modules[@]}"; do
    found=$(find "$extract" -path "*/kernel/$module.ko*" | head -n 1)
    module="${module##*/}"
    [ -n "$found" ] || skip "$package has no $module module"
    case "$found" in
      *.ko.xz) xz -dc "$found" > "$cache/modules/$module.ko" ;;
      *.ko.zst) zstd -dcq "$found" > "$cache/modules/$module.ko" ;;
      *.ko.gz) gzip -dc "$found" > "$cache/modules/$module.ko" ;;
      *) cp "$found" "$cache/modules/$module.ko" ;;
    esac
  done
  local bzimage
  bzimage=$(ls "$extract"/boot/vmlinuz-* | head -n 1)
  extract_vmlinux "$bzimage" "$cache/vmlinux.new" || cp "$bzimage" "$cache/vmlinux.new"
  mv "$cache/vmlinux.new" "$cache/vmlinux"
  echo "$package" > "$cache/kernel-package"
  rm -rf "$cache/download"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavix-vm.XXXXXX") || fail "no scratch folder"
trap 'rm -rf "$work"' EXIT
root="$work/root"
mkdir -p "$root"/{bin,sbin,dev,proc,sys,tmp,work,data,host,usr/local/bin,lib/modules}

mkdir -p "$cache" || fail "cannot make $cache"
exec 9>"$cache/.lock"
flock 9
fetch_kernel
# Copied under the lock: a run that needs more modules fetches them afresh.
for module in "${needed_modules[@]}"; do cp "$cache/modules/${module##*/}.ko" "$root/lib/modules/"; done
flock -u 9
printf '%s\n' "${needed_modules[@]##*/}" > "$root/modules"

# --- the initramfs -----------------------------------------------------------

cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done

is_elf() { [ "$(head -c 4 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "7f454c46" ]; }

copy_libraries() {
  local lib
  for lib in $(ldd "$1" 2>/dev/null | awk '/=> \// { print $3 } /^[ \t]*\/[^ ]+ \(/ { print $1 }'); do
    [ -e "$root$lib" ] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}

for add in "${adds[@]}"; do
  source="${add%%=*}"
  [ -e "$source" ] || fail "no such file: $source"
  if [ "$add" != "$source" ]; then
    dest="${add#*=}"
  elif is_elf "$source" || [ -x "$source" ]; then
    dest="/usr/local/bin/$(basename "$source")"
  else
    dest="/data/$(basename "$source")"
  fi
  mkdir -p "$root$(dirname "$dest")"
  if is_elf "$source"; then
    # Debug information only makes the initramfs slower to load.
    strip --strip-debug -o "$root$dest" "$source" 2>/dev/null || cp "$source" "$root$dest"
    chmod 755 "$root$dest"
    copy_libraries "$source"
  else
    cp -a "$source" "$root$dest"
  fi
done

# The command, each word quoted for sh.
quoted=""
for word in "$@"; do
  quoted+="'${word//\'/\'\\\'\'}' "
done
printf '%s\n' "$quoted" > "$root/vm-command"

# --host-root: the 9p share tags the init script mounts (hostroot, then
# share0, share1, ... at their VM paths).
if [ -n "$host_root" ]; then
  : >"$root/shares"
  for i in "${!shares[@]}"; do echo "share$i ${shares[$i]#*=}" >>"$root/shares"; done
fi

cat > "$root/init" <<'INIT'
#!/bin/sh
export PATH=/usr/local/bin:/bin:/sbin HOME=/work TERM=dumb
mount -t devtmpfs devtmpfs /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs tmpfs /tmp
# In order: hid first, hid-generic binds the created devices and gives them
# hidraw nodes; virtio's transport before 9p.
for module in $(cat /modules); do
  insmod /lib/modules/$module.ko || echo "init: cannot load $module"
done
run() { cd /work && sh /vm-command; }
if [ -f /shares ]; then
  # The host's root, read-only; cache=loose since nothing changes it here.
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose,ro hostroot /host ||
    echo "init: cannot mount the host's root"
  mount -t tmpfs tmpfs /host/tmp
  mount -t tmpfs tmpfs /host/run
  mkdir -p /dev/shm
  mount -o bind /dev /host/dev
  mount -t tmpfs tmpfs /host/dev/shm
  mount -o bind /proc /host/proc
  mount -o bind /sys /host/sys
  while read -r tag at; do
    mkdir -p "/host$at"
    mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=mmap "$tag" "/host$at" ||
      echo "init: cannot mount $tag at $at"
  done </shares
  mkdir -p /host/tmp/work
  cp /vm-command /host/tmp/vm-command
  run() {
    chroot /host /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/tmp/work TERM=dumb \
      /bin/sh -c 'cd /tmp/work && exec /bin/sh /tmp/vm-command'
  }
fi
echo TAVIX-VM-INIT
run
echo "TAVIX-VM-EXIT $?"
poweroff -f
INIT
chmod 755 "$root/init"
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) > "$work/initrd.cpio" || fail "cannot pack the initramfs"

# --- boot ----------------------------------------------------------------------

# KVM where /dev/kvm is writable, else TCG (emulation). A KVM that cannot
# run this guest (nested KVM that cannot emulate an instruction prints "KVM
# internal error ... emulation failure" and hangs; one that cannot start
# exits) is given up at once, and one that has not reached the init script
# within TAVIX_VM_KVM_BOOT_SECONDS (default 15) too: the VM boots again under
# TCG. The log says which one ran.
#   TAVIX_VM_ACCEL  kvm: try KVM even where /dev/kvm is not writable (its
#                   failure then shows the fallback); tcg: emulation only
#   TAVIX_VM_QEMU   the qemu program (default: qemu-system-x86_64 on PATH)
qemu="${TAVIX_VM_QEMU:-$qemu}"
kvm_boot_s="${TAVIX_VM_KVM_BOOT_SECONDS:-15}"
case "${TAVIX_VM_ACCEL:-}" in
  kvm) accels=(kvm tcg) ;;
  tcg) accels=(tcg) ;;
  "") if [ -w /dev/kvm ]; then accels=(kvm tcg); else accels=(tcg); fi ;;
  *) echo "run_in_vm: TAVIX_VM_ACCEL is kvm or tcg, not $TAVIX_VM_ACCEL" >&2; exit 2 ;;
esac

kvm_failure() { grep -ahm1 -e 'KVM internal error' -e 'emulation failure' "$work/console.log" "$work/qemu.err"; }

# Boots once under $1 (kvm or tcg). Sets qemu_status; returns 3 when KVM
# was given up (qemu is gone by then), else 0.
boot() {
  local accel="$1" accel_args pid waited=0
  if [ "$accel" = kvm ]; then
    accel_args=(-accel kvm -cpu host)
  elif [ -n "$host_root" ]; then
    # Wine's start-up oopses the emulated guest's kernel with SMAP on.
    accel_args=(-accel tcg -cpu max,-smap)
  else
    accel_args=(-accel tcg)
  fi
  : >"$work/console.log"
  : >"$work/qemu.err"
  # no_timer_check: emulated on a busy machine, the kernel's early check of
  # the IO-APIC timer misses its ticks and panics ("IO-APIC + timer doesn't
  # work").
  timeout --kill-after=10 "$timeout_s" "$qemu" -nodefaults -no-user-config -display none -serial stdio -no-reboot \
    "${accel_args[@]}" "${share_args[@]}" -smp 1 -m "$memory_mb" -kernel "$cache/vmlinux" -initrd "$work/initrd.cpio" \
    -append "console=ttyS0 panic=-1 quiet no_timer_check" </dev/null >"$work/console.log" 2>"$work/qemu.err" &
  pid=$!
  if [ "$accel" = kvm ]; then
    # A fault, an early exit or the boot time spent before the init script
    # runs means KVM cannot run this guest here; so does a fault later (the
    # guest then hangs where it is).
    local booted=""
    while kill -0 "$pid" 2>/dev/null; do
      local why=""
      [ -n "$booted" ] || ! grep -aq 'TAVIX-VM-INIT' "$work/console.log" || booted=1
      if kvm_failure >/dev/null; then
        why="$(kvm_failure)"
      elif [ -z "$booted" ] && [ "$waited" -ge $((kvm_boot_s * 5)) ]; then
        why="no boot within ${kvm_boot_s}s"
      fi
      if [ -n "$why" ]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        echo "run_in_vm: KVM failed ($why); booting again under TCG" >&2
        return 3
      fi
      sleep 0.2
      waited=$((waited + 1))
    done
    if [ -z "$booted" ] && ! grep -aq 'TAVIX-VM-INIT' "$work/console.log"; then
      wait "$pid" 2>/dev/null
      echo "run_in_vm: KVM failed (qemu ended before the guest ran: $(head -n 3 "$work/qemu.err" | tr '\n' ' '));" \
        "booting again under TCG" >&2
      return 3
    fi
  fi
  wait "$pid"
  qemu_status=$?
  return 0
}

share_args=()
if [ -n "$host_root" ]; then
  # multidevs=remap: the root spans several file systems, whose inode
  # numbers would otherwise collide in the guest.
  share_args=(-virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap)
  for i in "${!shares[@]}"; do
    share_args+=(-virtfs "local,path=${shares[$i]%%=*},mount_tag=share$i,security_model=none,multidevs=remap")
  done
fi

qemu_status=""
ran=""
for accel in "${accels[@]}"; do
  started=$(date +%s.%N)
  if boot "$accel"; then
    ran="$accel"
    break
  fi
done
elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
tr -d '\r' <"$work/console.log"
cat "$work/qemu.err" >&2
echo "run_in_vm: ran under $(echo "$ran" | tr a-z A-Z)" >&2

[ "$qemu_status" = 124 ] && fail "the VM did not finish within ${timeout_s}s"
status=$(tr -d '\r' <"$work/console.log" | sed -n 's/^TAVIX-VM-EXIT \([0-9]*\)$/\1/p' | tail -n 1)
[ -n "$status" ] || fail "the VM ended without reporting the command's exit (qemu status $qemu_status)"
echo "run_in_vm: command exited with $status (VM cycle ${elapsed}s)" >&2
[ "$status" = $SKIP ] && exit 1
exit "$status"
