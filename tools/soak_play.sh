#!/usr/bin/env bash
# Soak of the streaming channel: SECONDS of playback (default 600) on the fake
# device with the real processing chain, a seek or setting change every 0.5 to
# 3 s, pauses, stops, ends of file, lost rings and failing device calls, with
# the byte accounting checked throughout. Playback time is simulated, so ten
# minutes take well under a minute. With --asan it builds build-asan/ with
# AddressSanitizer and UBSan first, which also reports any leak at exit.
#
#   tools/soak_play.sh [--asan] [SECONDS] [SEED]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TVX_BUILD:-$top/build}
if [ "${1:-}" = "--asan" ]; then
  shift
  build=${TVX_BUILD:-$top/build-asan}
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTVX_SANITIZE=address,undefined -DTVX_BUILD_GUI=OFF -DTVX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target output_tests >/dev/null
TVX_SOAK_SECONDS=${1:-600} TVX_SOAK_SEED=${2:-1} \
  "$build/tests/output/output_tests" --gtest_filter='Soak.*'
