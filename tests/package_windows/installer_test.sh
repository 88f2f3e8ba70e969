#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows packages as a user gets them: the zip holds the programs, the
# README and the licence; the installer, run silently under Wine, puts them
# in Program Files with Start-menu shortcuts and an uninstall entry, the
# installed command line runs, and the uninstaller takes it all away again.
#   installer_test.sh SOURCE_DIR BUILD_DIR
# The installer runs in a Wine prefix of its own: a window program started
# without a display would leave the build's shared prefix without one for
# the dialog tests that follow.
set -euo pipefail
source_dir=$1 build_dir=$2
command -v makensis >/dev/null || { echo "makensis is missing (Debian package nsis)"; exit 77; }

export WINEPREFIX="$build_dir/tests/package_windows/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
trap 'wineserver -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/.created" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 && wineserver --wait && touch "$WINEPREFIX/.created"
fi

out="$build_dir/tests/package_windows/packages"
TAVIX_SKIP_SETUP=1 TAVIX_SKIP_BUILD=1 TAVIX_WINDOWS_BUILD="$build_dir" "$source_dir/scripts/package-windows" "$out"
zip=$(echo "$out"/tavix-upgrade-*-windows-x64.zip)
setup=$(echo "$out"/tavix-upgrade-*-setup.exe)
files=(tavix-upgrade.exe tavix-upgrade-demo.exe tavix-upgrade-cli.exe README.md LICENSE.txt)
for language in $(cat "$source_dir/po/LINGUAS"); do files+=("locale/$language/LC_MESSAGES/tavix-upgrade.mo"); done

fail() { echo "FAIL: $*"; exit 1; }

listed=$(python3 -m zipfile -l "$zip")
for file in "${files[@]}"; do
  grep -q "/$file " <<<"$listed" || fail "the zip lacks $file"
done

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TavixFirmwareUpgrade'
dir="$WINEPREFIX/drive_c/Program Files/Tavix/Firmware Upgrade Utility"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tavix Firmware Upgrade Utility"
windows_dir='C:\Program Files\Tavix\Firmware Upgrade Utility'
reg_query() { wine reg query "$key" 2>/dev/null | tr -d '\r'; }
entry_present() { wine reg query "$key" >/dev/null 2>&1; }
installed_anything() { [ -e "$WINEPREFIX/drive_c/Program Files/Tavix" ] || [ -e "$menu" ] || entry_present; }

# What an earlier, interrupted run may have left.
rm -rf "$WINEPREFIX/drive_c/Program Files/Tavix" "$menu"
wine reg delete "$key" /f >/dev/null 2>&1 || true

wine "$setup" /S || fail "the installer failed"
for file in "${files[@]}" Uninstall.exe; do
  [ -f "$dir/$file" ] || fail "not installed: $file"
done
for link in "Tavix Firmware Upgrade Utility" "Tavix Firmware Upgrade Utility (demo)" Uninstall; do
  [ -f "$menu/$link.lnk" ] || fail "no Start-menu shortcut: $link"
done
entry=$(reg_query)
grep -q "DisplayName *REG_SZ *Tavix Firmware Upgrade Utility$" <<<"$entry" || fail "no uninstall entry: $entry"
grep -qF "QuietUninstallString    REG_SZ    \"$windows_dir\\Uninstall.exe\" /S" <<<"$entry" ||
  fail "no silent uninstall command: $entry"

version=$(wine "$windows_dir\\tavix-upgrade-cli.exe" --version | tr -d '\r')
grep -q "^tavix-upgrade-cli " <<<"$version" || fail "the installed command line does not run: $version"

# The uninstaller copies itself away and returns at once: wait for its work.
wine "$windows_dir\\Uninstall.exe" /S || fail "the uninstaller failed"
for _ in $(seq 60); do
  installed_anything || break
  sleep 1
done
[ ! -e "$WINEPREFIX/drive_c/Program Files/Tavix" ] || fail "left behind: $(ls -R "$WINEPREFIX/drive_c/Program Files/Tavix")"
[ ! -e "$menu" ] || fail "Start-menu folder left behind"
! entry_present || fail "uninstall entry left behind"
echo "installed, ran and uninstalled: $(basename "$setup")"
