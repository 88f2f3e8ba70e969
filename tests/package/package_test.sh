#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages as a distribution sees them: built by scripts/package,
# checked by lintian (no error, no warning), unpacked into a scratch root
# where every file must sit where the system looks for it.
#   package_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
for tool in dpkg-buildpackage dh lintian desktop-file-validate appstreamcli pkg-config man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup installs it)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

TAVIX_SKIP_SETUP=1 "$source_dir/scripts/package" "$work/debs" >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log"; echo "FAIL: the package build failed"; exit 1; }

echo "== lintian"
lintian --fail-on error,warning --display-info "$work"/debs/*.changes || fail "lintian reports errors or warnings"

root="$work/root"
# The debug-symbol packages put their files under /usr/lib/debug, where
# debuggers look; only the programs' own packages are checked here.
for deb in "$work"/debs/*.deb; do
  case $deb in *-dbgsym_*) continue ;; esac
  dpkg-deb -x "$deb" "$root"
done

echo "== where the files are"
udev_rules="$(pkg-config --variable=udevdir udev)/rules.d"
completions=/usr/share/bash-completion/completions
expected=(
  /usr/bin/tavix-upgrade /usr/bin/tavix-upgrade-demo /usr/bin/tavix-upgrade-cli
  "$udev_rules/70-tavix-upgrade.rules"
  /usr/share/man/man1/tavix-upgrade.1.gz /usr/share/man/man1/tavix-upgrade-demo.1.gz
  /usr/share/man/man1/tavix-upgrade-cli.1.gz
  "$completions/tavix-upgrade-cli"
  /usr/share/applications/com.tavix.FirmwareUpgrade.desktop
  /usr/share/metainfo/com.tavix.FirmwareUpgrade.metainfo.xml /usr/share/metainfo/com.tavix.FirmwareUpgradeCli.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/com.tavix.FirmwareUpgrade.svg
  /usr/share/icons/hicolor/256x256/apps/com.tavix.FirmwareUpgrade.png
  /usr/share/doc/tavix-upgrade/copyright /usr/share/doc/tavix-upgrade-cli/copyright
)
# The catalogs, one per language of po/LINGUAS, in the CLI's package (the
# window's depends on it).
for language in $(cat "$source_dir/po/LINGUAS"); do
  expected+=("/usr/share/locale/$language/LC_MESSAGES/tavix-upgrade.mo")
done
for file in "${expected[@]}"; do [ -e "$root$file" ] || fail "missing $file"; done
cli_files=$(dpkg-deb -c "$work"/debs/tavix-upgrade-cli_*.deb)
grep -q '/usr/share/locale/de/LC_MESSAGES/tavix-upgrade.mo$' <<<"$cli_files" || fail "the catalogs are not in tavix-upgrade-cli"
# No file in two packages.
for deb in "$work"/debs/*.deb; do
  case $deb in *-dbgsym_*) continue ;; esac
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}'
done | sort | uniq -d | while read -r twice; do echo "FAIL: $twice is in two packages"; done | tee "$work/twice"
[ -s "$work/twice" ] && failures=$((failures + 1))
for pkg in tavix-upgrade tavix-upgrade-cli; do
  compgen -G "$root/usr/share/doc/$pkg/README.md*" >/dev/null || fail "no README in /usr/share/doc/$pkg"
  grep -q '^License: MIT' "$root/usr/share/doc/$pkg/copyright" || fail "$pkg: copyright names no MIT licence"
done
compgen -G "$root/usr/share/doc/tavix-upgrade-cli/json.md*" >/dev/null || fail "no json.md for the CLI"
# Nothing outside the places the system reads.
(cd "$root" && find . -type f -o -type l) | sed 's/^\.//' |
  { grep -Ev "^(/usr/(bin|share/(man/man1|applications|metainfo|icons/hicolor|locale/[a-zA-Z_]+/LC_MESSAGES|bash-completion/completions|doc/tavix-upgrade(-cli)?))/|$udev_rules/)" || true; } |
  while read -r stray; do echo "FAIL: $stray is where nothing looks for it"; done | tee "$work/stray"
[ -s "$work/stray" ] && failures=$((failures + 1))

echo "== the udev rule"
# Its rules, one a line with blanks evened out: the seat's user gets the
# hidraw node of vendor 0483's products A1D3 and A366 (the kernel names the
# HID parent BUS:VENDOR:PRODUCT.N in capitals), and nothing else is matched
# or granted.
rule="$root$udev_rules/70-tavix-upgrade.rules"
if [ -f "$rule" ]; then
  got=$(grep -Ev '^[[:space:]]*(#|$)' "$rule" | sed -E 's/[[:space:]]+/ /g; s/ ?, ?/, /g; s/^ //; s/ $//' | sort)
  want='SUBSYSTEM=="hidraw", KERNELS=="0003:0483:A1D3.*", TAG+="uaccess"
SUBSYSTEM=="hidraw", KERNELS=="0003:0483:A366.*", TAG+="uaccess"'
  [ "$got" = "$want" ] || fail "the udev rule holds:
$got
instead of:
$want"
  # udev's own check, where this udev has one (systemd 253 and later).
  if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify --resolve-names=never "$rule" || fail "udevadm verify rejects the udev rule"
  fi
fi

echo "== the installed files work"
[ "$("$root/usr/bin/tavix-upgrade-cli" --version)" = "tavix-upgrade-cli $(cd "$source_dir" && dpkg-parsechangelog -S Version)" ] ||
  fail "tavix-upgrade-cli --version"
desktop-file-validate "$root/usr/share/applications/com.tavix.FirmwareUpgrade.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.xml || fail "appstreamcli validate"
grep -q '^Exec=tavix-upgrade$' "$root/usr/share/applications/com.tavix.FirmwareUpgrade.desktop" || fail "desktop Exec"
# Their texts in the catalogs' languages.
grep -q '^Name\[de\]=Tavix Firmware-Aktualisierung$' "$root/usr/share/applications/com.tavix.FirmwareUpgrade.desktop" ||
  fail "the desktop entry has no German name"
for metainfo in "$root"/usr/share/metainfo/*.xml; do
  grep -q '<summary xml:lang="ru">' "$metainfo" || fail "$(basename "$metainfo") has no Russian summary"
done
german=$(msgunfmt "$root/usr/share/locale/de/LC_MESSAGES/tavix-upgrade.mo")
grep -q 'Die Aktualisierung des Ger' <<<"$german" || fail "the German catalog lacks the completion message"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
for word in info list identify upgrade --json --device --serial --auto --version "EXIT STATUS" "JSON EVENTS"; do
  zcat "$root/usr/share/man/man1/tavix-upgrade-cli.1.gz" | grep -q -- "${word//-/\\\\-}" ||
    zcat "$root/usr/share/man/man1/tavix-upgrade-cli.1.gz" | grep -q -- "$word" || fail "the man page lacks $word"
done
if [ -f /usr/share/bash-completion/bash_completion ]; then
  got=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
    COMP_WORDS=(tavix-upgrade-cli upg); COMP_CWORD=1; COMP_LINE="tavix-upgrade-cli upg"; COMP_POINT=${#COMP_LINE}
    _tavix_upgrade_cli; echo "${COMPREPLY[*]}"' _ "$root$completions/tavix-upgrade-cli")
  [ "$got" = upgrade ] || fail "bash completion of 'upg' gave '$got'"
fi

echo "== dependencies"
cli_depends=$(dpkg-deb -f "$work"/debs/tavix-upgrade-cli_*.deb Depends)
case $cli_depends in *qt* | *Qt*) fail "tavix-upgrade-cli depends on Qt: $cli_depends" ;; esac
dpkg-deb -f "$work"/debs/tavix-upgrade_*.deb Recommends | grep -q sound-theme-freedesktop || fail "Recommends"
dpkg-deb -f "$work"/debs/tavix-upgrade_*.deb Recommends | grep -q qt6-translations-l10n || fail "Recommends Qt's catalogs"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "packages: all good"
