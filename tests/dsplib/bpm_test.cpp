// The BPM detector behind NewBPM: click tracks of known tempo, fed in the
// 4,096-byte blocks of a BPM run, and the formats and handles it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsplib/audiodsp.h"

namespace {

// Decaying 1 kHz clicks, one per beat, the same on every channel.
std::vector<int16_t> ClickTrack(int32_t rate, int32_t channels, double bpm, double seconds) {
  const size_t frames = static_cast<size_t>(seconds * rate);
  const double period = 60.0 / bpm * rate;  // frames per beat
  std::vector<int16_t> out(frames * channels);
  for (size_t n = 0; n < frames; ++n) {
    const double t = std::fmod(static_cast<double>(n), period) / rate;  // s since the beat
    const double s = t < 0.02 ? 0.8 * std::sin(2 * M_PI * 1000 * t) * std::exp(-t / 0.004) : 0.0;
    for (int32_t c = 0; c < channels; ++c)
      out[n * channels + c] = static_cast<int16_t>(std::lrint(s * 32767));
  }
  return out;
}

float Detect(int32_t rate, int32_t channels, const std::vector<int16_t>& samples) {
  void* bpm = NewBPM(channels, rate);
  EXPECT_NE(bpm, nullptr);
  const size_t blockFrames = 4096 / (2 * channels);
  const size_t frames = samples.size() / channels;
  for (size_t at = 0; at < frames; at += blockFrames)
    BPM_write(bpm, samples.data() + at * channels,
              static_cast<int32_t>(std::min(blockFrames, frames - at)));
  const float value = BPM_value(bpm);
  DeleteBPM(bpm);
  return value;
}

TEST(BeatDetector, FindsTheTempoOfClickTracks) {
  struct TCase {
    int32_t rate, channels;
    double bpm;
  };
  const TCase cases[] = {{44100, 2, 120}, {44100, 1, 120}, {48000, 2, 120}, {44100, 2, 90},
                         {44100, 2, 128}, {22050, 2, 140}, {4000, 1, 120},  {3000, 2, 120}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.bpm << " BPM, " << c.rate << " Hz, " << c.channels << " ch");
    EXPECT_NEAR(Detect(c.rate, c.channels, ClickTrack(c.rate, c.channels, c.bpm, 30.0)), c.bpm,
                0.5);
  }
}

TEST(BeatDetector, GivesZeroWhenThereIsNoBeat) {
  EXPECT_EQ(Detect(44100, 2, std::vector<int16_t>(44100 * 2 * 10, 0)), 0.0f);
  EXPECT_EQ(Detect(44100, 2, {}), 0.0f);
}

// A whole track in one call gives what the block-by-block run gives.
TEST(BeatDetector, OneLargeWriteMatchesBlocks) {
  const std::vector<int16_t> clicks = ClickTrack(44100, 2, 120, 20.0);
  void* bpm = NewBPM(2, 44100);
  ASSERT_NE(bpm, nullptr);
  BPM_write(bpm, clicks.data(), static_cast<int32_t>(clicks.size() / 2));
  EXPECT_FLOAT_EQ(BPM_value(bpm), Detect(44100, 2, clicks));
  DeleteBPM(bpm);
}

TEST(BeatDetector, RefusesFormatsItCannotAnalyseAndIgnoresNullHandles) {
  for (auto [channels, rate] :
       {std::pair{0, 44100}, {-1, 44100}, {16, 44100}, {2, 0}, {2, 999}, {2, 400000}})
    EXPECT_EQ(NewBPM(channels, rate), nullptr) << channels << " ch, " << rate << " Hz";
  int16_t s[4] = {};
  BPM_write(nullptr, s, 2);
  EXPECT_EQ(BPM_value(nullptr), 0.0f);
  DeleteBPM(nullptr);
  void* bpm = NewBPM(2, 44100);
  BPM_write(bpm, nullptr, 100);
  BPM_write(bpm, s, -4);
  EXPECT_EQ(BPM_value(bpm), 0.0f);
  DeleteBPM(bpm);
}

}  // namespace
