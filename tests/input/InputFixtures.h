// Files for the reader tests, made at test time: WAV in every PCM layout,
// and MP3, WMA and FLAC encoded by the installed tools; whole-file reads
// through the chain.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "input/ReaderChain.h"
#include "support/Fixtures.h"

namespace tvx::test {

// 16-bit frames as a WAV of another width: 8-bit unsigned, 24- or 32-bit
// integer (the 16-bit value in the top bits, plus lowBits of pseudo-random
// detail below it), or float (value / 32768, times gain).
inline std::vector<uint8_t> Widen(const std::vector<int16_t>& s, uint16_t tag, uint16_t bits,
                                  bool lowBits = false, float gain = 1.0f) {
  std::vector<uint8_t> out;
  uint32_t noise = 12345;
  auto next = [&] { return noise = noise * 1103515245u + 12345u; };
  for (int16_t v : s) {
    if (tag == 3) {
      float f = v / 32768.0f * gain;
      uint8_t b[4];
      std::memcpy(b, &f, 4);
      out.insert(out.end(), b, b + 4);
    } else if (bits == 8) {
      out.push_back(static_cast<uint8_t>((v >> 8) + 128));
    } else if (bits == 16) {
      out.push_back(uint8_t(v & 0xff));
      out.push_back(uint8_t(uint16_t(v) >> 8));
    } else {
      const int extra = bits - 16;
      uint32_t u = uint32_t(int32_t(v) * (1 << extra));
      if (lowBits) u |= next() >> (32 - extra);
      for (int i = 0; i < bits / 8; ++i) out.push_back(uint8_t(u >> (8 * i)));
    }
  }
  return out;
}

inline std::string MakeWav(const TTempDir& dir, const std::string& name, uint16_t tag,
                           uint16_t bits, uint16_t channels, double seconds, uint32_t rate = 44100,
                           bool lowBits = false, float gain = 1.0f) {
  const auto samples = Tone16(rate, channels, seconds, 440.0, 0.6);
  const auto bytes = Widen(samples, tag, bits, lowBits, gain);
  const std::string path = dir.File(name);
  WriteWav(path, tag, rate, channels, bits, bytes.data(), bytes.size());
  return path;
}

// Encodes a WAV with a shell command template: {in} and {out} are replaced.
inline bool Encode(const std::string& command, const std::string& in, const std::string& out) {
  std::string c = command;
  for (auto [key, value] : {std::pair{"{in}", in}, std::pair{"{out}", out}}) {
    const size_t at = c.find(key);
    if (at != std::string::npos) c.replace(at, std::strlen(key), Quote(value));
  }
  return Run(c) == 0;
}

// Every converted byte of the chain as 16-bit samples.
inline std::vector<int16_t> ReadAllConverted(TConvertReader& r, uint32_t step = 8192) {
  std::vector<int16_t> out;
  std::vector<uint8_t> buf(step);
  for (;;) {
    const uint32_t n = r.ReadConverted(buf.data(), step);
    if (n == 0) break;
    const size_t at = out.size();
    out.resize(at + n / 2);
    std::memcpy(out.data() + at, buf.data(), n / 2 * 2);
  }
  return out;
}

inline std::vector<int16_t> ReadConvertedFrames(TConvertReader& r, size_t frames) {
  const uint32_t align = r.OutputFormat.nBlockAlign;
  std::vector<int16_t> out(frames * align / 2);
  const uint32_t n = r.ReadConverted(out.data(), static_cast<uint32_t>(frames * align));
  out.resize(n / 2);
  return out;
}

inline int MaxAbsDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from,
                      size_t count) {
  int worst = 0;
  for (size_t i = from; i < from + count && i < a.size() && i < b.size(); ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

}  // namespace tvx::test
