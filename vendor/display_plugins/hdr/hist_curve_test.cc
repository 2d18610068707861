// The histogram tone curve: parameters, evaluation and the table-driven path.
#include "hdr/hist_curve.h"

#include "hdr/hdr_xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A default panel driven at its full luminance. The members are zeroed before set_default_vals
// fills params, and p stays zero until a test fits it with get_adjusted_curve_params_hist.
struct Curve {
  Curve() {
    TMC::set_default_vals(params);
    record.used_luma = params.panel_max_luminance;
  }
  TMC::TMParams_perCase params{};
  TMC::TMParams_perSource record{};
  TMC::histCurveParams p{};
};

TEST(HistCurve, EqualMeanAndPeakGiveAStraightPolynomial) {
  for (float panel : {100.0f, 500.0f, 2000.0f}) {
    Curve c;
    ASSERT_EQ(get_adjusted_curve_params_hist(panel, 400.0f, 400.0f, c.p), 1);
    EXPECT_EQ(c.p.order, 11);
    EXPECT_EQ(c.p.knee_y, 0.1f);
    // P[i - 1] stores control point i. Order 11 means degree 12, so point 6 sits at 6/12 = 0.5 on
    // the diagonal; point 1 is excluded because the knee fixes it.
    for (int i = 2; i <= 11; ++i) EXPECT_FLOAT_EQ(c.p.P[i - 1], i / 12.0f) << panel << " " << i;
    // The first control point makes the slopes meet at the knee: 0.1 / knee_x below it equals 12 *
    // P1 * 0.9 / (1 - knee_x) above it. A knee_x of 0.1 would give 1/12, the diagonal again.
    EXPECT_FLOAT_EQ(c.p.P[0], (1 - c.p.knee_x) * 0.1f / (c.p.knee_x * 12 * 0.9f));
  }
}

TEST(HistCurve, BernsteinEvaluation) {
  TMC::histCurveParams p{};
  p.order = 11;
  for (int i = 1; i <= 11; ++i) p.P[i - 1] = i / 12.0f;
  // Control points on the diagonal reproduce the identity.
  for (float x : {0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f}) {
    EXPECT_NEAR(bernstein_polynomial_eval_hist(p, x), x, 1e-6) << x;
  }
  // Degree 256 would need far more points than the 15 that P holds; the expected result is 0.
  p.order = 255;
  EXPECT_EQ(bernstein_polynomial_eval_hist(p, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(pow_int_exp_hist(1.5f, 5), 7.59375f);
  EXPECT_FLOAT_EQ(pow_int_exp_hist(2.0f, 0), 1.0f);
}

TEST(HistCurve, CurveShape) {
  Curve c;
  ASSERT_EQ(get_adjusted_curve_params_hist(500.0f, 20.0f, 1000.0f, c.p), 1);
  const float one = 1.0f;
  float y = 0;
  nth_order_tone_mapping_curve_hist(c.params, c.record, 1, c.p, &one, &y);
  EXPECT_FLOAT_EQ(y, 1.0f);
  // Continuous at the knee, rising, never above 1, and above the black level.
  const float kx = c.p.knee_x;
  // One sample on each side of the knee, so both segments are evaluated. The linear slope moves
  // the output by only about 0.1 * 2e-4 = 2e-5 between them, well inside the 1e-4 tolerance.
  const float around[2] = {kx * (1 - 1e-4f), kx * (1 + 1e-4f)};
  float at[2];
  nth_order_tone_mapping_curve_hist(c.params, c.record, 2, c.p, around, at);
  EXPECT_NEAR(at[0], at[1], 1e-4);
  EXPECT_NEAR(at[0], 0.1f, 1e-4);
  std::vector<float> x(2000), out(2000), fast(2000);
  // Geometric spacing from 5e-8 to 5e-8 * 2e7 = 1, the span of the speed-up table, gives the dark
  // end as many samples per decade as the bright end.
  for (int i = 0; i < 2000; ++i) x[size_t(i)] = 5e-8f * std::pow(2e7f, i / 1999.0f);
  nth_order_tone_mapping_curve_hist(c.params, c.record, 2000, c.p, x.data(), out.data());
  ASSERT_EQ(speedup_nth_order_tone_mapping_curve_hist(c.params, c.record, 2000, c.p, x.data(),
                                                      fast.data()),
            0);
  const float black = c.params.panel_min_luminance / c.record.used_luma;
  for (int i = 0; i < 2000; ++i) {
    EXPECT_GE(out[size_t(i)], black * 0.999f) << i;
    EXPECT_LE(out[size_t(i)], 1.0f) << i;
    if (i > 0) {
      EXPECT_GE(out[size_t(i)], out[size_t(i - 1)] - 1e-6f) << i;
    }
    // The table path follows the curve to within 2% of the output range.
    EXPECT_NEAR(fast[size_t(i)], out[size_t(i)], 0.02f) << x[size_t(i)];
  }
}

TEST(HistCurve, RatioAndMix) {
  Curve c;
  // Planar layout: pixel 0 is (0.5, 0.25, 0.125) and pixel 1 is (0.1, 0.3, 0.2). The mix gives the
  // largest channel of each.
  float r[2] = {0.5f, 0.1f}, g[2] = {0.25f, 0.3f}, b[2] = {0.125f, 0.2f};
  float* planes[3] = {r, g, b};
  float y[2];
  adaptive_luminance_mix_hist(2, planes, nullptr, y);
  EXPECT_EQ(y[0], 0.5f);
  EXPECT_EQ(y[1], 0.3f);
  const float mapped[2] = {0.25f, 0.3f};
  apply_tone_mapping_output_input_ratio_hist(c.params, c.record, 2, y, mapped, planes);
  const float ymin = c.params.panel_min_luminance / c.record.used_luma;
  // The black level is taken out of the mapped value and the rest rescaled to 0..1 before dividing
  // by the input luminance. With ymin at 0 the ratio would be 0.5. Red and blue share it, and the
  // planes are overwritten in place.
  const float ratio0 = (0.25f - ymin) / (1 - ymin) / 0.5f;
  EXPECT_FLOAT_EQ(r[0], 0.5f * ratio0);
  EXPECT_FLOAT_EQ(b[0], 0.125f * ratio0);
}

}  // namespace

namespace {

TEST(PredictCurve, WithoutAmbientDataIsThePlainCurve) {
  TMC::TMParams_perCase params{};
  TMC::set_default_vals(params);
  auto derived = std::make_unique<DerivedContentParams>();
  *derived = {};
  derived->flags = kDerivedHistValid;
  derived->content_peak = 1000.0f;
  derived->content_mean = 20.0f;
  derived->dg_high = derived->dg_low = 0.4f;  // ignored without the ambient flag
  TMC::PredictCurve curve{};
  ASSERT_EQ(TMC::ToneMapping_alsPredictCurve(*derived, curve, params), 0);
  // The peak comes from params: panel_luma in the derived record is still 0 here.
  EXPECT_EQ(curve.used_peak, params.panel_max_luminance);
  EXPECT_EQ(curve.used_black, params.panel_min_luminance);
  EXPECT_EQ(curve.dBGain_low, params.dBGain_low);
  // The same curve by hand: a panel at its maximum, no boost.
  TMC::TMParams_perSource record{};
  record.used_luma = params.panel_max_luminance;
  TMC::histCurveParams p{};
  get_adjusted_curve_params_hist(record.used_luma, 20.0f, 1000.0f, p);
  // Converts between the two scales: curve.x counts 10000 nits as 1, while the tone curve takes
  // light relative to the adjusted peak. For a 1000-nit adjusted peak, x = 0.05 becomes an input
  // of 0.5.
  const float c = p.adjusted_peak / 10000;
  EXPECT_EQ(curve.x[0], 0.0f);
  EXPECT_NEAR(curve.x[128], 1.0f, 1e-6);  // code 1023
  for (int k = 0; k < TMC::kPredictCurvePoints; ++k) {
    const float in = curve.x[k] / c;
    float y = 0;
    nth_order_tone_mapping_curve_hist(params, record, 1, p, &in, &y);
    // Exact float equality, so the predict curve must scale and evaluate its inputs with the same
    // arithmetic as this loop.
    EXPECT_EQ(curve.y[k], y) << k;
    if (k > 0) {
      EXPECT_GT(curve.x[k], curve.x[k - 1]);
    }
  }
  EXPECT_EQ(curve.y[128], 1.0f);
  // The grid crowds towards black and ends at the adjusted peak's PQ code.
  for (int j = 1; j < 17; ++j)
    EXPECT_GE(curve.used_sampling_grid[j], curve.used_sampling_grid[j - 1] + 16);
  // 4095 is the top 12-bit code, and the XML loader refuses grid positions above it.
  EXPECT_LE(curve.used_sampling_grid[16], 4095);

  // With ambient data the boosts bend it.
  derived->flags |= kDerivedAmbient;
  TMC::PredictCurve boosted{};
  ASSERT_EQ(TMC::ToneMapping_alsPredictCurve(*derived, boosted, params), 0);
  // Only the flag changed between the two calls, so the difference comes from the ambient values,
  // including the 0.4 gains set earlier.
  EXPECT_NE(boosted.y[40], curve.y[40]);
}

}  // namespace
