// TDCLimiter, the last stage of Prevent clipping: the ceiling always holds,
// the stream keeps its length and timeline, gain changes ramp over the
// look-ahead and recover slowly, and quiet material passes untouched.
#include "effects/Limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tvx {
namespace {

constexpr int32_t kRate = 44100;

// Quiet, then twice full scale, then quiet again: 1 kHz, mono, 16-bit scale.
std::vector<float> Burst(double quietSeconds, double loudSeconds) {
  std::vector<float> s;
  const auto part = [&](double seconds, double amplitude) {
    const size_t from = s.size();
    for (size_t n = 0; n < static_cast<size_t>(seconds * kRate); ++n)
      s.push_back(
          static_cast<float>(amplitude * 32768 * std::sin(2 * M_PI * 1000.0 * (from + n) / kRate)));
  };
  part(quietSeconds, 0.25);
  part(loudSeconds, 2.0);
  part(quietSeconds, 0.25);
  return s;
}

// In blocks of 1,000 frames, then drained.
std::vector<float> Limit(TDCLimiter& limiter, std::vector<float> s) {
  std::vector<float> out;
  for (size_t at = 0; at < s.size(); at += 1000) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(1000, s.size() - at));
    const int32_t got = limiter.Process(s.data() + at, n);
    out.insert(out.end(), s.begin() + at, s.begin() + at + got);
  }
  std::vector<float> tail(static_cast<size_t>(kRate));
  tail.resize(limiter.Drain(tail.data(), static_cast<int32_t>(tail.size())));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(Limiter, HoldsTheCeilingWithSlowGainChangesAndKeepsTheTimeline) {
  TDCLimiter limiter;
  limiter.SetFormat(kRate, 1);
  const std::vector<float> in = Burst(0.5, 0.5);
  const std::vector<float> out = Limit(limiter, in);
  ASSERT_EQ(out.size(), in.size()) << "the held frames come back at the end";
  EXPECT_EQ(limiter.HeldFrames(), 0);
  for (float v : out) ASSERT_LE(std::fabs(v), TDCLimiter::kCeiling);

  // The gain each frame got, where the tone is not near a zero crossing.
  std::vector<double> gain(in.size(), NAN);
  for (size_t n = 0; n < in.size(); ++n)
    if (std::fabs(in[n]) > 0.1 * 32768) gain[n] = out[n] / in[n];
  const size_t loudFrom = static_cast<size_t>(0.5 * kRate), loudTo = 2 * loudFrom;
  auto gainNear = [&](size_t n) {
    while (std::isnan(gain[n])) ++n;
    return gain[n];
  };
  EXPECT_NEAR(gainNear(loudFrom / 2), 1.0, 1e-6) << "quiet material passes untouched";
  // The look-ahead: the gain is down before the loud part starts, and it
  // ramps there over at least 2 ms instead of jumping.
  const double lookAhead = TDCLimiter::kLookAheadSeconds * kRate;
  double steepest = 0;
  double last = 1.0;
  size_t lastAt = loudFrom - 2 * static_cast<size_t>(lookAhead);
  for (size_t n = lastAt + 1; n < loudFrom + 100; ++n) {
    if (std::isnan(gain[n])) continue;
    steepest = std::max(steepest, (last - gain[n]) / static_cast<double>(n - lastAt));
    last = gain[n];
    lastAt = n;
  }
  EXPECT_LT(steepest * 0.002 * kRate, 0.5) << "a drop of 0.5 takes at least 2 ms";
  EXPECT_LT(gainNear(loudFrom), 0.55) << "down by the time the loud part arrives";
  // The release: slow (well under the way back 20 ms after the end), yet back
  // to unity within half a second.
  EXPECT_LT(gainNear(loudTo + kRate / 50), 0.8);
  EXPECT_GT(gainNear(loudTo + kRate * 45 / 100), 0.98);
}

// A stream that never passes the ceiling comes out sample for sample, one
// look-ahead later, which the drain gives back.
TEST(Limiter, QuietStereoPassesUnchanged) {
  TDCLimiter limiter;
  limiter.SetFormat(48000, 2);
  std::vector<float> in(2 * 30000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(20000 * std::sin(i * 0.01));
  std::vector<float> out = in;
  const int32_t first = limiter.Process(out.data(), 30000);
  EXPECT_EQ(first,
            30000 - static_cast<int32_t>(std::lround(TDCLimiter::kLookAheadSeconds * 48000)));
  out.resize(static_cast<size_t>(first) * 2);
  std::vector<float> tail(2 * 1000);
  tail.resize(2 * static_cast<size_t>(limiter.Drain(tail.data(), 1000)));
  out.insert(out.end(), tail.begin(), tail.end());
  EXPECT_EQ(out, in);
  limiter.Reset();
  EXPECT_EQ(limiter.HeldFrames(), 0);
}

}  // namespace
}  // namespace tvx
