#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows packages as a user gets them: the zip holds the programs, the
# README for Windows and the licence; the installer, run silently under
# Wine, puts them in Program Files with Start-menu shortcuts (the utility's
# starting in the user's Downloads folder) and an uninstall entry, the
# installer, the entry, the installed programs and the command line's
# --version all say the project's version, and the uninstaller takes it all
# away again.
#   installer_test.sh SOURCE_DIR BUILD_DIR VERSION
# The installer runs in a Wine prefix of its own: a window program started
# without a display would leave the build's shared prefix without one for
# the dialog tests that follow. Wine's menu builder is off, so the
# installer's shortcuts make no menu entries in a home folder; HOME is one
# of the test's own, to show it.
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3
command -v makensis >/dev/null || { echo "makensis is missing (Debian package nsis)"; exit 77; }
here=$(dirname "$0")

test_dir="$build_dir/tests/package_windows"
export WINEPREFIX="$test_dir/wine-prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
# (Unset, not empty: an empty XDG_DATA_HOME would send the menu builder to
# the root folder.)
export HOME="$test_dir/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
rm -rf "$HOME" && mkdir -p "$HOME"
trap 'wineserver -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/.created" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 && wineserver --wait && touch "$WINEPREFIX/.created"
fi

out="$test_dir/packages"
rm -rf "$out"
TAVIX_SKIP_SETUP=1 TAVIX_SKIP_BUILD=1 TAVIX_WINDOWS_BUILD="$build_dir" "$source_dir/scripts/package-windows" "$out"
zip="$out/tavix-upgrade-$version-windows-x64.zip"
setup="$out/tavix-upgrade-$version-setup.exe"
programs=(tavix-upgrade.exe tavix-upgrade-demo.exe tavix-upgrade-cli.exe)
files=("${programs[@]}" README.txt LICENSE.txt)
for language in $(cat "$source_dir/po/LINGUAS"); do files+=("locale/$language/LC_MESSAGES/tavix-upgrade.mo"); done

fail() { echo "FAIL: $*"; exit 1; }

[ -f "$zip" ] && [ -f "$setup" ] || fail "no packages named for version $version: $(ls "$out")"
listed=$(python3 -m zipfile -l "$zip")
for file in "${files[@]}"; do
  grep -q "/$file " <<<"$listed" || fail "the zip lacks $file"
done
! grep -q "README.md" <<<"$listed" || fail "the zip carries the developers' README"

# The installer's own file properties.
setup_version=$(python3 "$here/pe_resources.py" "$setup")
python3 - "$version" "$setup_version" <<'PY' || fail "the installer's version record: $setup_version"
import json, sys
version, record = sys.argv[1], json.loads(sys.argv[2])["version"]
sys.exit(0 if record["productVersion"] == version + ".0" and record["strings"]["ProductVersion"] == version else 1)
PY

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
# Where the automatic pick-up of a downloaded firmware file finds it.
start_in=$(python3 "$here/shell_link.py" "$menu/Tavix Firmware Upgrade Utility.lnk")
grep -qF '"workingDirectory": "%USERPROFILE%\\Downloads"' <<<"$start_in" ||
  fail "the utility's shortcut does not start it in the Downloads folder: $start_in"
grep -q "Alt+U" "$dir/README.txt" && ! grep -q "^## " "$dir/README.txt" || fail "README.txt is not the README for Windows"
entry=$(reg_query)
grep -q "DisplayName *REG_SZ *Tavix Firmware Upgrade Utility$" <<<"$entry" || fail "no uninstall entry: $entry"
grep -q "DisplayVersion *REG_SZ *$version$" <<<"$entry" || fail "the uninstall entry's version is not $version: $entry"
grep -qF "QuietUninstallString    REG_SZ    \"$windows_dir\\Uninstall.exe\" /S" <<<"$entry" ||
  fail "no silent uninstall command: $entry"
installed=()
for program in "${programs[@]}"; do installed+=("$dir/$program"); done
python3 "$here/version_resources_test.py" "$version" "${installed[@]}" || fail "the installed programs' versions"

said=$(wine "$windows_dir\\tavix-upgrade-cli.exe" --version | tr -d '\r')
[ "$said" = "tavix-upgrade-cli $version" ] || fail "the installed command line says: $said"

# The uninstaller copies itself away and returns at once: wait for its work.
wine "$windows_dir\\Uninstall.exe" /S || fail "the uninstaller failed"
for _ in $(seq 60); do
  installed_anything || break
  sleep 1
done
[ ! -e "$WINEPREFIX/drive_c/Program Files/Tavix" ] || fail "left behind: $(ls -R "$WINEPREFIX/drive_c/Program Files/Tavix")"
[ ! -e "$menu" ] || fail "Start-menu folder left behind"
! entry_present || fail "uninstall entry left behind"
# What a menu builder would have made of the shortcuts.
menus=$(find "$HOME" \( -name '*.desktop' -o -name '*.menu' -o -name '*.directory' \) -print)
[ -z "$menus" ] || fail "menu entries written into the home folder: $menus"
echo "installed, ran and uninstalled: $(basename "$setup")"
