#!/usr/bin/env bash
# A pad plugged in after the launcher started, in slot 2 (slot 0 empty): until a WM_DEVICECHANGE
# reaches the frame (Windows sends it to top-level windows only) its presses do nothing; after it,
# down three times and A on the menu choose "Exit". XInput is a stand-in beside a launcher copy.
. "$(dirname "$0")/common.sh" "$1"

make_tools build_quick.txt
save_demo_disc_image
app=$work/app
mkdir -p "$app"
cp "$bin/Varnis.exe" "$app/VarnisPad.exe"
cp "$bin/xinput_standin.dll" "$app/xinput1_4.dll"
pads=$work/pads.txt
: > "$pads"
export VARNIS_TEST_PADS; VARNIS_TEST_PADS=$(winpath "$pads")
# Wine's own XInput comes first unless the prefix says otherwise; said for this copy's name only.
overrides='HKCU\Software\Wine\AppDefaults\VarnisPad.exe\DllOverrides'
"$VARNIS_WINE_RUN" reg add "$overrides" /v xinput1_4 /t REG_SZ /d native,builtin /f </dev/null >/dev/null 2>&1 ||
  fail "could not set the DLL override"

(cd "$work" && exec "$VARNIS_WINE_RUN" "$bin/e2e_tool.exe" watch 150000 VarnisPad.exe "$(winpath "$app/VarnisPad.exe")" \
   </dev/null >"$watch_out" 2>&1) &
watch_pid=$!
wait_log "$launcher_log" "restarting" 1 60 || fail "the build did not relaunch"
wait_log "$launcher_log" "game prepared; log " 1 30 || fail "the relaunch did not bind the game"
frame=$(launch_frame 2) || fail "no menu window"
wait_drawn 30 0.2 || fail "the menu was never drawn"
xdotool mousemove 0 0 2>/dev/null || true

packet=1
# pad <buttons, hex>: the pad in slot 2 with these buttons down (a new packet).
pad() { packet=$((packet + 1)); printf '2 %s %d\n' "$1" "$packet" > "$pads.new"; mv "$pads.new" "$pads"; sleep 0.3; }
down_three_times_and_a() { pad 0002; pad 0000; pad 0002; pad 0000; pad 0002; pad 0000; pad 1000; pad 0000; }

pad 0000
down_three_times_and_a
sleep 2
check "the launcher still runs: no one looked for the new pad" test "$(process_count)" = 1

"$VARNIS_WINE_RUN" "$bin/e2e_tool.exe" device-change </dev/null >/dev/null 2>&1 || fail "could not send WM_DEVICECHANGE"
sleep 0.5
down_three_times_and_a
wait_all_exited 20 || fail "the pad in slot 2 did not choose Exit"
check "exit code 0, got '$(exit_codes)'" test "$(exit_codes)" = "0 "
"$VARNIS_WINE_RUN" reg delete "$overrides" /f </dev/null >/dev/null 2>&1 || true
check "no game was started" test "$(count_lines "$launcher_log" "game started")" = 0
echo "ok: a pad plugged in later, in slot 2, drives the menu after WM_DEVICECHANGE"
