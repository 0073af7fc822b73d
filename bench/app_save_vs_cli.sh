#!/usr/bin/env bash
# Saving from the player window (the Save button to the progress form's close,
# bench/app_save_bench.cpp) against `tonvarix-cli render` on the same file and
# settings: a generated 3-minute 44.1 kHz stereo song, MP3 to MP3 at 192 kbit/s
# and WAV to WAV, with tempo, pitch, treble and bass all changed. Prints the
# median of 5 runs of each and their ratio; the goal is a ratio within 1.10.
# The CLI's time includes its process start and the opening of the file (some
# tens of ms); the window's runs from the Save click to the progress form's
# close. Both must write the same bytes.
# Usage: bench/app_save_vs_cli.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
window=$build/bench/app_save_bench
cli=$build/cli/tonvarix-cli
for bin in "$window" "$cli"; do
  [ -x "$bin" ] || { echo "build $bin first (cmake --build $build --target $(basename "$bin"))" >&2; exit 2; }
done
for tool in sox lame; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"
wav=$work/song.wav
mp3=$work/song.mp3
# Two sweeps pulsing twice a second, so that the engine, the enhancers and
# the encoder have real work.
sox -n -r 44100 -c 2 -b 16 "$wav" synth 180 sine 110-880 sine 220-660 \
  tremolo 2 60 vol 0.5 2>/dev/null
lame --quiet -b 192 "$wav" "$mp3"

# The same settings for both: the CLI's options, the window's sliders.
speed=5 tempo=10 pitch=2 treble=30 bass=20 bitrate=192
export TVX_SAVE_SPEED=$speed TVX_SAVE_TEMPO=$tempo TVX_SAVE_PITCH=$pitch \
  TVX_SAVE_TREBLE=$treble TVX_SAVE_BASS=$bass TVX_SAVE_BITRATE=$bitrate

if ! "$cli" render "$wav" "$work/probe.wav" --tempo 1 >/dev/null 2>"$work/probe.err"; then
  echo "tonvarix-cli render does not run here: $(head -1 "$work/probe.err")" >&2
  exit 2
fi

seconds() {  # wall seconds of "$@"
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}
median_of_5() {  # median wall seconds of five runs of "$@"
  for _ in 1 2 3 4 5; do seconds "$@"; done | sort -n | sed -n 3p
}
window_save() {  # window_save IN OUT: the save as the window runs it, in seconds
  local csv=$work/window.csv
  TVX_SAVE_IN=$1 TVX_SAVE_OUT=$2 "$window" --benchmark_format=csv >"$csv" 2>/dev/null
  awk -F, '/^name,/ { for (i = 1; i <= NF; ++i) idx[$i] = i; next }
           /BM_SaveFromWindow/ { printf "%.4f\n", $(idx["real_time"]) / 1000 }' "$csv"
}
window_median() {
  for _ in 1 2 3 4 5; do window_save "$@"; done | sort -n | sed -n 3p
}

compare() {  # compare LABEL IN OUT_EXTENSION
  local label=$1 in=$2 ext=$3
  local c w
  c=$(median_of_5 "$cli" render "$in" "$work/cli.$ext" --speed $speed --tempo $tempo \
    --pitch $pitch --treble $treble --bass $bass --bitrate $bitrate)
  w=$(window_median "$in" "$work/window.$ext")
  local same=no
  cmp -s "$work/cli.$ext" "$work/window.$ext" && same=yes
  awk -v l="$label" -v c="$c" -v w="$w" -v s="$same" 'BEGIN {
    printf "%s\n  tonvarix-cli render : %.3f s\n  window Save         : %.3f s\n", l, c, w
    printf "  ratio window / cli  : %.3f  (goal <= 1.10)\n  same output bytes   : %s\n", w / c, s }'
}

echo "3 min 44.1 kHz stereo; speed +$speed %, tempo +$tempo %, pitch +$pitch st," \
  "treble $treble, bass $bass; median of 5"
compare "MP3 -> MP3 $bitrate kbit/s" "$mp3" mp3
compare "WAV -> WAV" "$wav" wav
