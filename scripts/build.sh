#!/usr/bin/env bash
# Configures and builds both programs, the demo kit, the tests and the release ZIP. Needs only
# what compiling and packaging need (setup.sh --build): no Wine, no userland, no display.
#   scripts/build.sh [cmake --build arguments], e.g. scripts/build.sh --target package
# VARNIS_PRESET names the CMake preset (release; clang is scripts/build-clang.sh's). The
# compiler's output goes to $VARNIS_LOGS/build.log; a failure shows its errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/env.sh"
fail_loudly
preset=${VARNIS_PRESET:-release}
# A caller that ran the whole set-up just before says so, and it is not repeated.
[ "${VARNIS_SETUP_READY:-}" = 1 ] || bash "$root/scripts/setup.sh" --build
cd "$root"
doing "configuring the $preset build in $BUILD_DIR"
logged "$VARNIS_LOGS/configure.log" cmake --preset "$preset" -DIMGUI_DIR="$IMGUI_DIR" -B "$BUILD_DIR"
doing "building in $BUILD_DIR" "about 4 minutes the first time, seconds after"
logged "$VARNIS_LOGS/build.log" cmake --build "$BUILD_DIR" -j "$(nproc)" "$@"
done_step
