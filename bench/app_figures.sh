#!/usr/bin/env bash
# The player's start-up time (process start to the window painted, with a file
# opened from the command line) and its resident memory while it plays a
# five-minute MP3. Runs on Qt's offscreen platform and SDL's dummy driver, and
# also under Xvfb when it is installed.
#   bench/app_figures.sh [BUILD_DIR]     (default: build)
set -o pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
player=$build/app/tonvarix
[ -x "$player" ] || { echo "app_figures: $player is not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "app_figures: ffmpeg is needed to make the test song" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"
song=$work/five-minutes.mp3
ffmpeg -v error -f lavfi -i "aevalsrc=0.3*sin(2*PI*110*t)+0.2*sin(2*PI*440*t)*exp(-6*mod(t\,0.5)):s=44100:d=300" \
  -ac 2 -c:a libmp3lame -b:a 192k "$song" || exit 1

startup() {  # prints the median of 9 start-ups, in ms
  local runs=()
  for _ in 1 2 3 4 5 6 7 8 9; do
    runs+=("$(TVX_STARTUP_REPORT=$(date +%s%N) "$player" "$song" 2>/dev/null | sed -n 's/.*after \([0-9.]*\) ms/\1/p')")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 5p
}

echo "start-up to the window shown with a file open (median of 9, goal < 400 ms):"
echo "  offscreen: $(QT_QPA_PLATFORM=offscreen startup) ms"
if command -v Xvfb >/dev/null; then
  # One X server for all runs, started before the clock: its own start-up is
  # not the player's.
  display=:$((RANDOM % 400 + 100))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
  sleep 1
  echo "  Xvfb:      $(DISPLAY=$display QT_QPA_PLATFORM=xcb startup) ms"
fi
echo "resident memory playing a five-minute MP3 for 5 s (goal < 120 MB):"
echo "  $(QT_QPA_PLATFORM=offscreen TVX_RSS_REPORT=5 "$player" "$song" 2>/dev/null | sed 's/^tonvarix: //')"
