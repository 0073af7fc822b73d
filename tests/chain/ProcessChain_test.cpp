// TProcessChain::ProcessBlock, the OnProcessBlock of playback and saving: the
// frames it hands the engine, the flush on an empty block, the bound on what it
// writes back, and when the enhancers run. A second engine handle fed the same
// frames is the reference.

#include "chain/ProcessChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "dsplib/audiodsp.h"
#include "support/Fixtures.h"

namespace tvx {
namespace {

constexpr int32_t kRate = 44100;

struct TDSPDeleter {
  void operator()(void* h) const { DeleteDSP(h); }
};

// A bare engine with the chain's settings, fed frame counts of our choosing.
class TReference {
 public:
  TReference(int32_t channels, float tempo, float pitch = 0) : FDSP(NewDSP()), FChannels(channels) {
    DSP_init(FDSP.get(), kRate, channels, 0, 0, 0, 0, 1);
    DSP_tempo(FDSP.get(), tempo);
    DSP_pitch(FDSP.get(), pitch);
  }
  // frames == 0 flushes; returns what the engine then has ready.
  std::vector<int16_t> Feed(const int16_t* samples, int32_t frames) {
    if (frames == 0)
      DSP_flush(FDSP.get());
    else
      DSP_putsamples(FDSP.get(), samples, frames);
    std::vector<int16_t> out, block(2048 * static_cast<size_t>(FChannels));
    int32_t n;
    while ((n = DSP_getsamples(FDSP.get(), block.data(), 2048)) > 0)
      out.insert(out.end(), block.begin(), block.begin() + n * FChannels);
    return out;
  }

 private:
  std::unique_ptr<void, TDSPDeleter> FDSP;
  int32_t FChannels;
};

// Runs blocks of blockBytes of the input through the chain, then one empty
// block; returns everything the chain wrote back, and the frames of the
// reference fed (blockBytes / frame size) frames per block.
struct TRun {
  std::vector<int16_t> chain, reference;
  std::vector<size_t> blockStart;  // where each block's output begins, in samples
};

TRun RunBlocks(TProcessChain& chain, TReference& reference, const std::vector<int16_t>& input,
               int32_t channels, int32_t blockBytes,
               const std::function<void(size_t block)>& beforeBlock = {}) {
  TRun run;
  std::vector<int16_t> block(TProcessChain::kBlockCapacity / 2);
  auto* bytes = reinterpret_cast<uint8_t*>(block.data());
  const size_t inputBytes = input.size() * 2;
  const int32_t frameBytes = 2 * channels;
  for (size_t at = 0; at + blockBytes <= inputBytes; at += blockBytes) {
    if (beforeBlock) beforeBlock(run.blockStart.size());
    run.blockStart.push_back(run.chain.size());
    std::memcpy(bytes, reinterpret_cast<const uint8_t*>(input.data()) + at, blockBytes);
    int32_t length = blockBytes;
    chain.ProcessBlock(bytes, length);
    EXPECT_GE(length, 0);
    EXPECT_EQ(length % frameBytes, 0);
    run.chain.insert(run.chain.end(), block.begin(), block.begin() + length / 2);
    // The reference gets exactly the whole frames of the block.
    const auto* first =
        reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(input.data()) + at);
    const std::vector<int16_t> ref = reference.Feed(first, blockBytes / frameBytes);
    run.reference.insert(run.reference.end(), ref.begin(), ref.end());
  }
  int32_t length = 0;
  chain.ProcessBlock(bytes, length);
  run.chain.insert(run.chain.end(), block.begin(), block.begin() + length / 2);
  const std::vector<int16_t> tail = reference.Feed(nullptr, 0);
  run.reference.insert(run.reference.end(), tail.begin(), tail.end());
  return run;
}

TEST(ProcessChain, BlocksEnterTheEngineAsWholeFrames) {
  const std::vector<int16_t> tone = test::Tone16(kRate, 2, 3.0);
  // 8,192 bytes of stereo are 2,048 frames; 8,190 bytes are 2,047 frames and
  // half of one, which is not passed on.
  for (int32_t blockBytes : {8192, 8190}) {
    SCOPED_TRACE(blockBytes);
    TProcessChain chain;
    chain.SetFormat(kRate, 2);
    TReference reference(2, 0);
    const TRun run = RunBlocks(chain, reference, tone, 2, blockBytes);
    const size_t blocks = tone.size() * 2 / blockBytes;
    EXPECT_EQ(run.chain.size() / 2, blocks * (blockBytes / 4));
    EXPECT_EQ(run.chain, run.reference);
  }
}

TEST(ProcessChain, EmptyBlockFlushesTheTailAndEndsTheStream) {
  TProcessChain chain;
  chain.SetTempo(20);
  chain.SetFormat(kRate, 2);  // the tempo set before survives
  const std::vector<int16_t> tone = test::Tone16(kRate, 2, 5.0);
  std::vector<int16_t> block(TProcessChain::kBlockCapacity / 2);
  auto* bytes = reinterpret_cast<uint8_t*>(block.data());
  size_t frames = 0;
  for (size_t at = 0; at < tone.size(); at += 4096) {
    // 8,192 bytes while the stream lasts, fewer at its end.
    int32_t length = static_cast<int32_t>(std::min<size_t>(8192, (tone.size() - at) * 2));
    std::memcpy(bytes, tone.data() + at, length);
    chain.ProcessBlock(bytes, length);
    frames += length / 4;
  }
  int32_t length = 0;
  chain.ProcessBlock(bytes, length);
  EXPECT_GT(length, 0) << "the flush gives the engine's tail";
  frames += length / 4;
  EXPECT_NEAR(static_cast<double>(frames), 220500 / 1.2, 2.0);
  // Every later empty block (the reader calls the hook on each refill after
  // the end) yields nothing.
  for (int i = 0; i < 3; ++i) {
    length = 0;
    chain.ProcessBlock(bytes, length);
    EXPECT_EQ(length, 0);
  }
}

TEST(ProcessChain, WithLevelsZeroTheBlockIsTheEngineOutput) {
  const std::vector<int16_t> tone = test::Tone16(kRate, 1, 3.0);
  TProcessChain chain;
  chain.SetFormat(kRate, 1);
  chain.SetTempo(20);
  chain.SetPitch(-20);
  TReference reference(1, 20, -2);
  const TRun run = RunBlocks(chain, reference, tone, 1, 8192);  // 4,096 mono frames
  EXPECT_NEAR(static_cast<double>(run.chain.size()), 4096 * (tone.size() / 4096) / 1.2, 2.0);
  EXPECT_EQ(run.chain, run.reference);
}

// Treble then bass run over the engine's output when their level for channel
// 0 is not 0. While it is 0 they do not run at all: their filters keep their
// state, so an enhancer switched on mid-stream starts from rest, and a level on
// channel 1 alone does not switch them on.
TEST(ProcessChain, EnhancersRunOnlyWithALevelOnChannelZero) {
  struct TCase {
    const char* name;
    uint16_t treble0, treble1, bass0, bass1;
    size_t fromBlock;  // the levels are set before this block
    bool enhanced;
  };
  const TCase cases[] = {
      {"off", 0, 0, 0, 0, 0, false},
      {"bass", 0, 0, 800, 0, 0, true},
      {"treble", 1200, 0, 0, 0, 0, true},
      {"both", 1200, 0, 800, 0, 0, true},
      {"both, switched on mid-stream", 1200, 0, 800, 0, 12, true},
      {"channel 1 only", 0, 900, 0, 900, 0, false},
  };
  const std::vector<int16_t> tone = test::Tone16(kRate, 2, 2.0, 150.0, 0.3);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TProcessChain chain;
    chain.SetFormat(kRate, 2);
    TReference reference(2, 0);
    TRun run = RunBlocks(chain, reference, tone, 2, 8192, [&](size_t block) {
      if (block != c.fromBlock) return;
      chain.TrebleEnhancer().SetVolume(0, c.treble0);
      chain.TrebleEnhancer().SetVolume(1, c.treble1);
      chain.BassEnhancer().SetVolume(0, c.bass0);
      chain.BassEnhancer().SetVolume(1, c.bass1);
    });
    ASSERT_EQ(run.chain.size(), run.reference.size());
    if (!c.enhanced) {
      EXPECT_EQ(run.chain, run.reference);
      continue;
    }
    EXPECT_NE(run.chain, run.reference);
    // Fresh enhancers, in the chain's order, over the reference output from
    // the block where the levels were set, give the chain's bytes.
    TDCTrebleEnhancer treble;
    TDCTrueBass bass;
    for (TDCEnhancer* e : {static_cast<TDCEnhancer*>(&treble), static_cast<TDCEnhancer*>(&bass)}) {
      e->Enabled = true;
      e->SampleSize = 8192;
      e->SetSampleRate(kRate);
    }
    treble.SetVolume(0, c.treble0);
    bass.SetVolume(0, c.bass0);
    const size_t from = run.blockStart.at(c.fromBlock);
    ASSERT_LT(from, run.reference.size());
    auto* bytes = reinterpret_cast<uint8_t*>(run.reference.data() + from);
    const int32_t size = static_cast<int32_t>((run.reference.size() - from) * 2);
    if (c.treble0) treble.Process(bytes, size, kRate, 16, 2, false);
    if (c.bass0) bass.Process(bytes, size, kRate, 16, 2, false);
    EXPECT_EQ(run.chain, run.reference);
  }
}

// A block whose engine output would pass the block's capacity is cut there;
// the rest comes out with the next blocks.
TEST(ProcessChain, NeverWritesPastTheBlockCapacity) {
  TProcessChain chain;
  chain.SetFormat(kRate, 2);
  chain.SetTempo(-50);            // twice the frames out
  constexpr int32_t kGuard = 64;  // bytes
  std::vector<uint8_t> block(TProcessChain::kBlockCapacity + kGuard, 0xA5);
  const std::vector<int16_t> tone = test::Tone16(kRate, 2, 8.0);  // 1.4 MB in, 2.8 MB out
  const int32_t inBytes = static_cast<int32_t>(tone.size() * 2);
  std::memcpy(block.data(), tone.data(), inBytes);
  int32_t length = inBytes;
  chain.ProcessBlock(block.data(), length);
  EXPECT_LE(length, TProcessChain::kBlockCapacity);
  EXPECT_TRUE(std::all_of(block.end() - kGuard, block.end(), [](uint8_t b) { return b == 0xA5; }));
  size_t frames = length / 4;
  for (;;) {
    length = 0;
    chain.ProcessBlock(block.data(), length);
    EXPECT_LE(length, TProcessChain::kBlockCapacity);
    if (length == 0) break;
    frames += length / 4;
  }
  EXPECT_NEAR(static_cast<double>(frames), 2.0 * tone.size() / 2, 2.0);
}

// The vocal reducer keeps the stream's length (its held frames come out on the
// flushes after the engine's tail), counts what it holds in the latency, and
// leaves a mono stream as the engine gives it.
TEST(ProcessChain, VocalReducerKeepsTheLengthAndRunsOnStereoOnly) {
  TProcessChain chain;
  chain.SetFormat(kRate, 2);
  TEffectSettings s;
  s.tempoPercent = 20;
  s.vocalsDown = true;
  chain.Apply(s);
  const std::vector<int16_t> tone = test::Tone16(kRate, 2, 5.0);
  std::vector<int16_t> block(TProcessChain::kBlockCapacity / 2);
  auto* bytes = reinterpret_cast<uint8_t*>(block.data());
  size_t frames = 0;
  int32_t latencyOn = 0;
  for (size_t at = 0; at < tone.size(); at += 4096) {
    int32_t length = static_cast<int32_t>(std::min<size_t>(8192, (tone.size() - at) * 2));
    std::memcpy(bytes, tone.data() + at, length);
    chain.ProcessBlock(bytes, length);
    frames += length / 4;
    latencyOn = chain.LatencySourceFrames();
  }
  chain.SetVocalsDown(false);
  const int32_t latencyOff = chain.LatencySourceFrames();
  chain.SetVocalsDown(true);
  EXPECT_GE(latencyOn - latencyOff,
            static_cast<int32_t>(TDCVocalReducer::kLatencyFrames * 1.2) - 1);
  // The reducer was switched off and on again: what it held is gone, so the
  // flush gives the engine's tail only, which ends the stream as before.
  int32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    length = 0;
    chain.ProcessBlock(bytes, length);
    frames += length / 4;
  }
  EXPECT_EQ(length, 0);
  EXPECT_NEAR(static_cast<double>(frames), 220500 / 1.2 - latencyOn + latencyOff, 1200.0);

  TProcessChain mono;
  mono.SetFormat(kRate, 1);
  mono.SetVocalsDown(true);
  TReference reference(1, 0);
  const TRun run = RunBlocks(mono, reference, test::Tone16(kRate, 1, 1.0), 1, 8192);
  EXPECT_EQ(run.chain, run.reference);
}

TEST(ProcessChain, VocalReducerGivesEveryFrameBackOverTheFlushes) {
  TProcessChain chain;
  chain.SetFormat(kRate, 2);
  chain.SetVocalsDown(true);
  TReference reference(2, 0);
  const std::vector<int16_t> tone = test::Tone16(kRate, 2, 2.0);
  TRun run = RunBlocks(chain, reference, tone, 2, 8192);
  std::vector<int16_t> block(TProcessChain::kBlockCapacity / 2);
  for (int i = 0; i < 3; ++i) {
    int32_t length = 0;
    chain.ProcessBlock(reinterpret_cast<uint8_t*>(block.data()), length);
    run.chain.insert(run.chain.end(), block.begin(), block.begin() + length / 2);
  }
  EXPECT_EQ(run.chain.size(), run.reference.size());
}

// The whole stream through the chain in blocks of 8,192 bytes, then empty
// blocks until one gives nothing.
std::vector<int16_t> Through(TProcessChain& chain, const std::vector<int16_t>& input) {
  std::vector<int16_t> out, block(TProcessChain::kBlockCapacity / 2);
  auto* bytes = reinterpret_cast<uint8_t*>(block.data());
  for (size_t at = 0; at < input.size(); at += 4096) {
    int32_t length = static_cast<int32_t>(std::min<size_t>(4096, input.size() - at) * 2);
    std::memcpy(bytes, input.data() + at, length);
    chain.ProcessBlock(bytes, length);
    out.insert(out.end(), block.begin(), block.begin() + length / 2);
  }
  for (;;) {
    int32_t length = 0;
    chain.ProcessBlock(bytes, length);
    if (length == 0) return out;
    out.insert(out.end(), block.begin(), block.begin() + length / 2);
  }
}

size_t AtFullScale(const std::vector<int16_t>& s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](int16_t v) { return v == 32767 || v == -32768; }));
}

// Bass at 50 % on a -1 dBFS master clips thousands of samples; with Prevent
// clipping none reaches full scale, the stream keeps its length, and the gain
// changes are slow: no step between neighbours beyond what the tone has.
TEST(ProcessChain, PreventClippingKeepsBoostedMaterialBelowFullScale) {
  const std::vector<int16_t> tone = test::Tone16(kRate, 2, 4.0, 90.0, std::pow(10.0, -1 / 20.0));
  std::vector<int16_t> out[2];
  for (bool noClip : {false, true}) {
    TProcessChain chain;
    chain.SetFormat(kRate, 2);
    TEffectSettings s;
    s.bassLevel = TEffectSettings::BassLevel(50);
    s.tempoPercent = -20;
    s.noClip = noClip;
    chain.Apply(s);
    out[noClip] = Through(chain, tone);
  }
  EXPECT_GT(AtFullScale(out[0]), 1000u);
  EXPECT_EQ(AtFullScale(out[1]), 0u);
  ASSERT_EQ(out[1].size(), out[0].size());
  int32_t maxStep[2] = {};
  for (int k : {0, 1})
    for (size_t i = 2; i < out[k].size(); ++i)
      maxStep[k] = std::max(maxStep[k], std::abs(out[k][i] - out[k][i - 2]));
  EXPECT_LE(maxStep[1], maxStep[0]);
}

// The input through a chain with settings s, without and with Prevent
// clipping.
std::array<std::vector<int16_t>, 2> WithoutAndWithNoClip(TEffectSettings s,
                                                         const std::vector<int16_t>& input) {
  std::array<std::vector<int16_t>, 2> out;
  for (bool noClip : {false, true}) {
    TProcessChain chain;
    chain.SetFormat(kRate, 2);
    s.noClip = noClip;
    chain.Apply(s);
    out[noClip] = Through(chain, input);
  }
  return out;
}

// Material that needs no limiting comes out as it would without the option:
// same length, same timeline, same samples (the enhancers off, no rounding).
TEST(ProcessChain, PreventClippingLeavesQuietMaterialAsItIs) {
  const std::vector<int16_t> tone = test::Tone16(kRate, 2, 3.0, 440.0, 0.5);
  for (int32_t engine : {DSP_ENGINE_FAST, DSP_ENGINE_FINE}) {
    SCOPED_TRACE(engine);
    TEffectSettings s;
    s.tempoPercent = 20;
    s.engine = engine;
    const auto out = WithoutAndWithNoClip(s, tone);
    EXPECT_EQ(out[1], out[0]);
  }
}

// The engine is chosen through the chain and kept across SetFormat; the same
// blocks give the same bytes on a second chain, as playing and saving do.
TEST(ProcessChain, TheFineEngineGivesTheSameBytesForTheSameBlocks) {
  const std::vector<int16_t> tone = test::Tone16(kRate, 2, 3.0, 440.0, 0.5);
  std::vector<int16_t> out[2];
  for (auto& o : out) {
    TProcessChain chain;
    chain.SetEngine(DSP_ENGINE_FINE);
    chain.SetFormat(kRate, 2);
    chain.SetTempo(-30);
    chain.SetPitch(15);
    o = Through(chain, tone);
  }
  EXPECT_EQ(out[0], out[1]);
  EXPECT_NEAR(static_cast<double>(out[0].size() / 2), 3.0 * kRate / 0.7, 2.0);
  TProcessChain fast;
  fast.SetFormat(kRate, 2);
  fast.SetTempo(-30);
  fast.SetPitch(15);
  EXPECT_NE(Through(fast, tone), out[0]) << "a different engine";
}

// The longest run of equal neighbouring samples of one channel above half
// full scale: a flattened peak.
size_t LongestFlatTop(const std::vector<int16_t>& s, int32_t channels) {
  size_t longest = 0;
  for (int32_t c = 0; c < channels; ++c)
    for (size_t n = c, run = 1; n + channels < s.size(); n += channels) {
      run = s[n + channels] == s[n] && std::abs(s[n]) > 16384 ? run + 1 : 1;
      longest = std::max(longest, run);
    }
  return longest;
}

// A hot master: bursts of a low tone peaking at full scale, which both engines
// overshoot when they stretch and shift it. Without Prevent clipping the
// overshoots clip; with it the limiter sees them whole, before any 16-bit
// clamp: no sample at full scale and no flattened peak.
TEST(ProcessChain, PreventClippingTakesTheEnginesOwnOvershoots) {
  std::vector<int16_t> master;
  for (int burst = 0; burst < 6; ++burst) {
    const std::vector<int16_t> tone =
        test::Tone16(kRate, 2, 0.25, 110.0 + 40 * burst, 32767 / 32768.0);
    master.insert(master.end(), tone.begin(), tone.end());
    master.insert(master.end(), static_cast<size_t>(kRate / 10) * 2, 0);
  }
  for (int32_t engine : {DSP_ENGINE_FAST, DSP_ENGINE_FINE, DSP_ENGINE_FINE_LIGHT}) {
    SCOPED_TRACE(engine);
    TEffectSettings s;
    s.tempoPercent = 20;
    s.pitchTenths = -20;
    s.engine = engine;
    const auto out = WithoutAndWithNoClip(s, master);
    EXPECT_GT(AtFullScale(out[0]), 0u) << "the engine overshoots";
    EXPECT_EQ(AtFullScale(out[1]), 0u);
    EXPECT_LT(LongestFlatTop(out[1], 2), 3u);
    EXPECT_EQ(out[1].size(), out[0].size());
  }
}

// With the stretch stage neutral the engine stage leaves the audio alone,
// whichever engine is chosen: the chain's output is its input, and with only
// bass on it is the bass enhancer alone over the same blocks.
TEST(ProcessChain, ANeutralStretchLeavesTheAudioToTheEffects) {
  std::vector<int16_t> noise(static_cast<size_t>(kRate) * 2 * 2);
  uint32_t x = 7;
  for (int16_t& v : noise) v = static_cast<int16_t>((x = x * 1664525u + 1013904223u) >> 17);
  for (int32_t engine : {DSP_ENGINE_FAST, DSP_ENGINE_FINE, DSP_ENGINE_FINE_LIGHT}) {
    SCOPED_TRACE(engine);
    TProcessChain chain;
    chain.SetFormat(kRate, 2);
    TEffectSettings s;
    s.engine = engine;
    chain.Apply(s);
    EXPECT_TRUE(Through(chain, noise) == noise);

    s.bassLevel = TEffectSettings::BassLevel(60);
    TProcessChain bass;
    bass.SetFormat(kRate, 2);
    bass.Apply(s);
    TDCTrueBass alone;
    alone.Enabled = true;
    alone.Seperate = false;
    alone.ProcessMessages = true;
    alone.SampleSize = 8192;
    alone.SetSampleRate(kRate);
    alone.SetVolume(0, static_cast<uint16_t>(s.bassLevel));
    std::vector<int16_t> expected = noise;
    for (size_t at = 0; at < expected.size(); at += 4096)
      alone.Process(expected.data() + at,
                    static_cast<int32_t>(std::min<size_t>(4096, expected.size() - at) * 2), kRate,
                    16, 2, false);
    const std::vector<int16_t> got = Through(bass, noise);
    EXPECT_NE(got, noise);
    EXPECT_TRUE(got == expected);
  }
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// The fine tune rides on the pitch: 0 cents sends the very float the tenths
// alone send (so existing renders keep their bytes), and cents and tenths
// that add up to the same shift give the same audio, whether set one by one,
// by Apply, or with the cents first.
TEST(ProcessChain, TheFineTuneAddsToThePitch) {
  for (int32_t t = TEffectSettings::kPitchRange.lo; t <= TEffectSettings::kPitchRange.hi; ++t)
    ASSERT_EQ(TEffectSettings::PitchSemitones(t, 0), TEffectSettings::PitchSemitones(t)) << t;

  const std::vector<int16_t> tone = test::Tone16(kRate, 2, 0.5, 330.0);
  auto render = [&](int32_t tenths, int32_t cents, bool centsFirst, bool apply) {
    TProcessChain chain;
    chain.SetFormat(kRate, 2);
    if (apply) {
      TEffectSettings s;
      s.pitchTenths = tenths;
      s.fineCents = cents;
      chain.Apply(s);
    } else if (centsFirst) {
      chain.SetCents(cents);
      chain.SetPitch(tenths);
    } else {
      chain.SetPitch(tenths);
      chain.SetCents(cents);
    }
    EXPECT_EQ(chain.Settings().fineCents, cents);
    return Through(chain, tone);
  };
  const struct {
    int32_t tenths, cents, sameTenths;
  } cases[] = {{0, 50, 5}, {10, -50, 5}, {-20, 30, -17}, {0, -40, -4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tenths << " tenths " << c.cents << " cents");
    const std::vector<int16_t> reference = render(c.sameTenths, 0, false, false);
    EXPECT_TRUE(render(c.tenths, c.cents, false, false) == reference);
    EXPECT_TRUE(render(c.tenths, c.cents, true, false) == reference);
    EXPECT_TRUE(render(c.tenths, c.cents, false, true) == reference);
  }
  EXPECT_FALSE(render(0, 1, false, false) == render(0, 0, false, false)) << "a cent is heard";
}

}  // namespace
}  // namespace tvx
