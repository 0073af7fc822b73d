// The vocal reducer against the plain centre cut (150 Hz crossover) on a mix
// made of separate stems, so that the truth is known:
//   vocal_stems [--depth DB] VOICE OTHER...    raw 16-bit stereo 44.1 kHz stems
//   vocal_stems [--depth DB] --generated       the tests' generated song, dry and with reverb
// The mix is the sum of the stems. A stem's part of an output is the output
// of the whole mix less the output of the mix without that stem (the reducer
// is not linear, so a stem cannot be processed alone); its level is that
// part's energy against the stem's own, in dB, over the whole file less
// 0.3 s at each end. A stem whose name holds "bass" is compared below 150 Hz
// only. SDR is the signal-to-distortion ratio of the output against the ideal
// instrumental (every stem but the voice). bench/vocal_stems.sh renders stems
// from MIDI and runs this.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "effects/VocalReducer.h"
#include "support/StemMix.h"

namespace {

using tvx::test::TStemMix;

std::vector<int16_t> Reduce(const std::vector<int16_t>& in, double depthDb, double* seconds) {
  constexpr int32_t kBlock = 8192;
  tvx::TDCVocalReducer reducer(kBlock * 2);
  reducer.SetSampleRate(44100);
  reducer.SetDepthDb(depthDb);
  std::vector<uint8_t> block(kBlock * 2);
  std::vector<int16_t> out;
  out.reserve(in.size());
  const auto start = std::chrono::steady_clock::now();
  const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
  const size_t total = in.size() * 2;
  auto take = [&](int32_t length) {
    const auto* s = reinterpret_cast<const int16_t*>(block.data());
    out.insert(out.end(), s, s + length / 2);
  };
  for (size_t at = 0; at < total; at += kBlock) {
    int32_t length = static_cast<int32_t>(std::min<size_t>(kBlock, total - at));
    std::memcpy(block.data(), bytes + at, static_cast<size_t>(length));
    reducer.Process(block.data(), length, false);
    take(length);
  }
  for (;;) {
    int32_t length = 0;
    reducer.Process(block.data(), length, true);
    if (length == 0) break;
    take(length);
  }
  if (seconds)
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

bool LoadRaw(const std::string& name, std::vector<float>& out) {
  std::ifstream f(name, std::ios::binary);
  if (!f) return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  out.resize(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int16_t v;
    std::memcpy(&v, bytes.data() + 2 * i, 2);
    out[i] = static_cast<float>(v / 32767.0);
  }
  return true;
}

void Report(const char* title, const TStemMix& mix, const std::vector<std::string>& names,
            double depthDb) {
  double cpu = 0;
  const std::vector<int16_t> whole = mix.Mix();
  const std::vector<int16_t> reduced = Reduce(whole, depthDb, &cpu);
  const std::vector<int16_t> cut = tvx::test::CentreCut(whole, mix.rate);
  const double seconds = static_cast<double>(whole.size() / 2) / mix.rate;
  std::printf("%s (%.1f s, reducer at %.0f dB: %.2f %% of a core)\n", title, seconds, depthDb,
              100.0 * cpu / seconds);
  std::printf("  %-12s %10s %12s\n", "stem", "reducer", "centre cut");
  const tvx::test::TProcess reduce = [&](const std::vector<int16_t>& in) {
    return Reduce(in, depthDb, nullptr);
  };
  const tvx::test::TProcess centreCut = [&](const std::vector<int16_t>& in) {
    return tvx::test::CentreCut(in, mix.rate);
  };
  for (size_t s = 0; s < mix.stems.size(); ++s) {
    const double below = names[s].find("bass") != std::string::npos ? 150.0 : 0.0;
    std::printf("  %-12s %8.2f dB %9.2f dB%s\n", names[s].c_str(),
                tvx::test::StemLevelDb(mix, s, reduce, reduced, below),
                tvx::test::StemLevelDb(mix, s, centreCut, cut, below),
                below > 0 ? "  (below 150 Hz)" : "");
  }
  std::printf("  %-12s %8.2f dB %9.2f dB\n", "SDR", tvx::test::InstrumentalSdrDb(mix, reduced),
              tvx::test::InstrumentalSdrDb(mix, cut));
}

}  // namespace

int main(int argc, char** argv) {
  double depthDb = tvx::TDCVocalReducer::kDefaultDepthDb;
  int i = 1;
  if (i + 1 < argc && std::string(argv[i]) == "--depth") {
    depthDb = std::stod(argv[i + 1]);
    i += 2;
  }
  if (i < argc && std::string(argv[i]) == "--generated") {
    const std::vector<std::string> names = {"voice", "bass", "drums", "side left", "side right"};
    Report("generated, dry", tvx::test::MakeStemMix(false), names, depthDb);
    Report("generated, voice with reverb", tvx::test::MakeStemMix(true), names, depthDb);
    return 0;
  }
  if (argc - i < 2) {
    std::fprintf(stderr, "usage: vocal_stems [--depth DB] (--generated | VOICE OTHER...)\n");
    return 2;
  }
  TStemMix mix;
  std::vector<std::string> names;
  size_t frames = 0;
  for (; i < argc; ++i) {
    std::vector<float> stem;
    if (!LoadRaw(argv[i], stem)) {
      std::fprintf(stderr, "vocal_stems: cannot read %s\n", argv[i]);
      return 1;
    }
    frames = std::max(frames, stem.size());
    mix.stems.push_back(std::move(stem));
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    names.push_back(name.substr(0, name.find('.')));
  }
  for (auto& s : mix.stems) s.resize(frames, 0.0f);
  Report("stems", mix, names, depthDb);
  return 0;
}
