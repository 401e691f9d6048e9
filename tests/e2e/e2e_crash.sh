#!/usr/bin/env bash
# A crash of the game module, on the game thread or in its preparation on the main thread before
# any window, is reported: launcher.log names the code, the place and the thread, then the stack,
# then the minidump; the dump opens in a reader with that exception on that thread; the message box
# names the dump and is closed with Return as a player would; the process ends with the exception
# code. An orderly end leaves no dump and no crash line.
. "$(dirname "$0")/common.sh" "$1"

make_tools build_quick.txt
iso=$work/disc.iso
"$repo/demo/make-demo-iso.sh" "$iso"
winiso=$(winpath "$iso")
box_title='Varnis stopped'

# A finished build of the demo game, so that the launch binds it at once.
fresh_data() {
  rm -rf "$data"
  mkdir -p "$data/work/build" "$data/work/stamps"
  printf 'iso=%s\npicture=0\nsaves=\nfullscreen=0\n' "$winiso" > "$data/settings.ini"
  printf 'iso=%s\nversion=1.0-e2e\n' "$winiso" > "$data/work/ready.txt"
  cp "$bin/demo/varnis_game.dll" "$data/work/build/varnis_game.dll"
  echo '{}' > "$data/work/stamps/build.json"
}

box_text() {
  "$VARNIS_WINE_RUN" "$bin/e2e_tool.exe" box "$box_title" </dev/null >"$work/box.txt" 2>/dev/null &&
    tr -d '\r' <"$work/box.txt"
}
dumps() { find "$data/logs" -maxdepth 1 -name 'crash-*.dmp' 2>/dev/null; }

# The crash lines of the log: from the "crash: " line to the end.
crash_lines() { sed -n '/^[0-9:]* crash: /,$p' "$launcher_log"; }

# check_dump <dump> <code> <thread id> <module> <first frame's offset>: the dump's exception
# stream holds the code and the crashing thread, and winedbg opens the dump at that thread's
# faulting frame.
check_dump() {
  local dump=$1 code=$2 thread=$3 module=$4 offset=$5 out=$work/winedbg.txt
  check "the dump is a minidump" test "$(head -c 4 "$dump")" = MDMP
  check "the dump's exception is $code on thread $thread ($(python3 "$repo/tests/e2e/minidump_exception.py" "$dump" 2>&1))" \
    test "$(python3 "$repo/tests/e2e/minidump_exception.py" "$dump")" = "$code $thread listed"
  (cd "$work" && timeout 60 "$VARNIS_WINE_RUN" winedbg "$(winpath "$dump")" </dev/null 2>&1 | tr -d '\r' >"$out") || true
  check "winedbg opens the dump at $module+$offset ($(grep -m1 '=>' "$out" || head -c 300 "$out"))" \
    grep -qiE "^=>0 0x[0-9a-f]+ (.* )?in $module \(\+$offset\)" "$out"
}

# crash_case <VARNIS_DEMO_CRASH> <exception code> <thread>: an exception in the game module.
# For abort() the code is the C runtime's exit code 3, and the dump's exception is made up where the
# reporter was called, a fatal application exit.
crash_case() {
  local how=$1 code=$2 thread=$3
  local hex place module dump_code
  hex=$(printf '0x%08X' "$code")
  if [ "$how" = game-abort ]; then
    place="abort\(\) called on the $thread thread \(id ([0-9]+)\), at (Varnis\.exe)\+(0x[0-9A-F]+) \(exit code 3\)"
    dump_code=0x40000015
  else
    place="exception $hex at (varnis_game\.dll)\+(0x[0-9A-F]+) on the $thread thread \(id ([0-9]+)\)"
    dump_code=$hex
  fi
  echo "--- $how: expect $code on the $thread thread"
  fresh_data
  export VARNIS_DEMO_CRASH=$how VARNIS_AUTOPLAY=1
  start_launcher
  wait_log "$launcher_log" "crash dump: " 1 60 || fail "$how: no crash report in the log"
  wait_for 30 "the message box '$box_title'" has_box_window "$box_title" || fail "$how: no message box"
  local text dump_name
  text=$(box_text) || fail "$how: the box's text could not be read"
  echo "box: $text"
  dump_name=$(dumps | head -n 1)
  check "$how: one dump file, got '$(dumps)'" test "$(dumps | wc -l)" = 1
  dump_name=$(basename "$dump_name")
  [[ $dump_name =~ ^crash-[0-9]{8}-[0-9]{6}\.dmp$ ]] || fail "$how: dump named '$dump_name'"
  local winlogs; winlogs=$(winpath "$data/logs")
  check "$how: the box blames the game" grep -qF "because of an error in the game" <<<"$text"
  check "$how: the box names the dump" grep -qF "$winlogs\\$dump_name" <<<"$text"
  check "$how: the box asks for launcher.log" grep -qF "launcher.log" <<<"$text"
  check "$how: the process runs while the box is up" test -n "$(launcher_program_pids)"
  keys "$(box_window "$box_title")" Return || fail "$how: could not press Return on the box"
  wait_all_exited 30 || fail "$how: the launcher did not end after OK"
  check "$how: exit code $code, got '$(exit_codes)'" test "$(exit_codes)" = "$((code)) "

  crash_lines >"$work/crash-$how.txt"
  local first id offset stack last
  first=$(head -n 1 "$work/crash-$how.txt")
  [[ $first =~ ^[0-9:]{8}\ crash:\ $place$ ]] || fail "$how: first crash line '$first'"
  if [ "$how" = game-abort ]; then
    id=${BASH_REMATCH[1]} module=${BASH_REMATCH[2]} offset=${BASH_REMATCH[3]}
  else
    module=${BASH_REMATCH[1]} offset=${BASH_REMATCH[2]} id=${BASH_REMATCH[3]}
  fi
  stack=$(sed -n '2,$p' "$work/crash-$how.txt" | sed '$d')
  check "$how: the stack starts at the faulting place" \
    test "$(head -n 1 <<<"$stack" | cut -d' ' -f2-)" = "crash stack  0: $module+$offset"
  check "$how: the game module is on the stack" grep -q ': varnis_game\.dll+0x' <<<"$stack"
  check "$how: only stack lines between" test "$(grep -cE "^[0-9:]{8} crash stack +[0-9]+: [^ ]+$" <<<"$stack")" = "$(wc -l <<<"$stack")"
  check "$how: at most 64 frames" test "$(wc -l <<<"$stack")" -le 64
  last=$(tail -n 1 "$work/crash-$how.txt")
  check "$how: last line names the dump ('$last')" test "${last#* }" = "crash dump: $winlogs\\$dump_name"
  echo "$how: dump $(stat -c %s "$data/logs/$dump_name") bytes, $(wc -l <<<"$stack") frames"
  local reader_name=${module%.*}
  check_dump "$data/logs/$dump_name" "$dump_code" "$id" "${reader_name,,}" "$offset"
  unset VARNIS_DEMO_CRASH VARNIS_AUTOPLAY
}

crash_case game-access 0xC0000005 game
crash_case game-stack 0xC00000FD game
crash_case prepare-access 0xC0000005 main
check "no game started before a crash in the preparation" test "$(count_lines "$launcher_log" "game started")" = 0
crash_case game-abort 3 game

# An orderly end: the game runs and the window is closed.
fresh_data
export VARNIS_AUTOPLAY=1
start_launcher
wait_log "$launcher_log" "game started" 1 30 || fail "the game did not start"
frame=$(wait_frame 20) || fail "no window while the game runs"
keys "$frame" alt+F4
wait_all_exited 30 || fail "closing the window did not end the launcher"
check "exit code 0, got '$(exit_codes)'" test "$(exit_codes)" = "0 "
check "no dump after an orderly end" test -z "$(dumps)"
check "no crash line after an orderly end" test "$(grep -cE '^[0-9:]{8} crash' "$launcher_log")" = 0
echo "ok: crash reports"
