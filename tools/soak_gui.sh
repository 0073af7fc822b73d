#!/usr/bin/env bash
# The GUI soak: the player window on the offscreen platform and SDL's dummy
# driver, driven for SECONDS by random commands every 0.2-3 s from SEED (seeks,
# play/pause/stop, every effect slider, the volume knob, re-opens of five
# files), checking that the time display follows the position and that the
# resident memory grows by at most BOUND_KIB after the warm-up. Prints one
# "soak:" line of figures; exits non-zero when a check failed.
#   tools/soak_gui.sh SECONDS [SEED] [BUILD_DIR]   (defaults: seed 1, build/)
#   TVX_SOAK_BOUND_KIB=16384 sets the bound.
set -o pipefail
TVX_TOP=$(cd "$(dirname "$0")/.." && pwd)
cd "$TVX_TOP" || exit 1
seconds=${1:?usage: tools/soak_gui.sh SECONDS [SEED] [BUILD_DIR]}
seed=${2:-1}
dir=${3:-build}
. tools/deps.sh
tvx_install_deps || { echo "soak_gui.sh: could not install the packages it needs" >&2; exit 1; }
tvx_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
binary="$dir/tests/reliability/gui/reliability_gui_tests"
[ -x "$binary" ] || { echo "soak_gui.sh: $binary was not built (no GUI in $dir?)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export TVX_SOAK_SECONDS=$seconds TVX_SOAK_SEED=$seed
"$binary" --gtest_filter='Soak.*' --gtest_brief=1 2>&1 | grep -v -E '^(Running main|Note: Google Test filter|QStandardPaths: )'
