#!/usr/bin/env bash
# Prepares a Debian 12 machine to build and test the launcher. Idempotent, needs no input.
#   scripts/setup.sh --build   only what compiling and packaging need (scripts/build.sh):
#     - Debian packages: the cross compiler, CMake, Ninja, ccache, zip, GoogleTest's sources, git
#     - Dear ImGui sources from Debian's registry into .deps/ (never committed)
#   scripts/setup.sh           that, and what running the programs needs (scripts/test.sh, demo.sh):
#     - Debian packages: Wine, Xvfb, xdotool, ImageMagick, fonts, Python (the tests read dumps and
#       debug links with it)
#     - Wine 10 in a Debian 13 userland under .cache/ when the system's Wine is older (needs root,
#       about 1.8 GB; made once)
#     - a private Wine prefix for each Wine (crash dialog off, test fonts in C:\windows\Fonts)
# VARNIS_SETUP_WINES="8 10" (default: every Wine this machine can run) limits what is prepared.
# Each slow step says when it starts and ends; the tools' own output goes to $VARNIS_LOGS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/env.sh"
. "$root/scripts/userland.sh"
fail_loudly
only_build=0
[ "${1:-}" != "--build" ] || only_build=1

build_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools ninja-build cmake ccache googletest
                xz-utils ca-certificates dpkg-dev zip unzip git)
run_packages=(wine wine64 xvfb xauth xdotool x11-utils imagemagick fonts-wine fonts-dejavu-core
              libgl1-mesa-dri libglx-mesa0 python3)

# missing_packages <package...>: those dpkg does not know as installed.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
# packages_step <log name> <what for> <about> <package...>
packages_step() {
  local log=$VARNIS_LOGS/$1.log what=$2 about=$3 missing
  shift 3
  missing=$(missing_packages "$@" | tr '\n' ' ')
  if [ -z "$missing" ]; then already_done "installing the Debian packages $what"; return 0; fi
  doing "installing the Debian packages $what" "$about"
  echo "setup: missing ${missing% }; apt's output goes to $log"
  # shellcheck disable=SC2086
  logged "$log" install_packages $missing || return
  done_step
}

# The functions run by logged check every command: set -e does not hold inside them.
# Dear ImGui from Debian's source package, checked by apt against the signed index.
fetch_imgui() (
  tmp=$(mktemp -d) || exit 1
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/lists/partial" "$tmp/dl" "$root/.deps" || exit 1
  mirror=$(apt_mirror) || exit 1
  echo "deb-src $mirror trixie main" > "$tmp/sources.list"
  o=(-o "Dir::Etc::SourceList=$tmp/sources.list" -o Dir::Etc::SourceParts=/dev/null
     -o "Dir::State::Lists=$tmp/lists")
  apt-get "${o[@]}" update -q &&
    (cd "$tmp/dl" && apt-get "${o[@]}" source --download-only "imgui=$IMGUI_DEB_VERSION") &&
    rm -rf "$IMGUI_DIR" && tar -C "$root/.deps" -xJf "$tmp"/dl/imgui_*.orig.tar.xz || exit
  [ -f "$IMGUI_DIR/imgui.h" ] || { echo "setup: Dear ImGui not found at $IMGUI_DIR" >&2; exit 1; }
)

# The selected Wine's private prefix.
make_prefix() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$WINEPREFIX" || return 1
  wineboot -i || true
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f || return 1
  wineserver -w || true
  mkdir -p "$fonts" && cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/" &&
    touch "$WINEPREFIX/.varnis-ready"
}

# prepare_wine <8|10>: its userland (where it needs one) and its prefix, each made once.
# A subshell, for its traps; a failure inside names its own step.
prepare_wine() (
  fail_loudly
  select_wine "$1"
  if [ -n "$VARNIS_WINE_CHROOT" ]; then
    if userland_ready; then
      already_done "making the Wine $1 userland"
    else
      doing "making the Wine $1 userland, a Debian 13 system of about 1.8 GB in $VARNIS_USERLAND" "about 2 minutes, once"
      make_userland "$VARNIS_LOGS/userland.log"
      done_step
    fi
  fi
  if [ -f "$WINEPREFIX/.varnis-ready" ]; then already_done "making the Wine $1 prefix"; return 0; fi
  doing "making the Wine $1 prefix in $WINEPREFIX" "about 10 seconds, once"
  if [ -n "$VARNIS_WINE_CHROOT" ]; then
    trap userland_unmount EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    userland_mount
  fi
  logged "$VARNIS_LOGS/prefix-wine$1.log" make_prefix
  done_step
)

# One apt run for all that is missing: each run reads the whole index again.
if [ "$only_build" = 1 ]; then
  packages_step apt-build "to build" "about 1 minute, once" "${build_packages[@]}"
else
  all_packages=("${build_packages[@]}" "${run_packages[@]}")
  packages_step apt "to build and to run the programs (Wine, Xvfb)" "about 2 minutes, once" "${all_packages[@]}"
fi
if [ -f "$IMGUI_DIR/imgui.h" ]; then
  already_done "fetching Dear ImGui's sources"
else
  doing "fetching Dear ImGui's sources $IMGUI_DEB_VERSION into $IMGUI_DIR" "about 10 seconds, once"
  logged "$VARNIS_LOGS/imgui.log" fetch_imgui
  done_step
fi
if [ "$only_build" = 1 ]; then
  echo "setup: ready to build (ImGui $IMGUI_DIR)"
  exit 0
fi

for w in ${VARNIS_SETUP_WINES:-$(available_wines)}; do
  case " $(available_wines) " in *" $w "*) ;; *) echo "setup: no Wine $w on this machine; not prepared"; continue ;; esac
  prepare_wine "$w"
done
echo "setup: ready (ImGui $IMGUI_DIR; Wine $(available_wines | sed 's/ / and /'))"
