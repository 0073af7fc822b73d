// Synthesises the short demo song the player opens when started without a
// file: nine bars at 120 BPM in A minor (lead, bass, pad, drums), 44,100 Hz
// stereo 16-bit, written as a RIFF/WAVE file. Deterministic: the same bytes on
// every run. Usage: tvx_make_demosong OUT.wav
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kBpm = 120.0;
constexpr double kBeat = 60.0 / kBpm;    // seconds
constexpr double kEighth = kBeat / 2.0;  // the grid the parts are written on
constexpr double kBar = 4 * kBeat;
constexpr int kBars = 9;       // eight bars of tune and a closing chord
constexpr double kTail = 1.5;  // seconds of decay after the last bar
constexpr double kTwoPi = 6.283185307179586;

struct TStereo {
  std::vector<float> left, right;
  explicit TStereo(size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
  size_t size() const { return left.size(); }
  // Adds a mono sample at a pan position (-1 left .. +1 right, equal power).
  void Add(size_t i, double sample, double pan) {
    if (i >= size()) return;
    const double a = (pan + 1.0) * kTwoPi / 8.0;
    left[i] += static_cast<float>(sample * std::cos(a));
    right[i] += static_cast<float>(sample * std::sin(a));
  }
};

double Hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }
size_t Frame(double seconds) { return static_cast<size_t>(std::lround(seconds * kRate)); }

// A small linear congruential generator: the drums' noise, the same on every run.
class TNoise {
 public:
  double Next() {
    FState = FState * 1664525u + 1013904223u;
    return static_cast<double>(FState >> 8) / 8388608.0 - 1.0;
  }

 private:
  uint32_t FState = 0x1234567u;
};

// Attack-decay-sustain-release envelope; t and length in seconds.
double Adsr(double t, double length, double attack, double decay, double sustain, double release) {
  double level;
  if (t < attack)
    level = t / attack;
  else if (t < attack + decay)
    level = 1.0 - (1.0 - sustain) * (t - attack) / decay;
  else
    level = sustain;
  if (t > length) level *= std::max(0.0, 1.0 - (t - length) / release);
  return level;
}

// ---------------------------------------------------------------- the score

// One note: start and length in eighths from the song's start, MIDI pitch.
struct TNote {
  int start, length, midi;
};

// The tune, bar by bar, as pitch:length-in-eighths pairs (0 is a rest).
const std::vector<std::vector<std::pair<int, int>>> kTune = {
    {{69, 2}, {72, 1}, {76, 1}, {81, 2}, {79, 1}, {76, 1}},           // Am
    {{77, 3}, {76, 1}, {72, 2}, {69, 2}},                             // F
    {{67, 1}, {72, 1}, {76, 2}, {79, 2}, {76, 1}, {74, 1}},           // C
    {{74, 3}, {71, 1}, {67, 2}, {0, 2}},                              // G
    {{69, 1}, {72, 1}, {76, 1}, {81, 1}, {83, 2}, {81, 1}, {79, 1}},  // Am
    {{81, 2}, {77, 2}, {84, 2}, {81, 2}},                             // F
    {{83, 2}, {79, 1}, {74, 1}, {71, 2}, {74, 2}},                    // G
    {{76, 2}, {80, 2}, {83, 3}, {0, 1}},                              // E
    {{81, 8}},                                                        // Am, held
};

// Chord roots (bass) and triads (pad) per bar.
const int kRoots[kBars] = {45, 41, 48, 43, 45, 41, 43, 40, 45};
const int kTriads[kBars][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}, {57, 60, 64},
                               {53, 57, 60}, {55, 59, 62}, {56, 59, 64}, {57, 60, 64}};

std::vector<TNote> Lead() {
  std::vector<TNote> notes;
  int at = 0;
  for (const auto& bar : kTune) {
    for (auto [midi, length] : bar) {
      if (midi) notes.push_back({at, length, midi});
      at += length;
    }
  }
  return notes;
}

// ---------------------------------------------------------------- voices

// The lead: a soft square (odd harmonics to the ninth) with a little vibrato,
// and a dotted-eighth echo that bounces between the sides.
void PlayLead(TStereo& mix) {
  std::vector<double> dry(mix.size(), 0.0);
  for (const TNote& n : Lead()) {
    const double start = n.start * kEighth, length = n.length * kEighth * 0.92;
    const double f = Hz(n.midi);
    const size_t first = Frame(start), count = Frame(length + 0.12);
    double phase = 0.0;
    for (size_t i = 0; i < count && first + i < dry.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double vibrato = t > 0.18 ? 0.004 * std::sin(kTwoPi * 5.5 * t) : 0.0;
      phase += kTwoPi * f * (1.0 + vibrato) / kRate;
      double s = 0.0;
      for (int k = 1; k <= 9; k += 2) s += std::sin(k * phase) / (k * k * 0.6 + 0.4);
      dry[first + i] += 0.16 * s * Adsr(t, length, 0.006, 0.09, 0.65, 0.1);
    }
  }
  // Ping-pong echo: the left line takes the lead and the right line's output,
  // the right line takes the left line's output.
  const size_t delay = Frame(3 * kEighth);
  constexpr double kFeedback = 0.3;
  std::vector<double> echoLeft(mix.size(), 0.0), echoRight(mix.size(), 0.0);
  for (size_t i = delay; i < mix.size(); ++i) {
    echoLeft[i] = kFeedback * (dry[i - delay] + echoRight[i - delay]);
    echoRight[i] = kFeedback * echoLeft[i - delay];
  }
  for (size_t i = 0; i < mix.size(); ++i) {
    mix.Add(i, dry[i], 0.0);
    mix.left[i] += static_cast<float>(echoLeft[i]);
    mix.right[i] += static_cast<float>(echoRight[i]);
  }
}

// The bass: a sine with some second harmonic, gently saturated; a syncopated
// figure on the chord root with an octave jump.
void PlayBass(TStereo& mix) {
  const int pattern[][2] = {{0, 2}, {3, 1}, {4, 2}, {6, 1}, {7, 1}};  // eighth, length
  for (int bar = 0; bar < kBars; ++bar) {
    for (const auto& step : pattern) {
      if (bar == kBars - 1 && step[0] > 0) break;  // the last bar: one long root
      const int midi = kRoots[bar] + (step[0] == 7 ? 12 : 0);
      const double length = (bar == kBars - 1 ? 6 : step[1]) * kEighth * 0.9;
      const double start = bar * kBar + step[0] * kEighth;
      const double f = Hz(midi);
      const size_t first = Frame(start), count = Frame(length + 0.08);
      for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double ph = kTwoPi * f * t;
        const double s = std::tanh(1.6 * (std::sin(ph) + 0.3 * std::sin(2 * ph)));
        mix.Add(first + i, 0.30 * s * Adsr(t, length, 0.004, 0.15, 0.7, 0.06), -0.1);
      }
    }
  }
}

// The pad: each chord's triad on two slightly detuned triangles, slow attack,
// spread across the stereo field.
void PlayPad(TStereo& mix) {
  for (int bar = 0; bar < kBars; ++bar) {
    const double length = kBar * (bar == kBars - 1 ? 1.0 : 0.98);
    const size_t first = Frame(bar * kBar), count = Frame(length + 0.5);
    for (int v = 0; v < 3; ++v) {
      const double f = Hz(kTriads[bar][v]);
      for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double s = 0.0;
        for (double detune : {0.997, 1.003}) {
          const double x = std::fmod(f * detune * t, 1.0);
          s += 4.0 * std::abs(x - 0.5) - 1.0;  // triangle
        }
        mix.Add(first + i, 0.035 * s * Adsr(t, length, 0.35, 0.3, 0.8, 0.5), (v - 1) * 0.6);
      }
    }
  }
}

void Kick(TStereo& mix, double at) {
  const size_t first = Frame(at), count = Frame(0.35);
  double phase = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double f = 45.0 + 90.0 * std::exp(-t / 0.03);
    phase += kTwoPi * f / kRate;
    const double click = t < 0.002 ? 0.3 * (1.0 - t / 0.002) : 0.0;
    mix.Add(first + i, 0.55 * (std::sin(phase) * std::exp(-t / 0.12) + click), 0.0);
  }
}

void Snare(TStereo& mix, TNoise& noise, double at, double level) {
  const size_t first = Frame(at), count = Frame(0.22);
  double previous = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double n = noise.Next();
    const double bright = n - 0.6 * previous;  // tilt the noise upwards
    previous = n;
    const double tone = std::sin(kTwoPi * 185.0 * t) * std::exp(-t / 0.04);
    mix.Add(first + i, level * (0.22 * bright * std::exp(-t / 0.06) + 0.25 * tone), 0.08);
  }
}

void Hat(TStereo& mix, TNoise& noise, double at, double decay, double level) {
  const size_t first = Frame(at), count = Frame(decay * 5);
  double previous = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double n = noise.Next();
    const double high = n - previous;  // first difference: only the top remains
    previous = n;
    mix.Add(first + i, level * high * std::exp(-t / decay), 0.35);
  }
}

void PlayDrums(TStereo& mix) {
  TNoise noise;
  for (int bar = 0; bar < kBars - 1; ++bar) {
    const double b = bar * kBar;
    Kick(mix, b);
    Kick(mix, b + 2 * kBeat);
    if (bar % 2 == 1) Kick(mix, b + 2.5 * kBeat);
    Snare(mix, noise, b + kBeat, 1.0);
    Snare(mix, noise, b + 3 * kBeat, 1.0);
    if (bar == kBars - 2) {  // a fill into the last bar
      Snare(mix, noise, b + 3.5 * kBeat, 0.6);
      Snare(mix, noise, b + 3.75 * kBeat, 0.8);
    }
    for (int e = 0; e < 8; ++e) {
      const bool open = bar % 2 == 1 && e == 7;
      Hat(mix, noise, b + e * kEighth, open ? 0.09 : 0.018, e % 2 == 0 ? 0.10 : 0.07);
    }
  }
  const double end = (kBars - 1) * kBar;
  Kick(mix, end);
  Hat(mix, noise, end, 0.3, 0.08);
}

// ---------------------------------------------------------------- output

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool WriteWav(const std::string& path, const TStereo& mix) {
  // Remove the offset the saturated bass leaves (a one-pole high-pass near
  // 10 Hz), soft limit, scale the peak to -1 dBFS and fade the last 300 ms.
  std::vector<double> l(mix.size()), r(mix.size());
  double peak = 1e-9;
  constexpr double kPole = 0.9986;
  double inL = 0, inR = 0, outL = 0, outR = 0;
  for (size_t i = 0; i < mix.size(); ++i) {
    outL = mix.left[i] - inL + kPole * outL;
    outR = mix.right[i] - inR + kPole * outR;
    inL = mix.left[i];
    inR = mix.right[i];
    l[i] = std::tanh(outL * 1.1);
    r[i] = std::tanh(outR * 1.1);
    peak = std::max({peak, std::abs(l[i]), std::abs(r[i])});
  }
  const double gain = std::pow(10.0, -1.0 / 20.0) / peak;
  const size_t fade = Frame(0.3);
  std::vector<uint8_t> out;
  const uint32_t frames = static_cast<uint32_t>(mix.size());
  const uint32_t dataBytes = frames * 4;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  PutLe(out, 36 + dataBytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, 2, 2);
  PutLe(out, kRate, 4);
  PutLe(out, kRate * 4, 4);
  PutLe(out, 4, 2);
  PutLe(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe(out, dataBytes, 4);
  for (size_t i = 0; i < mix.size(); ++i) {
    const double f = i + fade > mix.size() ? static_cast<double>(mix.size() - i) / fade : 1.0;
    for (double s : {l[i], r[i]}) {
      const long v = std::lround(std::clamp(s * gain * f, -1.0, 1.0) * 32767.0);
      PutLe(out, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v))), 2);
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.wav\n", argv[0]);
    return 2;
  }
  TStereo mix(Frame((kBars - 1) * kBar + kBeat * 4 + kTail));
  PlayPad(mix);
  PlayBass(mix);
  PlayDrums(mix);
  PlayLead(mix);
  if (!WriteWav(argv[1], mix)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
