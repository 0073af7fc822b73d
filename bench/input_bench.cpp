// Throughput of the reader chain (ReadProcessed with no hook), as playback
// and saving pull it: a 5-minute 44.1 kHz stereo MP3 and WAV, and plain
// memory copies of the same bytes in the same blocks for reference. Also the
// cost of opening the MP3 and a FLAC of it, where the length is checked
// against a scan of the frame headers or the packets.
// TVX_BENCH_MP3 / TVX_BENCH_WAV name the files to use; otherwise they are
// generated once (the MP3 needs the lame tool) in the temporary folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/ReaderChain.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 300.0;
constexpr uint32_t kBlock = tvx::TBufferedReader::kRefillBytes;

std::string BenchDir() {
  auto dir = std::filesystem::temp_directory_path() / "tvx-input-bench";
  std::filesystem::create_directories(dir);
  return dir.string();
}

// A 5-minute stereo signal with some movement in it (two drifting tones and a
// little noise), so that the encoder has real work.
void WriteTestWav(const std::string& path) {
  const uint32_t frames = static_cast<uint32_t>(kRate * kSeconds);
  std::vector<int16_t> pcm(size_t(frames) * 2);
  uint32_t noise = 1;
  for (uint32_t n = 0; n < frames; ++n) {
    const double t = double(n) / kRate;
    const double f = 220.0 + 110.0 * std::sin(t * 0.7);
    for (int c = 0; c < 2; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double v = 0.4 * std::sin(2 * M_PI * f * (1 + 0.5 * c) * t) +
                       0.2 * std::sin(2 * M_PI * 3520.0 * t) +
                       ((noise >> 16) / 65536.0 - 0.5) * 0.05;
      pcm[size_t(n) * 2 + c] = static_cast<int16_t>(std::lround(v * 32767));
    }
  }
  auto put = [](std::ofstream& f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.put(char((v >> (8 * i)) & 0xff));
  };
  std::ofstream f(path, std::ios::binary);
  const uint32_t data = frames * 4;
  f.write("RIFF", 4), put(f, 36 + data, 4), f.write("WAVEfmt ", 8), put(f, 16, 4);
  put(f, 1, 2), put(f, 2, 2), put(f, kRate, 4), put(f, kRate * 4, 4), put(f, 4, 2), put(f, 16, 2);
  f.write("data", 4), put(f, data, 4);
  f.write(reinterpret_cast<const char*>(pcm.data()), data);
}

std::string WavFile() {
  if (const char* env = std::getenv("TVX_BENCH_WAV")) return env;
  const std::string path = BenchDir() + "/five-minutes.wav";
  if (!std::filesystem::exists(path)) WriteTestWav(path);
  return path;
}

std::string Mp3File() {
  if (const char* env = std::getenv("TVX_BENCH_MP3")) return env;
  const std::string path = BenchDir() + "/five-minutes.mp3";
  if (!std::filesystem::exists(path)) {
    const std::string cmd = "lame --quiet -b 192 '" + WavFile() + "' '" + path + "'";
    if (std::system(cmd.c_str()) != 0) return {};
  }
  return path;
}

std::string FlacFile() {
  if (const char* env = std::getenv("TVX_BENCH_FLAC")) return env;
  const std::string path = BenchDir() + "/five-minutes.flac";
  if (!std::filesystem::exists(path)) {
    const std::string cmd =
        "ffmpeg -v error -y -i '" + WavFile() + "' -c:a flac '" + path + "' </dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
  }
  return path;
}

void OpenChain(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("no test file (are lame and ffmpeg installed?)");
    return;
  }
  for (auto _ : state) {
    tvx::TBufferedReader reader(path);
    benchmark::DoNotOptimize(reader.GetDuration());
  }
}

void BM_OpenMp3(benchmark::State& state) { OpenChain(state, Mp3File()); }
void BM_OpenFlac(benchmark::State& state) { OpenChain(state, FlacFile()); }

void ReadWholeChain(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("no test file (is lame installed?)");
    return;
  }
  // Opened once: what is timed is the stream from Seek(0) to the end, as a
  // stop and replay or a save pulls it.
  tvx::TBufferedReader reader(path);
  std::vector<uint8_t> dest(kBlock);
  int64_t bytes = 0;
  double audioSeconds = 0;
  for (auto _ : state) {
    reader.Seek(0);
    uint32_t n;
    while ((n = reader.ReadProcessed(dest.data(), kBlock)) == kBlock) bytes += n;
    bytes += n;
    benchmark::DoNotOptimize(dest.data());
    audioSeconds += double(reader.GetDuration()) / tvx::kUnitsPerSecond;
  }
  state.SetBytesProcessed(bytes);
  state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

void BM_ChainMp3(benchmark::State& state) { ReadWholeChain(state, Mp3File()); }
void BM_ChainWav(benchmark::State& state) { ReadWholeChain(state, WavFile()); }

// The same bytes as the WAV's audio copied once in the chain's block size:
// the memory-copy speed the WAV road is held against.
void BM_Memcpy(benchmark::State& state) {
  const size_t total = size_t(kRate * kSeconds) * 4;
  std::vector<uint8_t> source(total, 1), dest(kBlock);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < total; at += kBlock) {
      const size_t n = std::min<size_t>(kBlock, total - at);
      std::memcpy(dest.data(), source.data() + at, n);
      benchmark::ClobberMemory();
    }
    bytes += int64_t(total);
  }
  state.SetBytesProcessed(bytes);
}

// Reading the WAV file itself in the demuxer's packet size, from the page
// cache: the copy out of the kernel that any reader of the file pays.
void BM_ReadFile(benchmark::State& state) {
  const std::string path = WavFile();
  std::vector<char> buf(65536);
  int64_t bytes = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      state.SkipWithError("cannot open the WAV");
      return;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) bytes += int64_t(n);
    std::fclose(f);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_ChainMp3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChainWav)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenMp3)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenFlac)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
