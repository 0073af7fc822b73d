#include "effects/VocalReducer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/KaraokeMix.h"
#include "support/StemMix.h"

namespace tvx {
namespace {

// The whole of in through a reducer of capacityBytes, blockBytes at a time,
// then flushes until a flush gives nothing.
std::vector<int16_t> Reduce(const std::vector<int16_t>& in, uint32_t rate, int32_t blockBytes,
                            int32_t capacityBytes = 65536,
                            double depthDb = TDCVocalReducer::kDefaultDepthDb) {
  TDCVocalReducer reducer(capacityBytes);
  reducer.SetSampleRate(static_cast<int32_t>(rate));
  reducer.SetDepthDb(depthDb);
  std::vector<uint8_t> block(static_cast<size_t>(capacityBytes));
  std::vector<int16_t> out;
  auto take = [&](int32_t length) {
    const auto* s = reinterpret_cast<const int16_t*>(block.data());
    out.insert(out.end(), s, s + length / 2);
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
  const size_t total = in.size() * 2;
  for (size_t at = 0; at < total; at += static_cast<size_t>(blockBytes)) {
    int32_t length = static_cast<int32_t>(std::min<size_t>(blockBytes, total - at));
    std::memcpy(block.data(), bytes + at, static_cast<size_t>(length));
    reducer.Process(block.data(), length, false);
    take(length);
  }
  for (int calls = 0; calls < 1000; ++calls) {
    int32_t length = 0;
    reducer.Process(block.data(), length, true);
    if (length == 0) break;
    take(length);
  }
  EXPECT_EQ(reducer.HeldFrames(), 0);
  return out;
}

TEST(VocalReducer, LowersTheCentreVoiceAndKeepsThePannedPartsAndTheBass) {
  const test::TKaraokeMix mix = test::MakeKaraokeMix();
  const std::vector<int16_t> out = Reduce(mix.samples, mix.rate, 8192);
  ASSERT_EQ(out.size(), mix.samples.size());
  EXPECT_LE(test::PartLevelDb(mix, out, test::TMixPart::Voice), -20.0);
  for (test::TMixPart kept : {test::TMixPart::Left, test::TMixPart::Right, test::TMixPart::Bass})
    EXPECT_NEAR(test::PartLevelDb(mix, out, kept), 0.0, 1.0) << static_cast<int>(kept);
  // A smaller depth leaves that much of the voice.
  for (double depthDb : {6.0, 12.0}) {
    const std::vector<int16_t> gentle = Reduce(mix.samples, mix.rate, 8192, 65536, depthDb);
    EXPECT_NEAR(test::PartLevelDb(mix, gentle, test::TMixPart::Voice), -depthDb, 1.5) << depthDb;
  }
}

// Blocks of any size, down to one frame, and a capacity that makes the
// flush take several calls: the same bytes, aligned with the input (a part
// panned to one side comes out as it went in).
TEST(VocalReducer, OutputIsAlignedAndTheSameForAnyBlocking) {
  const uint32_t rate = 44100;
  std::vector<int16_t> side(rate * 2);
  for (size_t i = 0; i < side.size() / 2; ++i)
    side[2 * i] =
        static_cast<int16_t>(9000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
  const std::vector<int16_t> reference = Reduce(side, rate, 8192);
  ASSERT_EQ(reference.size(), side.size());
  int worst = 0;
  for (size_t i = 0; i < side.size(); ++i)
    worst = std::max(worst, std::abs(reference[i] - side[i]));
  EXPECT_LE(worst, 1);

  const test::TKaraokeMix mix = test::MakeKaraokeMix();
  const std::vector<int16_t> whole = Reduce(mix.samples, mix.rate, 8192);
  struct {
    int32_t blockBytes, capacityBytes;
  } cases[] = {{4, 65536}, {4 * 1023, 65536}, {4 * 5000, 65536}, {4000, 4000}};
  for (const auto& c : cases)
    EXPECT_EQ(Reduce(mix.samples, mix.rate, c.blockBytes, c.capacityBytes), whole)
        << c.blockBytes << " bytes a block, " << c.capacityBytes << " of capacity";
}

// A mix of separate stems in which a side part holds the voice's notes and the
// voice has vibrato: each stem's part of the output, found by leaving it out.
// The output is nearer the instrumental than a plain centre cut, which takes
// the side parts' middle with the voice.
TEST(VocalReducer, StemsOfASongKeepAllButTheVoice) {
  struct {
    bool reverb;
    double voiceAtMostDb;
  } cases[] = {{false, -10.0}, {true, -6.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reverb ? "with reverb" : "dry");
    const test::TStemMix mix = test::MakeStemMix(c.reverb, 4.8);
    auto reduce = [&](const std::vector<int16_t>& in) { return Reduce(in, mix.rate, 8192); };
    const std::vector<int16_t> out = reduce(mix.Mix());
    ASSERT_EQ(out.size(), mix.Mix().size());
    auto level = [&](test::TStem s, double belowHz = 0) {
      return test::StemLevelDb(mix, static_cast<size_t>(s), reduce, out, belowHz);
    };
    const double voice = level(test::TStem::Voice), bass = level(test::TStem::Bass, 150.0),
                 drums = level(test::TStem::Drums), left = level(test::TStem::SideLeft),
                 right = level(test::TStem::SideRight);
    EXPECT_LE(voice, c.voiceAtMostDb);
    EXPECT_NEAR(bass, 0.0, 0.5);
    // The left part plays the voice's own notes in its octave.
    EXPECT_NEAR(left, 0.0, 4.0);
    EXPECT_NEAR(right, 0.0, 1.5);
    EXPECT_NEAR(drums, 0.0, 3.0);
    const double sdr = test::InstrumentalSdrDb(mix, out);
    const double cutSdr = test::InstrumentalSdrDb(mix, test::CentreCut(mix.Mix(), mix.rate));
    EXPECT_GT(sdr, cutSdr);
  }
}

}  // namespace
}  // namespace tvx
