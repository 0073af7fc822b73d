#!/usr/bin/env bash
# Times the reader chain (ReadProcessed, no hook) on a generated 5-minute
# 44.1 kHz stereo MP3 against `mpg123 -s` on the same file, and the chain on a
# WAV against memory copies of its bytes. Prints both ratios; the goals are a
# ratio of at least 0.95 for the MP3 and memory-copy speed for the WAV.
# Usage: bench/input_vs_mpg123.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench=$build/bench/input_bench
[ -x "$bench" ] || { echo "build $bench first (cmake --build $build --target input_bench)" >&2; exit 2; }
for tool in mpg123 lame sox; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav=$work/five-minutes.wav
mp3=$work/five-minutes.mp3
# A sweep on each channel, so that the encoder and decoder have real work.
sox -n -r 44100 -c 2 -b 16 "$wav" synth 300 sine 220-880 sine 330-660 vol 0.5 2>/dev/null
lame --quiet -b 192 "$wav" "$mp3"

best_of_5() {  # seconds of the fastest of five runs of "$@"
  local best=
  for _ in 1 2 3 4 5; do
    local t0 t1 d
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    if [ -z "$best" ] || awk -v d="$d" -v b="$best" 'BEGIN { exit !(d < b) }'; then best=$d; fi
  done
  echo "$best"
}

mpg123_s=$(best_of_5 mpg123 -q -s "$mp3")

csv=$work/bench.csv
TVX_BENCH_MP3=$mp3 TVX_BENCH_WAV=$wav "$bench" --benchmark_format=csv \
  --benchmark_repetitions=3 >"$csv" 2>/dev/null
field() {  # field NAME COLUMN: the best COLUMN over the repetitions of NAME
  awk -F, -v name="$1" -v col="$2" '
    /^name,/ { for (i = 1; i <= NF; ++i) idx[$i] = i; next }
    $1 ~ /_(mean|median|stddev|cv)"?$/ { next }  # aggregates of the repetitions
    { n = $1; gsub(/"/, "", n); sub(/\/.*/, "", n) }
    n == name {
      v = $(idx[col]) + 0
      if (best == "" || (col == "real_time" ? v < best : v > best)) best = v
    }
    END { print best }' "$csv"
}
chain_ms=$(field BM_ChainMp3 real_time)
wav_bps=$(field BM_ChainWav bytes_per_second)
copy_bps=$(field BM_Memcpy bytes_per_second)
file_bps=$(field BM_ReadFile bytes_per_second)

awk -v m="$mpg123_s" -v c="$chain_ms" -v w="$wav_bps" -v k="$copy_bps" -v f="$file_bps" 'BEGIN {
  printf "MP3, 5 min 44.1 kHz stereo 192 kbit/s\n"
  printf "  mpg123 -s : %.3f s\n", m
  printf "  chain     : %.3f s\n", c / 1000
  printf "  ratio (mpg123 time / chain time): %.2fx (goal >= 0.95)\n", m / (c / 1000)
  printf "WAV, 5 min 44.1 kHz stereo 16-bit\n"
  printf "  chain     : %.0f MB/s\n", w / 1e6
  printf "  memcpy    : %.0f MB/s (8,192-byte blocks)\n", k / 1e6
  printf "  read(2)   : %.0f MB/s (the file from the page cache, 64 KiB reads)\n", f / 1e6
  printf "  ratio (chain / memcpy): %.2f, (chain / read): %.2f\n", w / k, w / f
}'
