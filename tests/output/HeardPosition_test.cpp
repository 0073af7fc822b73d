// The position heard and the section loop of a bare channel on the
// hand-driven fake device: the figure follows the bytes the fake has really
// played (not the reader, which runs a ring ahead), through seeks and wraps;
// a wrap costs no underrun and no lost byte. With an engine: tests/deck.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "input/ReaderChain.h"
#include "output/FakeSoundDevice.h"
#include "output/cbDSMixer.h"
#include "support/TestChannelRig.h"

namespace tvx {
namespace {

using test::TChannelRig;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrameBytes = 4;    // 16-bit stereo
constexpr uint32_t kTickBytes = 3528;  // 20 ms
constexpr double kTickMs = 20.0;
constexpr double kFrameMs = 1000.0 / kRate;

double Ms(uint64_t frames) { return frames * kFrameMs; }

TEST(HeardPosition, FollowsTheBytesPlayedAfterASeekNotTheReader) {
  TChannelRig rig;
  rig.OpenWav(kRate, 2, kRate * 3);
  rig.Channel->SetPosition(1500);
  EXPECT_DOUBLE_EQ(rig.Channel->HeardPositionMs(), 1500.0) << "stopped at the seek target";
  rig.Channel->Play();
  EXPECT_NEAR(rig.Channel->HeardPositionMs(), 1500.0, kFrameMs) << "prefilled, nothing heard";
  EXPECT_GE(rig.Channel->GetPosition(), 1500 + 190) << "the reader runs a ring ahead";
  // Uneven cursor steps, as a device's callback makes them.
  const uint32_t steps[] = {4000, 1764, 3528, 7056, 400, 3528, 10000, 2000};
  for (uint32_t step : steps) {
    rig.Tick(step);
    const double played = Ms(rig.Ring()->HeardSinceRewind / kFrameBytes);
    EXPECT_NEAR(rig.Channel->HeardPositionMs(), 1500.0 + played, kFrameMs);
  }
  // Pause holds the figure where the cursor stopped; Play goes on from there.
  rig.Channel->Pause();
  const double paused = rig.Channel->HeardPositionMs();
  rig.Ring()->Advance(kTickBytes);  // a stopped ring does not move
  EXPECT_DOUBLE_EQ(rig.Channel->HeardPositionMs(), paused);
  rig.Channel->Play();
  rig.Tick(kTickBytes);
  EXPECT_NEAR(rig.Channel->HeardPositionMs(), paused + kTickMs, kFrameMs);
  rig.Channel->Stop();
  EXPECT_DOUBLE_EQ(rig.Channel->HeardPositionMs(), 0.0);
}

// Source frame heard after played frames of a stream that starts at the
// section's start and wraps, each wrap taking seam frames off the next pass.
double ExpectedLoopMs(double fromMs, uint64_t played, uint64_t passFrames, uint64_t seamFrames) {
  if (played < passFrames) return fromMs + Ms(played);
  const uint64_t into = (played - passFrames) % (passFrames - seamFrames);
  return fromMs + Ms(seamFrames + into);
}

TEST(HeardPosition, RunsBackToTheSectionStartAtEachWrap) {
  TChannelRig rig;
  const std::vector<uint8_t> source = rig.OpenWav(kRate, 2, kRate * 2);
  rig.Channel->SetSection(200, 700, 0);
  rig.Channel->SetPosition(200);
  rig.Channel->Play();
  const uint64_t passFrames = kRate / 2;
  const uint64_t seamFrames = kRate * TcbDSMixerChannel::kSeamMs / 1000;
  for (int tick = 0; tick < 150; ++tick) {  // 3 s: six passes
    rig.Tick(kTickBytes + (tick % 3) * 400);
    const uint64_t played = rig.Ring()->HeardSinceRewind / kFrameBytes;
    const double expected = ExpectedLoopMs(200, played, passFrames, seamFrames);
    const double heard = rig.Channel->HeardPositionMs();
    // The crossfade's few ms count to either pass.
    if (std::abs(heard - expected) > kFrameMs) {
      EXPECT_NEAR(heard, expected, TcbDSMixerChannel::kSeamMs + kFrameMs) << "tick " << tick;
    }
    EXPECT_GE(heard, 200.0 - kFrameMs);
    EXPECT_LE(heard, 700.0 + kFrameMs);
  }
  EXPECT_EQ(rig.EndPlays, 0) << "an endless loop does not end";
  EXPECT_GE(rig.Channel->PassesDone(), 5);
  EXPECT_EQ(rig.Ring()->StaleBytes, 0u) << "an underrun at a wrap";
  EXPECT_EQ(rig.Ring()->Overwrites, 0u);

  // What was heard: the section, then at each wrap its start faded in over
  // its end, then the rest of it again.
  const size_t pass = passFrames * kFrameBytes, seam = seamFrames * kFrameBytes;
  const uint8_t* a = source.data() + size_t{kRate / 5} * kFrameBytes;  // 200 ms
  const std::vector<uint8_t>& heard = rig.Ring()->Heard;
  ASSERT_GT(heard.size(), 3 * pass);
  EXPECT_EQ(std::memcmp(heard.data(), a, pass - seam), 0);
  int worst = 0;
  for (size_t i = 0; i < seam; i += 2) {
    int16_t tail, head, out;
    std::memcpy(&tail, a + pass - seam + i, 2);
    std::memcpy(&head, a + i, 2);
    std::memcpy(&out, heard.data() + pass - seam + i, 2);
    const double t = (i / kFrameBytes + 0.5) / seamFrames * M_PI / 2;
    const int want = static_cast<int>(
        std::clamp(std::lround(tail * std::cos(t) + head * std::sin(t)), -32768L, 32767L));
    worst = std::max(worst, std::abs(out - want));
  }
  EXPECT_LE(worst, 1) << "an equal-power crossfade at the seam";
  EXPECT_EQ(std::memcmp(heard.data() + pass, a + seam, pass - 2 * seam), 0)
      << "the second pass goes on from the end of the fade";
}

TEST(HeardPosition, PassesEndTheSectionAndAnEndBeyondTheFileIsClamped) {
  TChannelRig rig;
  rig.OpenWav(kRate, 2, kRate);  // 1000 ms
  rig.Channel->SetSection(600, 5000, 3);
  EXPECT_EQ(rig.Channel->SectionToMs(), 1000) << "clamped to the file";
  rig.Channel->SetPosition(600);
  rig.Channel->Play();
  const int ticks = rig.PlayToEnd(kTickBytes, 1000);
  EXPECT_EQ(rig.EndPlays, 1);
  EXPECT_EQ(rig.Channel->State(), chStopped);
  // Three passes of 400 ms less two seams, then up to a ring and the end
  // check's threshold of silence.
  EXPECT_NEAR(ticks * kTickMs, 3 * 400 - 2 * 5.0, 320.0);
  const size_t seamFrames = kRate * TcbDSMixerChannel::kSeamMs / 1000;
  const size_t music = (3 * (kRate * 4 / 10) - 2 * seamFrames) * kFrameBytes;
  ASSERT_GE(rig.Ring()->Heard.size(), music) << "the last pass was cut short";
  EXPECT_NE(rig.Ring()->Heard[music - 1], 0);
  EXPECT_TRUE(test::AllSilent(rig.Ring()->Heard, music));

  // A section shorter than the minimum is none.
  rig.Channel->SetSection(100, 120, 0);
  EXPECT_EQ(rig.Channel->SectionToMs(), -1);
}

}  // namespace
}  // namespace tvx
