/*
 * Derives a tone curve from panel and content luminance, evaluates it, and samples it into a
 * predict curve. get_adjusted_curve_params_hist turns the luminances into a knee and control
 * points, and CurveAt evaluates these as a toe, a straight middle part and a Bernstein shoulder,
 * with an optional ambient gamma on top. The parameters must therefore be derived before
 * evaluation. Curve inputs are relative to adjusted_peak and outputs to used_luma, so
 * generate_histTM_curve divides before it evaluates. Two tables, the binomials and the speedup
 * abscissae, are built on first use and then shared.
 */
#include "hdr/hist_curve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hdr/content_analysis.h"
#include "hdr/hdr_xml.h"
#include "hdr/transforms.h"
#include "tdmx/log_level.h"

namespace {

constexpr const char* kLogClass = "ToneMapping";
constexpr float kPresetP[10] = {0.7f,    0.7417f, 0.7808f, 0.8175f, 0.8517f,
                                0.8833f, 0.9125f, 0.9392f, 0.9633f, 0.985f};

// A degree 4 polynomial from 0 to 1. Its end slope is 4 * (1 - 0.7222222) = 1.111; scaled by 9 *
// beta / xt in CurveAt this is 10 * beta / xt, exactly the slope of the straight part, so the two
// join smoothly.
TMC::histCurveParams ToeCurve() {
  TMC::histCurveParams toe{};
  toe.order = 3;
  toe.P[0] = 0.29325512f;
  toe.P[1] = 0.48875856f;
  toe.P[2] = 0.7222222f;
  toe.P[3] = 1.0f;
  toe.valid = 1;
  return toe;
}

// C(n, k) for n <= 16.
double Binomial(int n, int k) {
  // Pascal's triangle, filled once on the first call. Nothing here checks n, so callers must keep
  // it within 0 to 16.
  static const auto table = [] {
    std::array<std::array<double, 17>, 17> c{};
    for (int i = 0; i <= 16; ++i) {
      c[i][0] = c[i][i] = 1;
      for (int j = 1; j < i; ++j) c[i][j] = c[i - 1][j - 1] + c[i - 1][j];
    }
    return c;
  }();
  return table[size_t(n)][size_t(k)];
}

float CurveAt(const TMC::TMParams_perCase& params, const TMC::TMParams_perSource& record,
              const TMC::histCurveParams& p, const TMC::histCurveParams& toe, float in) {
  // Black level relative to the peak in use; used_luma must not be zero. The toe ends at the xt
  // where the straight part reaches 10 * beta. With 0.05 and 500 nits beta is 0.0001, and a knee
  // at 0.1/0.1 gives xt = 0.001.
  const float beta = params.panel_min_luminance / record.used_luma;
  const float xt = p.knee_y == 0.0f ? 0.0f : p.knee_x / p.knee_y * 10.0f * beta;
  const float x = std::min(in, 1.0f);
  float y;
  if (x <= xt) {
    // Runs from beta at 0 to 10 * beta at xt, so input black lands on the panel's black level. The
    // test on xt avoids 0 / 0.
    y = beta + 9.0f * beta * bernstein_polynomial_eval_hist(toe, xt == 0.0f ? 0.0f : x / xt);
  } else if (x <= p.knee_x) {
    // Must be tested before the shoulder: a knee_x of 1 would make the shoulder divide by zero.
    y = p.knee_y / p.knee_x * x;
  } else if (p.knee_x == 1.0f) {
    y = x;
  } else {
    y = p.knee_y +
        (1.0f - p.knee_y) * bernstein_polynomial_eval_hist(p, (x - p.knee_x) / (1.0f - p.knee_x));
  }
  float out = std::min(y, 1.0f);
  const float* boost = record.ambient_boost;
  if (boost[0] != 0.0f || boost[1] != 0.0f) {
    // The exponent itself depends on the output value. Zero is handled apart, as pow would give 1
    // or infinity there for an exponent of zero or below.
    out = out <= 0.0f ? 0.0f
                      : std::pow(std::min(out, 1.0f), modulate_boostGamma(params, record, out));
  }
  return out;
}

}  // namespace

const float* TMC::SpeedupAbscissae() {
  static const auto table = [] {
    std::array<float, kSpeedupPoints> t{};
    for (int i = 0; i < kSpeedupPoints; ++i) {
      char text[32];
      // Logarithmic spacing from 5e-8 up to 5e-8 * 2e7 = 1 at i = 255. Printing and parsing again
      // rounds each value to five significant digits, so the table holds those decimals and not
      // the raw powers.
      std::snprintf(text, sizeof(text), "%.4e", 5e-8 * std::pow(2e7, i / 255.0));
      t[size_t(i)] = std::strtof(text, nullptr);
    }
    return t;
  }();
  return table.data();
}

// w grows with the peak-to-mean ratio and is 1 from a factor of 10 upward; D falls from 1.6 to 1
// as the mean rises. With L = peak = 500 and mean 1: w = 1, D = 1, W = 0, k = 0.1. The knee is
// then 0.1/0.1, P[0] is 1/12 and the curve is the identity.
int get_adjusted_curve_params_hist(float L, float mean, float peak, TMC::histCurveParams& out) {
  const float m = std::max(mean, 0.0005f), pk = std::max(peak, 0.0005f);
  const float w = std::clamp(std::log10(pk / m), 0.0f, 1.0f);
  const float b = std::min(2.0f * std::max(std::log10(m) + 0.7f, 0.0f), 1.0f);
  const float D = b + 1.6f * (1.0f - b);
  const float e = L * ((1.0f - w) * 30.0f + w * 10.0f) / D;
  out.adjusted_peak = std::min(std::max(L, pk), e);
  const float g = 0.02f * pk / out.adjusted_peak;
  float W, k;
  if (L <= 0.2f * pk) {
    W = w;
    const float den = 0.1f * w + (1.0f - w) * g;
    const float second = den == 0.0f ? 0.0f : 0.1f * g / den;
    k = std::pow(0.1f / std::max(out.adjusted_peak / std::max(L, 1e-8f), 1e-8f), w) *
        std::pow(second, 1.0f - w);
  } else if (g == 0.1f) {
    // Keeps the next branch from dividing by 0.1f - g when that is zero.
    W = 0.0f;
    k = 0.1f;
  } else {
    W = w * 0.1f * std::max(pk - L, 0.0f) / (pk * (0.1f - g));
    k = (1.0f - W) * 0.1f + W * g;
  }
  out.knee_x = k / D;
  out.knee_y = 0.1f;
  out.order = 11;
  // Blends two sets of control points. i / 12 is the straight line for a degree 12 polynomial, so
  // W = 0 gives no bend and W = 1 gives the preset shape.
  for (int i = 2; i <= 11; ++i) out.P[i - 1] = (1.0f - W) * i / 12.0f + W * kPresetP[i - 2];
  // Matches slopes at the knee: the shoulder starts with 12 * P[0] * 0.9 / (1 - knee_x), which
  // this makes equal to 0.1 / knee_x, the slope of the straight part. Changing the order or knee_y
  // means changing this line too.
  out.P[0] = (1.0f - out.knee_x) * 0.1f / (out.knee_x * 12.0f * 0.9f);
  for (int i = 12; i <= TMC::kCurveControlPoints; ++i) out.P[i - 1] = 0.0f;
  out.valid = 1;
  return 1;
}

float bernstein_polynomial_eval_hist(const TMC::histCurveParams& p, float x) {
  if (p.order == 255) return 0.0f;
  const int n = p.order + 1;
  if (n > 16) return 0.0f;  // no binomials past degree 16
  double sum = 0.0;
  // The sum starts at 1 because the control point at 0 is zero, and the last one is fixed at 1
  // whatever P holds. So the result is 0 at x = 0 and 1 at x = 1.
  for (int i = 1; i <= n; ++i) {
    const double pi = i == n ? 1.0 : p.P[i - 1];
    sum += pi * Binomial(n, i) * std::pow(double(x), i) * std::pow(1.0 - x, n - i);
  }
  return float(sum);
}

void nth_order_tone_mapping_curve_hist(const TMC::TMParams_perCase& params,
                                       const TMC::TMParams_perSource& record, int count,
                                       const TMC::histCurveParams& p, const float* in, float* out) {
  const TMC::histCurveParams toe = ToeCurve();
  TDMX_LOGV(kLogClass, "blacklevel= %f, used peakLuma= %f\n", double(params.panel_min_luminance),
            double(record.used_luma));
  for (int i = 0; i < count; ++i) out[i] = CurveAt(params, record, p, toe, in[i]);
}

int speedup_nth_order_tone_mapping_curve_hist(const TMC::TMParams_perCase& params,
                                              const TMC::TMParams_perSource& record, int count,
                                              const TMC::histCurveParams& p, const float* in,
                                              float* out) {
  // Evaluates the full curve once per table point, then answers each input with a line through the
  // point found by the search. The cost of the polynomials no longer depends on count.
  const float* t = TMC::SpeedupAbscissae();
  float y[TMC::kSpeedupPoints];
  nth_order_tone_mapping_curve_hist(params, record, TMC::kSpeedupPoints, p, t, y);
  float s[TMC::kSpeedupPoints];
  for (int i = 0; i + 1 < TMC::kSpeedupPoints; ++i) s[i] = (y[i + 1] - y[i]) / (t[i + 1] - t[i]);
  // The last point has no right neighbour, but the search can end there, so it takes over the
  // slope before it.
  s[TMC::kSpeedupPoints - 1] = s[TMC::kSpeedupPoints - 2];
  for (int i = 0; i < count; ++i) {
    const float v = std::min(in[i], 1.0f);
    int lo = 0, hi = TMC::kSpeedupPoints - 1;
    while (hi > lo) {
      const int mid = (lo + hi) / 2;
      if (v > t[mid]) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    out[i] = y[lo] + s[lo] * (v - t[lo]);
  }
  return 0;
}

void adaptive_luminance_mix_hist(int count, float** planes, const void*, float* out) {
  // The largest channel stands for the pixel. If the same ratio is then applied to all three
  // channels, none of them ends up above the mapped maximum.
  for (int i = 0; i < count; ++i) out[i] = std::max({planes[0][i], planes[1][i], planes[2][i]});
}

void apply_tone_mapping_output_input_ratio_hist(const TMC::TMParams_perCase& params,
                                                const TMC::TMParams_perSource& record, int count,
                                                const float* in, const float* out, float** planes) {
  // Takes the black level out of the curve's output again and stretches the rest: an output of
  // y_min gives ratio 0, while 1 in and 1 out gives ratio 1.
  const float y_min = params.panel_min_luminance / record.used_luma;
  const float rescale = 1.0f / (1.0f - y_min);
  for (int i = 0; i < count; ++i) {
    const float ratio = rescale * std::max(out[i] - y_min, 0.0f) / std::max(in[i], 1e-8f);
    // One ratio for the three channels keeps their proportions. The planes are changed in place.
    for (int c = 0; c < 3; ++c) planes[c][i] *= ratio;
  }
}

float pow_int_exp_hist(float x, int n) {
  float result = 1.0f;
  // Squares x once per bit of the exponent: 5 is binary 101, so the result is x times x^4. n = 0
  // skips the loop and gives 1.
  for (unsigned e = unsigned(n < 0 ? -n : n); e != 0; e >>= 1) {
    if (e & 1) result *= x;
    x *= x;
  }
  return n < 0 ? 1.0f / result : result;
}

void design_custom_grid_hist(uint32_t grid[3][17], int size, float peak) {
  // At least 2, since w[0] is 0 and w[size - 1] is a divisor; at most 17, the width of the grid.
  size = std::clamp(size, 2, 17);
  float code = peak;
  float* planes[1] = {&code};
  st2084_forward_tf(planes, 1, 1, 1, 4095);
  const float top = std::round(code);
  double w[17] = {};
  // Each step is 0.9 times the one before. With size 3 the weights are 0, 0.9 and 1.71, so for a
  // top of 4095 the middle position is 2155.
  for (int i = 1; i < size; ++i) w[i] = w[i - 1] + std::pow(0.9, i);
  uint32_t previous = 0;
  for (int j = 0; j < 17; ++j) {
    uint32_t position = 4095;
    if (j < size) {
      position = uint32_t(std::lround(w[j] / w[size - 1] * top));
      // Forces a distance of at least 16 between neighbours; the cap on the next line comes later
      // and wins, so positions can repeat at 4095.
      if (j > 0) position = std::max(position, previous + 16);
      position = std::min<uint32_t>(position, 4095);
    }
    for (int c = 0; c < 3; ++c) grid[c][j] = position;
    previous = position;
  }
}

int generate_histTM_curve(const TMC::TMParams_perCase& params,
                          const TMC::TMParams_perSource& record,
                          const DerivedContentParams& derived, TMC::PredictCurve& curve) {
  TDMX_LOGI(kLogClass, "Calling function generate_histTM_curve().\n");
  TMC::histCurveParams p{};
  get_adjusted_curve_params_hist(record.used_luma, derived.content_mean, derived.content_peak, p);
  const float c =
      (p.valid ? p.adjusted_peak : std::max(derived.content_peak, record.used_luma)) / 10000.0f;
  uint32_t grid[3][17];
  design_custom_grid_hist(grid, params.grid_size, c);
  curve.dBGain_low = params.dBGain_low;
  curve.dBGain_high = params.dBGain_high;
  curve.used_black = params.panel_min_luminance;
  curve.used_peak = record.used_luma;
  curve.als_lux_max = params.als_lux_max;
  // The three rows of the grid are identical, so the first is enough, and positions up to 4095 fit
  // 16 bits.
  for (int j = 0; j < 17; ++j) curve.used_sampling_grid[j] = uint16_t(grid[0][j]);
  for (int k = 0; k < TMC::kPredictCurvePoints; ++k) {
    // Codes 0, 7, 15 up to 1023 for k = 128. The next line widens them to 12 bits by repeating the
    // top two bits, so 1023 becomes 4092 + 3 = 4095, exactly full scale.
    const int code = k == 0 ? 0 : 8 * k - 1;
    float x = float(4 * code + code / 256);
    float* planes[1] = {&x};
    st2084_inverse_tf_plus(planes, 1, 1, 4095, 1);
    curve.x[k] = x;
    // curve.x keeps the value on the 10000 nit scale, while the curve wants it relative to the
    // content peak. Inputs above that peak exceed 1 and are capped in CurveAt.
    const float in = x / c;
    nth_order_tone_mapping_curve_hist(params, record, 1, p, &in, &curve.y[k]);
  }
  return 0;
}

int TMC::ToneMapping_alsPredictCurve(const DerivedContentParams& derived, PredictCurve& curve,
                                     const TMParams_perCase& params) {
  TDMX_LOGV(kLogClass, "using peak luma from HDR color mode!\n");
  // Zeroed, so without the ambient flag the boost entries stay 0 and CurveAt skips the gamma step.
  TMParams_perSource record{};
  record.used_luma = params.panel_max_luminance;
  if (derived.flags & kDerivedAmbient) {
    record.ambient_boost[0] = derived.dg_high;
    record.ambient_boost[1] = derived.dg_low;
    record.ambient_boost[2] = derived.lift_low;
    record.ambient_boost[3] = derived.lift_high;
  }
  return generate_histTM_curve(params, record, derived, curve);
}
