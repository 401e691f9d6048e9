# Shared settings of the scripts; sourced, not run. Every value can be overridden from outside.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export IMGUI_DEB_VERSION=${IMGUI_DEB_VERSION:-1.90.1+ds-1}
export IMGUI_DIR=${IMGUI_DIR:-$root/.deps/imgui-1.90.1}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export BUILD_DIR=${BUILD_DIR:-$root/build/release}
# Where set-up and build steps keep their tools' output.
export VARNIS_LOGS=${VARNIS_LOGS:-$BUILD_DIR/logs}

# doing <step> [<how long it took the first time>]: names the step. A slow step (one given its
# time) also says that it starts, so that a slow step and a stuck one look different; done_step
# then says how long it took, and already_done says when a slow step had nothing to do.
doing() {
  VARNIS_STEP=$1
  [ $# -ge 2 ] || return 0
  VARNIS_STEP_START=$SECONDS
  echo "$(basename "$0" .sh): $1 ($2)..."
}
done_step() { echo "$(basename "$0" .sh): $VARNIS_STEP: done in $((SECONDS - ${VARNIS_STEP_START:-$SECONDS})) s"; }
already_done() { echo "$(basename "$0" .sh): $1: already done"; }

# fail_loudly: from here on a failing command ends the script with a last line that names the step
# (set with `doing "..."`), the command, its exit code and where, and what to do next. A failure
# inside one of the project's scripts is reported there; the scripts that called it only pass on
# its exit code, so the last line always names the step that really failed.
fail_loudly() {
  VARNIS_STEP=${VARNIS_STEP:-starting}
  trap 'report_failure $? "$BASH_COMMAND" "${BASH_SOURCE[0]:-$0}" "$LINENO"' ERR
}
report_failure() {
  trap - ERR
  local command=$2
  # A failing function reports its own last command (a return): name the call instead.
  case $command in return*) command=$(sed -n "$4{s/^[[:space:]]*//;p}" "$3" 2>/dev/null) ;; esac
  case $command in */scripts/*.sh*) exit "$1" ;; esac
  echo "$(basename "$0"): FAILED while $VARNIS_STEP: '$command' exited with $1 ($(basename "$3") line $4)." \
       "Fix what the lines above say, then run the same command again (every step is safe to repeat)." >&2
  exit "$1"
}
# logged <file> <command...>: the command's output goes to the file (made with its folder); while it
# runs, a line every 20 s (VARNIS_HEARTBEAT_SECONDS) says how long so far and what the log said last; on failure the log's
# tail is shown (from the first "FAILED:" line of a build on).
logged() {
  local log=$1 rc=0 beat
  shift
  mkdir -p "$(dirname "$log")"
  : >"$log"
  heartbeat "$log" &
  beat=$!
  "$@" </dev/null >"$log" 2>&1 || rc=$?
  kill "$beat" 2>/dev/null || true
  wait "$beat" 2>/dev/null || true
  [ "$rc" = 0 ] || log_tail "$log" >&2
  return "$rc"
}
# heartbeat <file> [quiet]: every 20 s a line with the time so far and the file's last line; with
# quiet (for output that is shown as well as written), only when the file did not grow meanwhile.
heartbeat() {
  local main=$$ last size=-1 now t=0 quiet=0 said=0
  local every=${VARNIS_HEARTBEAT_SECONDS:-20} poll=${VARNIS_HEARTBEAT_SECONDS:-20}
  # Quiet output is looked at four times as often, so no silence lasts much beyond the interval.
  [ "${2:-}" != quiet ] || poll=$(( every >= 4 ? every / 4 : 1 ))
  # The sleep must not hold the caller's output open once this loop is killed.
  while sleep "$poll" </dev/null >/dev/null 2>&1 && kill -0 "$main" 2>/dev/null; do
    t=$((t + poll))
    last=$(tail -n 1 "$1" 2>/dev/null | tr -d '\r' | cut -c 1-90)
    if [ "${2:-}" != quiet ]; then
      echo "  ... $t s so far (log $1: ${last:-nothing yet})"
      continue
    fi
    now=$(stat -c %s "$1" 2>/dev/null || echo 0)
    if [ "$now" != "$size" ]; then size=$now; quiet=0; said=0; continue; fi
    quiet=$((quiet + poll))
    [ $((quiet - said)) -ge "$every" ] || continue
    said=$quiet
    echo "  ... no new line for $quiet s, still at work (last: ${last:-nothing yet})"
  done
}
log_tail() {
  echo "-- the end of $1:"
  if grep -q '^FAILED: ' "$1"; then sed -n '/^FAILED: /,$p' "$1" | head -n 60; else tail -n 20 "$1"; fi
}

install_packages() {
  DEBIAN_FRONTEND=noninteractive apt-get update -q &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

# Which Wine: VARNIS_WINE=8 is the system's own Wine when it is older than 10; VARNIS_WINE=10 is the
# system's own when it is 10 or newer, otherwise Wine 10 in a Debian 13 userland under .cache/
# (scripts/userland.sh). Each has its own prefix. Every Wine call goes through scripts/wine-run
# ($VARNIS_WINE_RUN); the functions wine, wineserver and wineboot below are short for it.
export VARNIS_WINE_RUN=$root/scripts/wine-run
export VARNIS_USERLAND=${VARNIS_USERLAND:-$root/.cache/trixie}
export VARNIS_WINE8_PREFIX=${VARNIS_WINE8_PREFIX:-${WINEPREFIX:-$root/.cache/wine/prefix}}
export VARNIS_WINE10_PREFIX=${VARNIS_WINE10_PREFIX:-$root/.cache/wine10/prefix}

# The major version of the system's own Wine, empty without one.
# Runs before setup has installed anything, so a missing wine is an answer, not an error.
system_wine_major() {
  command -v wine >/dev/null 2>&1 || return 0
  { command wine --version 2>/dev/null || true; } | sed -n 's/^wine-\([0-9]*\).*/\1/p'
}

# The Wines this machine can run, oldest first: "8 10", or "10" where the system's Wine is 10 or newer.
available_wines() {
  local sys; sys=$(system_wine_major)
  if [ -n "$sys" ] && [ "$sys" -lt 10 ]; then echo "8 10"; else echo "10"; fi
}

# select_wine 8|10: exports VARNIS_WINE, WINEPREFIX and VARNIS_WINE_CHROOT (the userland, or empty).
select_wine() {
  local sys; sys=$(system_wine_major)
  case $1 in
    8)
      [ -n "$sys" ] && [ "$sys" -lt 10 ] || { echo "no Wine older than 10 on this machine" >&2; return 1; }
      VARNIS_WINE_CHROOT=""; WINEPREFIX=$VARNIS_WINE8_PREFIX ;;
    10)
      if [ -n "$sys" ] && [ "$sys" -ge 10 ]; then VARNIS_WINE_CHROOT=""; else VARNIS_WINE_CHROOT=$VARNIS_USERLAND; fi
      WINEPREFIX=$VARNIS_WINE10_PREFIX ;;
    *) echo "unknown Wine '$1' (8 or 10)" >&2; return 1 ;;
  esac
  export VARNIS_WINE=$1 VARNIS_WINE_SELECTED=$1 VARNIS_WINE_CHROOT WINEPREFIX
}
if [ -z "${VARNIS_WINE:-}" ]; then
  VARNIS_WINE=$(available_wines); VARNIS_WINE=${VARNIS_WINE%% *}
fi
[ "${VARNIS_WINE_SELECTED:-}" = "$VARNIS_WINE" ] || select_wine "$VARNIS_WINE"

wine() { "$VARNIS_WINE_RUN" "$@"; }
wineserver() { "$VARNIS_WINE_RUN" --server "$@"; }
wineboot() { "$VARNIS_WINE_RUN" --boot "$@"; }
