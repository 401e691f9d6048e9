#!/usr/bin/env bash
# Reads the crash lines of a player's launcher.log and prints each frame of a program whose symbols
# are at hand as function, file and line; frames of other modules are printed as they are.
#   scripts/symbolize.sh <launcher.log | a file of pasted lines | -> <symbols>
# <symbols> is the release's Varnis-<version>-win64-symbols.zip or a folder holding its
# Varnis.exe.debug and arshim.exe.debug. Frames after the first of a stack are return addresses,
# so they are looked up one byte earlier, inside the call that was running.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <launcher.log | pasted lines | -> <symbols zip or folder>" >&2
  exit 2
fi
input=$1 symbols=$2
addr2line=x86_64-w64-mingw32-addr2line
objdump=x86_64-w64-mingw32-objdump
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ -f "$symbols" ]; then
  unzip -q "$symbols" -d "$tmp/symbols" || { echo "symbolize: cannot unpack $symbols" >&2; exit 1; }
  symbols=$tmp/symbols
fi
[ -d "$symbols" ] || { echo "symbolize: no symbols at $symbols" >&2; exit 1; }
[ "$input" = - ] && input=/dev/stdin

image_base() { "$objdump" -p "$1" | awk '$1 == "ImageBase" { print "0x" $2; exit }'; }

frame_pattern='([A-Za-z0-9_.-]+\.(exe|dll|EXE|DLL))\+0x([0-9A-Fa-f]+)'
while IFS= read -r line; do
  line=${line%$'\r'}
  [[ $line =~ crash(:|\ stack|\ dump) ]] || continue
  if [[ ! $line =~ $frame_pattern ]] || [ ! -f "$symbols/${BASH_REMATCH[1]}.debug" ]; then
    echo "$line"
    continue
  fi
  debug=$symbols/${BASH_REMATCH[1]}.debug offset=0x${BASH_REMATCH[3]} back=0
  if [[ $line =~ crash\ stack\ +([0-9]+): ]] && [ "${BASH_REMATCH[1]}" != 0 ]; then back=1; fi
  address=$(printf '0x%x' $(( $(image_base "$debug") + offset - back )))
  where=$("$addr2line" -f -C -i -p -e "$debug" "$address" | tr '\n' ' ')
  echo "$line -> ${where% }"
done <"$input"
