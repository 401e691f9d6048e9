#!/usr/bin/env bash
# Benchmark (figures, not a test), run by scripts/bench.sh inside its Wine session:
#   bench_build_screen.sh <build folder> [seconds measured, default 6]
# The real launcher shows the build screen while the interpreter stand-in floods its output with
# 80-byte lines, in two runs: with a progress line in every ten (the job changes all the time, so
# the screen draws at its cap) and without progress lines (nothing to draw: the build worker
# alone). Over one window of each run: the build worker's throughput (the build log's growth),
# frames per second (Wine's fps trace of the swap chain, and the launcher's own count) and the
# launcher's processor time: all threads, the main thread, the drawing threads (wined3d's and
# llvmpipe's) and the rest (the build worker among them). A plain pipe reader of the same output,
# before and after, gives the ratio. Ends with the figures or with a line naming what failed.
. "$(dirname "$0")/common.sh" "$1"
. "$repo/scripts/userland.sh"
window=${2:-6}
flood='filler 40000000 10'  # about 3 GB: every run outlasts its window
quiet='filler 40000000 0'
results=$work/results.txt
step="preparing"
busy_pid=""

finish() {
  cleanup
  [ -z "$busy_pid" ] || kill "$busy_pid" 2>/dev/null || true
  rm -f "$data"/logs/build-*.log  # gigabytes
  if [ "$1" = 0 ]; then [ -n "${VARNIS_BENCH_KEEP:-}" ] || rm -rf "$work"; return; fi
  echo "bench_build_screen: no figures: ended with status $1 while $step (files in $work)" >&3
}
# The exit trap runs inside whatever redirection is active at that moment (wait_until's /dev/null
# among them), so its message goes to the stderr saved here. Wine programs do not get it (3>&-):
# the prefix's background processes would hold it open.
exec 3>&2
trap 'finish $?' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkdir -p "$tools/python" "$tools/project/tools"
cp "$bin/standin/python.exe" "$tools/python/python.exe"
printf '1.0-bench\n' > "$tools/VERSION"
iso=$work/disc.iso
"$repo/demo/make-demo-iso.sh" "$iso"
scenario() { printf '%s\n' "$1" > "$tools/project/tools/build_from_iso.py"; }
now() { date +%s.%N; }
load() { cut -d ' ' -f 1-3 /proc/loadavg; }

# plain_reader <label> [busy]: the flood on the build's own command line, read by a bare 4 KiB
# loop; appends "plain <label> <bytes> <seconds> <processor seconds>" to $results. With "busy", a
# busy loop keeps the other core from idling meanwhile.
plain_reader() {
  local out=$work/plain-$1.txt err=$work/plain-$1.err rc=0
  step="reading the flood with pipe_reader.exe ($1)"
  scenario "$flood"
  mkdir -p "$data/work"
  if [ "${2:-}" = busy ]; then (while :; do :; done) & busy_pid=$!; fi
  # Separate arguments: Wine joins them into the command line that pipe_reader passes on.
  (cd "$work" && timeout -k 5 $((window + 60)) "$VARNIS_WINE_RUN" "$bin/pipe_reader.exe" "$window" \
     "$VARNIS_TOOLS\\python\\python.exe" -u "$VARNIS_TOOLS\\project\\tools\\build_from_iso.py" \
     --iso "$(winpath "$iso")" --work "$VARNIS_DATA\\work" --bundle "$VARNIS_TOOLS" \
     </dev/null >"$out" 2>"$err" 3>&-) || rc=$?
  [ -z "$busy_pid" ] || { kill "$busy_pid"; busy_pid=""; }
  [ "$rc" = 0 ] || fail "pipe_reader.exe ($1) ended with status $rc (124: it ran over its time limit):" \
                        "$(tr -d '\r' <"$err" | tail -n 3)"
  local figures; figures=$(tr -d '\r' <"$out")
  [[ "$figures" =~ ^[0-9]+\ [0-9.]+\ [0-9.]+$ ]] || fail "pipe_reader.exe ($1) printed '$figures'"
  echo "plain $1 $figures" >>"$results"
}

# Wine's fps trace needs WINEDEBUG as given here; wine-run would set it back to -all.
start_traced() {
  export WINEDEBUG=-all,+fps,+timestamp
  [ -n "$VARNIS_WINE_CHROOT" ] || exec /usr/bin/wine "$@"
  in_userland wine "$@"
}
# The launcher itself (Wine shows its path as the program's command line), not its starters.
launcher_pid() {
  ps -eo pid=,args= | E=$bin/Varnis.exe W=$winbin\\Varnis.exe \
    awk '$2 == ENVIRON["E"] || $2 == ENVIRON["W"] { print $1; exit }'
}
launcher_gone() { ! kill -0 "$pid" 2>/dev/null; }
build_log_made() { compgen -G "$data/logs/build-*.log" >/dev/null; }
file_bytes() { stat -c %s "$1" 2>/dev/null || echo 0; }
# The launcher's own count of presented frames (read by window_tool.exe from its frame window).
own_frames() {
  (cd "$work" && timeout -k 5 20 "$VARNIS_WINE_RUN" "$bin/window_tool.exe" frames </dev/null 2>/dev/null 3>&-) |
    tr -d '\r' | grep -E '^[0-9]+$' || fail "window_tool.exe could not read the launcher's frame count"
}
present_lines() { grep -ac ':fps:wined3d_cs_exec_present ' "$1" || true; }
more_present_lines() { [ "$(present_lines "$1")" -gt "$2" ]; }

# cpu_ticks <pid>: "all main cs raster" processor ticks: the whole process (ended threads
# included), its main thread, wined3d's command thread and llvmpipe's rasteriser threads.
cpu_ticks() {
  awk -v main="$1" '
    { name = $0; sub(/^[^(]*\(/, "", name); sub(/\) [^)]*$/, "", name)
      rest = $0; sub(/^.*\) /, "", rest); split(rest, f, " "); ticks = f[12] + f[13] }
    FNR == 1 && FILENAME == "/proc/" main "/stat" { all = ticks; next }
    $1 == main { own = ticks; next }
    name ~ /^wined3d/ { cs += ticks }
    name ~ /^llvmpipe/ { raster += ticks }
    END { printf "%d %d %d %d\n", all, own, cs, raster }' "/proc/$1/stat" "/proc/$1/task/"*/stat 2>/dev/null
}

# trace_fps <fps file> <from> <to>: frames a second from the swap chain's present lines after the
# <from>-th up to the <to>-th. Each line gives the rate since that swap chain's line before, so
# each rate counts for the time it covers. "n/a" when the trace shows no present at all.
trace_fps() {
  awk -v from="$2" -v to="$3" '
    !/:fps:wined3d_cs_exec_present / { next }
    { n++; split($1, stamp, ":"); t = stamp[1]; chain = $2; rate = $5; sub(/fps$/, "", rate) }
    n > from && n <= to && (chain in last) { frames += rate * (t - last[chain]); span += t - last[chain] }
    { last[chain] = t }
    END { if (!n) print "n/a"; else if (span > 0) printf "%.1f\n", frames / span; else print "0.0" }' "$1"
}

# launcher_run <label> <scenario>: one window of the launcher on the build screen of a build that
# runs the scenario; appends its raw figures to $results.
launcher_run() {
  local label=$1 fps=$work/fps-$1.txt
  step="starting the launcher ($label)"
  scenario "$2"
  rm -rf "$data"
  mkdir -p "$data/work"
  printf 'iso=%s\npicture=0\nsaves=\nfullscreen=0\n' "$(winpath "$iso")" > "$data/settings.ini"
  (cd "$work" && start_traced "$bin/Varnis.exe" </dev/null >"$work/launcher-$label.out" 2>"$fps" 3>&-) &
  wait_log "$launcher_log" "build started: " 1 30 >/dev/null || fail "no build at start-up ($label)"
  frame=$(wait_frame 30) || fail "no launcher window ($label)"
  xdotool mousemove 0 0 2>/dev/null || true  # a pointer over the window adds timer wake-ups
  wait_drawn 30 0.2 || fail "the build screen was never drawn ($label)"
  pid=$(launcher_pid)
  [ -n "$pid" ] || fail "no launcher process ($label)"
  wait_for 10 "a build log" build_log_made || fail "no build log ($label)"
  local build_log; build_log=$(compgen -G "$data/logs/build-*.log" | head -n 1)

  step="measuring the launcher ($label)"
  # The window opens at a line of the fps trace, so that each later line's rate covers time inside
  # it. A screen with nothing to draw prints none: then the wait only ends.
  local n0 n1 t0 t1 b0 b1 c0 c1 ta tb tc td f0 f1 seconds
  n0=$(present_lines "$fps")
  wait_until 3 more_present_lines "$fps" "$n0" || true
  n0=$(present_lines "$fps"); t0=$(now); b0=$(file_bytes "$build_log"); c0=$(cpu_ticks "$pid")
  ta=$(now); f0=$(own_frames); tb=$(now)
  sleep "$window"
  tc=$(now); f1=$(own_frames); td=$(now)
  c1=$(cpu_ticks "$pid"); b1=$(file_bytes "$build_log"); t1=$(now); n1=$(present_lines "$fps")
  [ -n "$c0" ] && [ -n "$c1" ] || fail "no processor times of the launcher process $pid ($label)"
  ! has_lines "$launcher_log" "build finished" || fail "the build ended inside the window ($label)"
  # The frame count was read somewhere inside each window_tool run: count from their middles.
  seconds=$(awk -v a="$ta" -v b="$tb" -v c="$tc" -v d="$td" 'BEGIN { print (c + d - a - b) / 2 }')
  echo "screen $label $t0 $t1 $b0 $b1 $c0 $c1 $((f1 - f0)) $seconds $(trace_fps "$fps" "$n0" "$n1") $(load)" \
    >>"$results"

  step="closing the launcher ($label)"
  keys "$frame" alt+F4 || fail "could not press Alt+F4 ($label)"
  wait_for 30 "the launcher process $pid ended" launcher_gone || fail "the launcher did not end ($label)"
}

load_before=$(load)
plain_reader before
launcher_run flood "$flood"
launcher_run quiet "$quiet"
plain_reader after
plain_reader busy busy

step="computing the figures"
report=$(awk -v window="$window" -v wine="${VARNIS_WINE:-8}" -v tick="$(getconf CLK_TCK)" \
             -v load0="$load_before" -v load1="$(load)" '
  function mib(bytes, seconds) { return bytes / seconds / 1048576 }
  function share(ticks, seconds) { return 100 * ticks / tick / seconds }
  # plain label bytes seconds processor-seconds
  $1 == "plain" { rate[$2] = mib($3, $4); busy[$2] = 100 * $5 / $4; next }
  # screen label t0 t1 bytes0 bytes1 all0 main0 cs0 raster0 all1 main1 cs1 raster1 frames
  # frame-seconds trace load...
  { screen[++screens] = $0 }
  END {
    plain = (rate["before"] + rate["after"]) / 2
    printf "Wine %s, %s s windows; load average %s at the start, %s at the end\n", wine, window, load0, load1
    printf "plain pipe reader %.1f MiB/s (before %.1f, after %.1f), its reading thread %.0f %% of one core\n",
           plain, rate["before"], rate["after"], (busy["before"] + busy["after"]) / 2
    printf "the same beside a busy loop %.1f MiB/s (a busy machine wakes the pipe'"'"'s ends sooner)\n",
           rate["busy"]
    printf "%-18s %6s %6s %6s %6s %6s %6s %6s %6s %6s %8s  %s\n", "output", "MiB/s", "ratio", "fps",
           "(own)", "CPU %", "main", "cs", "raster", "rest", "ms/frame", "load average"
    label["flood"] = "progress, 1 in 10"; label["quiet"] = "no progress lines"
    for (i = 1; i <= screens; i++) {
      split(screen[i], f, " ")
      seconds = f[4] - f[3]; own = f[15] / f[16]
      worker = mib(f[6] - f[5], seconds); all = f[11] - f[7]; main = f[12] - f[8]
      cs = f[13] - f[9]; raster = f[14] - f[10]
      per_frame = own > 0 ? sprintf("%.0f", 1000 * (main + cs + raster) / tick / (own * seconds)) : "-"
      printf "%-18s %6.1f %6.2f %6s %6.1f %6.0f %6.0f %6.0f %6.0f %6.0f %8s  %s %s %s\n", label[f[2]],
             worker, worker / plain, f[17], own, share(all, seconds), share(main, seconds),
             share(cs, seconds), share(raster, seconds), share(all - main - cs - raster, seconds),
             per_frame, f[18], f[19], f[20]
    }
    print "fps: Wine'"'"'s fps trace (the launcher'"'"'s own count). CPU: % of one core, all threads = main +"
    print "cs (wined3d'"'"'s command thread) + raster (llvmpipe) + rest (the build worker, Wine)."
    print "ms/frame: main, cs and raster per frame."
    print "Goals: ratio at least 0.95; the launcher at most 25 % of one core."
  }' "$results")
echo "$report"
