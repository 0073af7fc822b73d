#!/usr/bin/env bash
# The time tonvarix-cli chords takes on one core for a song of five and a half
# minutes rendered by bench/chord_set.py (bass, comping, pad, melody, drums),
# as a WAV and as an MP3 (lame, 192 kbit/s), beside tonvarix-cli key on the
# same file (the decoding and the pitch-class analysis they share).
#   bench/chords_speed.sh [CLI] [CORE]
# CLI defaults to build/cli/tonvarix-cli, CORE (the one core it runs on) to 0.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build/cli/tonvarix-cli}
core=${2:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$here" && /usr/bin/python3 chord_set.py --long "$work/long.wav")
lame --quiet -b 192 --cbr "$work/long.wav" "$work/long.mp3"
seconds=$(soxi -D "$work/long.wav")
for run in "chords long.wav" "chords long.mp3" "chords long.wav --vocabulary sevenths" \
  "key long.wav"; do
  best=
  for _ in 1 2 3; do
    t=$( { /usr/bin/time -f "%e" taskset -c "$core" "$cli" ${run%% *} "$work/$(cut -d' ' -f2 <<<"$run")" \
      $(cut -s -d' ' -f3- <<<"$run") >/dev/null; } 2>&1 | tail -1)
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  printf '%-40s %6.2f s for %.0f s of music (best of 3, core %s)\n' "$run" "$best" "$seconds" "$core"
done
