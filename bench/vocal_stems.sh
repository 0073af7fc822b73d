#!/usr/bin/env bash
# The vocal reducer against the plain centre cut on mixes rendered from MIDI
# written here: each part is rendered alone with fluidsynth and Debian's
# General MIDI soundfont, so every stem is known. A centred melody plays the
# voice (with vibrato from the pitch wheel; once dry and once with reverb), a
# centred bass and drums, a piano panned left holding chords on the melody's
# notes and strings panned right doubling the melody an octave down.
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

for reverb in 0 70; do
  dir=$work/reverb$reverb
  mkdir -p "$dir"
  /usr/bin/python3 - "$dir" "$reverb" <<'PY'
import sys, math, mido
work, reverb = sys.argv[1], int(sys.argv[2])
tpb, bpm = 480, 96
beat = tpb
# I - vi - IV - V in G major, four bars each time round, twice.
chords = [[55, 59, 62], [52, 55, 59], [48, 52, 55], [50, 54, 57]]
roots = [43, 40, 36, 38]
tune = [67, 71, 74, 71, 64, 67, 71, 67, 60, 64, 67, 72, 62, 66, 69, 66]

def part(channel, program, pan, send, events):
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
        tr.append(msg.copy(channel=channel, time=t - now) if msg.type != 'pitchwheel'
                  else msg.copy(channel=channel, time=t - now))
        now = t
    return mid

def notes(seq):
    ev = []
    for start, length, note, vel in seq:
        ev.append((start, mido.Message('note_on', note=note, velocity=vel)))
        ev.append((start + length, mido.Message('note_off', note=note, velocity=0)))
    return ev

bars = 8
voice, piano, strings, bass, drums = [], [], [], [], []
for b in range(bars * 4):
    at = b * beat
    bar = (b // 4) % 4
    voice.append((at, int(beat * 0.95), tune[b % 16], 100))
    strings.append((at, int(beat * 0.95), tune[b % 16] - 12, 70))
    bass.append((at, int(beat * 0.9), roots[bar], 100))
    if b % 4 == 0:
        for n in chords[bar]:
            piano.append((at, beat * 4 - 10, n + 12, 72))
    for half in (0, beat // 2):
        drums.append((at + half, 60, 42, 70))
    drums.append((at, 60, 36 if b % 2 == 0 else 38, 105))
vev = notes(voice)
# Vibrato: 5.5 Hz, about 30 cents, from the pitch wheel (range 2 semitones).
ticks_per_sec = tpb * bpm / 60.0
step = int(ticks_per_sec / 100)
for t in range(0, bars * 4 * beat, step):
    cents = 30 * math.sin(2 * math.pi * 5.5 * t / ticks_per_sec)
    vev.append((t, mido.Message('pitchwheel', pitch=int(cents / 200 * 8191))))
parts = {
    'voice': part(0, 56, 64, reverb, vev),       # a trumpet (a mono sample) as the voice
    'piano': part(1, 0, 25, 0, notes(piano)),
    'strings': part(2, 48, 100, 0, notes(strings)),
    'bass': part(3, 33, 64, 0, notes(bass)),
    'drums': part(9, 0, 64, 0, notes(drums)),
}
for name, mid in parts.items():
    mid.save(f'{work}/{name}.mid')
PY
  for stem in voice bass drums piano strings; do
    fluidsynth -ni -q -g 0.6 -R 1 -C 0 -r 44100 -F "$dir/$stem.wav" "$sf2" "$dir/$stem.mid" >/dev/null 2>&1
    # Every stem the same length: the longest tail.
    sox "$dir/$stem.wav" -t raw -e signed -b 16 -c 2 -r 44100 "$dir/$stem.raw" pad 0 1 trim 0 21 2>/dev/null
  done
  echo "== voice reverb send $reverb"
  "$tool" "$@" "$dir"/voice.raw "$dir"/bass.raw "$dir"/drums.raw "$dir"/piano.raw "$dir"/strings.raw
done
