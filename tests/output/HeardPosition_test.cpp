// The position heard and the section loop on the hand-driven fake device:
// the figure follows the bytes the fake has really played (not the reader,
// which runs a ring and the engine's latency ahead), through seeks, speed
// changes and wraps; a wrap costs no underrun and no lost byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "chain/ProcessChain.h"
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

// The chain installed the way both front ends install it.
void HookChain(TcbDSMixerChannel& channel, TProcessChain& chain) {
  chain.SetFormat(static_cast<int32_t>(channel.SampleRate()),
                  static_cast<int32_t>(channel.Channels()));
  channel.Reader()->OnProcessBlock = chain.Hook();
  channel.EngineTiming = [&chain] { return chain.Timing(); };
  channel.OnEngineRestart = [&chain] { chain.RestartStream(); };
}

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

TEST(HeardPosition, KeepsStepWithTheEngineAcrossATempoChange) {
  TChannelRig rig;
  rig.OpenWav(kRate, 2, kRate * 8);
  TProcessChain chain;
  HookChain(*rig.Channel, chain);
  chain.SetTempo(50);
  rig.Channel->Play();
  double last = rig.Channel->HeardPositionMs();
  EXPECT_NEAR(last, 0.0, kTickMs) << "the engine's latency is not heard yet";
  double worstStep = 0.0;
  for (int tick = 0; tick < 120; ++tick) {
    if (tick == 40) chain.SetTempo(-40);
    if (tick == 80) chain.SetSpeed(30);
    rig.Tick(kTickBytes);
    const double now = rig.Channel->HeardPositionMs();
    EXPECT_GE(now, last) << "tick " << tick;
    worstStep = std::max(worstStep, now - last);
    last = now;
  }
  // 20 ms heard stands for at most 20 ms x 1.5 (tempo +50 %) of the file;
  // the engine's hold, which changes with the tempo, is taken in by at most a
  // fifth more per block. A jump would show as a far larger step.
  EXPECT_LT(worstStep, kTickMs * 1.5 * 1.25);
  // 40 ticks each at 1.5, 0.6 and 0.78 of the file per ms heard (2.30 s),
  // each rate heard a ring and the engine's hold later than it was set.
  EXPECT_GT(last, 40 * kTickMs * (1.5 + 0.6 + 0.78) - 20.0);
  EXPECT_LT(last, 1.5 * 1100 + 0.6 * 800 + 0.78 * 500);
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

TEST(HeardPosition, NoUnderrunAtAWrapAtAnyEngineSetting) {
  struct {
    int32_t speed, tempo, pitch;
  } settings[] = {{0, 0, 0},    {0, -50, 0},      {0, 100, 0},
                  {-50, 0, 20}, {100, -20, -120}, {0, -20, 20}};
  for (const auto& s : settings) {
    SCOPED_TRACE(testing::Message()
                 << "speed " << s.speed << " tempo " << s.tempo << " pitch " << s.pitch);
    TChannelRig rig;
    rig.OpenWav(kRate, 2, kRate * 2);
    TProcessChain chain;
    HookChain(*rig.Channel, chain);
    chain.SetSpeed(s.speed);
    chain.SetTempo(s.tempo);
    chain.SetPitch(s.pitch);
    rig.Channel->SetSection(300, 500, 0);
    rig.Channel->SetPosition(300);
    rig.Channel->Play();
    for (int tick = 0; tick < 100; ++tick) {
      // Steps not a whole number of frames: a refill then hands out part of
      // one, and the seam need not fall on an aligned address.
      rig.Tick(kTickBytes + tick % 3);
      const double heard = rig.Channel->HeardPositionMs();
      EXPECT_GE(heard, 300.0 - 40.0);
      EXPECT_LE(heard, 500.0 + 40.0);
    }
    EXPECT_GE(rig.Channel->PassesDone(), 2);
    EXPECT_EQ(rig.Ring()->StaleBytes, 0u);
    EXPECT_EQ(rig.Ring()->Overwrites, 0u);
    EXPECT_EQ(rig.EndPlays, 0);
  }
}

}  // namespace
}  // namespace tvx
