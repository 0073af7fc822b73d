#!/usr/bin/env bash
# Peak memory of `tonvarix-cli cdg` on a large companion: a generated sparse
# file (a colour table, a screen and a border at its start, then empty packets)
# of SIZE bytes, its screen asked for near the start, in the middle and at the
# end. The companion is read piece by piece up to the time asked, so the peak
# resident size stays the program's own whatever the file's size.
#
#   bench/cdg_memory.sh [SIZE]
#     (default 1G, as truncate takes it; the build in build/, or TVX_BUILD=DIR)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TVX_BUILD:-$top/build}
cli=$build/cli/tonvarix-cli
size=${1:-1G}
[ -x "$cli" ] || { echo "cdg_memory: build $cli first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "cdg_memory: needs /usr/bin/time" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Packets of 24 bytes: command 9, the instruction, 2 parity bytes, 16 of data.
{
  printf '\x09\x1e\0\0'; printf '\x3c\x00\x00\x0f\x3f\x3f\x20\x00%.0s' 1 2; head -c 4 /dev/zero
  printf '\x09\x01\0\0\x01'; head -c 19 /dev/zero
  printf '\x09\x02\0\0\x02'; head -c 19 /dev/zero
} >"$tmp/big.cdg"
truncate -s "$size" "$tmp/big.cdg"
seconds=$(($(stat -c %s "$tmp/big.cdg") / 24 / 300))
echo "cdg_memory: $(stat -c %s "$tmp/big.cdg") bytes, $seconds s of packets"
for at in 1 $((seconds / 2)) $((seconds + 60)); do
  /usr/bin/time -v "$cli" cdg "$tmp/big.cdg" --at "$at" "$tmp/out.png" 2>"$tmp/time.txt"
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$tmp/time.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$tmp/time.txt")
  echo "cdg_memory: --at $at: peak resident $rss kB, $wall wall"
done
