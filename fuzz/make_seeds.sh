#!/usr/bin/env bash
# Makes the seed corpus of every fuzz target under OUT (one folder per target,
# named as the target), from tones generated here by sox, lame and ffmpeg.
# Small files only: a seed's size sets how long the fuzzer's inputs grow.
# Does nothing when OUT is complete and older than this script.
#   fuzz/make_seeds.sh OUT
set -eu -o pipefail
out=${1:?usage: make_seeds.sh OUT}
stamp="$out/.complete"
if [ -f "$stamp" ] && [ "$stamp" -nt "$0" ]; then exit 0; fi
for tool in sox lame ffmpeg; do
  command -v "$tool" >/dev/null || { echo "make_seeds.sh: $tool is not installed" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out"/fuzz_reader "$out"/fuzz_converter "$out"/fuzz_cdg "$out"/fuzz_wavheader \
  "$out"/fuzz_cdgscreen
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# tone RATE CHANNELS SECONDS FILE [sox output options]: a short two-tone chord.
tone() {
  local rate=$1 channels=$2 seconds=$3 file=$4
  shift 4
  sox -q -n -r "$rate" -c "$channels" "$@" "$file" synth "$seconds" sine 440 sine 660 gain -6
}
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

# The reader chain: each decoder's usual inputs, a few frames long.
r="$out/fuzz_reader"
tone 8000 1 0.15 "$tmp/m8k.wav" -b 16
tone 22050 2 0.1 "$tmp/s22k.wav" -b 16
tone 44100 2 0.05 "$tmp/s44k.wav" -b 16
lame --quiet -b 32 "$tmp/m8k.wav" "$r/mono-8k-tagged.mp3"
lame --quiet -t -b 64 "$tmp/s22k.wav" "$r/stereo-22k-untagged.mp3"
lame --quiet -V 5 "$tmp/s44k.wav" "$r/stereo-44k-vbr.mp3"
ff -i "$tmp/s44k.wav" -c:a mp2 -b:a 64k -f mp2 "$r/layer2.mp3"
tone 8000 1 0.05 "$r/u8-mono.wav" -b 8 -e unsigned-integer
tone 8000 2 0.05 "$r/s16-stereo.wav" -b 16
tone 8000 2 0.03 "$r/s24-stereo.wav" -b 24
tone 8000 1 0.05 "$r/s32-mono.wav" -b 32
tone 8000 2 0.03 "$r/f32-stereo.wav" -e floating-point -b 32
tone 8000 3 0.02 "$r/s16-3ch.wav" -b 16
ff -i "$tmp/m8k.wav" -c:a adpcm_ms "$r/adpcm.wav"
ff -i "$tmp/s22k.wav" -c:a wmav2 -b:a 32k "$r/stereo.wma"
ff -i "$tmp/m8k.wav" -c:a flac "$r/mono.flac"
# A WAV cut inside its data, and one whose header claims more than it holds.
head -c 700 "$r/s16-stereo.wav" >"$r/s16-cut.wav"
{ head -c 40 "$r/s16-stereo.wav"; printf '\xff\xff\xff\x7f'; tail -c +45 "$r/s16-stereo.wav"; } \
  >"$r/s16-long-header.wav"

# The converter and the WAV writer take their settings from the input's end
# and their samples from its start: raw samples of every type, with trailing
# bytes of every kind.
c="$out/fuzz_converter"
w="$out/fuzz_wavheader"
i=0
for enc in "-e unsigned-integer -b 8" "-e signed-integer -b 16" "-e signed-integer -b 24" \
  "-e signed-integer -b 32" "-e floating-point -b 32"; do
  # shellcheck disable=SC2086
  sox -q -n -r 8000 -c 2 -t raw $enc "$tmp/raw$i" synth 0.05 sine 440 gain -1
  for tail in 0 1 2 3; do
    { cat "$tmp/raw$i"; head -c $((tail * 4 + 4)) /dev/urandom; } >"$c/raw$i-$tail"
    { cat "$tmp/raw$i"; head -c $((tail * 4 + 4)) /dev/urandom; } >"$w/raw$i-$tail"
  done
  i=$((i + 1))
done

# The CD+G step: runs of 24-byte packets, some of them graphics (command 9),
# then a byte or two for the tempo.
g="$out/fuzz_cdg"
for n in 1 10 100 250; do
  for every in 2 4 10; do
    {
      for ((p = 0; p < n; p++)); do
        if ((p % every == 0)); then printf '\x09'; else printf '\x01'; fi
        head -c 23 /dev/urandom
      done
      head -c 4 /dev/urandom
    } >"$g/packets-$n-$every"
  done
done

# The CD+G decoder: the same runs of packets, whose first bytes choose the
# counts looked at.
cp "$g"/packets-* "$out/fuzz_cdgscreen/"

touch "$stamp"
