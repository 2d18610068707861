#pragma once

// The parametric tone curve of the histogram path: a linear segment up to a
// knee, a Bernstein polynomial above it, a fixed toe near black and an
// optional ambient boost.

#include <cstdint>

#include "hdr/tm_params.h"

namespace TMC {

inline constexpr int kCurveControlPoints = 15;
inline constexpr int kSpeedupPoints = 256;

struct histCurveParams {
  float knee_x;                  // relative to the adjusted peak
  float knee_y;                  // relative to the panel luminance
  uint8_t order;                 // the polynomial's degree is order + 1
  float P[kCurveControlPoints];  // P1..P15; P0 = 0 and P(order+1) = 1
  uint8_t valid;
  float adjusted_peak;  // nits
};

// The speed-up abscissae t[i] (5e-8 .. 1, five significant digits).
const float* SpeedupAbscissae();

}  // namespace TMC

int get_adjusted_curve_params_hist(float panel_luma, float mean, float peak,
                                   TMC::histCurveParams& out);
float bernstein_polynomial_eval_hist(const TMC::histCurveParams& p, float x);
void nth_order_tone_mapping_curve_hist(const TMC::TMParams_perCase& params,
                                       const TMC::TMParams_perSource& record, int count,
                                       const TMC::histCurveParams& p, const float* in, float* out);
int speedup_nth_order_tone_mapping_curve_hist(const TMC::TMParams_perCase& params,
                                              const TMC::TMParams_perSource& record, int count,
                                              const TMC::histCurveParams& p, const float* in,
                                              float* out);
void adaptive_luminance_mix_hist(int count, float** planes, const void* unused, float* out);
void apply_tone_mapping_output_input_ratio_hist(const TMC::TMParams_perCase& params,
                                                const TMC::TMParams_perSource& record, int count,
                                                const float* in, const float* out, float** planes);
float pow_int_exp_hist(float x, int n);

namespace TMC {
struct PredictCurve;
}  // namespace TMC

// Positions of a `size`-point grid (the same for the three channels) that
// crowd towards black, up to the 12-bit PQ code of `peak` (1 = 10000 nits).
void design_custom_grid_hist(uint32_t grid[3][17], int size, float peak);
int generate_histTM_curve(const TMC::TMParams_perCase& params,
                          const TMC::TMParams_perSource& record,
                          const DerivedContentParams& derived, TMC::PredictCurve& curve);

namespace TMC {
// The ambient predict curve of a panel at `panel_max_luminance` for the
// analysed frame `derived` (its boosts when it has ambient data).
int ToneMapping_alsPredictCurve(const DerivedContentParams& derived, PredictCurve& curve,
                                const TMParams_perCase& params);
}  // namespace TMC
