// The sample-format converter behind NewSRC: each source type's extremes,
// rounding and clipping, frames split across calls, flush, and the pairs of
// formats it refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dsplib/audiodsp.h"

namespace {

struct TConverterDeleter {
  void operator()(void* h) const { DeleteSRC(h); }
};
using TConverter = std::unique_ptr<void, TConverterDeleter>;

TConverter MakeConverter(int32_t type, int32_t channels, int32_t rate = 44100) {
  return TConverter(NewSRC(rate, rate, channels, channels, type, 2, 96, 8000, 1024));
}

std::vector<int16_t> Convert(void* src, const std::vector<uint8_t>& in) {
  std::vector<int16_t> out(in.size() + 16);
  int32_t count = -1;
  SRC_process(src, in.data(), static_cast<int32_t>(in.size()), out.data(), &count);
  EXPECT_GE(count, 0);
  EXPECT_EQ(count % 2, 0);
  out.resize(static_cast<size_t>(count) / 2);
  return out;
}

void Append24(std::vector<uint8_t>& bytes, int32_t v) {
  for (int i = 0; i < 3; ++i)
    bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
template <typename T>
void AppendRaw(std::vector<uint8_t>& bytes, T v) {
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  bytes.insert(bytes.end(), b, b + sizeof(T));
}

struct TCase {
  double input;  // the sample's value in its own type (a float for type 16)
  int16_t expected;
};

struct TTypeTable {
  const char* name;
  int32_t type;
  std::vector<TCase> cases;
};

std::vector<uint8_t> Encode(int32_t type, const std::vector<TCase>& cases) {
  std::vector<uint8_t> bytes;
  for (const TCase& c : cases) {
    switch (type) {
      case 1:
        bytes.push_back(static_cast<uint8_t>(c.input));
        break;
      case 2:
        AppendRaw(bytes, static_cast<int16_t>(c.input));
        break;
      case 4:
        Append24(bytes, static_cast<int32_t>(c.input));
        break;
      case 8:
        AppendRaw(bytes, static_cast<int32_t>(c.input));
        break;
      case 16:
        AppendRaw(bytes, static_cast<float>(c.input));
        break;
    }
  }
  return bytes;
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ties go to the even neighbour; results beyond 16 bits clip.
const std::vector<TTypeTable> kTables = {
    {"u8", 1, {{0, -32768}, {1, -32512}, {127, -256}, {128, 0}, {129, 256}, {255, 32512}}},
    {"int16", 2, {{-32768, -32768}, {-1, -1}, {0, 0}, {1234, 1234}, {32767, 32767}}},
    {"int24",
     4,
     {{8388607, 32767},     // 0x7FFFFF: 32767.996 rounds up to 32768, clips
      {-8388608, -32768},   // 0x800000
      {0x7FFF80, 32767},    // 32767.5, a tie that would round to 32768: clips
      {0x7FFF7F, 32767},    // 32767.496
      {0x7FFE80, 32766},    // 32766.5: tie to even
      {0x80, 0},            // 0.5: tie to even
      {0x180, 2},           // 1.5: tie to even
      {0x7F, 0},            // 0.496
      {0x81, 1},            // 0.504
      {0xFF, 1},            // 0.996
      {-0x80, 0},           // -0.5: tie to even
      {-0x180, -2},         // -1.5: tie to even
      {-0x81, -1},          // -0.504
      {-0x7FFF80, -32768},  // -32767.5: tie to even
      {-0x7FFE80, -32766},  // -32766.5: tie to even
      {0, 0}}},
    {"int32",
     8,
     {{2147483647.0, 32767},
      {-2147483648.0, -32768},
      {0x7FFF8000, 32767},  // 32767.5: clips
      {0x7FFF7FFF, 32767},
      {0x8000, 0},
      {0x18000, 2},
      {0x8001, 1},
      {-0x8000, 0},
      {-0x18000, -2},
      {-0x8001, -1},
      {0, 0}}},
    {"float",
     16,
     {{1.0, 32767},  // full scale is 32768: +1.0 clips
      {-1.0, -32768},
      {0.5, 16384},
      {-0.5, -16384},
      {2.0, 32767},
      {-2.0, -32768},
      {kInf, 32767},
      {-kInf, -32768},
      {kNaN, 0},
      {-0.0, 0},
      {1e-10, 0},
      {0.5 / 32768, 0},  // ties to even
      {1.5 / 32768, 2},
      {-1.5 / 32768, -2},
      {32766.5 / 32768, 32766},
      {32767.4 / 32768, 32767},
      {-32767.6 / 32768, -32768},
      {1e30, 32767},
      {-1e30, -32768}}},
};

TEST(SampleConverter, EachTypeRoundsAndClipsAtItsExtremes) {
  for (const TTypeTable& table : kTables) {
    SCOPED_TRACE(table.name);
    TConverter src = MakeConverter(table.type, 1);
    ASSERT_TRUE(src);
    const std::vector<int16_t> out = Convert(src.get(), Encode(table.type, table.cases));
    ASSERT_EQ(out.size(), table.cases.size());
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(out[i], table.cases[i].expected) << "input " << table.cases[i].input;
  }
}

TEST(SampleConverter, KeepsChannelsInterleavedInOrder) {
  TConverter src = MakeConverter(4, 3);
  ASSERT_TRUE(src);
  std::vector<uint8_t> in;
  for (int32_t v : {0x100, -0x200, 0x300, 0x7FFFFF, -8388608, 0}) Append24(in, v);
  EXPECT_EQ(Convert(src.get(), in), (std::vector<int16_t>{1, -2, 3, 32767, -32768, 0}));
}

// A stream cut at arbitrary byte positions converts exactly as in one call:
// the partial frame at the end of each call is completed by the next.
TEST(SampleConverter, FramesSplitAcrossCallsMatchOneCall) {
  std::mt19937 random(7);
  for (int32_t type : {1, 2, 4, 8, 16}) {
    SCOPED_TRACE(type);
    const int32_t channels = 2;
    std::vector<uint8_t> in(6000 * 3 * 4 / 2);  // a whole number of frames of every width
    for (uint8_t& b : in) b = static_cast<uint8_t>(random());
    if (type == 16)  // keep floats finite and inside full scale
      for (size_t i = 0; i + 4 <= in.size(); i += 4) {
        const float f = std::uniform_real_distribution<float>(-1.2f, 1.2f)(random);
        std::memcpy(&in[i], &f, 4);
      }

    TConverter whole = MakeConverter(type, channels);
    TConverter pieces = MakeConverter(type, channels);
    ASSERT_TRUE(whole && pieces);
    const std::vector<int16_t> expected = Convert(whole.get(), in);

    std::vector<int16_t> got;
    size_t at = 0;
    while (at < in.size()) {
      const size_t n = std::min<size_t>(in.size() - at, 1 + random() % 23);
      const std::vector<uint8_t> piece(in.begin() + at, in.begin() + at + n);
      const std::vector<int16_t> out = Convert(pieces.get(), piece);
      got.insert(got.end(), out.begin(), out.end());
      at += n;
    }
    EXPECT_EQ(got, expected);
    int32_t count = -1;
    SRC_flush(pieces.get(), nullptr, &count);
    EXPECT_EQ(count, 0);
  }
}

TEST(SampleConverter, HeldPartialFrameIsCompletedOrDroppedByFlush) {
  TConverter src = MakeConverter(4, 2);  // 6-byte frames
  ASSERT_TRUE(src);
  std::vector<uint8_t> in;
  for (int32_t v : {0x100, 0x200, 0x300, 0x400}) Append24(in, v);

  // 1 frame and 4 bytes of the next: one frame out, 4 bytes held.
  std::vector<int16_t> out = Convert(src.get(), std::vector<uint8_t>(in.begin(), in.begin() + 10));
  EXPECT_EQ(out, (std::vector<int16_t>{1, 2}));
  // 1 more byte still does not complete it.
  EXPECT_TRUE(Convert(src.get(), std::vector<uint8_t>(in.begin() + 10, in.begin() + 11)).empty());
  out = Convert(src.get(), std::vector<uint8_t>(in.begin() + 11, in.end()));
  EXPECT_EQ(out, (std::vector<int16_t>{3, 4}));

  // Flush drops an incomplete frame and writes nothing; the next stream starts
  // on a frame boundary.
  Convert(src.get(), std::vector<uint8_t>(in.begin(), in.begin() + 5));
  int32_t count = -1;
  int16_t sink[8] = {};
  SRC_flush(src.get(), sink, &count);
  EXPECT_EQ(count, 0);
  SRC_flush(src.get(), sink, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Convert(src.get(), in), (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST(SampleConverter, RefusesWhatItCannotConvert) {
  struct TArgs {
    int32_t srcRate, dstRate, srcChannels, dstChannels, srcType, dstType;
  };
  const TArgs refused[] = {
      {44100, 44100, 2, 2, -1, 2},   // the code for an unknown width
      {44100, 44100, 2, 2, 0, 2},    //
      {44100, 44100, 2, 2, 3, 2},    //
      {44100, 44100, 2, 2, 32, 2},   //
      {44100, 44100, 2, 2, 4, 1},    // only 16-bit output
      {44100, 44100, 2, 2, 4, 16},   //
      {44100, 44100, 2, 2, 4, -1},   //
      {44100, 48000, 2, 2, 4, 2},    // no rate conversion
      {44100, 44100, 2, 1, 4, 2},    // no channel mapping
      {44100, 44100, 0, 0, 4, 2},    //
      {44100, 44100, -1, -1, 4, 2},  //
      {44100, 44100, 65536, 65536, 4, 2},
  };
  for (const TArgs& a : refused) {
    void* h = NewSRC(a.srcRate, a.dstRate, a.srcChannels, a.dstChannels, a.srcType, a.dstType, 96,
                     8000, 1024);
    EXPECT_EQ(h, nullptr) << a.srcChannels << " ch, type " << a.srcType << " -> " << a.dstType
                          << ", " << a.srcRate << " -> " << a.dstRate;
    DeleteSRC(h);
  }
  for (int32_t type : {1, 2, 4, 8, 16})
    for (int32_t channels : {1, 2, 6}) EXPECT_TRUE(MakeConverter(type, channels)) << type;
}

TEST(SampleConverter, NullHandlesAndEmptyInputWriteNothing) {
  int16_t out[4] = {};
  const uint8_t in[4] = {1, 2, 3, 4};
  int32_t count = -1;
  SRC_process(nullptr, in, 4, out, &count);
  EXPECT_EQ(count, 0);
  count = -1;
  SRC_flush(nullptr, out, &count);
  EXPECT_EQ(count, 0);
  DeleteSRC(nullptr);

  TConverter src = MakeConverter(2, 1);
  count = -1;
  SRC_process(src.get(), in, 0, out, &count);
  EXPECT_EQ(count, 0);
  count = -1;
  SRC_process(src.get(), in, -5, out, &count);
  EXPECT_EQ(count, 0);
  SRC_process(src.get(), in, 4, out, nullptr);  // no count to report: nothing done
}

}  // namespace
