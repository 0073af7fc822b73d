#!/usr/bin/env bash
# The tuning readout on rendered music: for each piece of a tuning set
# (bench/music_set.py tuning DIR writes one, made here when DIR has none),
# `tonvarix-cli tuning` against the cents the piece was detuned by. The
# soundfont's samples are themselves a few cents off concert pitch, so the
# offset is read against the same piece rendered at 0 cents; the error against
# A = 440 itself is printed beside it. With ESSENTIA_JS_DIR (a folder where
# npm installed essentia.js) essentia's TuningFrequencyExtractor is measured
# the same way beside it.
#   [ESSENTIA_JS_DIR=...] bench/tuning_set.sh [DIR] [CLI]
set -o pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build/bench-tuning-set}
cli=${2:-$top/build/cli/tonvarix-cli}
[ -x "$cli" ] || { echo "tuning_set: no $cli (build first)" >&2; exit 1; }
if [ ! -f "$dir/truth.tsv" ]; then
  echo "tuning_set: rendering the set into $dir" >&2
  /usr/bin/python3 "$top/bench/music_set.py" tuning "$dir" || exit 1
fi
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
while IFS=$'\t' read -r name key bpm metre cents; do
  line=$("$cli" tuning "$dir/$name.wav" 2>&1)
  hz=$(sed -n 's/^A = \([0-9.]*\) Hz.*/\1/p' <<<"$line")
  printf '%s\t%s\t%s\n' "$name" "$cents" "${hz:-none}"
done <"$dir/truth.tsv" >"$work/ours"
if [ -n "$ESSENTIA_JS_DIR" ]; then
  cut -f1 "$dir/truth.tsv" | sed "s|^|$dir/|; s|\$|.wav|" | xargs node "$top/bench/peer_essentia.js" tuning - |
    sed 's|^.*/||; s|\.wav\t|\t|' >"$work/peer" || exit 1
fi
/usr/bin/python3 - "$work/ours" "$work/peer" <<'PY'
import math, os, re, sys
def table(path):
    rows = {}
    if os.path.exists(path):
        for line in open(path):
            f = line.rstrip("\n").split("\t")
            rows[f[0]] = None if f[-1] == "none" else 1200 * math.log2(float(f[-1]) / 440)
    return rows
ours = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])]
tools = [("tonvarix", table(sys.argv[1]))]
if os.path.exists(sys.argv[2]):
    tools.append(("essentia", table(sys.argv[2])))
wrap = lambda x: (x + 50) % 100 - 50  # one semitone's circle: +52 and -48 are one tuning
worst = {t: [0.0, 0.0, 0, 0.0] for t, _ in tools}  # offset, absolute, misses, sum of |offset|
for name, cents, _ in ours:
    truth = int(cents)
    base_name = re.sub(r"_[+-]\d+ct(_resampled)?$", "_+0ct", name)
    cells = []
    for tool, read in tools:
        got, base = read.get(name), read.get(base_name)
        if got is None or base is None:
            worst[tool][2] += 1
            cells.append("%s none" % tool)
            continue
        off, absolute = wrap(got - base - truth), wrap(got - truth)
        w = worst[tool]
        w[0], w[1], w[3] = max(w[0], abs(off)), max(w[1], abs(absolute)), w[3] + abs(off)
        cells.append("%s %+6.1f (offset %+4.1f, A440 %+4.1f)" % (tool, got, off, absolute))
    print("%-22s %+4d  %s" % (name, truth, "   ".join(cells)))
for tool, _ in tools:
    w = worst[tool]
    print("%s: pieces %d, no reading %d, offset error mean %.2f worst %.1f cents, "
          "worst against A = 440 %.1f cents" % (tool, len(ours), w[2], w[3] / max(1, len(ours) - w[2]),
                                               w[0], w[1]))
PY
