// The tempo/pitch/rate processor behind NewDSP: output lengths after a flush,
// what tempo, rate and pitch do to a tone, settings kept across DSP_init,
// clearing, and the bounds of DSP_getsamples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dsplib/audiodsp.h"
#include "support/Fixtures.h"

namespace {

struct TDSPDeleter {
  void operator()(void* h) const { DeleteDSP(h); }
};
using TDSP = std::unique_ptr<void, TDSPDeleter>;

TDSP MakeDSP(int32_t rate, int32_t channels) {
  TDSP dsp(NewDSP());
  EXPECT_TRUE(dsp);
  DSP_init(dsp.get(), rate, channels, 0, 0, 0, 0, 1);
  return dsp;
}

void Drain(void* dsp, int32_t channels, std::vector<int16_t>& out) {
  std::vector<int16_t> block(2048 * static_cast<size_t>(channels));
  int32_t n;
  while ((n = DSP_getsamples(dsp, block.data(), 2048)) > 0)
    out.insert(out.end(), block.begin(), block.begin() + n * channels);
}

// Feeds input in blocks of 2,048 frames, draining after each as the player
// does, then flushes and drains the tail.
std::vector<int16_t> Stream(void* dsp, int32_t channels, const std::vector<int16_t>& input) {
  std::vector<int16_t> out;
  const size_t frames = input.size() / channels;
  for (size_t at = 0; at < frames; at += 2048) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(2048, frames - at));
    DSP_putsamples(dsp, input.data() + at * channels, n);
    Drain(dsp, channels, out);
  }
  DSP_flush(dsp);
  Drain(dsp, channels, out);
  return out;
}

// Frequency (Hz) of one channel from its rising zero crossings, over the middle
// 80 % of the signal (away from start-up and flush padding).
double Frequency(const std::vector<int16_t>& samples, int32_t channels, int32_t channel,
                 int32_t rate) {
  const size_t frames = samples.size() / channels;
  const size_t from = frames / 10, to = frames - frames / 10;
  size_t first = 0, last = 0, crossings = 0;
  for (size_t n = from + 1; n < to; ++n) {
    if (samples[(n - 1) * channels + channel] < 0 && samples[n * channels + channel] >= 0) {
      if (crossings == 0) first = n;
      last = n;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

constexpr int32_t kRate = 44100;
constexpr size_t kFrames = 220500;  // 5 s

TEST(TempoPitchProcessor, ChangesLengthAndPitchAsSet) {
  struct TCase {
    const char* name;
    float tempo, speed, pitch;
    double lengthFactor;  // output frames per input frame
    double pitchFactor;
  };
  const TCase cases[] = {
      {"unchanged", 0, 0, 0, 1.0, 1.0},
      {"tempo +20 %", 20, 0, 0, 1 / 1.2, 1.0},
      {"tempo -50 %", -50, 0, 0, 2.0, 1.0},
      {"rate +20 %", 0, 20, 0, 1 / 1.2, 1.2},
      {"rate -25 %", 0, -25, 0, 1 / 0.75, 0.75},
      {"pitch +12 st", 0, 0, 12, 1.0, 2.0},
      {"pitch -2 st", 0, 0, -2, 1.0, std::pow(2.0, -2.0 / 12)},
      {"tempo +20 %, pitch -2 st", 20, 0, -2, 1 / 1.2, std::pow(2.0, -2.0 / 12)},
  };
  const std::vector<int16_t> tone = tvx::test::Tone16(kRate, 2, 5.0, 441.0);
  const double inHz = Frequency(tone, 2, 0, kRate);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDSP dsp = MakeDSP(kRate, 2);
    DSP_tempo(dsp.get(), c.tempo);
    DSP_speed(dsp.get(), c.speed);
    DSP_pitch(dsp.get(), c.pitch);
    const std::vector<int16_t> out = Stream(dsp.get(), 2, tone);
    EXPECT_NEAR(static_cast<double>(out.size() / 2), kFrames * c.lengthFactor, 2.0);
    EXPECT_NEAR(Frequency(out, 2, 0, kRate), inHz * c.pitchFactor, inHz * c.pitchFactor * 0.01);
    // The second channel keeps its own (higher) tone: channels stay apart.
    EXPECT_NEAR(Frequency(out, 2, 1, kRate), 1.25 * inHz * c.pitchFactor,
                1.25 * inHz * c.pitchFactor * 0.01);
  }
}

TEST(TempoPitchProcessor, TempoPlus20PercentOn220500FramesGives183750) {
  TDSP dsp = MakeDSP(kRate, 2);
  DSP_tempo(dsp.get(), 20);
  const std::vector<int16_t> out = Stream(dsp.get(), 2, tvx::test::Tone16(kRate, 2, 5.0));
  EXPECT_NEAR(static_cast<double>(out.size() / 2), 183750.0, 2.0);
}

// Opening a file clears and initialises the engine but sends no slider values:
// the ones set before must still be heard.
TEST(TempoPitchProcessor, SettingsSurviveInit) {
  TDSP dsp(NewDSP());
  ASSERT_TRUE(dsp);
  DSP_tempo(dsp.get(), 20);
  DSP_pitch(dsp.get(), 12);
  DSP_init(dsp.get(), 48000, 1, 0, 0, 0, 0, 1);
  DSP_clear(dsp.get());
  DSP_init(dsp.get(), kRate, 1, 0, 0, 0, 0, 1);
  const std::vector<int16_t> tone = tvx::test::Tone16(kRate, 1, 5.0, 441.0);
  const std::vector<int16_t> out = Stream(dsp.get(), 1, tone);
  EXPECT_NEAR(static_cast<double>(out.size()), 183750.0, 2.0);
  EXPECT_NEAR(Frequency(out, 1, 0, kRate), 2 * 441.0, 9.0);

  // A new format after use: the settings still hold, nothing of the old stream
  // comes out.
  DSP_putsamples(dsp.get(), tone.data(), 30000);
  DSP_init(dsp.get(), 22050, 2, 0, 0, 0, 0, 1);
  std::vector<int16_t> none;
  Drain(dsp.get(), 2, none);
  EXPECT_TRUE(none.empty());
  const std::vector<int16_t> out2 = Stream(dsp.get(), 2, tvx::test::Tone16(22050, 2, 5.0, 441.0));
  EXPECT_NEAR(static_cast<double>(out2.size() / 2), 110250 / 1.2, 2.0);
}

TEST(TempoPitchProcessor, ClearDropsHeldInputAndOutput) {
  TDSP dsp = MakeDSP(kRate, 2);
  DSP_tempo(dsp.get(), 20);
  const std::vector<int16_t> tone = tvx::test::Tone16(kRate, 2, 1.0);
  DSP_putsamples(dsp.get(), tone.data(), 44100);
  DSP_clear(dsp.get());
  int16_t block[2 * 16];
  EXPECT_EQ(DSP_getsamples(dsp.get(), block, 16), 0);
  DSP_flush(dsp.get());
  EXPECT_EQ(DSP_getsamples(dsp.get(), block, 16), 0);

  // After a clear, a stream's length comes out as if the handle were new.
  const std::vector<int16_t> out = Stream(dsp.get(), 2, tvx::test::Tone16(kRate, 2, 5.0));
  EXPECT_NEAR(static_cast<double>(out.size() / 2), 183750.0, 2.0);
}

// The player flushes on every empty block after the end of a stream; only the
// first flush may yield output.
TEST(TempoPitchProcessor, FlushingAgainYieldsNothingMore) {
  TDSP dsp = MakeDSP(kRate, 2);
  DSP_tempo(dsp.get(), 20);
  DSP_pitch(dsp.get(), -2);
  const std::vector<int16_t> out = Stream(dsp.get(), 2, tvx::test::Tone16(kRate, 2, 1.0));
  EXPECT_NEAR(static_cast<double>(out.size() / 2), 44100 / 1.2, 2.0);
  int16_t block[2 * 2048];
  for (int i = 0; i < 3; ++i) {
    DSP_flush(dsp.get());
    EXPECT_EQ(DSP_getsamples(dsp.get(), block, 2048), 0);
  }
}

TEST(TempoPitchProcessor, GetSamplesNeverExceedsMaxFrames) {
  constexpr int16_t kGuard = 0x5A5A;
  const int32_t channels = 2;
  TDSP dsp = MakeDSP(kRate, channels);
  DSP_speed(dsp.get(), -50);  // twice the frames out
  const std::vector<int16_t> tone = tvx::test::Tone16(kRate, channels, 3.0);
  DSP_putsamples(dsp.get(), tone.data(), static_cast<int32_t>(tone.size() / channels));
  DSP_flush(dsp.get());
  size_t total = 0;
  for (int32_t max : {1, 7, 100, 4095, 4096, 4097, 10000, 1 << 20}) {
    std::vector<int16_t> dest(static_cast<size_t>(std::min(max, 20000) + 8) * channels, kGuard);
    const int32_t n = DSP_getsamples(dsp.get(), dest.data(), std::min(max, 20000));
    EXPECT_GE(n, 0);
    EXPECT_LE(n, std::min(max, 20000));
    EXPECT_TRUE(
        std::all_of(dest.begin() + n * channels, dest.end(), [](int16_t s) { return s == kGuard; }))
        << "wrote past " << n << " frames";
    total += n;
  }
  EXPECT_EQ(DSP_getsamples(dsp.get(), nullptr, 100), 0);
  int16_t one[2];
  EXPECT_EQ(DSP_getsamples(dsp.get(), one, 0), 0);
  EXPECT_EQ(DSP_getsamples(dsp.get(), one, -1), 0);
  std::vector<int16_t> rest;
  Drain(dsp.get(), channels, rest);
  EXPECT_NEAR(static_cast<double>(total + rest.size() / channels), 2.0 * 3 * kRate, 2.0);
}

// Loud material whose processing overshoots full scale clips rather than wraps
// around: neighbouring samples of a 100 Hz tone never jump by half the range.
TEST(TempoPitchProcessor, LoudInputClipsInsteadOfWrapping) {
  std::vector<int16_t> loud = tvx::test::Tone16(kRate, 1, 3.0, 100.0, 1.0);
  for (int16_t& s : loud) s = static_cast<int16_t>(std::clamp(s * 3 / 2, -32768, 32767));
  TDSP dsp = MakeDSP(kRate, 1);
  DSP_pitch(dsp.get(), 5);
  const std::vector<int16_t> out = Stream(dsp.get(), 1, loud);
  ASSERT_GT(out.size(), 1000u);
  int32_t maxJump = 0;
  for (size_t i = 1; i < out.size(); ++i)
    maxJump = std::max(maxJump, std::abs(out[i] - out[i - 1]));
  EXPECT_LT(maxJump, 16384);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
}

TEST(TempoPitchProcessor, FeedsLargeCallsLikeSmallOnes) {
  const std::vector<int16_t> tone = tvx::test::Tone16(kRate, 2, 2.0);
  TDSP small = MakeDSP(kRate, 2), large = MakeDSP(kRate, 2);
  for (void* d : {small.get(), large.get()}) DSP_tempo(d, 20);
  const std::vector<int16_t> expected = Stream(small.get(), 2, tone);
  DSP_putsamples(large.get(), tone.data(), static_cast<int32_t>(tone.size() / 2));
  DSP_flush(large.get());
  std::vector<int16_t> got;
  Drain(large.get(), 2, got);
  EXPECT_EQ(got, expected);
}

TEST(TempoPitchProcessor, ExtremeSettingsAndFormatsAreSafe) {
  const std::vector<int16_t> tone = tvx::test::Tone16(kRate, 2, 0.5);
  // Values beyond the sliders' ranges are held to them; NaN means no change.
  for (float v : {-100.0f, -1000.0f, 1e9f, std::nanf("")}) {
    SCOPED_TRACE(v);
    TDSP dsp = MakeDSP(kRate, 2);
    DSP_tempo(dsp.get(), v);
    DSP_speed(dsp.get(), v);
    DSP_pitch(dsp.get(), v);
    const std::vector<int16_t> out = Stream(dsp.get(), 2, tone);
    EXPECT_GT(out.size(), 0u);
    EXPECT_LE(out.size() / 2, static_cast<size_t>(4 * 22050 + 2));
  }
  // Channel counts SoundTouch cannot take leave the engine silent, never
  // crashed.
  for (int32_t channels : {0, 16, -1}) {
    SCOPED_TRACE(channels);
    TDSP dsp = MakeDSP(kRate, channels);
    DSP_putsamples(dsp.get(), tone.data(), 1000);
    DSP_flush(dsp.get());
    int16_t block[2 * 64];
    EXPECT_EQ(DSP_getsamples(dsp.get(), block, 32), 0);
  }
  // Rates it cannot stretch pass through unchanged, so the file is still heard.
  for (int32_t rate : {0, -44100, 400, 200000}) {
    SCOPED_TRACE(rate);
    TDSP dsp = MakeDSP(rate, 2);
    DSP_tempo(dsp.get(), 20);
    EXPECT_EQ(Stream(dsp.get(), 2, tone), tone);
  }
  // The edges of what is taken work.
  for (auto [rate, channels] : {std::pair{192000, 2}, {8000, 1}, {kRate, 15}}) {
    TDSP dsp = MakeDSP(rate, channels);
    DSP_tempo(dsp.get(), 20);
    DSP_pitch(dsp.get(), -2);
    const std::vector<int16_t> in = tvx::test::Tone16(rate, static_cast<uint16_t>(channels), 1.0);
    EXPECT_NEAR(static_cast<double>(Stream(dsp.get(), channels, in).size() / channels), rate / 1.2,
                2.0);
  }
}

TEST(TempoPitchProcessor, NullHandleIsIgnored) {
  int16_t s[4] = {};
  DSP_init(nullptr, kRate, 2, 0, 0, 0, 0, 1);
  DSP_tempo(nullptr, 10);
  DSP_pitch(nullptr, 1);
  DSP_speed(nullptr, 10);
  DSP_engine(nullptr, DSP_ENGINE_FINE);
  DSP_putsamples(nullptr, s, 2);
  EXPECT_EQ(DSP_getsamples(nullptr, s, 2), 0);
  DSP_flush(nullptr);
  DSP_clear(nullptr);
  DeleteDSP(nullptr);
  TDSP dsp = MakeDSP(kRate, 2);
  DSP_putsamples(dsp.get(), nullptr, 100);
  DSP_putsamples(dsp.get(), s, -3);
}

TEST(TempoPitchProcessor, ReportsTheStretchingLibraryVersion) {
  const std::string version = DSP_version();
  EXPECT_FALSE(version.empty());
  EXPECT_NE(version.find('.'), std::string::npos) << version;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version[0]))) << version;
}

}  // namespace

namespace {

TDSP MakeEngine(int32_t kind, int32_t rate, int32_t channels) {
  TDSP dsp(NewDSP());
  EXPECT_TRUE(dsp);
  DSP_engine(dsp.get(), kind);
  DSP_init(dsp.get(), rate, channels, 0, 0, 0, 0, 1);
  return dsp;
}

const char* EngineName(int32_t kind) { return kind == DSP_ENGINE_FINE ? "Fine" : "Fast"; }

// Both engines under the same calls: the length a setting gives and the pitch
// of a tone, over the formats the player meets.
TEST(StretchEngines, GiveTheLengthAndPitchTheSettingsAskFor) {
  struct TCase {
    const char* name;
    float tempo, speed, pitch;
    double lengthFactor, pitchFactor;
  };
  const TCase cases[] = {
      {"tempo -50 %", -50, 0, 0, 2.0, 1.0},
      {"tempo +100 %", 100, 0, 0, 0.5, 1.0},
      {"pitch +12 st", 0, 0, 12, 1.0, 2.0},
      {"pitch -12 st", 0, 0, -12, 1.0, 0.5},
      {"rate -50 %", 0, -50, 0, 2.0, 0.5},
      {"rate +100 %", 0, 100, 0, 0.5, 2.0},
      {"tempo +20 %, pitch -2 st", 20, 0, -2, 1 / 1.2, std::pow(2.0, -2.0 / 12)},
  };
  constexpr double kSeconds = 1.5;
  for (int32_t kind : {DSP_ENGINE_FAST, DSP_ENGINE_FINE})
    for (int32_t rate : {22050, 44100, 48000})
      for (int32_t channels : {1, 2}) {
        const std::vector<int16_t> tone =
            tvx::test::Tone16(rate, static_cast<uint16_t>(channels), kSeconds, 441.0);
        const double inHz = Frequency(tone, channels, 0, rate);
        for (const TCase& c : cases) {
          SCOPED_TRACE(std::string(EngineName(kind)) + " " + std::to_string(rate) + " Hz " +
                       std::to_string(channels) + " ch, " + c.name);
          TDSP dsp = MakeEngine(kind, rate, channels);
          DSP_tempo(dsp.get(), c.tempo);
          DSP_speed(dsp.get(), c.speed);
          DSP_pitch(dsp.get(), c.pitch);
          const std::vector<int16_t> out = Stream(dsp.get(), channels, tone);
          EXPECT_NEAR(static_cast<double>(out.size() / channels), rate * kSeconds * c.lengthFactor,
                      2.0);
          const double hz = inHz * c.pitchFactor;
          EXPECT_NEAR(Frequency(out, channels, 0, rate), hz, hz * 0.01);
          if (channels == 2) {
            EXPECT_NEAR(Frequency(out, 2, 1, rate), 1.25 * hz, 1.25 * hz * 0.01);
          }
        }
      }
}

// A click track: 5 ms bursts of a 2 kHz tone, one every 0.55 s from 0.3 s.
constexpr int32_t kClicks = 7;
double ClickAt(int32_t i) { return 0.3 + 0.55 * i; }  // seconds
std::vector<int16_t> ClickTrack(int32_t rate, int32_t channels) {
  const size_t frames = static_cast<size_t>(rate * (ClickAt(kClicks - 1) + 0.6));
  std::vector<int16_t> out(frames * channels, 0);
  const size_t burst = static_cast<size_t>(rate * 0.005);
  for (int32_t i = 0; i < kClicks; ++i) {
    const size_t at = static_cast<size_t>(std::llround(ClickAt(i) * rate));
    for (size_t n = 0; n < burst; ++n)
      for (int32_t c = 0; c < channels; ++c)
        out[(at + n) * channels + c] =
            static_cast<int16_t>(20000 * std::sin(2 * M_PI * 2000.0 * n / rate));
  }
  return out;
}

// Onsets (seconds) of channel 0: a sample above a quarter of the peak after at
// least 0.2 s of none.
std::vector<double> Onsets(const std::vector<int16_t>& s, int32_t channels, int32_t rate) {
  int32_t peak = 1;
  for (size_t n = 0; n < s.size(); n += channels) peak = std::max(peak, std::abs(int32_t{s[n]}));
  std::vector<double> onsets;
  int64_t last = -rate;
  for (size_t n = 0; n < s.size() / channels; ++n) {
    if (std::abs(int32_t{s[n * channels]}) * 4 < peak) continue;
    if (static_cast<int64_t>(n) - last > rate / 5) onsets.push_back(static_cast<double>(n) / rate);
    last = static_cast<int64_t>(n);
  }
  return onsets;
}

// An onset at source time t is heard at t / ((1 + tempo) (1 + rate)), none lost
// (a pitch change alone leaves the timeline as it is). Each onset is matched to
// the nearest click, so that a lost click shows as lost and not as a large
// error of the clicks after it.
TEST(StretchEngines, OnsetsComeOutOnTheStretchedTimeline) {
  struct TCase {
    float tempo, speed, pitch;
    double meanBound;  // seconds
    int32_t fastLost;  // clicks the Fast engine drops
  };
  // At half speed the engines' windows smear each click's attack ahead of its
  // place (the later samples land on time). Sped up, SoundTouch drops part of
  // every sequence it reads (a twice as fast tempo keeps 40 ms of every 64 ms
  // at 44.1 kHz), and a click inside a dropped part is gone; shorter
  // sequences keep more but still not all, and sound worse.
  const TCase cases[] = {{-50, 0, 0, 0.0075, 0}, {-20, 0, 0, 0.005, 0},  {20, 0, 0, 0.005, 0},
                         {100, 0, 0, 0.005, 3},  {0, -50, 0, 0.0075, 0}, {0, 100, 0, 0.005, 0},
                         {-20, 25, 0, 0.005, 0}, {0, 0, 5, 0.005, 0},    {30, 0, -7, 0.005, 3}};
  constexpr int32_t kRate2 = 44100;
  const std::vector<int16_t> clicks = ClickTrack(kRate2, 2);
  for (int32_t kind : {DSP_ENGINE_FAST, DSP_ENGINE_FINE}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(EngineName(kind)) + " tempo " + std::to_string(c.tempo) + " rate " +
                   std::to_string(c.speed) + " pitch " + std::to_string(c.pitch));
      TDSP dsp = MakeEngine(kind, kRate2, 2);
      DSP_tempo(dsp.get(), c.tempo);
      DSP_speed(dsp.get(), c.speed);
      DSP_pitch(dsp.get(), c.pitch);
      const std::vector<double> onsets = Onsets(Stream(dsp.get(), 2, clicks), 2, kRate2);
      const double factor = (1 + c.tempo / 100.0) * (1 + c.speed / 100.0);
      std::vector<bool> heard(kClicks, false);
      double sum = 0;
      for (double onset : onsets) {
        int32_t nearest = 0;
        for (int32_t i = 1; i < kClicks; ++i)
          if (std::fabs(onset - ClickAt(i) / factor) < std::fabs(onset - ClickAt(nearest) / factor))
            nearest = i;
        const double error = onset - ClickAt(nearest) / factor;
        EXPECT_FALSE(heard[nearest]) << "click " << nearest << " twice";
        heard[nearest] = true;
        EXPECT_LT(std::fabs(error), 0.025) << "click " << nearest;
        sum += error;
      }
      const int32_t lost = kClicks - static_cast<int32_t>(onsets.size());
      EXPECT_EQ(lost, kind == DSP_ENGINE_FAST ? c.fastLost : 0);
      ASSERT_FALSE(onsets.empty());
      EXPECT_LT(std::fabs(sum / static_cast<double>(onsets.size())), c.meanBound);
    }
  }
}

// The Fine engine at the edges of the formats taken, after a change of engine
// mid-stream (which drops what was held), and with an unknown kind (Fast).
TEST(StretchEngines, FineTakesEveryFormatAndAChangeStartsAfresh) {
  for (auto [rate, channels] : {std::pair{192000, 2}, {8000, 1}, {kRate, 15}, {1000, 1}}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch");
    TDSP dsp = MakeEngine(DSP_ENGINE_FINE, rate, channels);
    DSP_tempo(dsp.get(), 20);
    const std::vector<int16_t> in = tvx::test::Tone16(rate, static_cast<uint16_t>(channels), 1.0);
    EXPECT_NEAR(static_cast<double>(Stream(dsp.get(), channels, in).size() / channels), rate / 1.2,
                2.0);
  }
  const std::vector<int16_t> tone = tvx::test::Tone16(kRate, 2, 2.0);
  TDSP dsp = MakeEngine(DSP_ENGINE_FAST, kRate, 2);
  DSP_tempo(dsp.get(), -20);
  DSP_putsamples(dsp.get(), tone.data(), 30000);
  DSP_engine(dsp.get(), DSP_ENGINE_FINE);
  EXPECT_EQ(DSP_latency(dsp.get()), 0) << "nothing held after the change";
  std::vector<int16_t> none;
  Drain(dsp.get(), 2, none);
  EXPECT_TRUE(none.empty());
  TDSP fine = MakeEngine(DSP_ENGINE_FINE, kRate, 2);
  DSP_tempo(fine.get(), -20);
  EXPECT_EQ(Stream(dsp.get(), 2, tone), Stream(fine.get(), 2, tone)) << "as a new Fine handle";
  DSP_engine(dsp.get(), 7);
  TDSP fast = MakeEngine(DSP_ENGINE_FAST, kRate, 2);
  DSP_tempo(fast.get(), -20);
  EXPECT_EQ(Stream(dsp.get(), 2, tone), Stream(fast.get(), 2, tone)) << "7 is taken as Fast";
}

// The frames held, on the source's timeline: what went in less what came out
// times the change, within a block of the engine's own buffering.
TEST(StretchEngines, LatencyIsWhatWentInLessWhatCameOut) {
  const std::vector<int16_t> tone = tvx::test::Tone16(kRate, 2, 3.0);
  for (int32_t kind : {DSP_ENGINE_FAST, DSP_ENGINE_FINE}) {
    SCOPED_TRACE(EngineName(kind));
    TDSP dsp = MakeEngine(kind, kRate, 2);
    DSP_tempo(dsp.get(), -50);
    size_t in = 0, out = 0;
    std::vector<int16_t> block(2048 * 2);
    for (; in + 2048 <= tone.size() / 2; in += 2048) {
      DSP_putsamples(dsp.get(), tone.data() + in * 2, 2048);
      int32_t n;
      while ((n = DSP_getsamples(dsp.get(), block.data(), 2048)) > 0) out += n;
      EXPECT_NEAR(DSP_latency(dsp.get()), static_cast<double>(in + 2048) - out * 0.5, 2.0);
    }
  }
}

// Playing and saving reach the same settings by different roads (a save clears
// after setting them, a play may set them after a clear): the same input then
// gives the same bytes.
TEST(StretchEngines, TheOrderOfSettingsAndClearsDoesNotChangeTheBytes) {
  const std::vector<int16_t> tone = tvx::test::Tone16(kRate, 2, 1.5);
  for (int32_t kind : {DSP_ENGINE_FAST, DSP_ENGINE_FINE}) {
    SCOPED_TRACE(EngineName(kind));
    TDSP a = MakeEngine(kind, kRate, 2);
    DSP_tempo(a.get(), -30);
    DSP_pitch(a.get(), 1);
    const std::vector<int16_t> expected = Stream(a.get(), 2, tone);
    TDSP b(NewDSP());
    DSP_pitch(b.get(), 1);
    DSP_tempo(b.get(), -30);
    DSP_engine(b.get(), kind);
    DSP_init(b.get(), kRate, 2, 0, 0, 0, 0, 1);
    DSP_clear(b.get());
    EXPECT_EQ(Stream(b.get(), 2, tone), expected) << "set before, cleared after";
    TDSP c = MakeEngine(kind, kRate, 2);
    DSP_tempo(c.get(), 50);
    DSP_clear(c.get());
    DSP_tempo(c.get(), -30);
    DSP_pitch(c.get(), 1);
    EXPECT_EQ(Stream(c.get(), 2, tone), expected) << "changed after a clear";
    DSP_clear(c.get());
    EXPECT_EQ(Stream(c.get(), 2, tone), expected) << "a second stream after a clear";
  }
}

}  // namespace

namespace {

constexpr int32_t kEngines[] = {DSP_ENGINE_FAST, DSP_ENGINE_FINE, DSP_ENGINE_FINE_LIGHT};

const char* KindName(int32_t kind) {
  return kind == DSP_ENGINE_FINE_LIGHT ? "Fine, light" : EngineName(kind);
}

// RMS of one channel over [from, to) frames.
double Rms(const std::vector<int16_t>& s, int32_t channels, size_t from, size_t to) {
  double sum = 0;
  for (size_t n = from; n < to; ++n) sum += std::pow(s[n * channels], 2.0);
  return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, to - from)));
}

// At settings that change neither time nor pitch, however the three make it,
// no engine runs: the output is the input, sample for sample, with nothing
// held after each block.
TEST(StretchEngines, NeutralSettingsPassTheInputThroughUnchanged) {
  struct TCase {
    const char* name;
    float tempo, speed, pitch;
  };
  const TCase cases[] = {{"all 0", 0, 0, 0},
                         {"rate +100 %, tempo -50 %, pitch -12 st", -50, 100, -12}};
  std::vector<int16_t> noise(2048 * 2 * 40);
  uint32_t x = 1;
  for (int16_t& v : noise) v = static_cast<int16_t>((x = x * 1664525u + 1013904223u) >> 16);
  for (int32_t kind : kEngines)
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(KindName(kind)) + ", " + c.name);
      TDSP dsp = MakeEngine(kind, kRate, 2);
      DSP_tempo(dsp.get(), c.tempo);
      DSP_speed(dsp.get(), c.speed);
      DSP_pitch(dsp.get(), c.pitch);
      std::vector<int16_t> out;
      for (size_t at = 0; at < noise.size(); at += 4096) {
        DSP_putsamples(dsp.get(), noise.data() + at, 2048);
        Drain(dsp.get(), 2, out);
        ASSERT_EQ(out.size(), at + 4096) << "no delay";
        EXPECT_EQ(DSP_latency(dsp.get()), 0);
      }
      DSP_flush(dsp.get());
      Drain(dsp.get(), 2, out);
      EXPECT_TRUE(out == noise);
    }
}

// The end of the input comes out at the end of the output: a tone that rises
// from 440 to 660 Hz for its last 0.3 s ends, stretched, in 660 Hz (times the
// pitch) at full level over the output's last 100 ms, not in silence.
TEST(StretchEngines, TheFlushedTailEndsInTheInputsLastFrames) {
  struct TCase {
    const char* name;
    float tempo, pitch;
  };
  const TCase cases[] = {{"tempo -50 %", -50, 0}, {"tempo +20 %", 20, 0}, {"pitch -2 st", 0, -2}};
  std::vector<int16_t> input = tvx::test::Tone16(kRate, 2, 1.2, 440.0, 0.5);
  const std::vector<int16_t> last = tvx::test::Tone16(kRate, 2, 0.3, 660.0, 0.5);
  input.insert(input.end(), last.begin(), last.end());
  const double level = Rms(last, 2, 0, last.size() / 2);
  for (int32_t kind : kEngines)
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(KindName(kind)) + ", " + c.name);
      TDSP dsp = MakeEngine(kind, kRate, 2);
      DSP_tempo(dsp.get(), c.tempo);
      DSP_pitch(dsp.get(), c.pitch);
      const std::vector<int16_t> out = Stream(dsp.get(), 2, input);
      const size_t frames = out.size() / 2, tail = kRate / 10;
      ASSERT_GT(frames, tail);
      EXPECT_NEAR(static_cast<double>(frames), 1.5 * kRate / (1 + c.tempo / 100), 2.0);
      const std::vector<int16_t> end(out.end() - static_cast<std::ptrdiff_t>(tail * 2), out.end());
      EXPECT_GT(Rms(end, 2, 0, tail / 2), level * 0.7) << "the first half of the last 100 ms";
      EXPECT_GT(Rms(end, 2, tail / 2, tail), level * 0.5) << "the second half";
      EXPECT_NEAR(Frequency(end, 2, 0, kRate), 660.0 * std::pow(2.0, c.pitch / 12), 15.0);
    }
}

// The largest step between neighbouring second differences of channel 0 over
// [from, to): a click stands out of a tone's smooth curve.
double Roughness(const std::vector<int16_t>& s, size_t from, size_t to) {
  double worst = 0;
  for (size_t n = std::max<size_t>(from, 2); n < to && n < s.size() / 2; ++n)
    worst = std::max(worst, std::fabs(s[n * 2] - 2.0 * s[(n - 1) * 2] + s[(n - 2) * 2]));
  return worst;
}

// A setting change that starts an engine in the middle of a stream (from
// neutral), stops one (back to neutral) or, for Fine, hands over to the method
// for a moving pitch: the new one is fed from the position reached and
// crossfaded in, so there is no click, no dip and no gap, and the position
// held stays on the source's timeline.
TEST(StretchEngines, AChangeThatHandsOverToAnotherEngineIsSeamless) {
  struct TCase {
    const char* name;
    int32_t kind;
    float tempo0, pitch0, tempo1, pitch1;
  };
  const TCase cases[] = {
      {"Fast, neutral to tempo -50 %", DSP_ENGINE_FAST, 0, 0, -50, 0},
      {"Fast, neutral to tempo +20 %", DSP_ENGINE_FAST, 0, 0, 20, 0},
      {"Fast, tempo -20 % to neutral", DSP_ENGINE_FAST, -20, 0, 0, 0},
      {"Fine, neutral to tempo +20 %, pitch -2", DSP_ENGINE_FINE, 0, 0, 20, -2},
      {"Fine, pitch -2 to pitch -1", DSP_ENGINE_FINE, 0, -2, 0, -1},
      {"Fine, tempo -50 % to neutral", DSP_ENGINE_FINE, -50, 0, 0, 0},
      {"Fine, light, neutral to pitch -2", DSP_ENGINE_FINE_LIGHT, 0, 0, 0, -2},
  };
  const std::vector<int16_t> tone = tvx::test::Tone16(kRate, 2, 3.0, 220.0, 0.5);
  const double level = Rms(tone, 2, 0, tone.size() / 2);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDSP dsp = MakeEngine(c.kind, kRate, 2);
    DSP_tempo(dsp.get(), c.tempo0);
    DSP_pitch(dsp.get(), c.pitch0);
    std::vector<int16_t> out;
    size_t switchedAt = 0;
    for (size_t at = 0; at + 1024 <= tone.size() / 2; at += 1024) {
      if (at == 1024 * 64) {
        switchedAt = out.size() / 2;
        DSP_tempo(dsp.get(), c.tempo1);
        DSP_pitch(dsp.get(), c.pitch1);
      }
      DSP_putsamples(dsp.get(), tone.data() + at * 2, 1024);
      Drain(dsp.get(), 2, out);
      const double factor = at < 1024 * 64 ? 1 + c.tempo0 / 100 : 1 + c.tempo1 / 100;
      EXPECT_LT(DSP_latency(dsp.get()), 0.5 * kRate * factor) << "at " << at;
    }
    const size_t frames = out.size() / 2, window = kRate / 200;  // 5 ms
    ASSERT_GT(frames, switchedAt + kRate / 2);
    // Steady output on either side, then the stretch of it around the switch.
    const double before = Roughness(out, switchedAt - kRate / 2, switchedAt - kRate / 10);
    const double after = Roughness(out, switchedAt + kRate / 5, switchedAt + kRate / 2);
    EXPECT_LT(Roughness(out, switchedAt - kRate / 10, switchedAt + kRate / 5),
              4 * std::max(before, after));
    // Two pitches crossfaded beat a little; a gap or a fade through silence
    // falls far below.
    const double steady = std::min(Rms(out, 2, switchedAt - kRate / 2, switchedAt - kRate / 10),
                                   Rms(out, 2, switchedAt + kRate / 5, switchedAt + kRate / 2));
    EXPECT_GT(steady, 0.5 * level);
    for (size_t from = switchedAt - kRate / 10; from < switchedAt + kRate / 5; from += window)
      EXPECT_GT(Rms(out, 2, from, from + window), 0.5 * steady) << "a dip at frame " << from;
  }
}

}  // namespace
