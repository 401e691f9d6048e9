#!/usr/bin/env bash
# What set-up says: on a machine where every step is done, one line per step; a slow step that
# runs says when it starts and when it ends; a failing one shows its log's tail (not the tool's
# whole output) and a last line that names it.
#   setup_steps_test.sh <source dir>
src=$1
. "$(dirname "$0")/common.sh"

# A machine with every step done: dpkg knows every package, Wine 8 is the system's, the userland,
# both prefixes and Dear ImGui's sources are in place. Nothing may be run that makes or mounts.
bin=$tmp/bin
stand_in_path "$bin" 'wine*' dpkg-query apt-get debootstrap chroot mount umount
stand_in "$bin" dpkg-query "case \"\$*\" in *xdotool*) [ -e '$tmp/missing' ] && exit 1 ;; esac; echo 'install ok installed'"
stand_in "$bin" wine "[ \"\$1\" = --version ] && echo wine-8.0 && exit 0; echo \"wine \$*\" >> '$tmp/called'; exit 1"
for p in apt-get debootstrap chroot mount umount wineboot wineserver; do
  stand_in "$bin" "$p" "echo \"$p \$*\" >> '$tmp/called'; exit 1"
done
mkdir -p "$tmp/imgui" "$tmp/userland" "$tmp/p8" "$tmp/p10"
touch "$tmp/imgui/imgui.h" "$tmp/userland/.varnis-ready" "$tmp/p8/.varnis-ready" "$tmp/p10/.varnis-ready"

# run <label> [VAR=value...]: setup.sh on that machine, no input; output in $tmp/<label>.out.
run() {
  local label=$1; shift
  env -i PATH="$bin" HOME="$tmp/home" BUILD_DIR="$tmp/build" IMGUI_DIR="$tmp/imgui" \
      VARNIS_USERLAND="$tmp/userland" VARNIS_WINE8_PREFIX="$tmp/p8" VARNIS_WINE10_PREFIX="$tmp/p10" \
      VARNIS_HEARTBEAT_SECONDS=1 "$@" bash "$src/scripts/setup.sh" </dev/null >"$tmp/$label.out" 2>&1
}
# in_order <label> <pattern...>: each pattern (grep -E) matches a line, each below the one before.
in_order() {
  local label=$1 pattern line=0 found
  shift
  for pattern in "$@"; do
    found=$(tail -n +$((line + 1)) "$tmp/$label.out" | grep -nE -m 1 -- "$pattern" | cut -d: -f1)
    [ -n "$found" ] || { fail "$label: no line '$pattern' after line $line:"; sed 's/^/  | /' "$tmp/$label.out"; return; }
    line=$((line + found))
  done
}

run done
rc=$?
[ "$rc" = 0 ] || fail "done: exit $rc"
in_order done '^setup: installing the Debian packages to build and to run the programs \(Wine, Xvfb\): already done$' \
  "^setup: fetching Dear ImGui's sources: already done$" \
  '^setup: making the Wine 8 prefix: already done$' '^setup: making the Wine 10 userland: already done$' \
  '^setup: making the Wine 10 prefix: already done$' '^setup: ready '
[ "$(wc -l < "$tmp/done.out")" = 6 ] || fail "done: $(wc -l < "$tmp/done.out") lines instead of one per step and the last"

# One package missing: installing it is a slow step with a start line, lines while it runs
# (apt-get takes 2 s here) and an end line with its time; apt's output goes to the log only.
touch "$tmp/missing"
stand_in "$bin" apt-get 'echo "Get:1 a package line"; sleep 2; echo "Setting up xdotool"'
run install
rc=$?
[ "$rc" = 0 ] || fail "install: exit $rc"
in_order install '^setup: installing the Debian packages to build and to run the programs \(Wine, Xvfb\) \(about [0-9]+ minutes?, once\)\.\.\.$' \
  "^setup: missing xdotool; apt's output goes to $tmp/build/logs/apt.log$" \
  '^  \.\.\. [0-9]+ s so far \(log .*/apt\.log: (Get:1 a package line|Setting up xdotool)\)$' \
  '^setup: installing the Debian packages to build and to run the programs \(Wine, Xvfb\): done in [0-9]+ s$' \
  "^setup: fetching Dear ImGui's sources: already done$" '^setup: ready '
# A line that names the log may quote its last line; apt's own lines must not stand on their own.
grep -q '^Setting up' "$tmp/install.out" && fail "install: apt's output is shown"
grep -q 'Setting up xdotool' "$tmp/build/logs/apt.log" 2>/dev/null || fail "install: apt's output is not in the log"
rm "$tmp/missing"

# Dear ImGui's sources missing and the download failing after 40 lines of output.
stand_in "$bin" apt-get 'for i in $(seq 1 40); do echo "Get:$i fetching piece $i"; done; echo "E: Failed to fetch imgui_1.90.1+ds.orig.tar.xz  404  Not Found" >&2; exit 100'
run fails IMGUI_DIR="$tmp/no-imgui"
rc=$?
[ "$rc" != 0 ] || fail "fails: exit 0"
in_order fails "^setup: fetching Dear ImGui's sources .* into $tmp/no-imgui \(about [0-9]+ seconds, once\)\.\.\.$" \
  "^-- the end of $tmp/build/logs/imgui.log:$" '^Get:40 fetching piece 40$' '^E: Failed to fetch imgui' \
  "^setup.sh: FAILED while fetching Dear ImGui's sources .*' exited with 100 "
[ "$(tail -n 1 "$tmp/fails.out" | cut -c 1-16)" = "setup.sh: FAILED" ] || fail "fails: the last line is not the failure"
grep -q '^Get:1 ' "$tmp/fails.out" && fail "fails: the whole output is shown, not the log's tail"
grep -q '^Get:1 ' "$tmp/build/logs/imgui.log" 2>/dev/null || fail "fails: the log lacks apt's output"
grep -q 'done in' "$tmp/fails.out" && fail "fails: a failed step said it was done"

[ ! -s "$tmp/called" ] || fail "set-up ran what it must not on a machine that has everything: $(sort -u "$tmp/called" | tr '\n' ';')"

# A failure in a step of one Wine (its prefix: Wine refuses to run) is named as that step.
rm "$tmp/p8/.varnis-ready"
run prefix
rc=$?
[ "$rc" != 0 ] || fail "prefix: exit 0"
in_order prefix "^setup: making the Wine 8 prefix in $tmp/p8 \(about [0-9]+ seconds, once\)\.\.\.$" \
  "^-- the end of $tmp/build/logs/prefix-wine8.log:$" '^setup.sh: FAILED while making the Wine 8 prefix'
[ "$(grep -c 'FAILED while' "$tmp/prefix.out")" = 1 ] || fail "prefix: the failure was reported more than once"
finish "all set-up step cases passed"
