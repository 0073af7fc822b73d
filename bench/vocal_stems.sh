#!/usr/bin/env bash
# The vocal reducer against the plain centre cut on mixes rendered from MIDI
# written here: each part is rendered alone with fluidsynth and Debian's
# General MIDI soundfont, so every stem is known. Two arrangements, each once
# with the voice dry and once with reverb:
#  a: a centred trumpet plays the voice (vibrato from the pitch wheel), a
#     centred bass and drums, a piano panned left holding chords on the
#     melody's notes and strings panned right doubling the melody an octave
#     down;
#  b: a centred clarinet with a slower, deeper vibrato sings another tune in
#     another key and tempo, a centred bass and a busier drum part, a nylon
#     guitar half left picking the chords' notes in eighths (the melody's
#     notes among them) and an organ half right holding the melody a third
#     below.
# Each stem's part of the output is measured by leaving it out of the mix
# (the reducer is not linear); vocal_stems.cpp states the method.
#   bench/vocal_stems.sh [BUILD_DIR] [--depth DB]
# Needs fluidsynth, fluid-soundfont-gm, sox and python3-mido.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true
tool=$build/bench/vocal_stems
sf2=/usr/share/sounds/sf2/FluidR3_GM.sf2
for need in fluidsynth sox "$tool" "$sf2"; do
  command -v "$need" >/dev/null 2>&1 || [ -e "$need" ] || { echo "vocal_stems.sh: $need is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap '[ -n "${KEEP_STEMS:-}" ] || rm -rf "$work"' EXIT; echo "stems in $work" >&2

for arrangement in a b; do
for reverb in 0 70; do
  dir=$work/$arrangement$reverb
  mkdir -p "$dir"
  /usr/bin/python3 - "$dir" "$reverb" "$arrangement" <<'PY'
import sys, math, mido
work, reverb, arrangement = sys.argv[1], int(sys.argv[2]), sys.argv[3]
tpb = 480
beat = tpb

def part(channel, program, pan, send, events, bpm):
    mid = mido.MidiFile(ticks_per_beat=tpb)
    tr = mido.MidiTrack()
    mid.tracks.append(tr)
    tr.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(bpm)))
    if channel != 9:
        tr.append(mido.Message('program_change', channel=channel, program=program))
    tr.append(mido.Message('control_change', channel=channel, control=10, value=pan))
    tr.append(mido.Message('control_change', channel=channel, control=91, value=send))
    tr.append(mido.Message('control_change', channel=channel, control=93, value=0))
    now = 0
    for t, msg in sorted(events, key=lambda e: e[0]):
        tr.append(msg.copy(channel=channel, time=t - now))
        now = t
    return mid

def notes(seq):
    ev = []
    for start, length, note, vel in seq:
        ev.append((start, mido.Message('note_on', note=note, velocity=vel)))
        ev.append((start + length, mido.Message('note_off', note=note, velocity=0)))
    return ev

def vibrato(bpm, beats, hz, cents):
    # From the pitch wheel, whose range is 2 semitones.
    ticks_per_sec = tpb * bpm / 60.0
    step = int(ticks_per_sec / 100)
    return [(t, mido.Message('pitchwheel', pitch=int(cents * math.sin(2 * math.pi * hz * t / ticks_per_sec) / 200 * 8191)))
            for t in range(0, beats * beat, step)]

voice, side1, side2, bass, drums = [], [], [], [], []
if arrangement == 'a':
    bpm, bars = 96, 8
    # I - vi - IV - V in G major, a bar each.
    chords = [[55, 59, 62], [52, 55, 59], [48, 52, 55], [50, 54, 57]]
    roots = [43, 40, 36, 38]
    tune = [67, 71, 74, 71, 64, 67, 71, 67, 60, 64, 67, 72, 62, 66, 69, 66]
    for b in range(bars * 4):
        at = b * beat
        bar = (b // 4) % 4
        voice.append((at, int(beat * 0.95), tune[b % 16], 100))
        side2.append((at, int(beat * 0.95), tune[b % 16] - 12, 70))
        bass.append((at, int(beat * 0.9), roots[bar], 100))
        if b % 4 == 0:
            for n in chords[bar]:
                side1.append((at, beat * 4 - 10, n + 12, 72))
        for half in (0, beat // 2):
            drums.append((at + half, 60, 42, 70))
        drums.append((at, 60, 36 if b % 2 == 0 else 38, 105))
    vev = notes(voice) + vibrato(bpm, bars * 4, 5.5, 30)
    # A trumpet (a mono sample) as the voice.
    programs = {'voice': (56, 64), 'side1': (0, 25), 'side2': (48, 100)}
    names = {'side1': 'piano', 'side2': 'strings'}
else:
    bpm, bars = 120, 10
    # i - VI - III - VII in D minor, a bar each; the tune in halves and quarters.
    chords = [[50, 53, 57], [46, 50, 53], [53, 57, 60], [48, 52, 55]]
    roots = [38, 34, 41, 36]
    tune = [(69, 2), (65, 1), (62, 1), (70, 2), (69, 1), (65, 1),
            (72, 1), (69, 1), (65, 2), (67, 3), (64, 1)]
    at = 0
    while at < bars * 4 * beat:
        for n, beats in tune:
            if at >= bars * 4 * beat:
                break
            voice.append((at, int(beat * beats * 0.97), n, 96))
            # The organ a third below the tune (a diatonic third, roughly).
            side2.append((at, int(beat * beats * 0.97), n - (3 if n % 12 in (5, 0, 2) else 4), 64))
            at += beat * beats
    for b in range(bars * 4):
        at = b * beat
        bar = (b // 4) % 4
        bass.append((at, int(beat * 0.45), roots[bar], 100))
        bass.append((at + beat // 2, int(beat * 0.4), roots[bar] + 12 if b % 2 else roots[bar], 90))
        arp = chords[bar] + [chords[bar][0] + 12]
        for e in range(2):
            side1.append((at + e * beat // 2, beat // 2 - 10, arp[(2 * b + e) % 4] + 12, 80))
        for q in range(4):
            drums.append((at + q * beat // 4, 40, 42 if q % 2 == 0 else 44, 60 + 10 * (q == 0)))
        drums.append((at, 80, 36 if b % 2 == 0 else 38, 110))
        if b % 4 == 3:
            drums.append((at + beat // 2, 80, 38, 80))
        if b % 8 == 0:
            drums.append((at, 300, 49, 90))
    vev = notes(voice) + vibrato(bpm, bars * 4, 4.5, 45)
    programs = {'voice': (71, 64), 'side1': (24, 40), 'side2': (19, 92)}
    names = {'side1': 'guitar', 'side2': 'organ'}
parts = {
    'voice': part(0, programs['voice'][0], programs['voice'][1], reverb, vev, bpm),
    names['side1']: part(1, programs['side1'][0], programs['side1'][1], 0, notes(side1), bpm),
    names['side2']: part(2, programs['side2'][0], programs['side2'][1], 0, notes(side2), bpm),
    'bass': part(3, 33, 64, 0, notes(bass), bpm),
    'drums': part(9, 0, 64, 0, notes(drums), bpm),
}
for name, mid in parts.items():
    mid.save(f'{work}/{name}.mid')
with open(f'{work}/stems', 'w') as f:
    f.write(' '.join(['voice', 'bass', 'drums', names['side1'], names['side2']]) + '\n')
PY
  read -r -a stems < "$dir/stems"
  raws=()
  for stem in "${stems[@]}"; do
    fluidsynth -ni -q -g 0.6 -R 1 -C 0 -r 44100 -F "$dir/$stem.wav" "$sf2" "$dir/$stem.mid" >/dev/null 2>&1
    # Every stem the same length: the longest tail.
    sox "$dir/$stem.wav" -t raw -e signed -b 16 -c 2 -r 44100 "$dir/$stem.raw" pad 0 1 trim 0 21 2>/dev/null
    raws+=("$dir/$stem.raw")
  done
  echo "== arrangement $arrangement, voice reverb send $reverb"
  "$tool" "$@" "${raws[@]}"
done
done
