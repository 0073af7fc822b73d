// The seams the listener hears from a deck on the hand-driven fake device: a
// loop's wrap, a seek while playing and an engine switch are followed by
// stretched music at once, never by the engine's start-up silence, and a
// loop's passes keep the section's processed length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "chain/ProcessChain.h"
#include "deck/SongDeck.h"
#include "dsplib/audiodsp.h"
#include "input/ReaderChain.h"
#include "output/SectionRender.h"
#include "output/cbDSMixer.h"
#include "support/TestDeckRig.h"

namespace tvx {
namespace {

using test::TDeckRig;
using test::WriteMusic;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrameBytes = 4;    // 16-bit stereo
constexpr uint32_t kTickBytes = 3528;  // 20 ms
constexpr size_t kMsBytes = kRate / 1000 * kFrameBytes;

// Frames of the longest run in bytes [from, to) whose samples are all 0.
size_t LongestSilence(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  size_t run = 0, longest = 0;
  to = std::min(to, bytes.size());
  for (size_t at = from - from % kFrameBytes; at + kFrameBytes <= to; at += kFrameBytes) {
    const bool silent = std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + kFrameBytes),
                                    [](uint8_t b) { return b == 0; });
    run = silent ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Root mean square of the 16-bit samples in bytes [from, to).
double Rms(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  double sum = 0.0;
  size_t n = 0;
  for (size_t at = from; at + 2 <= to && at + 2 <= bytes.size(); at += 2, ++n) {
    int16_t v;
    std::memcpy(&v, &bytes[at], 2);
    sum += static_cast<double>(v) * v;
  }
  return n ? std::sqrt(sum / n) : 0.0;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

struct TSetting {
  int32_t engine, speed, tempo, pitch;
};

TEffectSettings Effects(const TSetting& s) {
  TEffectSettings e;
  e.engine = s.engine;
  e.speedPercent = s.speed;
  e.tempoPercent = s.tempo;
  e.pitchTenths = s.pitch;
  return e;
}

std::string Name(const TSetting& s) {
  return std::string(s.engine == DSP_ENGINE_FINE ? "Fine" : "Fast") + " speed " +
         std::to_string(s.speed) + " tempo " + std::to_string(s.tempo) + " pitch " +
         std::to_string(s.pitch);
}

const TSetting kSettings[] = {
    {DSP_ENGINE_FAST, 0, -50, 0},  {DSP_ENGINE_FAST, 0, 0, 0},      {DSP_ENGINE_FAST, 0, 20, 0},
    {DSP_ENGINE_FAST, -20, 0, 30}, {DSP_ENGINE_FINE, 0, -50, 0},    {DSP_ENGINE_FINE, 0, 0, 0},
    {DSP_ENGINE_FINE, 0, 20, 0},   {DSP_ENGINE_FINE, 30, -20, -20},
};

// Three passes of [1000, 2000) ms: the first from a cold start, as a render
// of the section; the second and third from an engine primed before A, so
// they are the same bytes after their seam; each pass starts the section's
// processed length (less the crossfade's overlap) after the one before, and
// nothing near a seam is silent.
TEST(Seam, ALoopIsContinuousMusicAndEachPassTheSectionsProcessedLength) {
  constexpr int32_t kFrom = 1000, kTo = 2000, kPasses = 3;
  for (const TSetting& s : kSettings) {
    SCOPED_TRACE(Name(s));
    TDeckRig rig;
    const std::string file = WriteMusic(rig, 3.0);
    rig.Open(file);
    rig.Deck.Apply(Effects(s));
    rig.Deck.SetSection(kFrom, kTo, kPasses);
    rig.Deck.Seek(kFrom, true);
    rig.Deck.Play();
    rig.PlayToEnd(kTickBytes, 2000);
    ASSERT_EQ(rig.EndPlays, 1);
    EXPECT_EQ(rig.Ring()->StaleBytes, 0u) << "an underrun";
    const std::vector<uint8_t>& heard = rig.Ring()->Heard;

    const std::vector<uint8_t> render = test::ProcessedSection(file, kFrom, kTo, [&](auto& c) {
      c.SetEngine(s.engine);
      c.SetSpeed(s.speed);
      c.SetTempo(s.tempo);
      c.SetPitch(s.pitch);
    });
    const size_t pass = render.size();
    const size_t seam = kRate * TcbDSMixerChannel::kSeamMs / 1000 * kFrameBytes;
    const size_t period = pass - seam;
    ASSERT_GE(heard.size(), kPasses * period + seam);
    // Where the engine was fed differently (the render's flush, the pass's
    // run past B) the ends of a pass differ; the rest is the same bytes.
    const size_t tail = 300 * kMsBytes;
    EXPECT_TRUE(std::equal(render.begin(), render.end() - tail, heard.begin()))
        << "the first pass starts as a render of the section";
    EXPECT_TRUE(std::equal(heard.begin() + period + seam, heard.begin() + 2 * period - tail,
                           heard.begin() + 2 * period + seam))
        << "the second and third passes start the section's processed length apart";
    EXPECT_TRUE(test::AllSilent(heard, kPasses * period + seam)) << "the last pass ends at B";
    for (int wrap = 1; wrap < kPasses; ++wrap) {
      const size_t at = wrap * period;
      EXPECT_LE(LongestSilence(heard, at - 250 * kMsBytes, at + 250 * kMsBytes), kRate / 1000)
          << "silence at seam " << wrap;
    }
  }
}

// A seek while playing (the deck's faded seek, the chain cleared) and an
// engine switch (the same, from the position heard, on the other engine):
// what follows the fade-in is music.
TEST(Seam, ASeekWhilePlayingAndAnEngineSwitchAreFollowedByMusic) {
  struct {
    TSetting from;
    int32_t switchTo;  // -1: a seek to 1500 ms on the same engine
  } cases[] = {
      {{DSP_ENGINE_FAST, 0, -50, 0}, -1},
      {{DSP_ENGINE_FAST, -20, 0, 30}, -1},
      {{DSP_ENGINE_FINE, 0, 0, 0}, -1},
      {{DSP_ENGINE_FINE, 0, 20, -20}, -1},
      {{DSP_ENGINE_FAST, 0, -50, 0}, DSP_ENGINE_FINE},
      {{DSP_ENGINE_FINE, 0, 20, 0}, DSP_ENGINE_FAST},
      {{DSP_ENGINE_FAST, 0, 0, 0}, DSP_ENGINE_FINE},
      {{DSP_ENGINE_FAST, -50, -50, 0}, -1},
      {{DSP_ENGINE_FAST, 0, -50, 120}, -1},
      {{DSP_ENGINE_FAST, 100, -50, 120}, -1},
      {{DSP_ENGINE_FINE, -50, -50, 120}, -1},
      {{DSP_ENGINE_FAST, 100, 100, 0}, DSP_ENGINE_FINE},
      {{DSP_ENGINE_FINE, 100, 100, -120}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.from) + (c.switchTo < 0 ? ", seek" : ", engine switch"));
    TDeckRig rig(8);
    rig.Open(WriteMusic(rig, 4.0));
    rig.Deck.Apply(Effects(c.from));
    rig.Deck.Play();
    for (int tick = 0; tick < 25; ++tick) rig.Tick(kTickBytes);
    const double heardBefore = rig.Deck.HeardPositionMs();
    uint32_t target = 1500;
    const uint32_t seeks = rig.Deck.SeekCount();
    if (c.switchTo >= 0) {
      target = static_cast<uint32_t>(std::lround(heardBefore));
      EXPECT_TRUE(rig.Deck.SetEngine(c.switchTo, false)) << "a switch while playing seeks";
    } else {
      rig.Deck.Seek(target, false);
    }
    EXPECT_EQ(rig.Deck.SeekCount(), seeks + 1);
    EXPECT_EQ(rig.Deck.State(), chPlaying);
    const size_t seekAt = rig.Ring()->Heard.size();
    for (int tick = 0; tick < 20; ++tick) rig.Tick(kTickBytes);
    const std::vector<uint8_t>& heard = rig.Ring()->Heard;
    EXPECT_LE(LongestSilence(heard, seekAt, heard.size()), kRate / 1000)
        << "silence after the jump";
    // Nor a quiet start-up: once faded in, every 5 ms has the level of the
    // 100 ms after the jump.
    std::vector<double> levels;
    for (size_t at = seekAt + 16 * kMsBytes; at < seekAt + 116 * kMsBytes; at += 5 * kMsBytes)
      levels.push_back(Rms(heard, at, at + 5 * kMsBytes));
    const double typical = Median(levels);
    EXPECT_GE(*std::min_element(levels.begin(), levels.end()), 0.8 * typical)
        << "a quiet start after the fade-in";
    EXPECT_EQ(rig.Ring()->StaleBytes, 0u);
    // 400 ms heard since, the fade-out's 8 ms first, at the rate in force.
    const double rate = (1 + c.from.speed / 100.0) * (1 + c.from.tempo / 100.0);
    EXPECT_NEAR(rig.Channel->HeardPositionMs(), target + (400 - 8) * rate, 25.0)
        << "the position heard goes on from the target";
  }
}

// Without an engine the primed start is the source itself from the target:
// the pre-roll's output is dropped to the frame.
TEST(Seam, APrimedSeekDropsExactlyThePreRoll) {
  TDeckRig rig(8);
  const std::vector<uint8_t> source = rig.OpenWav(kRate, 2, kRate * 3);
  rig.Deck.Play();
  for (int tick = 0; tick < 10; ++tick) rig.Tick(kTickBytes);
  rig.Deck.Seek(1500, false);
  const size_t seekAt = rig.Ring()->Heard.size();
  for (int tick = 0; tick < 20; ++tick) rig.Tick(kTickBytes);
  const std::vector<uint8_t>& heard = rig.Ring()->Heard;
  // Past the fade-out and the fade-in (8 ms each): the source 8 ms on.
  const size_t fadeFrames = kRate * 8 / 1000;
  const size_t fadedBytes = fadeFrames * kFrameBytes;
  const size_t from = (kRate * 1500 / 1000 + fadeFrames) * kFrameBytes;
  ASSERT_GE(heard.size(), seekAt + 2 * fadedBytes + 200 * kMsBytes);
  EXPECT_TRUE(std::equal(source.begin() + from, source.begin() + from + 200 * kMsBytes,
                         heard.begin() + seekAt + 2 * fadedBytes));
}

// The device's callback runs on while the new stream is made: the stream
// must still be written ahead of the cursor as it stands then, its fade-in
// whole, not behind a cursor that moved on meanwhile.
TEST(Seam, AFadedSeekIsWrittenAheadOfTheCursorAsItStandsOnceMade) {
  TDeckRig rig(8);
  const std::string file = WriteMusic(rig, 3.0);
  rig.Open(file);
  const std::vector<int16_t> samples = [&] {
    TBufferedReader reader(file);
    std::vector<int16_t> all(kRate * 3 * 2);
    reader.ReadConverted(all.data(), static_cast<uint32_t>(all.size() * 2));
    return all;
  }();
  bool seeking = false;
  // A block takes the time the device needs for 400 bytes while seeking.
  rig.Channel->Reader()->OnProcessBlock = [&](uint8_t*, int32_t&) {
    if (seeking) rig.Ring()->Advance(400);
  };
  rig.Channel->Play();
  for (int tick = 0; tick < 10; ++tick) rig.Tick(kTickBytes);
  const size_t seekAt = rig.Ring()->Heard.size();
  rig.Channel->SetPosition(1500);
  seeking = true;
  rig.Channel->Play();
  seeking = false;
  for (int tick = 0; tick < 20; ++tick) rig.Tick(kTickBytes);
  const std::vector<uint8_t>& heard = rig.Ring()->Heard;
  // After the fade-out and the silence the cursor went through meanwhile:
  // the new stream from its first frame, faded in over 8 ms.
  const size_t fadeFrames = kRate * 8 / 1000;
  size_t at = seekAt + fadeFrames * kFrameBytes;
  while (at + kFrameBytes <= heard.size() &&
         std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(at),
                     heard.begin() + static_cast<std::ptrdiff_t>(at + kFrameBytes),
                     [](uint8_t b) { return b == 0; }))
    at += kFrameBytes;
  const size_t from = size_t{kRate} * 1500 / 1000;
  ASSERT_GE(heard.size(), at + (fadeFrames + 1000) * kFrameBytes);
  const auto* out = reinterpret_cast<const int16_t*>(heard.data() + at);
  EXPECT_LT(std::abs(out[0]), std::abs(samples[from * 2]) / 8 + 2) << "its fade-in starts low";
  EXPECT_TRUE(
      std::equal(samples.begin() + static_cast<std::ptrdiff_t>((from + fadeFrames) * 2),
                 samples.begin() + static_cast<std::ptrdiff_t>((from + fadeFrames + 1000) * 2),
                 out + fadeFrames * 2))
      << "the stream goes on from the target";
  EXPECT_EQ(rig.Ring()->StaleBytes, 0u);
}

// B set at or a little ahead of the position heard, the reader a ring and
// the engine's hold past it (as the "]" key sets it): the pass ends where B
// is heard, not where the reader stands.
TEST(Seam, AnEndSetBehindTheReaderEndsThePassWhereItIsHeard) {
  struct {
    TSetting setting;
    bool engine;
    double aheadMs;  // B less the position heard
    bool paused;     // B set while paused, then Play
  } cases[] = {
      {{DSP_ENGINE_FAST, 0, 0, 0}, false, 0.0, false},
      {{DSP_ENGINE_FAST, 0, 0, 0}, false, 120.0, false},
      {{DSP_ENGINE_FAST, 0, -20, 0}, true, 0.0, false},
      {{DSP_ENGINE_FAST, 0, 20, 0}, true, 100.0, false},
      {{DSP_ENGINE_FINE, 0, -50, 0}, true, 0.0, false},
      {{DSP_ENGINE_FINE, 0, 0, 0}, true, 150.0, false},
      {{DSP_ENGINE_FAST, 0, -20, 0}, true, 50.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.engine ? Name(c.setting) : std::string("no engine")) + ", B " +
                 std::to_string(c.aheadMs) + " ms ahead" + (c.paused ? ", paused" : ""));
    TDeckRig rig;
    rig.Open(WriteMusic(rig, 4.0));
    // Without the engine: the chain's hook taken off, the reader plain.
    if (c.engine)
      rig.Deck.Apply(Effects(c.setting));
    else
      rig.Channel->Reader()->OnProcessBlock = nullptr;
    rig.Deck.Play();
    for (int tick = 0; tick < 60; ++tick) rig.Tick(kTickBytes);
    const double b = rig.Channel->HeardPositionMs() + c.aheadMs;
    ASSERT_GT(rig.Channel->GetPosition(), b + 20) << "the reader has passed B";
    if (c.paused) rig.Deck.Pause();
    rig.Deck.SetSection(300, static_cast<int32_t>(b), 0);
    if (c.paused) rig.Deck.Play();
    // 1 ms steps; the channel refills every 20 ms of its clock.
    double last = rig.Channel->HeardPositionMs(), highest = last;
    bool wrapped = false;
    for (int ms = 0; ms < 600 && !wrapped; ++ms) {
      rig.Tick(kMsBytes, 1);
      const double now = rig.Channel->HeardPositionMs();
      wrapped = now < last - 100.0;
      if (!wrapped) highest = std::max(highest, now);
      last = now;
    }
    ASSERT_TRUE(wrapped) << "no wrap within 600 ms";
    EXPECT_NEAR(highest, b, 20.0) << "the first pass ends where B is heard";
    EXPECT_NEAR(last, 300.0, 25.0) << "and the next starts at A";
    for (int tick = 0; tick < 40; ++tick) rig.Tick(kTickBytes);
    EXPECT_EQ(rig.EndPlays, 0) << "the loop goes on";
    EXPECT_EQ(rig.Ring()->StaleBytes, 0u);
    const std::vector<uint8_t>& heard = rig.Ring()->Heard;
    EXPECT_LE(LongestSilence(heard, 300 * kMsBytes, heard.size()), kRate / 1000);
  }
}

}  // namespace
}  // namespace tvx
