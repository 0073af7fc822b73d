#!/usr/bin/env bash
# CPU cost of playback: CPU time over wall time of `tonvarix-cli play` on SDL's
# dummy driver (paced like a sound card), for a generated 44.1 kHz stereo MP3
# at tempo +20 %, pitch -2 semitones, both enhancers on. For comparison it also
# times `tonvarix-cli render` of the same file and settings into a WAV file:
# the decoding and processing alone, as a share of the file's duration.
# With mpv on PATH it then measures, in the same run, against peers:
#  - playing at tempo +20 %, pitch -2 (no other effect) against mpv playing the
#    same file through its rubberband filter (R3, finer) on its null output,
#    which paces like a sound card: CPU over wall time of each, and the ratio;
#  - a save at tempo -50 %: CPU and wall time of `tonvarix-cli render` as a
#    share of the song's length, beside `rubberband -3` offline on the WAV.
# The machine's load average is printed first: CPU shares on a loaded machine
# are noisy, so compare the two sides of one run, not runs.
#
#   bench/play_cpu.sh [SECONDS] [OPTION...]
#     (default 20 s; the build in build/, or TVX_BUILD=DIR; options such as
#     --engine fine or --no-clip are added to the effects)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TVX_BUILD:-$top/build}
cli=$build/cli/tonvarix-cli
seconds=${1:-20}
shift || true
[ -x "$cli" ] || { echo "play_cpu: build $cli first" >&2; exit 1; }
for tool in sox lame; do
  command -v "$tool" >/dev/null || { echo "play_cpu: needs $tool" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Pink noise mixed with a tone: broadband, like music, so every stage has work.
sox -n -r 44100 -c 2 -b 16 "$tmp/in.wav" synth "$seconds" pinknoise mix sine 220 gain -6
lame --quiet -b 192 "$tmp/in.wav" "$tmp/in.mp3"
effects=(--tempo 20 --pitch -2 --treble 50 --bass 50 "$@")

# Prints "user sys real" in seconds for the command.
measure() {
  local TIMEFORMAT='%U %S %R'
  { time "$@" >/dev/null 2>"$tmp/stderr"; } 2>&1 || { cat "$tmp/stderr" >&2; return 1; }
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
play=(env SDL_AUDIODRIVER=dummy "$cli" play)
read -r pu ps pr < <(measure "${play[@]}" "$tmp/in.mp3" "${effects[@]}")
/usr/bin/time -o "$tmp/switches" -f '%w %c' "${play[@]}" "$tmp/in.mp3" "${effects[@]}" >/dev/null 2>&1
read -r voluntary involuntary <"$tmp/switches"
# Start-up and shut-down alone: the same command on a 50 ms file.
sox -n -r 44100 -c 2 -b 16 "$tmp/short.wav" synth 0.05 sine 440
lame --quiet -b 192 "$tmp/short.wav" "$tmp/short.mp3"
read -r su ss sr < <(measure "${play[@]}" "$tmp/short.mp3" "${effects[@]}")

awk -v u="$pu" -v s="$ps" -v r="$pr" -v d="$seconds" -v v="$voluntary" -v i="$involuntary" \
    -v su="$su" -v ss="$ss" -v sr="$sr" 'BEGIN {
  printf "play:    %.3f s CPU (%.3f user + %.3f sys) over %.2f s wall for %d s of audio: %.2f %% of one core\n",
    u + s, u, s, r, d, 100 * (u + s) / r
  printf "         %d voluntary context switches (%.0f per second of wall time), %d involuntary\n",
    v, v / r, i
  printf "start-up and shut-down: %.3f s CPU; without them: %.2f %% of one core\n",
    su + ss, 100 * (u + s - su - ss) / (r - sr) }'

if "$cli" render "$tmp/short.mp3" "$tmp/out.wav" "${effects[@]}" >/dev/null 2>&1; then
  read -r ru rs rr < <(measure "$cli" render "$tmp/in.mp3" "$tmp/out.wav" "${effects[@]}")
  awk -v u="$ru" -v s="$rs" -v d="$seconds" -v r="$pr" -v su="$su" -v ss="$ss" 'BEGIN {
    printf "render:  %.3f s CPU for %d s of audio: decoding, processing and writing alone are %.2f %% of the playing time\n",
      u + s, d, 100 * (u + s - su - ss) / r }'
else
  echo "render:  not available in this build; no breakdown"
fi

command -v mpv >/dev/null || { echo "peers:   mpv not found; no comparison"; exit 0; }
# Our options after the script's, so that --engine or --no-clip given apply.
stretch=(--tempo 20 --pitch -2 "$@")
read -r ou os or < <(measure "${play[@]}" "$tmp/in.mp3" "${stretch[@]}")
pitch_scale=$(awk 'BEGIN { printf "%.9f", 2 ^ (-2 / 12) }')
read -r mu ms mr < <(measure mpv --no-config --really-quiet --no-video --ao=null \
  --af="rubberband=engine=finer:pitch-scale=$pitch_scale" --speed=1.2 "$tmp/in.mp3")
awk -v u="$ou" -v s="$os" -v r="$or" -v mu="$mu" -v ms="$ms" -v mr="$mr" 'BEGIN {
  ours = 100 * (u + s) / r; peer = 100 * (mu + ms) / mr
  printf "peer play, tempo +20 %%, pitch -2: ours %.2f %% of one core, mpv rubberband (R3 finer) %.2f %%: %.2f x\n",
    ours, peer, ours / peer }'
slow=(--tempo -50 "$@")
read -r su2 ss2 sr2 < <(measure "$cli" render "$tmp/in.mp3" "$tmp/out.wav" "${slow[@]}")
lame --quiet --decode "$tmp/in.mp3" "$tmp/decoded.wav"
read -r ru2 rs2 rr2 < <(measure rubberband -3 -q -T 0.5 "$tmp/decoded.wav" "$tmp/peer.wav")
awk -v u="$su2" -v s="$ss2" -v r="$sr2" -v pu="$ru2" -v ps="$rs2" -v pr="$rr2" -v d="$seconds" 'BEGIN {
  printf "peer save, tempo -50 %%: ours %.3f x the song (CPU; wall %.3f x), rubberband -3 offline %.3f x (CPU; wall %.3f x, from a WAV)\n",
    (u + s) / d, r / d, (pu + ps) / d, pr / d }'
