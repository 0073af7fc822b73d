// The fades around pause, stop and seek on the hand-driven fake device: what
// the fake has played ramps to silence and back instead of stepping, the
// position heard stays where Pause was pressed, and an uninterrupted start is
// left untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "output/FakeSoundDevice.h"
#include "output/cbDSMixer.h"
#include "support/TestChannelRig.h"

namespace tvx {
namespace {

using test::TChannelRig;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrameBytes = 4;    // 16-bit stereo
constexpr uint32_t kTickBytes = 3528;  // 20 ms
constexpr uint32_t kFadeMs = 8;
constexpr int kLevel = 20000;
// The largest step between two frames of an equal-power fade from kLevel:
// the slope of the quarter sine, and one for the rounding.
const double kMaxStep = kLevel * 1.5707963267948966 / (kRate * kFadeMs / 1000) + 1;

// A stereo WAV at +kLevel for its first splitMs, then -kLevel.
void OpenLevels(TChannelRig& rig, uint32_t ms, uint32_t splitMs) {
  const uint32_t frames = kRate * ms / 1000, split = kRate * splitMs / 1000;
  std::vector<int16_t> samples(size_t{frames} * 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(i / 2 < split ? kLevel : -kLevel);
  test::WriteWav16(rig.Dir.File("levels.wav"), kRate, 2, samples);
  rig.Channel->FadeMs = kFadeMs;
  rig.Channel->Open(rig.Dir.File("levels.wav"));
}

// The left samples the fake played from byte from on.
std::vector<int> Left(const std::vector<uint8_t>& heard, size_t from) {
  std::vector<int> left;
  for (size_t at = from; at + kFrameBytes <= heard.size(); at += kFrameBytes) {
    int16_t v;
    std::memcpy(&v, heard.data() + at, sizeof v);
    left.push_back(v);
  }
  return left;
}

int MaxStep(const std::vector<int>& s) {
  int step = 0;
  for (size_t i = 1; i < s.size(); ++i) step = std::max(step, std::abs(s[i] - s[i - 1]));
  return step;
}

// Frames from the start of s until its level first falls to the floor (or
// rises from it): the length of the ramp.
size_t FramesUntil(const std::vector<int>& s, bool toSilence) {
  for (size_t i = 0; i < s.size(); ++i)
    if (toSilence ? std::abs(s[i]) < 100 : std::abs(s[i]) >= kLevel - 1) return i;
  return s.size();
}

// The ramp at the start of s lasts 5 to 10 ms, without a step steeper than
// the fade allows.
void ExpectRamp(const std::vector<int>& s, bool toSilence) {
  const size_t frames = FramesUntil(s, toSilence);
  EXPECT_GE(frames, kRate * 5 / 1000);
  EXPECT_LE(frames, kRate * 10 / 1000);
  EXPECT_LE(MaxStep(s), kMaxStep) << "a ramp, not a cut";
}

// A channel fading as the player's does, 60 ms into a file of levels.
void StartPlaying(TChannelRig& rig, uint32_t ms, uint32_t splitMs) {
  OpenLevels(rig, ms, splitMs);
  rig.Channel->Play();
  for (int i = 0; i < 3; ++i) rig.Tick(kTickBytes);
}

TEST(Fade, PauseRampsDownAndResumeRampsUpFromThePlaceHeard) {
  TChannelRig rig;
  StartPlaying(rig, 3000, 3000);
  TcbDSMixerChannel& ch = *rig.Channel;
  const auto ring = rig.Ring();
  const std::vector<int> start = Left(ring->Heard, 0);
  EXPECT_TRUE(std::all_of(start.begin(), start.end(), [](int v) { return v == kLevel; }))
      << "the first start of a file is not faded in";

  const double heardAtPause = ch.HeardPositionMs();
  ch.Pause();
  EXPECT_EQ(ch.State(), chPaused);
  EXPECT_TRUE(ring->Playing) << "the ring plays the fade out";
  EXPECT_DOUBLE_EQ(ch.HeardPositionMs(), heardAtPause);
  const size_t pausedAt = ring->Heard.size();
  rig.Tick(kTickBytes);
  EXPECT_FALSE(ring->Playing) << "the tick after the fade halts the ring";
  EXPECT_FALSE(ch.Fading());
  EXPECT_DOUBLE_EQ(ch.HeardPositionMs(), heardAtPause) << "heard where Pause was pressed";

  const std::vector<int> out = Left(ring->Heard, pausedAt);
  ExpectRamp(out, true);
  EXPECT_TRUE(
      std::all_of(out.begin() + kRate * 10 / 1000, out.end(), [](int v) { return v == 0; }));

  rig.Tick(kTickBytes);
  EXPECT_EQ(ring->Heard.size(), pausedAt + kTickBytes) << "nothing plays while paused";

  ch.Play();
  const size_t resumedAt = ring->Heard.size();
  rig.Tick(kTickBytes);
  const std::vector<int> in = Left(ring->Heard, resumedAt);
  EXPECT_LT(std::abs(in.front()), 100) << "Play starts from silence";
  ExpectRamp(in, false);
  EXPECT_NEAR(ch.HeardPositionMs(), heardAtPause + 20.0, 0.1) << "goes on from the pause";
}

TEST(Fade, PlayDuringThePausesFadeTurnsItRoundWhereItStands) {
  TChannelRig rig;
  StartPlaying(rig, 3000, 3000);
  TcbDSMixerChannel& ch = *rig.Channel;
  const auto ring = rig.Ring();
  const double heardAtPause = ch.HeardPositionMs();
  const size_t pausedAt = ring->Heard.size();
  ch.Pause();
  rig.Tick(400, 2);  // a quarter of the fade heard
  ASSERT_TRUE(ch.Fading());
  ch.Play();
  EXPECT_FALSE(ch.Fading());
  rig.Tick(kTickBytes);
  const std::vector<int> s = Left(ring->Heard, pausedAt);
  EXPECT_LE(MaxStep(s), kMaxStep) << "down and back up without a step";
  EXPECT_GT(*std::min_element(s.begin(), s.end()), kLevel / 2) << "it never reached silence";
  EXPECT_EQ(s.back(), kLevel);
  EXPECT_NEAR(ch.HeardPositionMs(),
              heardAtPause + (400.0 + kTickBytes) / kFrameBytes * 1000 / kRate, 0.1)
      << "no byte repeated or skipped";
}

TEST(Fade, ASeekFadesOutThenInAtTheNewPlaceAndStopFadesOut) {
  // The player pauses before a seek; an engine switch while playing seeks
  // without a pause.
  for (const bool pauseFirst : {true, false}) {
    SCOPED_TRACE(pauseFirst ? "paused first" : "seek while playing");
    TChannelRig rig;
    StartPlaying(rig, 4000, 1000);
    TcbDSMixerChannel& ch = *rig.Channel;
    const auto ring = rig.Ring();
    const size_t seekAt = ring->Heard.size();
    if (pauseFirst) ch.Pause();
    ch.SetPosition(2000);
    ch.Play();
    EXPECT_EQ(ch.State(), chPlaying);
    EXPECT_DOUBLE_EQ(ch.HeardPositionMs(), 2000.0) << "the fade out is not the new place";
    for (int i = 0; i < 3; ++i) rig.Tick(kTickBytes);
    const std::vector<int> s = Left(ring->Heard, seekAt);
    EXPECT_GT(s.front(), kLevel - 100) << "the fade starts at the old level";
    EXPECT_LE(MaxStep(s), kMaxStep) << "out of the old place and into the new without a step";
    const size_t quiet = FramesUntil(s, true);
    EXPECT_LE(quiet, kRate * 10 / 1000);
    const std::vector<int> after(s.begin() + static_cast<long>(quiet), s.end());
    const size_t loud = FramesUntil(after, false);
    EXPECT_LE(loud, kRate * 10 / 1000);
    EXPECT_EQ(after.back(), -kLevel) << "the new place plays at its level";
    EXPECT_NEAR(ch.HeardPositionMs(), 2000.0 + 60.0 - kFadeMs, 0.5);

    const size_t stopAt = ring->Heard.size();
    ch.Stop();
    EXPECT_EQ(ch.State(), chStopped);
    EXPECT_EQ(ch.GetPosition(), 0) << "Stop rewinds the reader at once";
    rig.Tick(kTickBytes);
    EXPECT_FALSE(ring->Playing);
    EXPECT_EQ(ring->Cursor, 0u);
    const std::vector<int> stop = Left(ring->Heard, stopAt);
    EXPECT_LE(MaxStep(stop), kMaxStep);
    EXPECT_LE(FramesUntil(stop, true), kRate * 10 / 1000);
    EXPECT_EQ(stop.back(), 0);
  }
}

}  // namespace
}  // namespace tvx
