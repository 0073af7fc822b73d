#!/usr/bin/python3
"""Scores tonvarix-cli chords on a set made by chord_set.py (DIR/NAME.wav with
DIR/NAME.lab), and on an MP3 copy of each (lame, 192 kbit/s CBR, tagged so
that it decodes to its exact length).

    chords_eval.py CLI DIR [--vocabulary majmin|sevenths] [--no-mp3]

Per piece and overall:
  recall   weighted chord-symbol recall: the share of the time (sampled every
           10 ms over the truth's span) where the label is the truth's, both
           reduced to major and minor (7 and maj7 count as major, min7 as
           minor) for majmin; the labels as they are for sevenths
  seg      segmentation: 1 - the larger of the two directional Hamming
           distances between the segment boundaries (under- and
           over-segmentation), 1 meaning the same changes
The worst transposition of each piece is shown beside its mean.

With ESSENTIA_JS_DIR naming a folder where `npm install essentia.js` was run
(outside the repository: a peer, never part of the program), essentia's
ChordsDetection over HPCP frames (bench/peer_essentia.js) is scored on the
same WAV files (majmin only: it names major and minor triads).
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def parse(text):
    out = []
    for line in text.splitlines():
        s, e, label = line.split("\t")
        out.append((float(s), float(e), label))
    return out


def normal(label, vocabulary):
    """The label as a (root, quality) pair in the vocabulary scored."""
    if label == "N":
        return ("N", "")
    root, _, quality = label.partition(":")
    pc = NAMES[root[0]] + root[1:].count("#") - root[1:].count("b")
    quality = quality or "maj"
    if vocabulary == "majmin":
        quality = "min" if quality.startswith("min") else "maj"
    return (pc % 12, quality)


def label_at(segments, t):
    for s, e, label in segments:
        if s <= t < e:
            return label
    return "N"


def recall(truth, estimate, vocabulary):
    end = truth[-1][1]
    steps = int(end / 0.01)
    hits = sum(normal(label_at(truth, i * 0.01 + 0.005), vocabulary) ==
               normal(label_at(estimate, i * 0.01 + 0.005), vocabulary) for i in range(steps))
    return hits / steps


def directional_hamming(a, b):
    """How much of a's segments lies outside the one segment of b each
    overlaps most, over a's whole length."""
    total = a[-1][1] - a[0][0]
    missed = 0.0
    for s, e, _ in a:
        most = max((min(e, e2) - max(s, s2) for s2, e2, _ in b), default=0.0)
        missed += (e - s) - max(0.0, most)
    return missed / total


def segmentation(truth, estimate):
    end = truth[-1][1]
    est = [(s, min(e, end), l) for s, e, l in estimate if s < end]
    return 1.0 - max(directional_hamming(truth, est), directional_hamming(est, truth))


def main():
    args = sys.argv[1:]
    vocabulary = "majmin"
    if "--vocabulary" in args:
        i = args.index("--vocabulary")
        vocabulary = args[i + 1]
        del args[i:i + 2]
    mp3 = "--no-mp3" not in args
    args = [a for a in args if a != "--no-mp3"]
    if len(args) != 2:
        sys.exit(__doc__)
    cli, folder = args
    names = sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".wav"))
    rows = {}

    def one(name, tmp):
        wav = os.path.join(folder, name + ".wav")
        with open(os.path.join(folder, name + ".lab")) as f:
            truth = parse(f.read())
        inputs = [("wav", wav)]
        if mp3:
            out = os.path.join(tmp, name + ".mp3")
            subprocess.run(["lame", "--quiet", "-b", "192", "--cbr", wav, out], check=True)
            inputs.append(("mp3", out))
        scored = []
        peer = os.environ.get("ESSENTIA_JS_DIR")
        if peer and vocabulary == "majmin":
            out = os.path.join(tmp, name + ".peer.lab")
            subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                 "peer_essentia.js"), "chords", "-", wav, out],
                           check=True, capture_output=True)
            with open(out) as f:
                estimate = parse(f.read())
            scored.append(("peer wav", (name, recall(truth, estimate, vocabulary),
                                        segmentation(truth, estimate))))
        for kind, path in inputs:
            run = subprocess.run([cli, "chords", path, "--vocabulary", vocabulary],
                                 capture_output=True, text=True, check=True)
            estimate = parse(run.stdout)
            scored.append((kind, (name, recall(truth, estimate, vocabulary),
                                  segmentation(truth, estimate))))
        return scored

    with tempfile.TemporaryDirectory() as tmp:
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for scored in pool.map(lambda n: one(n, tmp), names):
                for kind, row in scored:
                    rows.setdefault(kind, []).append(row)
    for kind, results in rows.items():
        print("%s, vocabulary %s" % (kind, vocabulary))
        print("  %-12s %8s %8s %8s %8s" % ("piece", "recall", "worst", "seg", "worst"))
        pieces = sorted({r[0].split("_")[0] for r in results})
        for p in pieces:
            mine = [r for r in results if r[0].split("_")[0] == p]
            rc = [r[1] for r in mine]
            sg = [r[2] for r in mine]
            print("  %-12s %8.3f %8.3f %8.3f %8.3f" % (p, sum(rc) / len(rc), min(rc),
                                                       sum(sg) / len(sg), min(sg)))
        rc = [r[1] for r in results]
        sg = [r[2] for r in results]
        print("  %-12s %8.3f %8.3f %8.3f %8.3f  (%d files)" % ("all", sum(rc) / len(rc), min(rc),
                                                              sum(sg) / len(sg), min(sg),
                                                              len(results)))


if __name__ == "__main__":
    main()
