// The sample-format converter behind NewSRC: 8-bit unsigned, 16-, 24- and
// 32-bit integer and 32-bit float PCM to 16-bit, at the same rate and channel
// count. Integer widths are rounded to nearest with ties to even; floats are
// scaled by 32768 and rounded the same way; everything is clipped to 16 bits.
// No dither: equal input gives equal output. Input bytes that do not complete
// a frame are held and completed by the next SRC_process; SRC_flush drops them
// (a partial frame cannot be converted), so it never writes anything: there is
// no rate conversion and thus no latency to drain.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "dsplib/audiodsp.h"
#include "dsplib/samples.h"

static_assert(std::endian::native == std::endian::little,
              "the converter reads and writes little-endian PCM in place");

namespace tvx::dsp {
namespace {

enum TSampleType : int32_t {
  stU8 = 1,
  stInt16 = 2,
  stInt24 = 4,
  stInt32 = 8,
  stFloat32 = 16,
};

// The widest channel count a WAVEFORMATEX can describe.
constexpr int32_t kMaxChannels = 65535;

int32_t BytesPerSample(int32_t type) {
  switch (type) {
    case stU8:
      return 1;
    case stInt16:
      return 2;
    case stInt24:
      return 3;
    case stInt32:
    case stFloat32:
      return 4;
    default:
      return 0;
  }
}

// Integer sample of 'bits' significant bits (held in an int32) shifted down by
// 'shift' bits: rounded to nearest, ties to even, clipped above (the lowest
// input already maps to -32768 exactly).
template <int Shift>
inline int16_t ShiftRound(int32_t v) {
  constexpr int32_t kHalf = 1 << (Shift - 1);
  constexpr int32_t kMask = (1 << Shift) - 1;
  const int32_t q = v >> Shift;  // floor
  const int32_t r = v & kMask;
  const int32_t up = (r > kHalf) | ((r == kHalf) & q & 1);
  return static_cast<int16_t>(std::min(q + up, 32767));
}

// Each input sample of TIn (read unaligned) through to16, written as 16 bits.
template <typename TIn, typename TTo16>
void ConvertEach(const uint8_t* in, uint8_t* out, size_t samples, TTo16 to16) {
  for (size_t i = 0; i < samples; ++i) {
    TIn v;
    std::memcpy(&v, in + sizeof(TIn) * i, sizeof(TIn));
    const int16_t s = to16(v);
    std::memcpy(out + 2 * i, &s, 2);
  }
}

void ConvertU8(const uint8_t* in, uint8_t* out, size_t samples) {
  ConvertEach<uint8_t>(in, out, samples,
                       [](uint8_t v) { return static_cast<int16_t>((v - 128) * 256); });
}

void ConvertInt24(const uint8_t* in, uint8_t* out, size_t samples) {
  for (size_t i = 0; i < samples; ++i) {
    const uint8_t* p = in + 3 * i;
    // Sign-extend by placing the 24 bits at the top of an int32 and shifting
    // back arithmetically.
    const int32_t v = static_cast<int32_t>((uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) |
                                           (uint32_t{p[2]} << 24)) >>
                      8;
    const int16_t s = ShiftRound<8>(v);
    std::memcpy(out + 2 * i, &s, 2);
  }
}

void ConvertInt32(const uint8_t* in, uint8_t* out, size_t samples) {
  ConvertEach<int32_t>(in, out, samples, ShiftRound<16>);
}

void ConvertFloat32(const uint8_t* in, uint8_t* out, size_t samples) {
  ConvertEach<float>(in, out, samples, FloatTo16);
}

class TSampleConverter {
 public:
  TSampleConverter(int32_t type, int32_t channels)
      : FType(type),
        FChannels(channels),
        FInFrameBytes(static_cast<size_t>(BytesPerSample(type)) * channels),
        FOutFrameBytes(size_t{2} * channels),
        FPartial(std::make_unique<uint8_t[]>(FInFrameBytes)) {}

  // Returns the bytes written to out.
  int32_t Process(const uint8_t* in, size_t inBytes, uint8_t* out) {
    uint8_t* const start = out;
    // The largest count that a 32-bit result can report; input beyond it is
    // not converted (a caller passes chunks of a few KiB).
    const size_t maxOutFrames = std::numeric_limits<int32_t>::max() / FOutFrameBytes;
    size_t outFrames = 0;

    if (FHeld > 0 && inBytes > 0) {
      const size_t take = std::min(FInFrameBytes - FHeld, inBytes);
      std::memcpy(FPartial.get() + FHeld, in, take);
      FHeld += take;
      in += take;
      inBytes -= take;
      if (FHeld < FInFrameBytes) return 0;
      Convert(FPartial.get(), out, 1);
      out += FOutFrameBytes;
      ++outFrames;
      FHeld = 0;
    }

    const size_t frames = std::min(inBytes / FInFrameBytes, maxOutFrames - outFrames);
    Convert(in, out, frames);
    out += frames * FOutFrameBytes;
    const size_t rest = inBytes - frames * FInFrameBytes;
    if (rest < FInFrameBytes) {
      std::memcpy(FPartial.get(), in + frames * FInFrameBytes, rest);
      FHeld = rest;
    }
    return static_cast<int32_t>(out - start);
  }

  void DropPartial() { FHeld = 0; }

 private:
  void Convert(const uint8_t* in, uint8_t* out, size_t frames) {
    const size_t samples = frames * static_cast<size_t>(FChannels);
    switch (FType) {
      case stU8:
        ConvertU8(in, out, samples);
        break;
      case stInt16:
        std::memcpy(out, in, samples * 2);
        break;
      case stInt24:
        ConvertInt24(in, out, samples);
        break;
      case stInt32:
        ConvertInt32(in, out, samples);
        break;
      case stFloat32:
        ConvertFloat32(in, out, samples);
        break;
    }
  }

  const int32_t FType;
  const int32_t FChannels;
  const size_t FInFrameBytes;
  const size_t FOutFrameBytes;
  std::unique_ptr<uint8_t[]> FPartial;  // the bytes of an incomplete frame
  size_t FHeld = 0;                     // how many of them, < FInFrameBytes
};

}  // namespace
}  // namespace tvx::dsp

using tvx::dsp::TSampleConverter;

// The three trailing arguments (96, 8000, 1024) carry no meaning here: no rate
// conversion takes place, so there is no filter to size.
extern "C" void* NewSRC(int32_t srcRate, int32_t dstRate, int32_t srcChannels, int32_t dstChannels,
                        int32_t srcType, int32_t dstType, int32_t, int32_t, int32_t) {
  if (srcRate != dstRate || srcChannels != dstChannels) return nullptr;
  if (srcChannels < 1 || srcChannels > tvx::dsp::kMaxChannels) return nullptr;
  if (dstType != tvx::dsp::stInt16 || tvx::dsp::BytesPerSample(srcType) == 0) return nullptr;
  try {
    return new TSampleConverter(srcType, srcChannels);
  } catch (...) {
    return nullptr;
  }
}

extern "C" void SRC_process(void* src, const void* input, int32_t inBytes, void* output,
                            int32_t* count) {
  if (!count) return;
  *count = 0;
  if (!src || !input || !output || inBytes <= 0) return;
  *count = static_cast<TSampleConverter*>(src)->Process(static_cast<const uint8_t*>(input),
                                                        static_cast<size_t>(inBytes),
                                                        static_cast<uint8_t*>(output));
}

extern "C" void SRC_flush(void* src, void*, int32_t* count) {
  if (src) static_cast<TSampleConverter*>(src)->DropPartial();
  if (count) *count = 0;
}

extern "C" void DeleteSRC(void* src) { delete static_cast<TSampleConverter*>(src); }
