// The sample-format converter on arbitrary type codes, rates, channel counts
// and bytes, fed in pieces of arbitrary length (frames split anywhere). NewSRC
// must refuse exactly the pairs it cannot convert; SRC_process must write no
// more than its contract allows (the output buffer is exactly that big, so
// AddressSanitizer sees any overrun) and exactly the reference's samples.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "dsplib/audiodsp.h"

namespace {

using tvx::fuzz::Reference16;
using tvx::fuzz::SampleBytes;

constexpr int32_t kTypes[] = {1, 2, 4, 8, 16};

// Mostly a real type code, sometimes any value at all.
int32_t PickType(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange(0, 7) == 0) return in.ConsumeIntegral<int32_t>();
  return kTypes[in.ConsumeIntegralInRange<size_t>(0, std::size(kTypes) - 1)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int32_t srcType = PickType(in);
  const int32_t dstType = in.ConsumeIntegralInRange(0, 15) == 0 ? PickType(in) : 2;
  int32_t channels = in.ConsumeIntegralInRange(1, 8);
  if (in.ConsumeIntegralInRange(0, 15) == 0) channels = in.ConsumeIntegral<int32_t>();
  int32_t dstChannels = channels;
  if (in.ConsumeIntegralInRange(0, 15) == 0) dstChannels = channels == INT32_MAX ? 1 : channels + 1;
  const int32_t rate = in.ConsumeIntegral<int32_t>();
  const int32_t dstRate = in.ConsumeIntegralInRange(0, 15) == 0 ? rate ^ 1 : rate;

  void* src = NewSRC(rate, dstRate, channels, dstChannels, srcType, dstType, 96, 8000, 1024);
  const bool convertible = rate == dstRate && channels == dstChannels && channels >= 1 &&
                           channels <= 65535 && dstType == 2 && SampleBytes(srcType) > 0;
  TVX_FUZZ_CHECK((src != nullptr) == convertible,
                 "NewSRC(type %d -> %d, %d -> %d channels, %d -> %d Hz) gave %p", srcType, dstType,
                 channels, dstChannels, rate, dstRate, src);
  if (!src) return 0;

  const size_t frameBytes = static_cast<size_t>(SampleBytes(srcType)) * channels;
  std::vector<uint8_t> pending;  // input bytes not yet converted (a partial frame)
  while (in.remaining_bytes() > 0) {
    const size_t want = in.ConsumeIntegralInRange<size_t>(0, 4096);
    std::vector<uint8_t> piece = in.ConsumeBytes<uint8_t>(want);
    // Exactly as much room as the contract asks for: 2 bytes per sample of
    // every whole frame the held bytes and this piece make.
    const size_t frames = (pending.size() + piece.size()) / frameBytes;
    const size_t outBytes = frames * channels * 2;
    // new[] of 0 bytes still gives a pointer, which AddressSanitizer guards.
    std::unique_ptr<uint8_t[]> output(new uint8_t[outBytes]);
    int32_t count = -1;
    SRC_process(src, piece.data() ? piece.data() : output.get(), static_cast<int32_t>(piece.size()),
                output.get(), &count);
    TVX_FUZZ_CHECK(count == static_cast<int32_t>(outBytes), "%d bytes, expected %zu", count,
                   outBytes);
    pending.insert(pending.end(), piece.begin(), piece.end());
    for (size_t s = 0; s < frames * channels; ++s) {
      const int16_t expected = Reference16(srcType, pending.data() + s * SampleBytes(srcType));
      int16_t got;
      std::memcpy(&got, output.get() + 2 * s, 2);
      TVX_FUZZ_CHECK(got == expected, "type %d sample %zu: %d, expected %d", srcType, s, got,
                     expected);
    }
    pending.erase(pending.begin(), pending.begin() + frames * frameBytes);
  }
  int32_t count = -1;
  SRC_flush(src, nullptr, &count);
  TVX_FUZZ_CHECK(count == 0, "SRC_flush wrote %d bytes", count);
  DeleteSRC(src);
  return 0;
}
