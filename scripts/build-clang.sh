#!/usr/bin/env bash
# Builds the programs, the demo kit and the tests a second time, with Debian's Clang for the same
# target (the mingw-w64 headers and libraries, lld), into build/clang. Stops at any warning in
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
# The preset turns a warning in the project's own code into an error; Dear ImGui and GoogleTest
# are built as they come.
VARNIS_PRESET=clang VARNIS_SETUP_READY=1 bash "$root/scripts/build.sh" "$@"
echo "build-clang: built with Clang, no warning in the project's code"
