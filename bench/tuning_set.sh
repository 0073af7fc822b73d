#!/usr/bin/env bash
# The tuning readout on rendered music: for each piece of a tuning set
# (bench/music_set.py tuning DIR writes one, made here when DIR has none),
# `tonvarix-cli tuning` against the cents the piece was detuned by. The
# soundfont's samples are themselves a few cents off concert pitch, so the
# offset is read against the same piece rendered at 0 cents; the error against
# A = 440 itself is printed beside it.
#   bench/tuning_set.sh [DIR] [CLI]
set -o pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build/bench-tuning-set}
cli=${2:-$top/build/cli/tonvarix-cli}
[ -x "$cli" ] || { echo "tuning_set: no $cli (build first)" >&2; exit 1; }
if [ ! -f "$dir/truth.tsv" ]; then
  echo "tuning_set: rendering the set into $dir" >&2
  /usr/bin/python3 "$top/bench/music_set.py" tuning "$dir" || exit 1
fi
while IFS=$'\t' read -r name key bpm metre cents; do
  line=$("$cli" tuning "$dir/$name.wav" 2>&1)
  hz=$(sed -n 's/^A = \([0-9.]*\) Hz.*/\1/p' <<<"$line")
  printf '%s\t%s\t%s\t%s\n' "$name" "$cents" "${hz:-none}" "$line"
done <"$dir/truth.tsv" | /usr/bin/python3 -c '
import math, re, sys
rows = [l.rstrip("\n").split("\t") for l in sys.stdin]
read = {}
for name, cents, hz, line in rows:
    read[name] = None if hz == "none" else 1200 * math.log2(float(hz) / 440)
worst_offset = worst_absolute = 0.0
misses = 0
for name, cents, hz, line in rows:
    truth = int(cents)
    base = read.get(re.sub(r"_[+-]\d+ct(_resampled)?$", "_+0ct", name))
    got = read[name]
    if got is None or base is None:
        misses += 1
        print("%-22s %+4d  %s" % (name, truth, line))
        continue
    # On the circle of a semitone: +52 and -48 are one tuning.
    wrap = lambda x: (x + 50) % 100 - 50
    offset_error = wrap(got - base - truth)
    absolute_error = wrap(got - truth)
    worst_offset = max(worst_offset, abs(offset_error))
    worst_absolute = max(worst_absolute, abs(absolute_error))
    print("%-22s %+4d  read %+6.1f  offset error %+5.1f  against A = 440 %+5.1f"
          % (name, truth, got, offset_error, absolute_error))
print("pieces %d, no reading %d, worst offset error %.1f cents, worst against A = 440 %.1f cents"
      % (len(rows), misses, worst_offset, worst_absolute))
'
