#include <gtest/gtest.h>

#include <cmath>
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
  // The step is 19.999998 (see below): 19 go from the first read, and 20
  // from every later one once the remainder has built up.
  EXPECT_EQ(dropped[0], 19);
  for (size_t r = 1; r < dropped.size(); ++r) EXPECT_EQ(dropped[r], 20) << "read " << r;
  EXPECT_EQ(out.size(), 801 * kP);
}

// Packets kept from each read of 100 that may all be dropped. The ratio and
// the step are floats rounded only when stored: at +25 the ratio is
// 0.800000012, 100 x ratio 80.0000012 and the step 19.999998 (20 if the
// product were rounded to a float first), so the first read drops 19 and
// every later one 20. At +45 the step is 31.034481: its fraction 0.034481
// passes 1 in the 30th read (in the 29th with the twice-rounded 31.034485).
TEST(CdgCompanion, FasterStepIsTheExactDifferenceRoundedOnce) {
  struct TCase {
    int32_t tempo;
    std::vector<size_t> kept;  // per read
  };
  std::vector<size_t> at45(29, 69);
  at45.push_back(68);
  std::vector<size_t> at25(10, 80);
  at25[0] = 81;
  const TCase cases[] = {{25, at25}, {45, at45}};
  for (const TCase& c : cases) {
    TCdgStretcher s(c.tempo);
    const auto read = Packets(100);
    for (size_t r = 0; r < c.kept.size(); ++r) {
      std::vector<uint8_t> out;
      s.Process(read.data(), read.size(), out);
      EXPECT_EQ(out.size() / kP, c.kept[r]) << "tempo " << c.tempo << ", read " << r;
    }
  }
}

// The input indices that empty packets precede, over the first n packets.
std::vector<size_t> InsertionPoints(int32_t tempo, size_t n) {
  const auto out = Stretch(Packets(n), tempo);
  std::vector<size_t> before;
  size_t inputIndex = 0;
  for (size_t o = 0; o < out.size(); o += kP) {
    if (Id(&out[o]) == 0)
      before.push_back(inputIndex);
    else
      ++inputIndex;
  }
  return before;
}

TEST(CdgCompanion, SlowerPointsFollowTheStepRoundedOnce) {
  // -24 %: step 31.578945, interval 3.1666670; point 9 is 28.500003 -> 29 and
  // point 27 85.500008 -> 86 (28 and 85 from the twice-rounded step).
  const std::vector<size_t> at24 = {3,  6,  10, 13, 16, 19, 22, 25, 29, 32, 35, 38, 41, 44, 48, 51,
                                    54, 57, 60, 63, 67, 70, 73, 76, 79, 82, 86, 89, 92, 95, 98};
  EXPECT_EQ(InsertionPoints(-24, 100), at24);

  // -40 %: step 66.666664 and an interval of exactly 1.5: point k is 1.5 k
  // rounded half to even, 2, 3, 4, 6, 8, 9, 10, 12, ... (1.5000002 with the
  // twice-rounded step: 2, 3, 5, 6, 8, 9, 11, ...).
  const size_t n = 30000;
  std::vector<size_t> at40;
  for (size_t k = 1; 3 * k / 2 < n; ++k) {
    size_t point = 3 * k / 2;  // 1.5 k, or its lower neighbour when 1.5 k is a half
    if (k % 2 == 1 && point % 2 == 1) ++point;
    if (point < n) at40.push_back(point);
  }
  EXPECT_EQ(InsertionPoints(-40, n), at40);
}

// Down to -50 % the points are the Part's single-precision sum with at most
// one insertion per packet, over a companion of several minutes.
TEST(CdgCompanion, SlowerDownToHalfSpeedSumsThePointsInSinglePrecision) {
  const size_t n = 30000;  // 100 s of packets
  for (int32_t t = -50; t <= -1; ++t) {
    const float ratio = 100.0f / static_cast<float>(t + 100);
    const auto step = static_cast<float>(100.0 * static_cast<double>(ratio) - 100.0);
    const float interval = 100.0f / step;
    std::vector<size_t> expected;
    float next = interval;
    for (size_t j = 0; j < n; ++j)
      if (static_cast<size_t>(std::nearbyint(next)) == j) expected.push_back(j), next += interval;
    EXPECT_EQ(InsertionPoints(t, n), expected) << "tempo " << t;
  }
}

// At -75 % three empty packets go before each input packet, and they still do
// past 2^23 input packets, where a single-precision insertion point stops
// advancing. The companion is fed in reads as the file would be, without
// keeping the 800 MB of output.
TEST(CdgCompanion, QuarterSpeedKeepsGrowingPastTwoToTheTwentyThree) {
  TCdgStretcher s(-75);
  const auto read = Packets(100);
  const size_t reads = (size_t(1) << 23) / 100 + 1000;
  std::vector<uint8_t> out;
  out.reserve(5 * read.size());
  size_t total = 0;
  for (size_t r = 0; r < reads; ++r) {
    out.clear();
    s.Process(read.data(), read.size(), out);
    total += out.size() / kP;
    // 300 empty and 100 input packets a read (298 in the first: insertion k
    // precedes input packet k / 3 rounded). The interval, 0.33333334, is a
    // little above a third: now and then a read has one fewer.
    const size_t packets = out.size() / kP;
    ASSERT_TRUE(r == 0 ? packets == 398 : packets == 400 || packets == 399)
        << packets << " packets from read " << r;
  }
  EXPECT_NEAR(static_cast<double>(total), 400.0 * static_cast<double>(reads), 4.0);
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
  // Any letter case of the extension; the name before it as it is.
  test::WriteFile(dir.File("other.Cdg"), in.data(), in.size());
  EXPECT_EQ(FindCdgCompanion(dir.File("other.wav")), dir.File("other.Cdg"));
  EXPECT_EQ(FindCdgCompanion(dir.File("Other.wav")), "");
  EXPECT_EQ(FindCdgCompanion(dir.File("oth.wav")), "");
  EXPECT_THROW(StretchCdgFile(dir.File("missing.cdg"), dir.File("x.cdg"), 0), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.cdg")));
  EXPECT_THROW(StretchCdgFile(dir.File("song.cdg"), dir.File("no/such/x.cdg"), 0),
               std::runtime_error);
}

}  // namespace
}  // namespace tvx
