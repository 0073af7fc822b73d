// The peer's key and tempo for the bench scripts: essentia.js (installed with
// npm in a folder outside the repository, given by ESSENTIA_JS_DIR) runs
// essentia's KeyExtractor, RhythmExtractor2013 and TuningFrequencyExtractor on
// 16-bit WAV files (tuning: the reference in Hz; PROFILE is not used).
// It is a peer to compare with and is never part of the program.
//   node peer_essentia.js key|bpm|tuning PROFILE FILE...   one line per file: FILE<TAB>result
const path = require('path');
const fs = require('fs');
const dir = path.resolve(process.env.ESSENTIA_JS_DIR || '.');
const { EssentiaWASM, Essentia } = require(path.join(dir, 'node_modules', 'essentia.js'));
const essentia = new Essentia(EssentiaWASM);

function readWavMono(file) {
  const b = fs.readFileSync(file);
  let at = 12, channels = 0, rate = 0, bits = 0;
  while (at + 8 <= b.length) {
    const id = b.toString('ascii', at, at + 4), size = b.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      channels = b.readUInt16LE(at + 10);
      rate = b.readUInt32LE(at + 12);
      bits = b.readUInt16LE(at + 22);
    } else if (id === 'data') {
      if (bits !== 16) throw new Error(file + ': not 16-bit PCM');
      const frames = Math.floor(size / (2 * channels));
      const out = new Float32Array(frames);
      for (let f = 0; f < frames; ++f) {
        let s = 0;
        for (let c = 0; c < channels; ++c) s += b.readInt16LE(at + 8 + 2 * (f * channels + c));
        out[f] = s / (32768 * channels);
      }
      return { samples: out, rate };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(file + ': no data');
}

const [kind, profile, ...files] = process.argv.slice(2);
for (const file of files) {
  const { samples, rate } = readWavMono(file);
  const signal = essentia.arrayToVector(samples);
  let result;
  if (kind === 'key') {
    const k = essentia.KeyExtractor(signal, true, 4096, 4096, 12, 3500, 60, 25, 0.2, profile, rate);
    result = k.key + ' ' + k.scale;
  } else if (kind === 'tuning') {
    // Its per-frame estimates come from one growing histogram: the last is
    // the whole file's.
    const t = essentia.vectorToArray(essentia.TuningFrequencyExtractor(signal).tuningFrequency);
    result = t.length ? t[t.length - 1].toFixed(2) : 'none';
  } else {
    const r = essentia.RhythmExtractor2013(signal, 208, profile, 40);
    result = r.bpm.toFixed(2);
  }
  signal.delete();
  console.log(file + '\t' + result);
}
