#!/usr/bin/env bash
# A real crash report turned into names: a program built like the launcher, with its crash
# reporter, crashes in a planted function; scripts/symbolize.sh reads its launcher.log with the
# program's debug file and names that function, its caller and their source lines, while frames of
# other modules stay as they are. The release's symbols archive is read the same way.
. "$(dirname "$0")/common.sh" "$1"

prog=$work/prog
mkdir -p "$prog" "$work/symbols"
# Named as the launcher, so that its frames read Varnis.exe+0x... as a player's report does.
x86_64-w64-mingw32-objcopy --strip-all "$bin/crash_planted.exe" "$prog/Varnis.exe"
x86_64-w64-mingw32-objcopy --only-keep-debug "$bin/crash_planted.exe" "$work/symbols/Varnis.exe.debug"

(cd "$work" && exec "$VARNIS_WINE_RUN" "$bin/e2e_tool.exe" watch 60000 Varnis.exe "$(winpath "$prog/Varnis.exe")" \
   </dev/null >"$watch_out" 2>&1) &
watch_pid=$!
wait_log "$launcher_log" "crash dump: " 1 60 || fail "no crash report"
wait_for 30 "the crash box" has_box_window "Varnis stopped" || fail "no crash box"
keys "$(box_window "Varnis stopped")" Return || fail "could not close the box"
wait_all_exited 30 || fail "the planted crash did not end"
check "exit code of an access violation, got '$(exit_codes)'" test "$(exit_codes)" = "3221225477 "

"$repo/scripts/symbolize.sh" "$launcher_log" "$work/symbols" >"$work/symbolized.txt" || fail "symbolize.sh failed"
cat "$work/symbolized.txt"
source_file=$repo/tests/e2e/crash_planted.cpp
fault_line=$(grep -n 'the planted fault' "$source_file" | cut -d: -f1)
call_line=$(grep -n '^    planted_crash_site();' "$source_file" | cut -d: -f1)
check "the first line names the planted function" \
  grep -qE "crash: exception 0xC0000005 at Varnis\.exe\+0x[0-9A-F]+ .* -> planted_crash_site\(\) at .*crash_planted\.cpp:$fault_line$" "$work/symbolized.txt"
check "frame 0 is the planted function" \
  grep -qE "crash stack  0: Varnis\.exe\+0x[0-9A-F]+ -> planted_crash_site\(\) at .*crash_planted\.cpp:$fault_line$" "$work/symbolized.txt"
check "frame 1 is its caller, at the call" \
  grep -qE "crash stack  1: Varnis\.exe\+0x[0-9A-F]+ -> planted_caller\(\) at .*crash_planted\.cpp:$call_line$" "$work/symbolized.txt"
check "a frame of the entry point" grep -qE "crash stack +[0-9]+: Varnis\.exe\+0x[0-9A-F]+ -> wWinMain at " "$work/symbolized.txt"
check "frames of other modules stay as they are" \
  grep -qE "crash stack +[0-9]+: (kernel32|ntdll)\.dll\+0x[0-9A-F]+$" "$work/symbolized.txt"
check "the dump line is kept" grep -q "crash dump: " "$work/symbolized.txt"

# The release's symbols archive, with a line pasted on standard input: the launcher's entry point,
# found by its symbol, comes back by name from its offset.
symbols_zip=$(ls "$build"/Varnis-*-win64-symbols.zip)
unzip -q -o "$symbols_zip" Varnis.exe.debug -d "$work/release"
entry=$(x86_64-w64-mingw32-nm "$work/release/Varnis.exe.debug" | awk '$3 == "wWinMain" { print $1 }')
base=$(x86_64-w64-mingw32-objdump -p "$work/release/Varnis.exe.debug" | awk '$1 == "ImageBase" { print $2 }')
offset=$(printf '%X' $(( 0x$entry - 0x$base + 4 )))
out=$(echo "crash stack  0: Varnis.exe+0x$offset" | "$repo/scripts/symbolize.sh" - "$symbols_zip")
echo "$out"
check "the release's symbols name wWinMain" grep -qE " -> wWinMain at .*launcher/main\.cpp:[0-9]+$" <<<"$out"
echo "ok: symbolize"
