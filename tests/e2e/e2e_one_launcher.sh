#!/usr/bin/env bash
# One launcher per data folder. A second launch with the same data folder ends with code 0 within a
# few seconds and brings the running launcher's window to the front, restored from minimised: on
# the start-up error box, the disc image screen, the menu, while a long build runs (one build
# process in all, settings.ini untouched) and while the game runs.
# A launcher of another data folder runs beside it, and after the holder is killed a new launch
# starts normally.
. "$(dirname "$0")/common.sh" "$1"

make_tools build_long.txt
iso=$work/disc.iso
"$repo/demo/make-demo-iso.sh" "$iso"
winiso=$(winpath "$iso")
mkdir -p "$data"
printf 'iso=%s\npicture=0\nsaves=\nfullscreen=0\n' "$winiso" > "$data/settings.ini"

# launch <name> [exe]: the launcher under instance_tool, which reports its pid and exit code in
# $work/<name>.txt; the data folder is the current VARNIS_DATA. Wine's own messages (the launcher
# inherits the tool's standard error) go to $work/<name>.err: one in the report's file once put
# "wine client error:..." in front of the exit line.
launch() {
  (cd "$work" && exec "$VARNIS_WINE_RUN" "$bin/instance_tool.exe" run 120000 "$(winpath "$bin/${2:-Varnis.exe}")" \
     </dev/null >"$work/$1.txt" 2>"$work/$1.err") &
}
started() { grep -q '^pid ' "$work/$1.txt" 2>/dev/null; }
ended() { grep -qE '^(exit|timeout)' "$work/$1.txt" 2>/dev/null; }
windows_pid() { wait_for 20 "$1 started" started "$1" >&2 && awk '/^pid/ { print $2 }' "$work/$1.txt"; }
instance() { "$VARNIS_WINE_RUN" "$bin/instance_tool.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
has_frame_of() { instance front "$1" >/dev/null; }
builds_running() { ps -eo args= | W="$(winpath "$tools")\\python\\python.exe" awk 'index($0, ENVIRON["W"]) == 1' | wc -l; }
refusals() { count_lines "$1" "uses this data folder; its window is brought to the front"; }

# second_launch <name> <holder pid> <log> [exe]: a launch that finds the folder held: it ends with
# code 0 within the limit, logs one line naming the holder, and the holder's frame is in front.
second_launch() {
  local before; before=$(refusals "$3")
  launch "$1" "${4:-Varnis.exe}"
  wait_for 20 "$1 ended" ended "$1" || fail "$1 did not end"
  check "$1 ended with code 0: $(cat "$work/$1.txt" | tr '\n' ' ')" grep -qx 'exit 0 after [0-9]*' "$work/$1.txt"
  echo "$1: $(grep '^exit' "$work/$1.txt")"
  check "$1 logged the holder once" test "$(refusals "$3")" = $(( before + 1 ))
  check "$1 named the holder $2" grep -qF "another launcher (process $2) uses this data folder" "$3"
  [ -z "${4:-}" ] || return 0  # the start-up error box has no frame on the screen
  wait_for 10 "the frame of $2 restored and in front" test "$(instance front "$2")" = "front 1 iconic 0" ||
    fail "the holder's frame is not in front: '$(instance front "$2")'"
}

# --- the start-up error box of a launcher without a device; a second launch of its folder ---------
data0=$work/data0
log0=$data0/logs/launcher.log
VARNIS_DATA=$(winpath "$data0") launch nodevice Varnis_nodevice.exe
nodevice=$(windows_pid nodevice) || fail "the launcher without a device did not start"
wait_log "$log0" "D3D11 device creation failed" 1 30 || fail "no device failure"
box=$(wait_frame 20) || fail "no error box"
VARNIS_DATA=$(winpath "$data0") second_launch nodevice-again "$nodevice" "$log0" Varnis_nodevice.exe
check "the box still shows" test "$(ended nodevice && echo ended)" = ""
keys "$box" Return || fail "could not press Return in the box"
wait_for 20 "the launcher without a device ended" ended nodevice || fail "the box did not close"
check "exit code 1 after the box" grep -qx 'exit 1 after [0-9]*' "$work/nodevice.txt"

# ready_build <data folder>: a finished build of the disc image there, so a launch opens the menu.
ready_build() {
  mkdir -p "$1/work/build" "$1/work/stamps"
  printf 'iso=%s\npicture=0\nsaves=\nfullscreen=0\n' "$winiso" > "$1/settings.ini"
  printf 'iso=%s\nversion=1.0-e2e\n' "$winiso" > "$1/work/ready.txt"
  cp "$bin/fixture_game_good.dll" "$1/work/build/varnis_game.dll"
  echo '{}' > "$1/work/stamps/build.json"
}

# --- the disc image screen (an empty data folder) and the menu (a finished build) ----------------
mkdir -p "$work/data-iso"
ready_build "$work/data-menu"
for screen in iso menu; do
  folder=$work/data-$screen
  VARNIS_DATA=$(winpath "$folder") launch "$screen"
  holder=$(windows_pid "$screen") || fail "the launcher on the $screen screen did not start"
  wait_for 30 "the frame on the $screen screen" has_frame_of "$holder" || fail "no frame on the $screen screen"
  instance minimise "$holder" || fail "could not minimise the $screen screen"
  VARNIS_DATA=$(winpath "$folder") second_launch "$screen-again" "$holder" "$folder/logs/launcher.log"
  instance close "$holder" || fail "no frame to close on the $screen screen"
  wait_for 30 "the launcher on the $screen screen ended" ended "$screen" || fail "the $screen screen did not close"
done

# --- a long build runs; a second launch of the same folder ---------------------------------
launch first
first=$(windows_pid first) || fail "the first launcher did not start"
wait_log "$launcher_log" "build started: " 1 30 || fail "no build at start-up"
wait_for 30 "the first launcher's frame" has_frame_of "$first" || fail "no frame of the first launcher"
cp "$data/settings.ini" "$work/settings-before.ini"
instance minimise "$first" || fail "could not minimise the first launcher"
second_launch second "$first" "$launcher_log"
check "one build started" test "$(count_lines "$launcher_log" "build started: ")" = 1
check "one build process, got $(builds_running)" test "$(builds_running)" = 1
check "settings.ini untouched" cmp -s "$data/settings.ini" "$work/settings-before.ini"
check "the first launcher still runs" test "$(ended first && echo ended)" = ""
check "no temporary settings file left" test -z "$(ls "$data" | grep -F 'settings.ini.' || true)"

# --- the holder killed: a new launch takes the folder over and builds --------------------------
first_unix=$(for p in $(launcher_program_pids); do
  tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "VARNIS_DATA=$VARNIS_DATA" && echo "$p"; done)
check "the first launcher's Unix process, got '$first_unix'" test "$(wc -w <<<"$first_unix")" = 1
kill -9 "$first_unix"
wait_for 20 "the killed launcher's end seen" ended first || fail "the killed launcher did not end"
wait_for 20 "its build ended with it" test "$(builds_running)" = 0 || fail "the build outlived its launcher"
launch third
third=$(windows_pid third) || fail "the launch after the kill did not start"
wait_log "$launcher_log" "build started: " 2 30 || fail "the launch after the kill did not build"
wait_for 30 "the frame of the launch after the kill" has_frame_of "$third" || fail "no frame after the kill"
check "the launch after the kill was not refused" test "$(refusals "$launcher_log")" = 1

# --- another data folder beside it: a game that runs; a second launch of that folder -------------
data2=$work/data2
log2=$data2/logs/launcher.log
ready_build "$data2"
VARNIS_DATA=$(winpath "$data2") VARNIS_AUTOPLAY=1 VARNIS_FIXTURE_STAY=1 launch game
game=$(windows_pid game) || fail "the launcher of the second folder did not start"
wait_log "$log2" "game started" 1 30 || fail "the second folder's launcher did not start its game"
wait_for 30 "the game's frame" has_frame_of "$game" || fail "no frame while the game runs"
check "the first folder's launcher runs beside it" test "$(ended third && echo ended)" = ""
instance minimise "$game" || fail "could not minimise the game's frame"
VARNIS_DATA=$(winpath "$data2") second_launch game-again "$game" "$log2"
check "the game still runs" test "$(ended game && echo ended)" = ""
check "the first folder's launcher saw nothing of it" test "$(refusals "$launcher_log")" = 1

# --- both closed as a player would, with the close button ----------------------------------------
instance close "$third" || fail "no frame of the building launcher to close"
instance close "$game" || fail "no frame of the game's launcher to close"
wait_for 30 "the building launcher ended" ended third || fail "the building launcher did not close"
wait_for 30 "the game's launcher ended" ended game || fail "the game's launcher did not close"
check "the building launcher ended with 0" grep -qx 'exit 0 after [0-9]*' "$work/third.txt"
check "the game's launcher ended with 0" grep -qx 'exit 0 after [0-9]*' "$work/game.txt"
echo "ok: one launcher per data folder"
