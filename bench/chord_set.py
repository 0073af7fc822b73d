#!/usr/bin/python3
"""Generates compositions with known chords as MIDI and renders them with
fluidsynth and Debian's General MIDI soundfont; the truth of each is read off
the notes the harmony parts (bass, comping, pad) hold in each beat.

Every piece has a bass line (roots, fifths, approach notes and the inversions
the progression asks for), a comping part (piano, guitar or organ voicings
led smoothly from chord to chord, in one of several rhythms: block chords,
stabs off the beat, broken chords), a string pad, a melody (chord tones on
the beats, scale steps between them, so passing notes sound against the
chords), drums and reverb.

    chord_set.py DIR             six progressions in all 12 transpositions
    chord_set.py --fresh DIR     seven progressions (one more with slash
                                 chords) with other seeds: a check that a
                                 change was not fitted to the first set
    chord_set.py --long OUT.wav  one piece of 5 minutes (for the timing)

Writes DIR/NAME.wav and DIR/NAME.lab ("start<TAB>end<TAB>label", the full
vocabulary: C, A:min, G:7, C:maj7, D:min7, N after the last note).
Needs /usr/bin/python3 with mido, fluidsynth and fluid-soundfont-gm.
"""
import os
import random
import subprocess
import sys

from music_set import RATE, TICKS, Track, render

NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
QUALITIES = {"maj": [0, 4, 7], "min": [0, 3, 7], "7": [0, 4, 7, 10], "min7": [0, 3, 7, 10],
             "maj7": [0, 4, 7, 11]}
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]

# (name, minor, bpm, beats per bar, chords): each chord (semitones above the
# tonic, quality, beats, bass: which chord tone is in the bass, 0 = root).
PIECES = [
    ("pop", False, 100, 4, [(0, "maj", 4, 0), (7, "maj", 4, 1), (9, "min", 4, 0),
                           (5, "maj", 4, 0)] * 3 + [(0, "maj", 4, 0)]),
    ("jazz", False, 132, 4, [(2, "min7", 4, 0), (7, "7", 4, 0), (0, "maj7", 8, 0),
                            (9, "min7", 2, 0), (2, "7", 2, 0), (2, "min7", 4, 0),
                            (7, "7", 4, 0), (0, "maj7", 4, 0), (4, "min7", 2, 0),
                            (9, "7", 2, 0), (2, "min7", 4, 0), (7, "7", 4, 0),
                            (0, "maj7", 8, 0)]),
    ("blues", True, 112, 4, [(0, "min", 4, 0)] * 4 + [(5, "min", 4, 0)] * 2 +
     [(0, "min", 4, 0)] * 2 + [(8, "7", 4, 0), (7, "7", 4, 0), (0, "min", 4, 0),
                               (7, "7", 4, 0), (0, "min", 4, 0)]),
    ("chromatic", False, 96, 4, [(0, "maj", 2, 0), (1, "maj", 2, 0), (2, "min", 2, 0),
                                 (3, "maj", 2, 0), (4, "min", 2, 0), (5, "maj", 2, 0),
                                 (6, "min", 2, 0), (7, "7", 2, 0), (8, "maj", 4, 0),
                                 (10, "maj", 4, 0), (0, "maj", 4, 2), (7, "maj", 4, 0),
                                 (0, "maj", 4, 0)]),
    ("ballad", True, 84, 3, [(0, "min", 3, 0), (8, "maj", 3, 0), (3, "maj", 3, 1),
                             (10, "maj", 3, 0), (5, "min", 3, 0), (0, "min", 3, 2),
                             (7, "7", 6, 0)] * 2 + [(0, "min", 6, 0)]),
    ("inversions", False, 116, 4, [(0, "maj", 2, 0), (7, "maj", 2, 1), (9, "min", 2, 0),
                                   (0, "maj", 2, 2), (5, "maj", 2, 0), (0, "maj", 2, 1),
                                   (2, "min", 2, 0), (7, "7", 2, 0)] * 3 + [(0, "maj", 4, 0)]),
    ("slash", False, 104, 4, [(0, "maj", 2, 0), (0, "maj", 2, 1), (5, "maj", 2, 0),
                              (7, "maj", 2, 1), (9, "min", 2, 0), (9, "min", 2, 2),
                              (5, "maj7", 2, 0), (2, "min", 2, 1), (7, "7", 2, 3),
                              (0, "maj", 2, 1), (5, "maj", 2, 2), (7, "7", 2, 0)] * 2 +
     [(0, "maj", 4, 0)]),
]
# The pieces of the set the figures in docs/architecture.md were taken on;
# the later ones (slash chords, the seventh in the bass) come with --fresh.
FIRST_SET = 6
COMP_SOUNDS = [0, 1, 4, 5, 24, 25, 16]  # pianos, electric pianos, guitars, organ
PAD_SOUNDS = [48, 49, 50, 89]
BASS_SOUNDS = [32, 33, 34, 35, 38]
MELODY_SOUNDS = [52, 53, 73, 65, 40, 71, 56]


def chord_tones(root, quality):
    return [root + t for t in QUALITIES[quality]]


def voicing(tones, previous):
    """The chord's tones placed between E3 and G5, the inversion nearest the
    previous voicing (smooth voice leading)."""
    best = None
    for inversion in range(len(tones)):
        for base in range(52, 68):
            v = sorted(((t - base) % 12) + base for t in tones)
            v = v[inversion:] + [n + 12 for n in v[:inversion]]
            if v[-1] > 79:
                continue
            cost = sum(abs(a - b) for a, b in zip(v, previous)) if previous else abs(v[0] - 60)
            if best is None or cost < best[0]:
                best = (cost, v)
    return best[1]


def compose(path, tonic, piece, seed, repeats=1):
    name, minor, bpm, beats_per_bar, chords = piece
    rnd = random.Random(seed)
    chords = chords * repeats
    beat = TICKS
    bass, comp, pad, melody, drums = (Track(c) for c in (0, 1, 2, 3, 9))
    programs = [rnd.choice(BASS_SOUNDS), rnd.choice(COMP_SOUNDS), rnd.choice(PAD_SOUNDS),
                rnd.choice(MELODY_SOUNDS)]
    for t in (bass, comp, pad, melody, drums):
        t.control(0, 91, rnd.randint(40, 90))
        t.control(0, 7, 100)
    pad.control(0, 1, 50)
    style = rnd.choice(["block", "stabs", "broken"])
    scale = MINOR if minor else MAJOR
    previous = None
    melody_pitch = 72 + tonic % 12
    at = 0
    for root_st, quality, beats, inversion in chords:
        root = tonic + root_st
        tones = chord_tones(root, quality)
        # Bass: the asked-for chord tone on the first beat, then roots, fifths
        # and an approach note into the next chord.
        low = 36 + (tones[inversion] % 12)
        for k in range(beats):
            pitch = low if k == 0 else 36 + (root % 12) + rnd.choice([0, 0, 7, 12])
            if k == beats - 1 and beats >= 3 and rnd.random() < 0.5:
                # An approach note on the last eighth, into the next chord.
                bass.note(at + k * beat, beat * 0.45, pitch, 82)
                bass.note(at + k * beat + beat // 2, beat * 0.45,
                          36 + (root % 12) + rnd.choice([-1, 2, 5]), 78)
                continue
            bass.note(at + k * beat, beat * 0.85, pitch, 100 if k == 0 else 82)
        v = voicing(tones, previous)
        previous = v
        for k in range(beats):
            t = at + k * beat
            if style == "block":
                for n in v:
                    comp.note(t, beat * 0.9, n, 78 if k == 0 else 64)
            elif style == "stabs":
                for n in v:
                    comp.note(t + beat // 2, beat * 0.4, n, 72)
                if k == 0:
                    for n in v:
                        comp.note(t, beat * 0.45, n, 80)
            else:
                for j in range(2):
                    n = v[(2 * k + j) % len(v)]
                    comp.note(t + j * beat // 2, beat * 0.45, n, 70)
        for n in tones:
            pad.note(at, beats * beat * 0.97, 48 + ((n - 48) % 12), 50)
        # Melody: a chord tone on each beat, a scale step off the beat now and then.
        for k in range(beats):
            options = [n for n in range(60, 88) if n % 12 in [x % 12 for x in tones]]
            melody_pitch = min(options, key=lambda n: abs(n - melody_pitch) + rnd.random() * 4)
            t = at + k * beat
            if rnd.random() < 0.45:
                melody.note(t, beat // 2 - 10, melody_pitch, 88)
                steps = [n for n in range(melody_pitch - 2, melody_pitch + 3)
                         if n != melody_pitch and (n - tonic) % 12 in scale]
                if steps:
                    melody.note(t + beat // 2, beat // 2 - 10, rnd.choice(steps), 80)
            else:
                melody.note(t, beat - 20, melody_pitch, 88)
        for k in range(beats):
            t = at + k * beat
            bar_beat = (t // beat) % beats_per_bar
            drums.note(t, 60, 36 if bar_beat == 0 or (beats_per_bar == 4 and bar_beat == 2)
                       else 38, 100)
            drums.note(t, 40, 42, 70)
            drums.note(t + beat // 2, 40, 42, 50)
        at += beats * beat

    render(path, [bass, comp, pad, melody, drums], programs, bpm, beats_per_bar, 4)
    return truth([comp, pad], bass, at, bpm)


def truth(parts, bass, end_tick, bpm):
    """The label of each beat from the classes the chord parts (comping and
    pad) hold for at least a quarter of it, the bass note on the beat telling
    a root from an added sixth; merged into segments, N after the last beat.
    The bass's approach notes are passing notes, not the harmony."""
    def notes_of(part):
        out = []
        on = {}
        for tick, _, msg in sorted(part.events, key=lambda e: (e[0], e[1])):
            if msg.type == "note_on" and msg.velocity > 0:
                on[msg.note] = tick
            elif msg.type == "note_off" and msg.note in on:
                out.append((on.pop(msg.note), tick, msg.note))
        return out
    notes = [n for part in parts for n in notes_of(part)]
    bass_notes = notes_of(bass)
    seconds_per_tick = 60.0 / bpm / TICKS
    segments = []
    for b in range(end_tick // TICKS):
        lo, hi = b * TICKS, (b + 1) * TICKS
        held = {}
        for s, e, n in notes:
            overlap = min(e, hi) - max(s, lo)
            if overlap > 0:
                held[n % 12] = held.get(n % 12, 0) + overlap
        bass_note = next((n for s, e, n in bass_notes if lo <= s < lo + TICKS // 4), None)
        classes = {pc for pc, d in held.items() if d >= TICKS // 4}
        best = None
        for root in range(12):
            for q, st in QUALITIES.items():
                tones = {(root + t) % 12 for t in st}
                score = 2 * len(tones & classes) - len(tones - classes) * 2 - len(classes - tones)
                score += 0.5 if bass_note is not None and bass_note % 12 == root else 0
                if best is None or score > best[0]:
                    best = (score, NAMES[root] + ("" if q == "maj" else ":" + q))
        label = best[1]
        start, end = lo * seconds_per_tick, hi * seconds_per_tick
        if segments and segments[-1][2] == label:
            segments[-1][1] = end
        else:
            segments.append([start, end, label])
    return segments


def write_lab(path, segments, wav):
    length = int(subprocess.run(["soxi", "-s", wav], capture_output=True, text=True).stdout)
    with open(path, "w") as f:
        for s, e, label in segments:
            f.write("%.3f\t%.3f\t%s\n" % (s, e, label))
        f.write("%.3f\t%.3f\tN\n" % (segments[-1][1], length / RATE))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--long":
        out = sys.argv[2].removesuffix(".wav")
        piece = PIECES[5]
        segments = compose(out, 2, piece, 5, repeats=12)
        write_lab(out + ".lab", segments, out + ".wav")
        return
    fresh = len(sys.argv) == 3 and sys.argv[1] == "--fresh"
    if len(sys.argv) != 2 and not fresh:
        sys.exit(__doc__)
    out = sys.argv[-1]
    os.makedirs(out, exist_ok=True)
    for p, piece in enumerate(PIECES if fresh else PIECES[:FIRST_SET]):
        for tonic in range(12):
            name = "%s_%s" % (piece[0], NAMES[tonic].replace("#", "s"))
            path = os.path.join(out, name)
            seed = 100 * p + tonic + (7919 if fresh else 0)
            segments = compose(path, tonic, piece, seed)
            write_lab(path + ".lab", segments, path + ".wav")


if __name__ == "__main__":
    main()
