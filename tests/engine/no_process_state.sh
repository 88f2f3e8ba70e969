#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The engine's libraries hold no mutable state of the process: every
# session owns its window, backend, waits and trace. Lists each writable
# namespace-scope variable (nm types b, d, B, D) in the archives given, but
# constants named k..., the compiler's own tables and the platform
# backend's per-process unit locks (the system lock of a unit is the
# process's, whichever session holds it).
set -euo pipefail
nm=${NM:-nm}
found=0
for archive in "$@"; do
  while read -r line; do
    echo "process state in $(basename "$archive"): $line"
    found=1
  done < <("$nm" -C "$archive" | grep -E ' [bBdD] ' |
           grep -vE '(typeinfo|vtable|guard variable) for |::k[A-Z][A-Za-z0-9]*$|::(heldLocks|locksMutex)$' || true)
done
exit "$found"
