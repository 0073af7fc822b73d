#include "dsplib/samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tvx::dsp {
namespace {

// The engine's drain runs on the processor's widest path; it must give the
// bytes of the plain rule for every value, including the ones that clip, tie
// or are not numbers, and for every tail length.
TEST(ToInt16, WidePathEqualsThePlainRule) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {0.0f,
                               -0.0f,
                               1.0f,
                               -1.0f,
                               0.999969f,
                               -0.999985f,
                               1.5f / 32768.0f,
                               2.5f / 32768.0f,
                               -1.5f / 32768.0f,
                               -2.5f / 32768.0f,
                               32767.5f / 32768.0f,
                               -32767.5f / 32768.0f,
                               -32768.5f / 32768.0f,
                               1e30f,
                               -1e30f,
                               3e38f,
                               inf,
                               -inf,
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min()};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> wide(-1.2f, 1.2f);
  for (int i = 0; i < 20000; ++i) values.push_back(wide(rng));
  // Exact half steps, where ties to even matter.
  for (int k = -70000; k <= 70000; k += 7) values.push_back((k + 0.5f) / 32768.0f);

  for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, values.size()}) {
    std::vector<int16_t> wideOut(n, 99), plainOut(n, 99);
    ToInt16(values.data(), wideOut.data(), static_cast<int64_t>(n));
    ToInt16Plain(values.data(), plainOut.data(), static_cast<int64_t>(n));
    ASSERT_EQ(wideOut, plainOut) << "n = " << n;
  }
}

TEST(ToInt16, ClipsRoundsAndZeroesNaN) {
  const float in[] = {1.0f,
                      -1.0f,
                      2.5f / 32768.0f,
                      3.5f / 32768.0f,
                      std::numeric_limits<float>::quiet_NaN(),
                      -2.0f,
                      0.5f,
                      -0.25f,
                      1e-9f};
  int16_t out[9];
  ToInt16(in, out, 9);
  const int16_t expected[] = {32767, -32768, 2, 4, 0, -32768, 16384, -8192, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

}  // namespace
}  // namespace tvx::dsp
