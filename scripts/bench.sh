#!/usr/bin/env bash
# Runs the benchmarks (they print figures; they are not tests). Builds first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/env.sh"
VARNIS_SETUP_WINES=$VARNIS_WINE bash "$root/scripts/setup.sh" >/dev/null
VARNIS_SETUP_READY=1 bash "$root/scripts/build.sh" >/dev/null
. "$root/scripts/session.sh"
start_session
trap stop_session EXIT
cd "$BUILD_DIR/bin"
for b in pipeline_bench screen_bench splash_bench settings_bench; do
  if [ -f "$b.exe" ]; then
    echo "== $b"
    wine "./$b.exe" </dev/null 2>&1 | tr -d '\r'
  fi
done

# --- Output worker: one line without an end ---
# Peak memory and throughput of the build worker for 512 MiB of output without any line feed,
# next to the same bytes as ordinary lines; each build in a fresh process (about a minute).
if [ -f pipeline_bench.exe ]; then
  echo "== pipeline_bench --endless"
  wine ./pipeline_bench.exe --endless 512 </dev/null 2>&1 | tr -d '\r'
fi
# --- end of the output worker block ---

# ---- Build screen end to end: the real launcher under Wine and Xvfb --------------------------
# The build worker's throughput while the build screen is shown, against a plain pipe reader of
# the same output, and the screen's frames per second and processor use. Its waits are bounded;
# the limit here only guards against one that is not.
echo "== build screen (end to end)"
screen_out=$(mktemp)
screen_rc=0
timeout -k 10 600 bash "$root/tests/e2e/bench_build_screen.sh" "$BUILD_DIR" >"$screen_out" 2>&1 || screen_rc=$?
grep -v '^  |' "$screen_out" || true
rm -f "$screen_out"
[ "$screen_rc" = 0 ] || echo "build screen: no figures (status $screen_rc; 124 or 137: over its 600 s limit)"

# ---- Screens left alone: frames, processor time, main-thread wake-ups -------------------------
# Each screen of the real launcher for 10 s (tests/e2e/bench_frames.sh). A launcher of an earlier
# build copied into the build's bin folder as Varnis_before.exe is measured beside it, in turn.
echo "== screens left alone (end to end)"
for s in build build-flood iso splash minimised; do
  for e in Varnis_before.exe Varnis.exe; do
    [ -f "$BUILD_DIR/bin/$e" ] || continue
    bash "$root/tests/e2e/bench_frames.sh" "$BUILD_DIR" "$e" "$s" 10 2>&1 | grep -E 'frames/s|^FAIL|^wait failed' || true
  done
done
