#!/usr/bin/python3
"""Generates short compositions as MIDI and renders them with fluidsynth and
Debian's General MIDI soundfont, with the truth of each beside it.

Every piece has a bass, piano chords, a string pad and a melody (voice-like,
with vibrato) that share the chord's notes, drums, and reverb; the chords come
from one of several progressions of the key (the minor ones with the raised
seventh in the dominant or in the natural mode). Metres: 4/4 straight or
swung, 3/4, 6/8 and 12/8. The tempo written is the quarter note's (MIDI's
tempo event), as a file's tempo would read.

    music_set.py key DIR    pieces in all 12 transpositions, and some tuned
                            40 cents sharp or 30 flat
    music_set.py bpm DIR    pieces of mixed metres and tempos
    music_set.py tuning DIR pieces tuned -45 ... +45 cents off A = 440: the
                            pitched parts bent (the drums stay), and some
                            resampled as a whole (everything moves, tempo too)

Writes DIR/NAME.wav and DIR/truth.tsv (name, key, tempo, metre, cents).
Needs /usr/bin/python3 with mido, fluidsynth and fluid-soundfont-gm (and
ffmpeg for the tuning set).
"""
import os
import random
import subprocess
import sys

import mido

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
TICKS = 480
TONICS = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]
# Scale degrees (0 = tonic) of each chord; every phrase closes on a cadence
# (V - I, in minor with the raised seventh), as tonal music does, so that the
# key is the one the notes state.
MAJOR_PROGRESSIONS = [[0, 4, 5, 3, 0, 3, 4, 0], [0, 3, 4, 0], [0, 5, 1, 4], [0, 3, 0, 4, 5, 3, 4, 0]]
MINOR_PROGRESSIONS = [[0, 3, 4, 0], [0, 5, 2, 6, 0, 3, 4, 0], [0, 6, 5, 4], [0, 3, 6, 2, 5, 3, 4, 0]]
# (numerator, denominator, swung): beats of the bar in quarter notes follow.
METRES = {"4/4": (4, 4, False), "swing": (4, 4, True), "3/4": (3, 4, False),
          "6/8": (6, 8, False), "12/8": (12, 8, False)}
MELODY_SOUNDS = [52, 53, 73, 65, 40, 71]  # choir, voice, flute, sax, violin, clarinet
CHORD_SOUNDS = [0, 4, 2, 16, 24]  # pianos, organ, nylon guitar
PAD_SOUNDS = [48, 49, 89, 61]
BASS_SOUNDS = [33, 32, 34, 38]


def note_of(tonic, minor, degree, raised, octave_base):
    scale = MINOR if minor else MAJOR
    octave, i = divmod(degree, 7)
    st = scale[i]
    if raised and minor and i == 6:
        st = 11
    return octave_base + tonic + 12 * octave + st


class Track:
    def __init__(self, channel):
        self.channel = channel
        self.events = []  # (tick, order, message)

    def note(self, start, length, pitch, velocity):
        if not 0 <= pitch <= 127:
            return
        self.events.append((int(start), 1, mido.Message("note_on", channel=self.channel,
                                                         note=pitch, velocity=velocity)))
        self.events.append((int(start + length), 0, mido.Message("note_off", channel=self.channel,
                                                                  note=pitch, velocity=0)))

    def control(self, tick, number, value):
        self.events.append((int(tick), 0, mido.Message("control_change", channel=self.channel,
                                                        control=number, value=value)))

    def midi(self, head=()):
        track = mido.MidiTrack()
        for m in head:
            track.append(m)
        last = 0
        for tick, _, msg in sorted(self.events, key=lambda e: (e[0], e[1])):
            track.append(msg.copy(time=tick - last))
            last = tick
        return track


def compose(path, tonic, minor, bpm, metre, seed, cents=0, seconds=20.0):
    rnd = random.Random(seed)
    num, den, swung = METRES[metre]
    beat = TICKS if den == 4 else TICKS * 3 // 2  # the felt beat: quarter or dotted quarter
    beats_per_bar = num if den == 4 else num // 3
    sub = 2 if den == 4 else 3  # pulses per beat
    bar = beat * beats_per_bar
    quarter_seconds = 60.0 / bpm
    bars = max(2, int(seconds / (bar / TICKS * quarter_seconds)))
    progression = rnd.choice(MINOR_PROGRESSIONS if minor else MAJOR_PROGRESSIONS)
    bars = max(len(progression), bars - bars % len(progression)) + 1  # and the last tonic

    def pulse_tick(bar_index, pulse):
        b, p = divmod(pulse, sub)
        t = bar_index * bar + b * beat
        if sub == 2 and p == 1:
            t += beat * 2 // 3 if swung else beat // 2
        elif sub == 3:
            t += p * beat // 3
        return t

    bass, chords, pad, melody, drums = (Track(c) for c in (0, 1, 2, 3, 9))
    programs = [rnd.choice(BASS_SOUNDS), rnd.choice(CHORD_SOUNDS), rnd.choice(PAD_SOUNDS),
                rnd.choice(MELODY_SOUNDS)]
    for t in (bass, chords, pad, melody, drums):
        t.control(0, 91, rnd.randint(50, 100))  # reverb
        t.control(0, 7, 100)
    pad.control(0, 1, 60)  # vibrato
    melody.control(0, 1, 0)
    melody_pitch = note_of(tonic, minor, 7 + 2, False, 60)
    for b in range(bars):
        degree = progression[b % len(progression)] if b < bars - 1 else 0
        dominant = degree == 4
        root = note_of(tonic, minor, degree, dominant, 36)
        triad = [note_of(tonic, minor, degree + 2 * k, dominant, 60) for k in range(3)]
        if rnd.random() < 0.3:
            triad.append(note_of(tonic, minor, degree + 6, dominant, 60))  # the seventh
        start = b * bar
        # Bass: root on the beats, the fifth now and then.
        for k in range(beats_per_bar):
            pitch = root if k % 2 == 0 or rnd.random() < 0.5 else root + 7
            bass.note(start + k * beat, beat * 0.9, pitch, 100 if k == 0 else 85)
        # Piano: in compound metres the chord broken into running eighths, as
        # 6/8 and 12/8 accompaniments go (what sets them apart from a shuffle,
        # whose long-short pairs leave the middle triplet empty); otherwise the
        # chord on the beats and now and then between, voiced in a spread.
        if sub == 3:
            for p in range(beats_per_bar * sub):
                order = [0, 1, 2, 1, 2, 1]
                chords.note(pulse_tick(b, p), beat / sub * 1.5, triad[order[p % 6]] - 12,
                            75 if p % sub == 0 else 62)
        for p in range(beats_per_bar * sub):
            if sub == 3:
                break
            if p % sub == 0 or rnd.random() < 0.35:
                voicing = [n + (12 if i == 0 and rnd.random() < 0.5 else 0)
                           for i, n in enumerate(triad)]
                for n in voicing:
                    chords.note(pulse_tick(b, p), beat / sub * 0.9, n,
                                80 if p == 0 else 60)
        # Pad: the chord held through the bar, an octave lower.
        for n in triad[:3]:
            pad.note(start, bar * 0.98, n - 12, 55)
        # Melody: steps on the scale, chord tones on the beats, vibrato on long notes.
        p = 0
        while p < beats_per_bar * sub:
            length = rnd.choice([1, 1, 2, 2, sub])
            length = min(length, beats_per_bar * sub - p)
            if p % sub == 0:
                options = [n + 12 * o for n in triad for o in (0, 1)]
                melody_pitch = min(options, key=lambda n: abs(n - melody_pitch) + rnd.random() * 3)
            else:
                scale = [note_of(tonic, minor, d, dominant, 60) for d in range(0, 15)]
                near = [n for n in scale if 0 < abs(n - melody_pitch) <= 2]
                if near:
                    melody_pitch = rnd.choice(near)
            melody_pitch = max(62, min(86, melody_pitch))
            t0 = pulse_tick(b, p)
            t1 = pulse_tick(b, p + length) if p + length < beats_per_bar * sub else start + bar
            if length >= 2:
                melody.control(t0, 1, 70)
            melody.note(t0, (t1 - t0) * 0.95, melody_pitch, 90)
            if length >= 2:
                melody.control(t1, 1, 0)
            p += length
        # Drums: kick on the strong beats, snare on the weak, hats on every pulse.
        for k in range(beats_per_bar):
            t = start + k * beat
            if k == 0 or (beats_per_bar == 4 and k == 2) or (beats_per_bar == 2 and k == 0):
                drums.note(t, 60, 36, 110)
            elif beats_per_bar == 3:
                drums.note(t, 60, 42, 70)
            else:
                drums.note(t, 60, 38, 100)
        for p in range(beats_per_bar * sub):
            drums.note(pulse_tick(b, p), 40, 42, 70 if p % sub == 0 else 50)

    render(path, [bass, chords, pad, melody, drums], programs, bpm, num, den, cents)


def render(path, tracks, programs, bpm, num, den, cents=0):
    """Writes the tracks (programs[i] for tracks[i], drums on channel 9) as
    PATH.mid with the tempo and metre, renders PATH.wav with fluidsynth and
    removes the MIDI file; cents moves every pitched part off A = 440 Hz."""
    mid = mido.MidiFile(ticks_per_beat=TICKS)
    head = [mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm), time=0),
            mido.MetaMessage("time_signature", numerator=num, denominator=den, time=0)]
    for i, t in enumerate(tracks):
        pre = list(head) if i == 0 else []
        if t.channel != 9:
            pre.append(mido.Message("program_change", channel=t.channel, program=programs[i],
                                    time=0))
            if cents:
                # Bend range 2 semitones: the whole piece off concert pitch.
                pre.append(mido.Message("pitchwheel", channel=t.channel,
                                        pitch=int(round(cents / 200.0 * 8191)), time=0))
        mid.tracks.append(t.midi(pre))
    mid.save(path + ".mid")
    subprocess.run(["fluidsynth", "-ni", "-g", "0.6", "-r", str(RATE), "-F", path + ".wav",
                    SOUNDFONT, path + ".mid"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    os.remove(path + ".mid")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("key", "bpm", "tuning"):
        sys.exit(__doc__)
    kind, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    rows = []
    if kind == "key":
        # Six pieces, three in each mode, in every transposition.
        pieces = [(False, 96, "4/4", 1), (False, 120, "6/8", 2), (False, 84, "swing", 3),
                  (True, 100, "4/4", 4), (True, 132, "3/4", 5), (True, 72, "12/8", 6)]
        for minor, bpm, metre, seed in pieces:
            for tonic in range(12):
                name = "k%d_%s_%s" % (seed, TONICS[tonic], "minor" if minor else "major")
                compose(os.path.join(out, name), tonic, minor, bpm, metre, seed * 100 + tonic,
                        seconds=16.0)
                rows.append((name, TONICS[tonic] + (" minor" if minor else " major"), bpm, metre, 0))
        for minor, bpm, metre, seed in pieces:
            for cents in (40, -30):
                tonic = (seed * 5) % 12
                name = "k%d_%s_%s_%+dct" % (seed, TONICS[tonic], "minor" if minor else "major",
                                             cents)
                compose(os.path.join(out, name), tonic, minor, bpm, metre, seed * 100 + tonic,
                        cents=cents, seconds=16.0)
                rows.append((name, TONICS[tonic] + (" minor" if minor else " major"), bpm, metre,
                             cents))
    elif kind == "tuning":
        # Each piece also at 0 cents: the soundfont's own samples lie a few
        # cents off the grid, so the offset is read against that rendering.
        pieces = [(False, 96, "4/4", 11, 2), (True, 132, "3/4", 12, 7), (False, 84, "swing", 13, 10),
                  (True, 72, "12/8", 14, 4), (False, 120, "6/8", 15, 0), (True, 100, "4/4", 16, 9)]
        for minor, bpm, metre, seed, tonic in pieces:
            key = TONICS[tonic] + (" minor" if minor else " major")
            for cents in (-45, -30, -15, -5, 0, 5, 15, 30, 45):
                name = "t%d_%+dct" % (seed, cents)
                compose(os.path.join(out, name), tonic, minor, bpm, metre, seed, cents=cents,
                        seconds=16.0)
                rows.append((name, key, bpm, metre, cents))
            for cents in (-40, 40):
                # The 0-cent rendering played faster or slower: a tape or a
                # sample-rate slip, drums and reverb moved with the notes.
                name = "t%d_%+dct_resampled" % (seed, cents)
                factor = 2.0 ** (cents / 1200.0)
                subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i",
                                os.path.join(out, "t%d_+0ct.wav" % seed), "-af",
                                "asetrate=%f,aresample=%d" % (RATE * factor, RATE),
                                os.path.join(out, name + ".wav")], check=True)
                rows.append((name, key, round(bpm * factor, 2), metre, cents))
    else:
        rnd = random.Random(7)
        metres = ["4/4", "swing", "6/8", "3/4", "12/8"]
        for i in range(30):
            metre = metres[i % len(metres)]
            bpm = rnd.randint(76, 178)
            tonic, minor = rnd.randrange(12), rnd.random() < 0.5
            name = "b%02d_%s_%d" % (i, metre.replace("/", "-"), bpm)
            compose(os.path.join(out, name), tonic, minor, bpm, metre, 1000 + i, seconds=20.0)
            rows.append((name, TONICS[tonic] + (" minor" if minor else " major"), bpm, metre, 0))
    with open(os.path.join(out, "truth.tsv"), "w") as f:
        for r in rows:
            f.write("\t".join(str(x) for x in r) + "\n")


if __name__ == "__main__":
    main()
