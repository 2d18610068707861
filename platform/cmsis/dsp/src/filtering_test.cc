#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "arm_math.h"
#include "gtest/gtest.h"

namespace {

// Direct-form biquad cascade in double precision; coefficients
// {b0, b1, b2, a1, a2} with y = b·x + a1 y1 + a2 y2.
std::vector<double> ReferenceCascade(const std::vector<double>& c, const std::vector<double>& x) {
  std::vector<double> signal = x;
  for (size_t s = 0; s < c.size() / 5; ++s) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : signal) {
      const double y = c[5 * s] * v + c[5 * s + 1] * x1 + c[5 * s + 2] * x2 + c[5 * s + 3] * y1 +
                       c[5 * s + 4] * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
  return signal;
}

// A band-pass cascade of the algorithm modules (three sections at 25 Hz).
const std::vector<double> kBandPass = {0.721801817, -0.721801817, 0, 0.816743255, 0,
                                       1,           -2,           1, 1.68712366,  -0.721809387,
                                       1,           -2,           1, 1.84579885,  -0.883746862};

std::vector<double> TestSignal(size_t n, double amplitude) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = amplitude *
           (0.6 * std::sin(2 * M_PI * 1.3 * i / 25.0) + 0.3 * std::sin(2 * M_PI * 0.2 * i / 25.0) +
            0.1 * (static_cast<double>((i * 7919) % 13) - 6.0) / 6.0);
  return x;
}

TEST(CmsisFilteringTest, Df2TCascadeMatchesADoubleReferenceAcrossBlocks) {
  std::vector<float> coeffs(kBandPass.begin(), kBandPass.end());
  const std::vector<double> x = TestSignal(500, 1000.0);
  const std::vector<double> want = ReferenceCascade(kBandPass, x);
  float state[6] = {1, 1, 1, 1, 1, 1};
  arm_biquad_cascade_df2T_instance_f32 s;
  arm_biquad_cascade_df2T_init_f32(&s, 3, coeffs.data(), state);
  EXPECT_EQ(state[0], 0.0f);
  std::vector<float> out(x.size());
  // Blocks of 25 (one second), the last in place.
  for (size_t at = 0; at < x.size(); at += 25) {
    std::vector<float> in(x.begin() + at, x.begin() + at + 25);
    if (at + 25 == x.size()) {
      arm_biquad_cascade_df2T_f32(&s, in.data(), in.data(), 25);
      std::copy(in.begin(), in.end(), out.begin() + at);
    } else {
      arm_biquad_cascade_df2T_f32(&s, in.data(), out.data() + at, 25);
    }
  }
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(out[i], want[i], 2e-3) << i;
}

TEST(CmsisFilteringTest, Q31CascadeMatchesADoubleReference) {
  // Coefficients × 2^30 with post-shift 1, as the oximetry front end stores them.
  std::vector<q31_t> coeffs;
  for (double c : kBandPass) coeffs.push_back(static_cast<q31_t>(std::lround(c * 1073741824.0)));
  std::vector<double> exact;
  for (q31_t c : coeffs) exact.push_back(c / 1073741824.0);
  const std::vector<double> x = TestSignal(400, 2.0e8);
  const std::vector<double> want = ReferenceCascade(exact, x);
  q63_t state[12];
  arm_biquad_cas_df1_32x64_ins_q31 s;
  arm_biquad_cas_df1_32x64_init_q31(&s, 3, coeffs.data(), state, 1);
  std::vector<q31_t> in(x.size()), out(x.size());
  for (size_t i = 0; i < x.size(); ++i) in[i] = static_cast<q31_t>(std::lround(x[i]));
  for (size_t at = 0; at < x.size(); at += 25)
    arm_biquad_cas_df1_32x64_q31(&s, in.data() + at, out.data() + at, 25);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(out[i], want[i], 8.0) << i;
}

TEST(CmsisFilteringTest, Q31CascadeLowPassKeepsTheDcLevel) {
  // DC low-pass of the front end: unit gain at 0 Hz.
  const double dc[5] = {0.0674438477, 0.134887695, 0.0674438477, 1.14294434, -0.412780762};
  q31_t coeffs[5];
  for (int i = 0; i < 5; ++i) coeffs[i] = static_cast<q31_t>(std::lround(dc[i] * 1073741824.0));
  q63_t state[4];
  arm_biquad_cas_df1_32x64_ins_q31 s;
  arm_biquad_cas_df1_32x64_init_q31(&s, 1, coeffs, state, 1);
  std::vector<q31_t> in(200, 1000000), out(200);
  arm_biquad_cas_df1_32x64_q31(&s, in.data(), out.data(), 200);
  const double gain = (dc[0] + dc[1] + dc[2]) / (1.0 - dc[3] - dc[4]);
  EXPECT_NEAR(out.back(), 1000000 * gain, 2.0);
}

std::vector<double> ReferenceCorrelate(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t len = std::max(a.size(), b.size());
  std::vector<double> out(2 * len - 1, 0.0);
  for (size_t j = 0; j < out.size(); ++j) {
    const long lag = static_cast<long>(j) - static_cast<long>(len - 1);
    for (size_t n = 0; n < b.size(); ++n) {
      const long k = static_cast<long>(n) + lag;
      if (k >= 0 && k < static_cast<long>(a.size())) out[j] += static_cast<double>(a[k]) * b[n];
    }
  }
  return out;
}

TEST(CmsisFilteringTest, CorrelateHasTheKitsLengthAndOrder) {
  // a = {1, 2, 3}, b = {1, 0}: lags -2..2 of a against b (b zero-padded).
  {
    const float a[3] = {1, 2, 3}, b[2] = {1, 0};
    float out[5];
    arm_correlate_f32(a, 3, b, 2, out);
    const float want[5] = {0, 0, 1, 2, 3};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out[i], want[i]) << i;
  }
  {
    // The shorter first sequence is padded the same way.
    const float a[2] = {1, 0}, b[3] = {1, 2, 3};
    float out[5];
    arm_correlate_f32(a, 2, b, 3, out);
    const float want[5] = {3, 2, 1, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out[i], want[i]) << i;
  }
  // Two 120-value series: 239 lags against the double reference.
  std::vector<float> a(120), b(120);
  for (size_t i = 0; i < 120; ++i) {
    a[i] = std::sin(0.31f * i);
    b[i] = std::sin(0.31f * i + 0.7f) + 0.1f * static_cast<float>(i % 5);
  }
  std::vector<float> out(239);
  arm_correlate_f32(a.data(), 120, b.data(), 120, out.data());
  const std::vector<double> want = ReferenceCorrelate(a, b);
  for (size_t j = 0; j < 239; ++j) EXPECT_NEAR(out[j], want[j], 1e-4) << j;
}

TEST(CmsisFilteringTest, VectorRoutinesMatchDoubleReferences) {
  std::vector<float> x(37), y(37), out(37);
  double power = 0, sum = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = std::cos(0.5f * i) * 10.0f;
    y[i] = 0.25f * static_cast<float>(i);
    power += static_cast<double>(x[i]) * x[i];
    sum += x[i];
  }
  float r = 0;
  arm_power_f32(x.data(), 37, &r);
  EXPECT_NEAR(r, power, 1e-4 * power);
  arm_mean_f32(x.data(), 37, &r);
  EXPECT_NEAR(r, sum / 37, 1e-5);
  arm_offset_f32(x.data(), 2.5f, out.data(), 37);
  EXPECT_FLOAT_EQ(out[3], x[3] + 2.5f);
  arm_add_f32(x.data(), y.data(), out.data(), 37);
  EXPECT_FLOAT_EQ(out[36], x[36] + y[36]);
  arm_fill_f32(-1.5f, out.data(), 37);
  EXPECT_FLOAT_EQ(out[20], -1.5f);
  // The first occurrence of the extreme wins.
  const float v[6] = {1, 5, -2, 5, -2, 0};
  uint32_t at = 99;
  arm_max_f32(v, 6, &r, &at);
  EXPECT_EQ(r, 5.0f);
  EXPECT_EQ(at, 1u);
  arm_min_f32(v, 6, &r, &at);
  EXPECT_EQ(r, -2.0f);
  EXPECT_EQ(at, 2u);
}

TEST(CmsisFilteringTest, FloatToQ15TruncatesAndSaturates) {
  const float in[7] = {0.5f, -0.5f, 0.99999f, 1.5f, -1.0f, -3.0f, 1.0e-4f};
  const q15_t want[7] = {16384, -16384, 32767, 32767, -32768, -32768, 3};
  q15_t out[7];
  arm_float_to_q15(in, out, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], want[i]) << i;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  arm_float_to_q15(&nan, out, 1);
  EXPECT_EQ(out[0], 0);
}

}  // namespace
