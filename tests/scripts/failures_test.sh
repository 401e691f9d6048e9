#!/usr/bin/env bash
# A machine where nothing of the project's needs is installed: no Wine, dpkg knows no package,
# and installing fails (no network). Every entry script must stop with a last line that names the
# step that failed and the command, and a non-zero exit code; sourcing env.sh alone must work.
#   failures_test.sh <source dir>
src=$1
. "$(dirname "$0")/common.sh"

# A PATH with every program of the machine except Wine's, then stand-ins that make the machine
# look empty: dpkg-query knows nothing, apt-get and debootstrap fail as they do offline.
bin=$tmp/bin
stand_in_path "$bin" 'wine*' dpkg-query apt-get debootstrap
stand_in "$bin" dpkg-query 'exit 1'
stand_in "$bin" apt-get 'echo "E: Could not resolve the mirror" >&2; exit 100'
stand_in "$bin" debootstrap 'echo "E: Failed getting release file" >&2; exit 1'
command -v wine >/dev/null && PATH=$bin command -v wine >/dev/null && fail "the stand-in PATH still has wine"

# run <label> <command...>: the command in a clean environment on that PATH, no input.
run() {
  local label=$1; shift
  env -i PATH="$bin" HOME="$tmp/home" VARNIS_FRESH_DIR="$tmp/fresh" \
      BUILD_DIR="$tmp/build" IMGUI_DIR="$tmp/imgui" VARNIS_USERLAND="$tmp/userland" \
      "$@" </dev/null >"$tmp/$label.out" 2>&1
}

# Sourcing env.sh before setup: it must not need Wine, and it names Wine 10 as the one to make.
run env bash -c "set -euo pipefail; . '$src/scripts/env.sh'; echo \"wines: \$(available_wines)\""
rc=$?
[ "$rc" = 0 ] || fail "env.sh without Wine: exit $rc: $(tail -n 3 "$tmp/env.out")"
grep -qx 'wines: 10' "$tmp/env.out" || fail "env.sh without Wine: $(cat "$tmp/env.out")"

# <label>|<command>|<script named in the last line>|<text of the step in the last line>|<command in it>
# The tools' own error must show too (the tail of the step's log).
cases=(
  "test|bash $src/scripts/test.sh|setup.sh|installing the Debian packages to build|packages_step"
  "test-wine8|bash $src/scripts/test.sh --wine 8|setup.sh|installing the Debian packages to build|packages_step"
  "demo|bash $src/scripts/demo.sh|setup.sh|installing the Debian packages to build|packages_step"
  "build|bash $src/scripts/build.sh|setup.sh|installing the Debian packages to build|packages_step"
  "clang|bash $src/scripts/build-clang.sh|setup.sh|installing the Debian packages to build|packages_step"
  "fresh|bash $src/scripts/check-fresh-machine.sh|check-fresh-machine.sh|making a fresh Debian 12 system|debootstrap"
)
for c in "${cases[@]}"; do
  IFS='|' read -r label command script step what <<<"$c"
  # shellcheck disable=SC2086
  run "$label" $command
  rc=$?
  last=$(tail -n 1 "$tmp/$label.out")
  [ "$rc" != 0 ] || fail "$label: exit code 0 on a failed step"
  [ "$rc" != 127 ] || grep -q "FAILED while" "$tmp/$label.out" || fail "$label: stopped silently with 127"
  case $last in
    "$script: FAILED while $step"*"$what"*"' exited with "*) echo "ok: $label: $last" ;;
    *) fail "$label: exit $rc, last line: '$last'"; sed 's/^/  | /' "$tmp/$label.out" | tail -n 8 ;;
  esac
  grep -qE '^E: (Could not resolve|Failed getting)' "$tmp/$label.out" || fail "$label: the tool's own error is not shown"
done
[ ! -e "$tmp/fresh" ] || fail "fresh: the half-made system was left in place"

finish "all script failure cases passed"
