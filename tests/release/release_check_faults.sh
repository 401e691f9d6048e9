#!/usr/bin/env bash
# The release check must catch a faulty package: each case spoils one thing in a copy of the
# built ZIP, and the check must fail and name that fault. An unspoiled copy must pass.
# Usage: release_check_faults.sh <zip> <source dir> <build dir> <Dear ImGui dir>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zip=$1 source_dir=$2 build_dir=$3
symbols=${zip%.zip}-symbols.zip
shift 2
export LC_ALL=C TZ=UTC0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# bytes <perl substitution> <file>: edits a binary in place.
bytes() { perl -0777 -pi -e "$1" "$2"; }
# u16 <text>: a pattern for the text in UTF-16 (as the version block holds it).
u16() { perl -e 'print join("\\x00", map { quotemeta } split(//, $ARGV[0])), "\\x00"' "$1"; }

# The PE header's link time at e_lfanew + 8.
stamp_header() {
  perl -e 'open(my $f, "+<:raw", $ARGV[0]) or die; read($f, my $h, 64); my $pe = unpack("V", substr($h, 60, 4));
           seek($f, $pe + 8, 0); print $f pack("V", 1700000000); close $f' "$1"
}

# relink_debug <exe> <debug file of the symbols archive>: the program's debug link names another
# file's contents under its own name.
relink_debug() {
  local other=$tmp/relink/$(basename "$1").debug
  mkdir -p "$tmp/relink"
  unzip -p "$symbols" "$2" >"$other"
  SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-objcopy --remove-section=.gnu_debuglink \
    --add-gnu-debuglink="$other" "$1"
}

# The PE header's DllCharacteristics (at e_lfanew + 94 in a PE32+ image) without the
# terminal-server bit.
not_tsaware() {
  perl -e 'open(my $f, "+<:raw", $ARGV[0]) or die; read($f, my $h, 64); my $at = unpack("V", substr($h, 60, 4)) + 94;
           seek($f, $at, 0); read($f, my $c, 2); seek($f, $at, 0); print $f pack("v", unpack("v", $c) & ~0x8000); close $f' "$1"
}
# export_zero <exe> <name>: the DWORD the export points at set to 0 (found through objdump).
export_zero() {
  local dump index rva
  dump=$(x86_64-w64-mingw32-objdump -p "$1")
  index=$(awk -v n="$2" '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                         on { gsub(/[][]/, " ") } on && $NF == n { print $1; exit }' <<<"$dump")
  rva=$(awk -v i="$index" '/^Export Address Table -- /{ on = 1; next }
                           on && /Export RVA/ { gsub(/[][]/, " "); if ($1 == i) { print $(NF - 2); exit } }' <<<"$dump")
  # The file offset: the section holding the RVA, from the section table.
  local offset="" n name size vma lma off rest
  while read -r n name size vma lma off rest; do
    [[ $n =~ ^[0-9]+$ ]] || continue
    local start=$(( 16#$vma - 0x140000000 ))
    if (( 16#$rva >= start && 16#$rva < start + 16#$size )); then offset=$(( 16#$off + 16#$rva - start )); break; fi
  done < <(x86_64-w64-mingw32-objdump -h "$1")
  [ -n "$offset" ] || return 1
  printf '\0\0\0\0' | dd of="$1" bs=1 seek="$offset" conv=notrunc status=none
}
cases=(
  "unspoiled||true"
  "launcher is a console program|Varnis.exe: subsystem|cp tools/bin/arshim.exe Varnis.exe"
  "file description in other letters|lacks \"FileDescription\"|bytes 's/$(u16 'Recompilation launcher')/$(u16 'Recompilation Launcher')/' Varnis.exe"
  "file version 0.1.1|lacks \"FileVersion\"|bytes 's/$(u16 '0.1.0')/$(u16 '0.1.1')/' Varnis.exe"
  "a DLL that Windows lacks|imports zlib_1.dll|bytes 's/dwmapi\\.dll/zlib_1.dll/' Varnis.exe"
  "a link time in the header|tools/bin/arshim.exe: link time|stamp_header tools/bin/arshim.exe"
  "a build path inside|tools/bin/arshim.exe holds the build path|printf '%s/shim/arshim.cpp' \"\$source_dir\" >> tools/bin/arshim.exe"
  "no high-performance GPU export|export NvOptimusEnablement is ''|bytes 's/NvOptimusEnablement/NvOptimusEnablemenX/' Varnis.exe"
  "a GPU export of value 0|export AmdPowerXpressRequestHighPerformance is '0'|export_zero Varnis.exe AmdPowerXpressRequestHighPerformance"
  "a manifest with a DPI setting|manifest has a DPI setting|bytes 's/<!-- Windows 10 and Windows 11 -->/<dpiAware>true<\/dpiAware>         /' Varnis.exe"
  "a manifest without Common Controls 6|does not ask for Common Controls 6|bytes 's/version=\"6\.0\.0\.0\"/version=\"5.8.0.0\"/' Varnis.exe"
  "not terminal-server aware|not terminal-server aware|not_tsaware Varnis.exe"
  "the demo game inside|entries are|mkdir -p tools/game && cp tools/bin/arshim.txt tools/game/varnis_game.dll"
  "a program with its debug information|Varnis.exe: debug sections|cp \"\$build_dir/bin/Varnis.exe\" Varnis.exe"
  "a debug link to another build's file|Varnis.exe: its debug link|relink_debug Varnis.exe arshim.exe.debug"
  "Dear ImGui's licence cut short|lacks the full text of|bytes 's/(Permission is hereby granted.*?)copies of the Software/\$1/s' THIRD-PARTY-NOTICES.txt"
  # A fourth field spoils the SHA256SUMS written beside the copy.
  "a ZIP changed after its sum was written|SHA256SUMS does not match|true|printf x >> \"\$copy_zip\""
  "no sum for the ZIP|does not name Varnis-0.0.|true|sed -i 's/Varnis/Other/' SHA256SUMS"
  "no SHA256SUMS|no SHA256SUMS beside|true|rm SHA256SUMS"
)

failed=0
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name expected spoil spoil_sums <<<"$entry"
  n=$((n + 1))
  copy=$tmp/$n
  unzip -q "$zip" -d "$copy"
  touch -r "$copy/Varnis.exe" "$tmp/time.$n"
  (cd "$copy" && eval "$spoil") || { echo "FAIL: $name: could not spoil the copy"; failed=1; continue; }
  # Each copy is checked in a folder of its own, with its own SHA256SUMS.
  copy_zip=$tmp/zip.$n/Varnis-0.0.$n-win64.zip
  mkdir -p "$tmp/zip.$n"
  (cd "$copy" && find . -type f -exec touch -r "$tmp/time.$n" {} + &&
     find . -type f | sed 's|^\./||' | sort | zip -X -D -q "$copy_zip" -@)
  cp "$symbols" "$tmp/zip.$n/Varnis-0.0.$n-win64-symbols.zip"
  (cd "$tmp/zip.$n" && sha256sum "$(basename "$copy_zip")" > SHA256SUMS && eval "${spoil_sums:-true}") ||
    { echo "FAIL: $name: could not spoil the sums"; failed=1; continue; }
  out=$(bash "$here/release_check.sh" "$copy_zip" "$source_dir" "$@" 2>&1)
  rc=$?
  if [ -z "$expected" ]; then
    [ "$rc" = 0 ] || { echo "FAIL: $name: the check failed:"; echo "$out"; failed=1; }
  elif [ "$rc" = 0 ] || ! grep -qF -- "$expected" <<<"$out"; then
    echo "FAIL: $name: expected a fault naming '$expected', got (exit $rc):"; echo "$out"; failed=1
  fi
done
[ "$failed" = 0 ] && echo "ok: the release check caught all $((n - 1)) spoiled packages"
exit "$failed"
