#!/usr/bin/env bash
# Building needs no Wine: scripts/build.sh on a PATH without Wine, on a machine whose dpkg knows no
# Wine package, builds and packages; nothing makes a userland or a prefix, mounts or chroots.
# It builds in the suite's own build folder, which is up to date, so it costs seconds; the
# package step runs on every build.
#   build_without_wine_test.sh <source dir> <build dir> <Dear ImGui dir>
src=$1 build=$2 imgui=$3
. "$(dirname "$0")/common.sh"

bin=$tmp/bin
stand_in_path "$bin" 'wine*' Xvfb xdotool debootstrap chroot mount apt-get dpkg-query
# What a machine without Wine must never be asked for: each call is written down and fails.
for p in Xvfb xdotool debootstrap chroot mount apt-get; do
  stand_in "$bin" "$p" "echo \"$p \$*\" >> '$tmp/called'; exit 1"
done
stand_in "$bin" dpkg-query "case \"\$*\" in *' wine'*|*' xvfb'*|*' xdotool'*) exit 1 ;; esac; exec /usr/bin/dpkg-query \"\$@\""
PATH=$bin command -v wine >/dev/null && fail "the stand-in PATH has wine"

env -i PATH="$bin" HOME="${HOME:-/root}" BUILD_DIR="$build" IMGUI_DIR="$imgui" \
    VARNIS_USERLAND="$tmp/userland" VARNIS_WINE8_PREFIX="$tmp/prefix8" VARNIS_WINE10_PREFIX="$tmp/prefix10" \
    VARNIS_LOGS="$tmp/logs" CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=1 \
    bash "$src/scripts/build.sh" </dev/null >"$tmp/out" 2>&1
rc=$?
[ "$rc" = 0 ] || { fail "build.sh without Wine: exit $rc"; sed 's/^/  | /' "$tmp/out" | tail -n 30; }
grep -q 'Packaging ' "$tmp/logs/build.log" 2>/dev/null || fail "the package step did not run"
zip=$(ls "$build"/Varnis-*-win64.zip 2>/dev/null | head -n 1)
[ -n "$zip" ] || fail "no release ZIP in $build"
(cd "$build" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1 || fail "SHA256SUMS does not match the archives in $build"
for made in userland prefix8 prefix10; do
  [ ! -e "$tmp/$made" ] || fail "building made the $made"
done
[ ! -s "$tmp/called" ] || fail "building called: $(sort -u "$tmp/called" | tr '\n' ';')"
finish "ok: built and packaged without Wine: $(grep -c . "$tmp/out") lines: $(tail -n 1 "$tmp/out")"
