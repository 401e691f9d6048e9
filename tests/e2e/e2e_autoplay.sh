#!/usr/bin/env bash
# A saved disc image without a finished build builds at once, in a process without a console
# window; VARNIS_AUTOPLAY=1 carries across the relaunch and starts the game with no input; closing
# the window while it runs ends with code 0.
# Then a value other than "1" does not autoplay, and "Exit" ends the menu.
. "$(dirname "$0")/common.sh" "$1"

make_tools build_quick.txt
# The interpreter's place holds a probe that records whether the build got a console window.
# (Wine 10 gives one to a console program started without CREATE_NO_WINDOW; Wine 8 never does.)
mv "$tools/python/python.exe" "$tools/python/real-python.exe"
cp "$bin/console_probe.exe" "$tools/python/python.exe"
iso=$work/disc.iso
"$repo/demo/make-demo-iso.sh" "$iso"
winiso=$(winpath "$iso")
mkdir -p "$data"
printf 'iso=%s\npicture=-50\nsaves=\nfullscreen=0\n' "$winiso" > "$data/settings.ini"
export VARNIS_AUTOPLAY=1 VARNIS_FIXTURE_STAY=1

start_launcher
wait_log "$launcher_log" "build started: " 1 30 || fail "no build at start-up"
check "no disc image screen on the way" test "$(count_lines "$launcher_log" "disc image chosen")" = 0
wait_for 20 "the probe's record console-probe.txt" test -f "$data/work/console-probe.txt" || fail "the build process did not start"
check "the build process has no console window" grep -qx "console_window=0" "$data/work/console-probe.txt"
wait_log "$launcher_log" "restarting" 1 30 || fail "the build did not relaunch"
wait_log "$launcher_log" "game started" 1 30 || fail "the relaunch did not autoplay"
wait_for 20 "the game's record fixture-run.txt" test -f "$data/work/fixture-run.txt" || fail "the game did not run"
check "brightness at -50" grep -qx "DRAVIK_BRIGHTNESS=-72" "$data/work/fixture-run.txt"
check "options line" grep -qF "options: brightness -50 (runtime -72), saves " "$launcher_log"
frame=$(launch_frame 2) || fail "no window while the game runs"
# While the game runs the launcher draws nothing and sleeps in its message wait: no frame and no
# wake-up of its main thread in 3 s (one allowed for a stray message). The window's own start
# (mapping, focus, the pointer leaving it) wakes it for a moment first: measured once it has slept
# through a whole second, which a loop with any timeout under a second never does.
xdotool mousemove 0 0 2>/dev/null || true
pid=$(launcher_program_pids)
check "one launcher process while the game runs, got '$pid'" test "$(wc -w <<<"$pid")" = 1
wait_for 20 "the launcher's main thread slept through a whole second" same_for_a_second main_thread_switches "$pid" ||
  fail "the launcher keeps waking while the game runs"
f0=$(frames_presented); s0=$(main_thread_switches "$pid")
sleep 3
# The switches first: reading the frame counter asks the launcher's window (a wake-up).
s1=$(main_thread_switches "$pid"); f1=$(frames_presented)
echo "while the game runs, 3 s: $f0 -> $f1 frames presented, $((s1 - s0)) main-thread wake-ups"
check "the frame counter is readable ('$f0', '$f1')" test -n "$f0" -a -n "$f1"
check "no launcher frame while the game runs ($f0 -> $f1)" test "$f1" = "$f0"
check "no main-thread wake-up in 3 s, got $((s1 - s0))" test $((s1 - s0)) -le 1
keys "$frame" alt+F4
wait_all_exited 30 || fail "closing the window did not end the launcher"
check "exit code 0, got '$(exit_codes)'" test "$(exit_codes)" = "0 "
check "two launches" test "$(process_count)" = 2

# The build is finished now: the menu opens; "true" is not "1". Whether a game was started is
# checked once the launcher has ended, so a slow start cannot pass for none.
rm -f "$data/work/fixture-run.txt"
export VARNIS_AUTOPLAY=true
start_launcher
wait_log "$launcher_log" "game prepared; log " 2 30 || fail "the third launch did not bind the game"
frame=$(wait_frame 20) || fail "no menu window"
wait_drawn 30 0.2 || fail "the menu was never drawn"
shot "$shots/menu.png"
check_visible menu
# Play Game has the focus; Exit is three buttons below it.
keys "$frame" Down Down Down space
wait_all_exited 30 || fail "Exit did not end the launcher"
check "exit code 0 after Exit" test "$(exit_codes)" = "0 "
check "exit logged" test "$(count_lines "$launcher_log" "launcher exiting")" = 3
check "no autoplay for 'true'" test ! -f "$data/work/fixture-run.txt"
check "no game started" test "$(count_lines "$launcher_log" "game started")" = 1
echo "ok: autoplay and exit"
