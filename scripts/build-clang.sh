#!/usr/bin/env bash
# Builds the programs, the demo kit and the tests a second time, with Debian's Clang for the same
# target (the mingw-w64 headers and libraries, lld), into build/clang. Fails on any warning in
# the project's own code: code that only one compiler accepts is a fault. Its tests run with the
# GCC build (scripts/test.sh).
#   scripts/build-clang.sh [cmake --build arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${VARNIS_CLANG_BUILD_DIR:-$root/build/clang}
. "$root/scripts/env.sh"
fail_loudly
bash "$root/scripts/setup.sh" --build
missing=$(for p in clang lld; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"; done)
if [ -n "$missing" ]; then
  doing "installing Clang and lld" "about 1 minute, once"
  # shellcheck disable=SC2086
  logged "$VARNIS_LOGS/apt-clang.log" install_packages $missing
  done_step
fi
cd "$root"
doing "configuring the Clang build in $BUILD_DIR"
logged "$VARNIS_LOGS/configure.log" cmake --preset clang -DIMGUI_DIR="$IMGUI_DIR" -B "$BUILD_DIR"
doing "building with Clang in $BUILD_DIR" "about 5 minutes the first time, seconds after"
logged "$VARNIS_LOGS/build.log" cmake --build "$BUILD_DIR" -j "$(nproc)" "$@"
done_step
# Dear ImGui and GoogleTest are built as they come; their warnings are not ours.
doing "looking for Clang's warnings in the project's code"
warnings=$(grep -E 'warning:' "$VARNIS_LOGS/build.log" | grep -vF -e "$IMGUI_DIR/" -e /usr/src/googletest/ || true)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  echo "build-clang.sh: Clang warned $(wc -l <<<"$warnings") times in the project's code (log $VARNIS_LOGS/build.log)" >&2
  exit 1
fi
echo "build-clang: no warnings in the project's code"
