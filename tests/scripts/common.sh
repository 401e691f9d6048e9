# What the script tests share; sourced. A scratch folder $tmp (removed at exit), fail <text>
# (counted in $failures) and finish <what passed>; stand-in machines.
set -uo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
  [ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
  echo "$1"
}

# stand_in_path <folder> <program...>: the folder holds a link to every program of the machine's
# PATH except those named (a name may end in *), for a PATH that lacks them.
stand_in_path() {
  local bin=$1 d name
  shift
  mkdir -p "$bin"
  # One ln per folder; a name already linked from an earlier folder stays (ln refuses it).
  for d in /usr/local/bin /usr/bin /usr/sbin /bin /sbin; do
    [ -d "$d" ] && ! [ -L "$d" ] && ln -s "$d"/* "$bin/" 2>/dev/null
  done
  for name in "$@"; do
    # shellcheck disable=SC2086
    rm -f "$bin"/$name
  done
}
# stand_in <folder> <name> <shell text>: a program that runs the text.
stand_in() {
  printf '#!/bin/sh\n%s\n' "$3" > "$1/$2"
  chmod +x "$1/$2"
}
