// MPEG audio layer III frame headers as they sit in a file: enough to check
// that a writer's output is constant-bitrate, of the wanted mode and untagged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvx::test {

struct TMp3Frame {
  int version;  // 1: MPEG-1, 2: MPEG-2, 25: MPEG-2.5
  int bitrate;  // kbit/s
  int rate;     // Hz
  int mode;     // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  size_t offset;
  size_t bytes;
};

// Walks the file frame by frame from its first byte; stops at the first byte
// that does not start a layer III frame. *end is where it stopped.
inline std::vector<TMp3Frame> Mp3Frames(const std::vector<uint8_t>& f, size_t* end = nullptr) {
  static const int kBitrates1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                     112, 128, 160, 192, 224, 256, 320, 0};
  static const int kBitrates2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                     64, 80, 96, 112, 128, 144, 160, 0};
  static const int kRates1[4] = {44100, 48000, 32000, 0};
  std::vector<TMp3Frame> frames;
  size_t pos = 0;
  while (pos + 4 <= f.size()) {
    const uint8_t* h = &f[pos];
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) break;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int brIndex = h[2] >> 4;
    const int srIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    if (versionBits == 1 || layerBits != 1 || brIndex == 0 || brIndex == 15 || srIndex == 3) break;
    TMp3Frame fr{};
    fr.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    fr.bitrate = fr.version == 1 ? kBitrates1[brIndex] : kBitrates2[brIndex];
    fr.rate = kRates1[srIndex] / (fr.version == 1 ? 1 : fr.version == 2 ? 2 : 4);
    fr.mode = h[3] >> 6;
    fr.offset = pos;
    fr.bytes =
        static_cast<size_t>((fr.version == 1 ? 144000 : 72000) * fr.bitrate / fr.rate + padding);
    frames.push_back(fr);
    pos += fr.bytes;
  }
  if (end) *end = pos;
  return frames;
}

}  // namespace tvx::test
