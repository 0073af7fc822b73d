// Stretch quality, in one run, for the Fast, Fine and Fine, light engines (through the DSP_
// calls, fed in blocks of 4,096 frames as the player feeds them) and for the
// `soundstretch` and `rubberband -3` commands on the same material:
//  - log-spectral distance to an ideal stretch synthesised exactly: harmonic
//    notes with decays on a grid (several seeds); the ideal for a tempo change
//    has the same partials with the onsets and envelopes on the stretched
//    timeline, the ideal for a pitch change the partials shifted;
//  - onset timing (mean and maximum error, onsets lost) on a track of 5 ms
//    clicks, an onset at source time t expected at t * 100 / (100 + change);
//  - CPU time per second of audio.
// With --tune it also tries SoundTouch's sequence, seek window and overlap
// around its automatic choice for each case (the Fast engine's tuning).
//
// Distance: 4,096-point Hann STFT, hop 1,024, magnitudes in dB floored at
// -120 dB; the bins of each ideal frame within 60 dB of the ideal's loudest bin
// count; per frame the RMS of the dB difference over those bins, then the mean
// over frames. The output is aligned to the ideal by the lag (-4,096 ...
// 4,096 frames: steps of 512, then of 64 around the best) that gives the
// smallest distance.
//
//   stretch_quality [--seeds N] [--tune]      (needs soundstretch, rubberband)
#include <soundtouch/SoundTouch.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dsplib/audiodsp.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kSeconds = 8.0;
constexpr int kFft = 4096, kHop = 1024;

using TSignal = std::vector<float>;  // mono, full scale 1.0

struct TCase {
  const char* name;
  double tempo;  // percent
  double pitch;  // semitones
};

// Harmonic notes every 0.4 s of source time, each with a 5 ms attack and an
// exponential decay; timeScale puts onsets and envelopes on the stretched
// timeline, freqScale shifts the partials.
TSignal Notes(unsigned seed, double timeScale, double freqScale) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> note(0, 24), decay(0.15, 0.5);
  const double length = kSeconds * timeScale;
  TSignal out(static_cast<size_t>(length * kRate), 0.0f);
  for (double at = 0.2; at < kSeconds - 0.5; at += 0.4) {
    const double f0 = 110.0 * std::pow(2.0, std::floor(note(random)) / 12.0) * freqScale;
    const double tau = decay(random);
    const size_t from = static_cast<size_t>(at * timeScale * kRate);
    for (size_t n = from; n < out.size(); ++n) {
      const double t = static_cast<double>(n - from) / kRate;  // output time
      const double tSource = t / timeScale;
      const double env = std::min(1.0, tSource / 0.005) * std::exp(-tSource / tau);
      if (tSource > 0.005 && env < 1e-4) break;
      double v = 0;
      for (int k = 1; k <= 6; ++k)
        if (f0 * k < kRate / 2.0) v += std::sin(2 * M_PI * f0 * k * t) / k;
      out[n] += static_cast<float>(0.12 * env * v);
    }
  }
  return out;
}

// 5 ms bursts of 2 kHz every 0.5 s.
TSignal Clicks(std::vector<double>& at) {
  TSignal out(static_cast<size_t>(kSeconds * kRate), 0.0f);
  at.clear();
  for (double t = 0.25; t < kSeconds - 0.5; t += 0.5) {
    at.push_back(t);
    const size_t from = static_cast<size_t>(t * kRate);
    for (size_t n = 0; n < kRate / 200; ++n)
      out[from + n] = static_cast<float>(0.6 * std::sin(2 * M_PI * 2000.0 * n / kRate));
  }
  return out;
}

// --- WAV files for the commands -------------------------------------------

void WriteWav(const std::string& path, const TSignal& s) {
  std::vector<int16_t> data(s.size() * kChannels);
  for (size_t i = 0; i < s.size(); ++i)
    for (int c = 0; c < kChannels; ++c)
      data[i * kChannels + c] =
          static_cast<int16_t>(std::lround(std::clamp(s[i] * 32768.0f, -32768.0f, 32767.0f)));
  const uint32_t bytes = static_cast<uint32_t>(data.size() * 2);
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4), u32(36 + bytes), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(kChannels);
  u32(kRate), u32(kRate * kChannels * 2), u16(kChannels * 2), u16(16);
  f.write("data", 4), u32(bytes);
  f.write(reinterpret_cast<const char*>(data.data()), bytes);
}

// Channel 0 of a 16-bit WAV file, found by its chunks.
TSignal ReadWav(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t at = 12;
  int channels = 2;
  while (at + 8 <= all.size()) {
    uint32_t size;
    std::memcpy(&size, &all[at + 4], 4);
    if (!std::memcmp(&all[at], "fmt ", 4)) {
      uint16_t ch;
      std::memcpy(&ch, &all[at + 10], 2);
      channels = ch;
    }
    if (!std::memcmp(&all[at], "data", 4)) {
      const size_t frames = std::min<size_t>(size, all.size() - at - 8) / (2 * channels);
      TSignal out(frames);
      for (size_t i = 0; i < frames; ++i) {
        int16_t v;
        std::memcpy(&v, &all[at + 8 + i * 2 * channels], 2);
        out[i] = v / 32768.0f;
      }
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// CPU seconds (user + system) of the children waited for so far.
double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec * 1e-6;
}

double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// --- The four stretchers ---------------------------------------------------

struct TTool {
  const char* name;
  // Stretches s; adds the CPU seconds it took to cpu.
  std::function<TSignal(const TSignal& s, const TCase& c, double& cpu)> run;
};

TSignal ThroughDsp(int32_t engine, const TSignal& s, const TCase& c, double& cpu) {
  void* dsp = NewDSP();
  DSP_engine(dsp, engine);
  DSP_init(dsp, kRate, kChannels, 0, 0, 0, 0, 1);
  DSP_tempo(dsp, static_cast<float>(c.tempo));
  DSP_pitch(dsp, static_cast<float>(c.pitch));
  std::vector<int16_t> in(s.size() * kChannels), block(4096 * kChannels);
  for (size_t i = 0; i < s.size(); ++i)
    for (int ch = 0; ch < kChannels; ++ch)
      in[i * kChannels + ch] = static_cast<int16_t>(std::lround(s[i] * 32768.0f));
  TSignal out;
  auto drain = [&] {
    int32_t n;
    while ((n = DSP_getsamples(dsp, block.data(), 4096)) > 0)
      for (int32_t i = 0; i < n; ++i) out.push_back(block[i * kChannels] / 32768.0f);
  };
  const double start = ProcessCpu();
  for (size_t at = 0; at < s.size(); at += 4096) {
    DSP_putsamples(dsp, in.data() + at * kChannels,
                   static_cast<int32_t>(std::min<size_t>(4096, s.size() - at)));
    drain();
  }
  DSP_flush(dsp);
  drain();
  cpu += ProcessCpu() - start;
  DeleteDSP(dsp);
  return out;
}

TSignal ThroughCommand(const std::vector<std::string>& args, const TSignal& s, double& cpu) {
  char dir[] = "/tmp/stretch_quality.XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string in = std::string(dir) + "/in.wav", out = std::string(dir) + "/out.wav";
  WriteWav(in, s);
  std::vector<std::string> all = args;
  all.push_back(in);
  all.push_back(out);
  // soundstretch takes its switches after the files.
  if (all[0] == "soundstretch") std::rotate(all.begin() + 1, all.end() - 2, all.end());
  const double before = ChildrenCpu();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  cpu += ChildrenCpu() - before;
  TSignal result = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ReadWav(out) : TSignal{};
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  return result;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::vector<TTool> Tools() {
  return {
      {"Fast", [](const TSignal& s, const TCase& c,
                  double& cpu) { return ThroughDsp(DSP_ENGINE_FAST, s, c, cpu); }},
      {"Fine", [](const TSignal& s, const TCase& c,
                  double& cpu) { return ThroughDsp(DSP_ENGINE_FINE, s, c, cpu); }},
      {"Fine, light", [](const TSignal& s, const TCase& c,
                         double& cpu) { return ThroughDsp(DSP_ENGINE_FINE_LIGHT, s, c, cpu); }},
      {"soundstretch",
       [](const TSignal& s, const TCase& c, double& cpu) {
         return ThroughCommand(
             {"soundstretch", "-tempo=" + Number(c.tempo), "-pitch=" + Number(c.pitch)}, s, cpu);
       }},
      {"rubberband -3",
       [](const TSignal& s, const TCase& c, double& cpu) {
         return ThroughCommand(
             {"rubberband", "-3", "-q", "-T", Number(1 + c.tempo / 100), "-p", Number(c.pitch)}, s,
             cpu);
       }},
  };
}

// --- Distance --------------------------------------------------------------

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / len);
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        const auto u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// dB magnitudes of the frames of s from sample offset (may be negative: zeros).
std::vector<std::vector<float>> Spectrogram(const TSignal& s, long offset, size_t frames) {
  static std::vector<double> window;
  if (window.empty())
    for (int i = 0; i < kFft; ++i) window.push_back(0.5 - 0.5 * std::cos(2 * M_PI * i / kFft));
  std::vector<std::vector<float>> out(frames, std::vector<float>(kFft / 2 + 1));
  std::vector<std::complex<double>> buf(kFft);
  for (size_t f = 0; f < frames; ++f) {
    for (int i = 0; i < kFft; ++i) {
      const long at = offset + static_cast<long>(f * kHop) + i;
      buf[i] = at >= 0 && at < static_cast<long>(s.size()) ? s[at] * window[i] : 0.0;
    }
    Fft(buf);
    for (int k = 0; k <= kFft / 2; ++k)
      out[f][k] = static_cast<float>(10 * std::log10(std::norm(buf[k]) + 1e-12));
  }
  return out;
}

double Distance(const TSignal& ideal, const TSignal& out) {
  if (out.empty()) return NAN;
  const size_t frames = (ideal.size() - kFft) / kHop;
  const auto ref = Spectrogram(ideal, 0, frames);
  float peak = -1e9f;
  for (const auto& f : ref) peak = std::max(peak, *std::max_element(f.begin(), f.end()));
  auto at = [&](long lag) {
    const auto got = Spectrogram(out, lag, frames);
    double sum = 0;
    size_t counted = 0;
    for (size_t f = 0; f < frames; ++f) {
      double sq = 0;
      size_t bins = 0;
      for (int k = 0; k <= kFft / 2; ++k) {
        if (ref[f][k] < peak - 60) continue;
        const double d = std::max(got[f][k], -120.0f) - std::max(ref[f][k], -120.0f);
        sq += d * d;
        ++bins;
      }
      if (bins) sum += std::sqrt(sq / bins), ++counted;
    }
    return counted ? sum / counted : INFINITY;
  };
  // Coarse steps of 512, then steps of 64 around the best of them.
  double best = INFINITY;
  long bestLag = 0;
  for (long lag = -4096; lag <= 4096; lag += 512)
    if (const double d = at(lag); d < best) best = d, bestLag = lag;
  const long centre = bestLag;
  for (long lag = centre - 448; lag <= centre + 448; lag += 64)
    if (const double d = lag == centre ? best : at(lag); d < best) best = d;
  return best;
}

// --- Onsets ----------------------------------------------------------------

struct TTiming {
  double meanMs = 0, maxMs = 0;
  int lost = 0;
};

TTiming Timing(const TSignal& out, const std::vector<double>& at, double factor) {
  TTiming t;
  float peak = 1e-6f;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  std::vector<double> onsets;
  long last = -kRate;
  for (size_t n = 0; n < out.size(); ++n) {
    if (std::fabs(out[n]) < peak / 4) continue;
    if (static_cast<long>(n) - last > kRate / 5) onsets.push_back(static_cast<double>(n) / kRate);
    last = static_cast<long>(n);
  }
  double sum = 0;
  int found = 0;
  for (double source : at) {
    const double expected = source / factor;
    double nearest = INFINITY;
    for (double o : onsets)
      if (std::fabs(o - expected) < std::fabs(nearest)) nearest = o - expected;
    if (std::fabs(nearest) > 0.1) {
      ++t.lost;
      continue;
    }
    sum += nearest * 1000;
    t.maxMs = std::max(t.maxMs, std::fabs(nearest) * 1000);
    ++found;
  }
  t.meanMs = found ? sum / found : NAN;
  return t;
}

// --- Fast tuning -----------------------------------------------------------

TSignal ThroughSoundTouch(const TSignal& s, const TCase& c, int sequence, int seek, int overlap) {
  soundtouch::SoundTouch st;
  st.setSampleRate(kRate);
  st.setChannels(1);
  st.setTempoChange(c.tempo);
  st.setPitchSemiTones(c.pitch);
  if (sequence) {
    st.setSetting(SETTING_SEQUENCE_MS, sequence);
    st.setSetting(SETTING_SEEKWINDOW_MS, seek);
    st.setSetting(SETTING_OVERLAP_MS, overlap);
  }
  TSignal out(static_cast<size_t>(s.size() * 2.2 + 20000));
  size_t got = 0;
  for (size_t at = 0; at < s.size(); at += 4096) {
    st.putSamples(s.data() + at, static_cast<unsigned>(std::min<size_t>(4096, s.size() - at)));
    got += st.receiveSamples(out.data() + got, static_cast<unsigned>(out.size() - got));
  }
  st.flush();
  got += st.receiveSamples(out.data() + got, static_cast<unsigned>(out.size() - got));
  out.resize(got);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 3;
  bool tune = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seeds") && i + 1 < argc) seeds = std::atoi(argv[++i]);
    if (!std::strcmp(argv[i], "--tune")) tune = true;
  }
  const TCase cases[] = {{"tempo -50 %", -50, 0}, {"tempo +20 %", 20, 0}, {"pitch -2 st", 0, -2}};
  const std::vector<TTool> tools = Tools();

  std::printf("log-spectral distance to the ideal, dB (mean of %d seeds; lower is better)\n",
              seeds);
  std::printf("%-14s", "");
  for (const TCase& c : cases) std::printf("%14s", c.name);
  std::printf("%16s\n", "CPU s/s audio");
  for (const TTool& tool : tools) {
    std::printf("%-14s", tool.name);
    double cpu = 0, audio = 0;
    for (const TCase& c : cases) {
      double sum = 0;
      for (int seed = 1; seed <= seeds; ++seed) {
        const double factor = 1 + c.tempo / 100;
        const TSignal source = Notes(seed, 1, 1);
        const TSignal ideal = Notes(seed, 1 / factor, std::pow(2.0, c.pitch / 12));
        sum += Distance(ideal, tool.run(source, c, cpu));
        audio += kSeconds;
      }
      std::printf("%14.2f", sum / seeds);
      std::fflush(stdout);
    }
    std::printf("%16.4f\n", cpu / audio);
  }

  std::printf("\nonsets of 5 ms clicks: mean / max error in ms (+ late), lost\n");
  const TCase timing[] = {{"tempo -50 %", -50, 0},
                          {"tempo -20 %", -20, 0},
                          {"tempo +20 %", 20, 0},
                          {"tempo +100 %", 100, 0}};
  std::printf("%-14s", "");
  for (const TCase& c : timing) std::printf("%22s", c.name);
  std::printf("\n");
  std::vector<double> at;
  const TSignal clicks = Clicks(at);
  for (const TTool& tool : tools) {
    std::printf("%-14s", tool.name);
    for (const TCase& c : timing) {
      double cpu = 0;
      const TTiming t = Timing(tool.run(clicks, c, cpu), at, 1 + c.tempo / 100);
      std::printf("   %6.1f / %5.1f, %2d", t.meanMs, t.maxMs, t.lost);
    }
    std::printf("\n");
  }

  if (!tune) return 0;
  std::printf("\nFast tuning: SoundTouch's sequence / seek window / overlap (ms), seed 1\n");
  for (const TCase& c : cases) {
    const double factor = 1 + c.tempo / 100;
    const TSignal source = Notes(1, 1, 1);
    const TSignal ideal = Notes(1, 1 / factor, std::pow(2.0, c.pitch / 12));
    const double automatic = Distance(ideal, ThroughSoundTouch(source, c, 0, 0, 0));
    double best = automatic;
    int bs = 0, bw = 0, bo = 0;
    for (int sequence : {40, 60, 82, 100})
      for (int seek : {15, 25})
        for (int overlap : {8, 12}) {
          const double d = Distance(ideal, ThroughSoundTouch(source, c, sequence, seek, overlap));
          if (d < best) best = d, bs = sequence, bw = seek, bo = overlap;
        }
    std::printf("%-14s automatic %.2f dB; best %.2f dB at %d / %d / %d\n", c.name, automatic, best,
                bs, bw, bo);
    std::fflush(stdout);
  }
  return 0;
}
