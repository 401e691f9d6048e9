#!/usr/bin/env bash
# Frames only when the picture changes: the build screen of a build that prints nothing for a
# while shows at most a few frames, a key on it is answered at once, and a build that floods its
# output is drawn at most about 10 times a second while its log stays whole. Frames are counted by
# the launcher itself (a property of its frame window, read by window_tool.exe).
. "$(dirname "$0")/common.sh" "$1"

make_tools build_quick.txt
iso=$work/disc.iso
"$repo/demo/make-demo-iso.sh" "$iso"
mkdir -p "$data"
printf 'iso=%s\npicture=0\nsaves=\nfullscreen=0\n' "$(winpath "$iso")" > "$data/settings.ini"
lines=2000000
printf 'out STAGE lift Recompile the game code\nout PROGRESS 42 function 1\nsleep 30000\nfiller %d 10\nexit 1\n' \
  "$lines" > "$tools/project/tools/build_from_iso.py"

ms() { date +%s%3N; }

start_launcher
wait_log "$launcher_log" "build started: " 1 30 || fail "no build at start-up"
frame=$(wait_frame 30) || fail "no launcher window"
xdotool mousemove 0 0 2>/dev/null || true  # a pointer over a Wine window brings timer messages
# The window's start draws a few frames (the first, the settling ones, the pointer leaving):
# measured once a whole second has passed without a frame.
wait_for 20 "a whole second without a frame" same_for_a_second frames_presented ||
  fail "the build screen keeps drawing while the build prints nothing"

# Silent: 10 s without output.
f0=$(frames_presented); sleep 10; f1=$(frames_presented)
silent=$((f1 - f0))
echo "silent build, 10 s: $silent frames"
[ "$silent" -le 5 ] || fail "$silent frames in 10 s of a build that printed nothing (at most 5)"

# A key on the waiting screen (posted to the launcher's window by window_tool, which then waits
# for the next presented frame): answered within 100 ms.
latencies=()
for i in 1 2 3; do
  # Each key on a screen at rest: a frame still settling from the last key would pass for an answer.
  wait_for 20 "a whole second without a frame before key $i" same_for_a_second frames_presented || fail "the screen did not come to rest"
  latencies+=($(cd "$work" && "$VARNIS_WINE_RUN" "$bin/window_tool.exe" key-to-frame </dev/null 2>/dev/null | tr -d '\r'))
done
median=$(printf '%s\n' "${latencies[@]}" | sort -n | sed -n 2p)
echo "a key on the waiting screen: next frame after ${latencies[*]} ms (median $median)"
[ -n "$median" ] && [ "$median" -le 100 ] || fail "a key on the waiting screen took ${median:-?} ms to show (at most 100)"

# Flooding (a progress line every tenth): from its first bytes to the end of the build.
build_log=$(ls "$data"/logs/build-*.log | head -n 1)
quiet_size=$(stat -c %s "$build_log")
flooding() { [ "$(stat -c %s "$build_log")" -gt "$quiet_size" ]; }
wait_until 30 flooding || fail "the flood did not start"
f2=$(frames_presented); t2=$(ms)
wait_log "$launcher_log" "build finished: " 1 120 || fail "the flooding build did not end"
f3=$(frames_presented); t3=$(ms)
rate=$(awk -v f="$((f3 - f2))" -v t="$((t3 - t2))" 'BEGIN { printf "%.1f", 1000 * f / t }')
echo "flooding build: $((f3 - f2)) frames in $((t3 - t2)) ms ($rate a second)"
awk -v r="$rate" 'BEGIN { exit !(r <= 12) }' || fail "$rate frames a second while the build floods (about 10 at most)"
got=$(grep -c . "$build_log" || true)
[ "$got" -eq $((lines + 2)) ] || fail "the build log holds $got lines, not $((lines + 2))"

keys "$frame" alt+F4
wait_all_exited 30 || fail "the launcher did not end"
echo "ok: idle frames"
