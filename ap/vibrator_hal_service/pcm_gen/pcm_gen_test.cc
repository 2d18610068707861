/*
 * Checks the PWLE renderer, the sample counts and the resampler against values computed
 * independently in double precision or written out by hand. Durations are picked to give round
 * numbers, mostly 10 ms, which is 480 samples at 48000 Hz. Sample comparisons allow for
 * single-precision phase build-up, while sizes, resampled inputs and silent stretches are compared
 * exactly.
 */
#include "pcm_gen/pcm_gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace pcm_gen {
namespace {

// Distance of `phase` from `reference` on the circle.
double AngleBetween(double phase, double reference) {
  // The shorter way round is taken: 0.1 and 2 pi - 0.1 differ by 0.2, not by nearly a full turn.
  // Without this an end phase just under 2 pi would look far from 0.
  const double d = std::fmod(std::fabs(phase - reference), 2 * std::numbers::pi);
  return std::min(d, 2 * std::numbers::pi - d);
}

TEST(PwleTypeTest, RampAtOneHundredHertz) {
  const PwleType pwle = PwleType::create({{0, 0, 100}, {10, 1, 100}}, "ramp", 0);
  ASSERT_EQ(pwle.samples.size(), 480u);
  ASSERT_EQ(pwle.harmonic_samples.size(), 480u);
  // Phase advance per sample. At 100 Hz, 480 samples make exactly one turn.
  const double step = 2 * std::numbers::pi * 100 / 48000;
  for (size_t l = 0; l < 480; ++l) {
    const double amplitude = static_cast<double>(l) / 480;
    EXPECT_NEAR(pwle.samples[l], std::sin(step * static_cast<double>(l)) * amplitude, 1e-4) << l;
    const double psi = step * static_cast<double>(l);
    // The tolerance is double that of the plain sine, since the phase error is multiplied by 2 and
    // 3 in the harmonics.
    EXPECT_NEAR(pwle.harmonic_samples[l],
                amplitude * (std::sin(psi) + 0.65 * std::sin(2 * psi) + 0.52 * std::sin(3 * psi)),
                2e-4)
        << l;
  }
  EXPECT_EQ(pwle.samples[0], 0.0f);
  // One full turn ends near 0 or just under 2 pi depending on rounding, hence the comparison on
  // the circle and the separate range check.
  EXPECT_LT(AngleBetween(pwle.end_phase, 480 * step), 1e-3);
  EXPECT_GE(pwle.end_phase, 0.0f);
  EXPECT_LT(pwle.end_phase, 6.2831855f);
  EXPECT_EQ(pwle.last_level, 1.0f);
  EXPECT_EQ(pwle.last_frequency, 100.0f);
  EXPECT_EQ(pwle.sample_rate, 48000u);
  EXPECT_EQ(pwle.points.size(), 2u);
}

TEST(PwleTypeTest, TailsAndEmptyEnvelopes) {
  const PwleType tailed = PwleType::create({{0, 0, 100}, {10, 1, 100}}, "tail", 0.01f);
  // 480 samples of ramp and 0.01 s x 48000 = 480 of tail. The harmonic list stays at 480 because
  // it gets no tail.
  ASSERT_EQ(tailed.samples.size(), 960u);
  EXPECT_TRUE(std::all_of(tailed.samples.begin() + 480, tailed.samples.end(),
                          [](float s) { return s == 0; }));
  EXPECT_EQ(tailed.harmonic_samples.size(), 480u);

  // A single point forms no segment, so even the requested tail is dropped and the end values keep
  // their defaults.
  const PwleType one = PwleType::create({{10, 1, 100}}, "one", 0.01f);
  EXPECT_TRUE(one.samples.empty());
  EXPECT_TRUE(one.harmonic_samples.empty());
  EXPECT_EQ(one.end_phase, 0.0f);
  EXPECT_EQ(one.last_level, 0.0f);

  // Segments under 1/48 ms render nothing; the tail still comes.
  const PwleType zero =
      PwleType::create({{0, 1, 100}, {0, 1, 100}, {0.02f, 1, 100}, {-5, 1, 100}}, "zero", 0.01f);
  // 0.02 ms x 48 is 0.96 of a sample and rounds down to 0, and the negative duration counts as 0
  // too. What remains is the 480-sample tail.
  EXPECT_EQ(zero.samples.size(), 480u);
  EXPECT_TRUE(zero.harmonic_samples.empty());
  EXPECT_EQ(PwleSampleCount(zero.points, 0.01f), 480u);
  EXPECT_EQ(PwleSampleCount(tailed.points, 0.01f), 960u);
  // At 8000 Hz a tail of 0.01 s is 80 samples, on top of the 100 given.
  EXPECT_EQ(PcmSampleCount(100, 8000, 0.01f), 180u);

  const PcmType pcm = PcmType::create(std::vector<float>(100, 0.5f), 8000, "pcm", 0.01f);
  ASSERT_EQ(pcm.samples.size(), 180u);
  EXPECT_EQ(pcm.samples[99], 0.5f);
  EXPECT_EQ(pcm.samples[100], 0.0f);
  EXPECT_EQ(pcm.sample_rate, 8000u);
}

TEST(PwleTypeTest, ZeroDurationSegmentHandsOverItsEndPoint) {
  // The second segment has no samples: the third starts at level 0.25 and
  // 300 Hz, not at the first segment's end.
  const PwleType pwle =
      PwleType::create({{0, 0, 100}, {10, 1, 100}, {0, 0.25f, 300}, {10, 0.25f, 300}}, "gap", 0);
  // 480 + 0 + 480: the middle segment adds nothing to the length.
  ASSERT_EQ(pwle.samples.size(), 960u);
  float peak = 0;
  // Scans the last segment alone. At 300 Hz a period is 160 samples, so the crest is hit and the
  // peak shows the level.
  for (size_t i = 480; i < 960; ++i) peak = std::max(peak, std::fabs(pwle.samples[i]));
  EXPECT_NEAR(peak, 0.25f, 1e-3);
  // 300 Hz over 10 ms is three periods: the phase returns to where the
  // segment started.
  EXPECT_LT(AngleBetween(pwle.end_phase, 2 * std::numbers::pi * (100.0 * 0.01 + 300.0 * 0.01)),
            1e-3);
  EXPECT_EQ(pwle.last_frequency, 300.0f);

  // At 0 Hz the phase stays at 0, so the output is silent even though the level is 1.
  const PwleType still = PwleType::create({{0, 1, 0}, {10, 1, 0}}, "still", 0);
  ASSERT_EQ(still.harmonic_samples.size(), 480u);
  EXPECT_TRUE(std::all_of(still.harmonic_samples.begin(), still.harmonic_samples.end(),
                          [](float s) { return s == 0; }));
}

TEST(ResampleTest, RatesAndInterpolation) {
  std::vector<float> ramp(800);
  for (size_t q = 0; q < ramp.size(); ++q) ramp[q] = std::sin(static_cast<float>(q) * 0.37f);
  const std::vector<float> up = resample(ramp, 8000, 48000);
  ASSERT_EQ(up.size(), 4800u);
  // Output 6q falls exactly on input q, so the cubic has t = 0 and returns the input bit for bit;
  // hence EXPECT_EQ on floats.
  for (size_t q = 0; q < 800; ++q) EXPECT_EQ(up[6 * q], ramp[q]) << q;
  // Between inputs the cubic follows the curve.
  EXPECT_NEAR(up[603], std::sin(100.5f * 0.37f), 3e-3);

  // Three values are too few for the cubic and take the linear path. The last six outputs lie at
  // or past the final input and hold its value, 0.
  const std::vector<float> three = resample({0, 1, 0}, 8000, 48000);
  const std::vector<float> linear = {0, 1.0f / 6, 2.0f / 6, 0.5f, 4.0f / 6, 5.0f / 6,
                                     1, 5.0f / 6, 4.0f / 6, 0.5f, 2.0f / 6, 1.0f / 6,
                                     0, 0,        0,        0,    0,        0};
  ASSERT_EQ(three.size(), 18u);
  for (size_t i = 0; i < 18; ++i) EXPECT_NEAR(three[i], linear[i], 1e-6) << i;
  EXPECT_EQ(three[3], 0.5f);

  // Six inputs at a ratio of 1/6 give one output, at position 0. It equals the first input and not
  // a mean: nothing is averaged on the way down.
  const std::vector<float> down = resample({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 48000, 8000);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0], 0.1f);

  EXPECT_EQ(resample(ramp, 48000, 48000), ramp);
  EXPECT_TRUE(resample({}, 8000, 48000).empty());
  EXPECT_EQ(ResampledCount(800, 8000, 48000), 4800u);
  EXPECT_EQ(ResampledCount(3, 48000, 8000), 1u);  // 0.5 rounds away from zero
}

}  // namespace
}  // namespace pcm_gen
