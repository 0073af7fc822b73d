#!/usr/bin/env bash
# `tonvarix-cli render --out-dir` over many songs against one render: SONGS
# (default 16) generated 5-minute 44.1 kHz stereo MP3s (a chord of three
# tones, each song in another key, over pink noise; lame -b 192), rendered to
# MP3 at tempo +20 % and pitch -2 semitones. It times one song alone, then the
# batch with --jobs JOBS (default: the number of cores), and prints the goal:
# batch <= 1.2 x one x SONGS / min(JOBS, SONGS), with the CPU seconds of
# both, which show what the cores allow. Load from other programs shows in
# the figures; the load average is printed with them.
#   bench/batch_render.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/cli/tonvarix-cli
songs=${SONGS:-16}
jobs=${JOBS:-$(nproc)}
[ -x "$cli" ] || { echo "build $cli first (cmake --build $build --target tonvarix-cli)" >&2; exit 2; }
for tool in sox lame; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir in
make_song() {  # index
  local f=$((220 + 15 * $1))
  sox -n -r 44100 -c 2 -b 16 "in/$1.wav" synth 300 sine "$f" sine "$((f * 5 / 4))" \
    sine "$((f * 3 / 2))" pinknoise remix 1-4 1-4 vol 0.2 2>/dev/null
  lame --quiet -b 192 "in/$1.wav" "in/song$1.mp3"
  rm "in/$1.wav"
}
export -f make_song
seq 1 "$songs" | xargs -P "$(nproc)" -I{} bash -c 'make_song {}'

effects=(--tempo 20 --pitch -2 --bitrate 192)
TIMEFORMAT='%R %U %S'  # wall, user and system seconds of what `time` runs
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
one=$({ time "$cli" render in/song1.mp3 one.mp3 "${effects[@]}" 2>/dev/null; } 2>&1)
batch=$({ time "$cli" render --out-dir out --jobs "$jobs" "${effects[@]}" in/*.mp3 2>batch.log; } 2>&1) ||
  { cat batch.log; exit 1; }
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
written=$(find out -name '*.mp3' | wc -l)
[ "$written" -eq "$songs" ] || { echo "the batch wrote $written of $songs" >&2; exit 1; }
read -r w1 u1 s1 <<<"$one"
read -r wb ub sb <<<"$batch"
awk -v w1="$w1" -v c1="$(awk -v a="$u1" -v b="$s1" 'BEGIN { print a + b }')" \
  -v wb="$wb" -v cb="$(awk -v a="$ub" -v b="$sb" 'BEGIN { print a + b }')" \
  -v n="$songs" -v j="$jobs" -v cores="$(nproc)" 'BEGIN {
  par = (j < n ? j : n); goal = 1.2 * w1 * n / par
  printf "one render:  %.2f s wall, %.2f s CPU (%.2f cores)\n", w1, c1, c1 / w1
  printf "batch of %d, --jobs %d: %.2f s wall (%.2f s a song), %.2f s CPU (%.1f cores busy)\n",
    n, j, wb, wb / n, cb, cb / wb
  printf "goal <= 1.2 x one x %d / %d = %.2f s: %s (%.2f x one x %d / %d)\n",
    n, par, goal, wb <= goal ? "met" : "missed", wb / (w1 * n / par), n, par
  printf "CPU-bound floor on %d cores: %.2f s (the CPU seconds spread over every core, and no song faster than alone)\n",
    cores, (cb / cores > w1 ? cb / cores : w1)
}'
