// The CD+G companion step on arbitrary packets and tempo changes, in reads of
// arbitrary length up to the companion's 2,400 bytes. Faster: the output is
// the input with some non-graphics packets left out, in order. Slower: the
// input with empty packets put in between, in order. Either way every output
// is whole packets, and the amount kept or added follows the tempo.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "render/cdgcompanion.h"

namespace {

constexpr size_t kP = tvx::TCdgStretcher::kPacketBytes;

bool IsEmpty(const uint8_t* p) {
  for (size_t i = 0; i < kP; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The save's range is -75 ... +100; the step takes anything above -100.
  const int32_t tempo =
      in.ConsumeBool() ? in.ConsumeIntegralInRange(-75, 100) : in.ConsumeIntegralInRange(-99, 1000);
  tvx::TCdgStretcher stretcher(tempo);

  std::vector<uint8_t> input;  // every whole packet passed in, in order
  std::vector<uint8_t> out;
  while (in.remaining_bytes() > 0) {
    const size_t want = in.ConsumeIntegralInRange<size_t>(0, tvx::TCdgStretcher::kReadBytes);
    const std::vector<uint8_t> piece = in.ConsumeBytes<uint8_t>(want);
    const size_t before = out.size();
    stretcher.Process(piece.data(), piece.size(), out);
    TVX_FUZZ_CHECK((out.size() - before) % kP == 0, "%zu bytes are not whole packets",
                   out.size() - before);
    input.insert(input.end(), piece.begin(), piece.begin() + piece.size() / kP * kP);
  }

  const size_t inPackets = input.size() / kP;
  const size_t outPackets = out.size() / kP;
  if (tempo >= 0) {
    size_t at = 0;
    for (size_t o = 0; o < outPackets; ++o) {
      const uint8_t* packet = &out[o * kP];
      // Skip the input packets left out before this one; none may be graphics.
      while (at < inPackets && std::memcmp(&input[at * kP], packet, kP) != 0) {
        TVX_FUZZ_CHECK(input[at * kP] != tvx::TCdgStretcher::kGraphicsCommand,
                       "graphics packet %zu was dropped at tempo %d", at, tempo);
        ++at;
      }
      TVX_FUZZ_CHECK(at < inPackets, "output packet %zu is not from the input", o);
      ++at;
    }
    for (; at < inPackets; ++at)
      TVX_FUZZ_CHECK(input[at * kP] != tvx::TCdgStretcher::kGraphicsCommand,
                     "graphics packet %zu was dropped at the end at tempo %d", at, tempo);
  } else {
    size_t matched = 0;  // input packets found in the output, in order
    for (size_t o = 0; o < outPackets; ++o) {
      const uint8_t* packet = &out[o * kP];
      if (matched < inPackets && std::memcmp(&input[matched * kP], packet, kP) == 0)
        ++matched;
      else
        TVX_FUZZ_CHECK(IsEmpty(packet), "output packet %zu is neither input nor empty", o);
    }
    TVX_FUZZ_CHECK(matched == inPackets, "slower, yet only %zu of %zu packets kept", matched,
                   inPackets);
    // Stretched by 100 / (tempo + 100), give or take the insertions due
    // around the last packet and the drift of the single-precision positions.
    const double ratio = 100.0 / (tempo + 100);
    const double expected = inPackets * ratio;
    TVX_FUZZ_CHECK(std::fabs(outPackets - expected) <= ratio + 2.0 + expected * 0.01,
                   "slower by %d %%: %zu packets out of %zu", tempo, outPackets, inPackets);
  }
  return 0;
}
