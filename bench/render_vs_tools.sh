#!/usr/bin/env bash
# `tonvarix-cli render` against the standard tools doing the same job: a
# generated 5-minute 44.1 kHz stereo MP3 at tempo +20 % and pitch -2 semitones,
# saved as MP3 CBR 192 kbit/s. The tools run one after another (mpg123 decode,
# soundstretch, lame -b 192) and as one shell pipeline (the three at once).
# Also a WAV save against the stretch alone (goal: at most +10 %), and `bpm` on
# the same file (goal: under 2 % of its duration). Each figure is the median of
# RUNS runs (default 3); ratios above 1 mean tonvarix-cli is slower.
#   bench/render_vs_tools.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/cli/tonvarix-cli
runs=${RUNS:-3}
[ -x "$cli" ] || { echo "build $cli first (cmake --build $build --target tonvarix-cli)" >&2; exit 2; }
for tool in sox lame mpg123 soundstretch; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Something with notes and beats rather than silence: a four-second phrase of
# plucked chords over a kick and a noise hat, repeated for five minutes.
notes=(C3 E3 G3 A3 F3 A3 C4 E4)
parts=()
for i in "${!notes[@]}"; do
  sox -n -r 44100 -c 2 -b 16 "n$i.wav" synth 0.5 pluck "${notes[$i]}" pluck "${notes[$(((i + 2) % 8))]}" \
    synth 0.5 sine mix 220 fade 0 0.5 0.3 vol 0.6 2>/dev/null
  parts+=("n$i.wav")
done
sox "${parts[@]}" chords.wav
sox -n -r 44100 -c 2 -b 16 beat.wav synth 0.25 sine 60 fade 0 0.25 0.2 vol 0.8 pad 0 0.25 2>/dev/null
sox beat.wav beat.wav beat.wav beat.wav beat.wav beat.wav beat.wav beat.wav beats.wav
sox -n -r 44100 -c 2 -b 16 hat.wav synth 0.05 whitenoise highpass 6000 fade 0 0.05 0.04 vol 0.2 \
  pad 0.2 0 2>/dev/null
sox hat.wav hat.wav hat.wav hat.wav hat.wav hat.wav hat.wav hat.wav hat.wav hat.wav hat.wav \
  hat.wav hat.wav hat.wav hat.wav hat.wav hats.wav
sox -m chords.wav beats.wav hats.wav phrase.wav trim 0 4
sox phrase.wav song.wav repeat 74
lame --quiet -b 192 song.wav song.mp3
rm -f n*.wav chords.wav beat*.wav hat*.wav phrase.wav

median() {  # wall seconds of "$@", the median of $runs runs
  local times=() t0 t1
  for _ in $(seq "$runs"); do
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/last.err" || { echo "failed: $*: $(tail -1 "$work/last.err")" >&2; exit 1; }
    t1=$(date +%s.%N)
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
secs() { printf '%.2f s' "$1"; }

render_mp3() { "$cli" render song.mp3 out.mp3 --tempo 20 --pitch -2 --bitrate 192; }
render_wav() { "$cli" render song.mp3 out.wav --tempo 20 --pitch -2; }
tools_sequence() {
  mpg123 -q -w decoded.wav song.mp3 &&
    soundstretch decoded.wav stretched.wav -tempo=20 -pitch=-2 &&
    lame --quiet -b 192 stretched.wav tools.mp3
}
# mpg123 gives a WAV of unknown length a data size of 0, which soundstretch
# takes at its word: raw samples behind a header of the largest size instead.
wav_header() {
  printf 'RIFF\xff\xff\xff\xffWAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00'
  printf '\x10\xb1\x02\x00\x04\x00\x10\x00data\xff\xff\xff\xff'
}
tools_pipeline() {
  { wav_header && mpg123 -q -s song.mp3; } | soundstretch stdin stdout -tempo=20 -pitch=-2 |
    lame --quiet -b 192 - piped.mp3
}
decode_only() { mpg123 -q -w decoded.wav song.mp3; }
stretch_only() { soundstretch decoded.wav stretched.wav -tempo=20 -pitch=-2; }
bpm() { "$cli" bpm song.mp3; }

echo "5-minute 44.1 kHz stereo MP3, tempo +20 %, pitch -2 st (median of $runs runs)"
t_render=$(median render_mp3)
t_seq=$(median tools_sequence)
t_pipe=$(median tools_pipeline)
echo "MP3 CBR 192:"
echo "  tonvarix-cli render              $(secs "$t_render")"
echo "  mpg123 + soundstretch + lame     $(secs "$t_seq")   render/tools = $(ratio "$t_render" "$t_seq")"
echo "  the same as one pipeline         $(secs "$t_pipe")   render/pipeline = $(ratio "$t_render" "$t_pipe")"

decode_only
t_wav=$(median render_wav)
t_stretch=$(median stretch_only)
t_decode=$(median decode_only)
echo "WAV:"
echo "  tonvarix-cli render to WAV       $(secs "$t_wav")"
echo "  soundstretch alone (WAV in)      $(secs "$t_stretch")   render/stretch = $(ratio "$t_wav" "$t_stretch") (goal <= 1.10)"
echo "  mpg123 decode alone              $(secs "$t_decode")"

t_bpm=$(median bpm)
echo "BPM:"
echo "  tonvarix-cli bpm                 $(secs "$t_bpm")   $(awk -v t="$t_bpm" 'BEGIN { printf "%.2f", t / 300 * 100 }') % of the duration (goal < 2 %), read: $("$cli" bpm song.mp3)"
