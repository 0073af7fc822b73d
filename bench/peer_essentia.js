// The peer's key, tempo, tuning and chords for the bench scripts: essentia.js
// (installed with npm in a folder outside the repository, given by
// ESSENTIA_JS_DIR) runs essentia's KeyExtractor, RhythmExtractor2013,
// TuningFrequencyExtractor (the reference in Hz; PROFILE is not used) and
// ChordsDetection (over HPCP frames) on 16-bit WAV files.
// It is a peer to compare with and is never part of the program.
//   node peer_essentia.js key|bpm|tuning PROFILE FILE...   one line per file: FILE<TAB>result
//   node peer_essentia.js chords - FILE OUT         OUT: start<TAB>end<TAB>label lines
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

// essentia's chord names (C#m, Bb) as the label lines write them (C#:min, Bb).
function chordLines(labels, hopSeconds, endSeconds) {
  let out = '', start = 0, last = null;
  const put = (end) => {
    if (last === null) return;
    const label = last.endsWith('m') ? last.slice(0, -1) + ':min' : last;
    out += start.toFixed(3) + '\t' + end.toFixed(3) + '\t' + label + '\n';
  };
  labels.forEach((l, i) => {
    if (l === last) return;
    const at = i === 0 ? 0 : (i - 0.5) * hopSeconds;
    put(at);
    start = at;
    last = l;
  });
  put(endSeconds);
  return out;
}

const [kind, profile, ...files] = process.argv.slice(2);
if (kind === 'chords') {
  const [file, out] = files;
  const { samples, rate } = readWavMono(file);
  const frameSize = 8192, hop = 2048;
  const frames = essentia.FrameGenerator(samples, frameSize, hop);
  const pcp = new EssentiaWASM.VectorVectorFloat();
  for (let i = 0; i < frames.size(); ++i) {
    const w = essentia.Windowing(frames.get(i), true, frameSize, 'blackmanharris62').frame;
    const spectrum = essentia.Spectrum(w, frameSize).spectrum;
    const peaks = essentia.SpectralPeaks(spectrum, 0, 5000, 60, 40, 'magnitude', rate);
    const hpcp = essentia.HPCP(peaks.frequencies, peaks.magnitudes, true, 500, 8, 5000, false,
                               40, false, 'unitMax', 440, rate, 12, 'cosine', 1).hpcp;
    pcp.push_back(hpcp);
  }
  const chords = essentia.ChordsDetection(pcp, hop, rate, 2).chords;
  const labels = [];
  for (let i = 0; i < chords.size(); ++i) labels.push(chords.get(i));
  fs.writeFileSync(out, chordLines(labels, hop / rate, samples.length / rate));
  process.exit(0);
}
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
