#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "render/cdgcompanion.h"
#include "support/Fixtures.h"

namespace tvx {
namespace {

constexpr size_t kP = TCdgStretcher::kPacketBytes;

// n packets; packet i carries its index in bytes 1..4, and every k-th packet
// (k > 0) is a graphics instruction (command 9), the others command 1.
std::vector<uint8_t> Packets(size_t n, size_t graphicsEvery = 0) {
  std::vector<uint8_t> data(n * kP);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = &data[i * kP];
    p[0] = graphicsEvery && i % graphicsEvery == 0 ? 9 : 1;
    for (int b = 0; b < 4; ++b) p[1 + b] = static_cast<uint8_t>((i + 1) >> (8 * b));
    for (size_t b = 5; b < kP; ++b) p[b] = static_cast<uint8_t>(i * 7 + b);
  }
  return data;
}

// Index+1 of a packet as Packets wrote it; 0 for an inserted empty packet.
uint32_t Id(const uint8_t* p) {
  return p[1] | p[2] << 8 | p[3] << 16 | static_cast<uint32_t>(p[4]) << 24;
}

// Runs data through the stretcher in the companion's 2,400-byte reads.
std::vector<uint8_t> Stretch(const std::vector<uint8_t>& data, int32_t tempo) {
  TCdgStretcher s(tempo);
  std::vector<uint8_t> out;
  for (size_t at = 0; at < data.size(); at += TCdgStretcher::kReadBytes)
    s.Process(data.data() + at, std::min(TCdgStretcher::kReadBytes, data.size() - at), out);
  return out;
}

TEST(CdgCompanion, UnchangedTempoCopiesPacketForPacket) {
  const auto in = Packets(1000, 3);
  EXPECT_EQ(Stretch(in, 0), in);
}

TEST(CdgCompanion, FasterDropsAtMostTwentyInEveryHundredAndNeverGraphics) {
  const auto in = Packets(1000, 4);
  const auto out = Stretch(in, 25);
  ASSERT_EQ(out.size() % kP, 0u);
  // The output is the input with packets left out, in order; none of them 9.
  size_t next = 0;
  std::vector<int> dropped(10, 0);
  for (size_t o = 0; o < out.size(); o += kP) {
    const uint32_t id = Id(&out[o]);
    ASSERT_GT(id, next) << "order kept";
    for (size_t skipped = next + 1; skipped < id; ++skipped) {
      EXPECT_NE(in[(skipped - 1) * kP], 9) << "a graphics packet was dropped";
      ++dropped[(skipped - 1) / 100];
    }
    next = id;
  }
  for (size_t skipped = next + 1; skipped <= 1000; ++skipped) ++dropped[(skipped - 1) / 100];
  for (int d : dropped) EXPECT_EQ(d, 20);
  EXPECT_EQ(out.size(), 800 * kP);
}

TEST(CdgCompanion, FasterKeepsGraphicsWhenTooFewMayGo) {
  // 90 of every 100 are graphics: only 10 may go per read.
  std::vector<uint8_t> in = Packets(300);
  for (size_t i = 0; i < 300; ++i)
    if (i % 10 != 0) in[i * kP] = 9;
  const auto out = Stretch(in, 25);
  for (size_t o = 0; o < out.size(); o += kP) EXPECT_TRUE(out[o] == 9 || out[o] == 1);
  size_t graphics = 0;
  for (size_t o = 0; o < out.size(); o += kP) graphics += out[o] == 9;
  EXPECT_EQ(graphics, 270u);
  EXPECT_EQ(out.size(), 270 * kP);
}

TEST(CdgCompanion, SlowerInsertsBeforeEveryFourthPacket) {
  const auto in = Packets(40);
  const auto out = Stretch(in, -20);
  std::vector<size_t> before;  // input index of the packet an empty one precedes
  size_t inputIndex = 0;
  for (size_t o = 0; o < out.size(); o += kP) {
    if (Id(&out[o]) == 0) {
      for (size_t b = 0; b < kP; ++b) ASSERT_EQ(out[o + b], 0);
      before.push_back(inputIndex);
    } else {
      EXPECT_EQ(Id(&out[o]), inputIndex + 1);
      ++inputIndex;
    }
  }
  EXPECT_EQ(inputIndex, 40u);
  EXPECT_EQ(before, (std::vector<size_t>{4, 8, 12, 16, 20, 24, 28, 32, 36}));
}

TEST(CdgCompanion, LengthFollowsTheAudioAcrossTheTempoRange) {
  const auto in = Packets(30000);
  // Below -50 % several empty packets go before one input packet.
  for (int32_t t : {-75, -60, -51, -50, -33, -20, -1, 1, 10, 25, 50, 100}) {
    const auto out = Stretch(in, t);
    const double ratio = static_cast<double>(out.size()) / in.size();
    EXPECT_NEAR(ratio, 100.0 / (t + 100), 0.01) << "tempo " << t;
  }
}

TEST(CdgCompanion, TrailingPartialPacketIsDropped) {
  test::TTempDir dir;
  auto in = Packets(250);
  in.resize(in.size() + 7, 0xAB);
  test::WriteFile(dir.File("a.cdg"), in.data(), in.size());
  StretchCdgFile(dir.File("a.cdg"), dir.File("b.cdg"), 0);
  const auto out = test::ReadFile(dir.File("b.cdg"));
  ASSERT_EQ(out.size(), 250 * kP);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
}

TEST(CdgCompanion, FilesAndCompanionNames) {
  test::TTempDir dir;
  EXPECT_EQ(FindCdgCompanion(dir.File("song.mp3")), "");
  const auto in = Packets(10);
  test::WriteFile(dir.File("song.CDG"), in.data(), in.size());
  EXPECT_EQ(FindCdgCompanion(dir.File("song.mp3")), dir.File("song.CDG"));
  test::WriteFile(dir.File("song.cdg"), in.data(), in.size());
  EXPECT_EQ(FindCdgCompanion(dir.File("song.mp3")), dir.File("song.cdg"));
  EXPECT_EQ(FindCdgCompanion(dir.File("song")), dir.File("song.cdg"));
  EXPECT_THROW(StretchCdgFile(dir.File("missing.cdg"), dir.File("x.cdg"), 0), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.cdg")));
  EXPECT_THROW(StretchCdgFile(dir.File("song.cdg"), dir.File("no/such/x.cdg"), 0),
               std::runtime_error);
}

}  // namespace
}  // namespace tvx
