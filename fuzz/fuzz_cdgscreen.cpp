// The CD+G decoder on arbitrary packets: no instruction reaches outside the
// screen, and the screen rebuilt from the last clear, or taken up from the
// timeline's snapshots, or drawn anew on a fresh decoder from its encoding, at
// any count equals the one decoded packet by packet.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cdg/CdgEncode.h"
#include "cdg/CdgScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // A few counts to look at, then the packets; most made graphics packets so
  // that the instructions, not the command filter, get the input.
  std::vector<size_t> counts;
  for (int i = 0; i < 3; ++i) counts.push_back(in.ConsumeIntegralInRange<size_t>(0, 4000));
  const bool graphics = in.ConsumeBool();
  std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  if (graphics)
    for (size_t i = 0; i < bytes.size(); i += tvx::TCdgPackets::kPacketBytes) bytes[i] = 9;
  const tvx::TCdgPackets packets(bytes);

  static tvx::TCdgScreen plain, rebuilt, redrawn;
  tvx::TCdgTimeline timeline(packets);
  // Pictures made once: the comparison, not the allocation, is the work.
  static std::vector<uint32_t> expected(tvx::TCdgScreen::kWidth * tvx::TCdgScreen::kHeight);
  static std::vector<uint32_t> got(expected.size());
  for (size_t count : counts) {
    plain.Reset();
    for (size_t i = 0; i < count && i < packets.Count(); ++i) plain.Apply(packets.Packet(i));
    plain.Render(expected);
    rebuilt.Rebuild(packets, count);
    rebuilt.Render(got);
    if (got != expected) std::abort();
    timeline.ScreenAt(count).Render(got);
    if (got != expected) std::abort();
    const std::vector<uint8_t> encoded = tvx::EncodeScreen(plain);
    redrawn.Reset();
    for (size_t at = 0; at + tvx::TCdgPackets::kPacketBytes <= encoded.size();
         at += tvx::TCdgPackets::kPacketBytes)
      redrawn.Apply(encoded.data() + at);
    redrawn.Render(got);
    if (got != expected || encoded.size() % tvx::TCdgPackets::kPacketBytes != 0) std::abort();
  }
  return 0;
}
