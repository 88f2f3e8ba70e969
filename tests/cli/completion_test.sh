#!/bin/bash
# SPDX-License-Identifier: MIT
# The bash completion of tavix-upgrade-cli, with bash-completion's two
# helpers stood in for: _init_completion -s splits "--option=value" as the
# real one does (prev is the option, cur the value, split set), and
# _filedir records what it was asked for.
# Usage: completion_test.sh COMPLETION-FILE
set -u
source "$1"

_init_completion() {
  words=("${TEST_WORDS[@]}")
  cword=$((${#words[@]} - 1))
  cur=${words[cword]}
  prev=${words[cword - 1]}
  split=
  if [[ $1 == -s && $cur == --?*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
    split=true
  fi
}
_filedir() { COMPREPLY=("files:${1-}"); }
compopt() { :; }

failures=0
# expect "WORDS" "WANTED": completes the last of WORDS.
expect() {
  read -r -a TEST_WORDS <<<"$1"
  [[ $1 == *" " ]] && TEST_WORDS+=("")
  COMPREPLY=()
  _tavix_upgrade_cli
  local got="${COMPREPLY[*]}"
  if [[ $got != "$2" ]]; then
    echo "FAIL '$1': got '$got', wanted '$2'"
    failures=$((failures + 1))
  fi
}

expect "tavix-upgrade-cli upgrade --simulate=" "files:json"
expect "tavix-upgrade-cli identify --simulate=pro" "files:json"
expect "tavix-upgrade-cli upgrade --simulate " "files:bin"
expect "tavix-upgrade-cli upgrade --progress=" "bar plain none"
expect "tavix-upgrade-cli upgrade --progress=p" "plain"
expect "tavix-upgrade-cli upgrade --sim-received " "files:-d"
expect "tavix-upgrade-cli info " "files:bin"
expect "tavix-upgrade-cli ch" "check"
expect "tavix-upgrade-cli check " "files:bin"
expect "tavix-upgrade-cli check --au" "--auto"
expect "tavix-upgrade-cli upgrade --wa" "--wait --wait="
expect "tavix-upgrade-cli identify --wait" "--wait --wait="
expect "tavix-upgrade-cli upgrade --wait=" ""
expect "tavix-upgrade-cli list --wid" "--width"

((failures == 0))
