// A source reader for chain tests: Length bytes of a known pattern in a given
// format, with every Read recorded, and an optional failure after a byte count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "input/ReaderChain.h"

namespace tvx::test {

class TFakeReader : public TBaseReader {
 public:
  TFakeReader(const WAVEFORMATEX& format, uint32_t length) : FLength(length) {
    Format = format;
    Duration =
        format.nAvgBytesPerSec ? int64_t(length) * kUnitsPerSecond / format.nAvgBytesPerSec : 0;
  }

  // The byte at source offset i.
  static uint8_t Pattern(uint64_t i) { return static_cast<uint8_t>((i * 7 + i / 251) & 0xff); }

  void SetPlayLength(int64_t) override {}
  void SetPlayStart(int64_t) override {}
  void Seek(int64_t time) override {
    ++Seeks;
    const uint64_t frame =
        Format.nAvgBytesPerSec ? uint64_t(time) * Format.nSamplesPerSec / kUnitsPerSecond : 0;
    FOffset = std::min<uint64_t>(frame * Format.nBlockAlign, FLength);
    Position = time;
  }
  uint32_t Read(void* dest, uint32_t count) override {
    Requests.push_back(count);
    if (ThrowAfter && FOffset >= *ThrowAfter)
      throw EAudioReadError("Injected failure.", 0x80004005);
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, FLength - FOffset));
    n -= n % std::max<uint32_t>(Format.nBlockAlign, 1);
    auto* out = static_cast<uint8_t*>(dest);
    for (uint32_t i = 0; i < n; ++i) out[i] = Pattern(FOffset + i);
    FOffset += n;
    return n;
  }

  std::vector<uint32_t> Requests;  // byte counts asked for, in order
  int Seeks = 0;
  std::optional<uint64_t> ThrowAfter;  // source offset from which Read throws

 private:
  uint64_t FLength;
  uint64_t FOffset = 0;
};

}  // namespace tvx::test
