/*
 * Turns a layer's metadata and the panel parameters into colour pipe settings: a 3D LUT, a pair of
 * 1D LUTs with a matrix, or a half-float matrix setup. For the 3D LUT, ToneMapping_3DLuts fills a
 * record for the call and picks a path by direction, input transfer and blend gamma. The paths
 * work in place on three planes, in general from 12-bit grid codes through linear light and back
 * to codes, so a fallback must refill the planes first. The planes and the record carry the state
 * between the steps. Successful calls end by committing the derived statistics, while failed ones
 * return before that.
 */
#include "hdr/tone_mapping_luts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "hdr/content_analysis.h"
#include "hdr/hdr_modules.h"
#include "hdr/hist_curve.h"
#include "tdmx/log_level.h"

using TMC::DynamicGrid;
using TMC::TMParams_perCase;
using TMC::TMParams_perSource;
using TMC::toneMapperLUT;

namespace {

constexpr const char* kLogClass = "ToneMapping";
constexpr int kInvalid = -22;
constexpr int kUnsupported = -95;
constexpr uint16_t kGridMax = 4095;  // the 12-bit grid
constexpr float kMinLogOut = -5.0f;
constexpr float kMinNits = 0.00001f;
constexpr int kTableSize = 256;

// SDR input kinds of TMParams_perSource::input_gamma.
enum SdrKind : uint32_t { kSrgb = 0, kBt709 = 1, kGamma22 = 2, kLinear = 3 };
// The input kinds of the FP16 call.
enum Fp16Kind : uint32_t {
  kFpSrgb = 0,
  kFpBt601 = 1,
  kFpGamma22 = 2,
  kFpLinear = 3,
  kFpHlg = 4,
  kFpPq = 5
};
// Indexed by Fp16Kind, so the enum's order and this table have to change together.
constexpr uint32_t kDegammaType[6] = {0, 1, 3, 5, 4, 2};
// Indexed by the blend gamma. The FP16 call rejects values above BLEND_GAMMA_BT709 first, which
// keeps the index inside the five entries.
constexpr uint32_t kGammaType[5] = {1, 3, 2, 0, 0};

// Per-call scratch: `planes` floats of `count` samples, freed with the call.
class Scratch {
 public:
  // The samples start at zero. The plane pointers point into data_ and are valid only while this
  // object lives, and a fourth plane would get storage but no pointer.
  Scratch(int planes, int count) : data_(std::make_unique<float[]>(size_t(planes) * count)) {
    for (int p = 0; p < planes && p < 3; ++p) ptr_[p] = data_.get() + size_t(p) * count;
  }
  float** planes() { return ptr_; }
  float* plane(int p) { return ptr_[p]; }

 private:
  std::unique_ptr<float[]> data_;
  float* ptr_[3] = {};
};

// Two sizes are supported, and a grid_size other than 13 counts as kLutGridPoints, so loop bounds
// stay valid whatever the parameter holds.
int GridSize(const TMParams_perCase& params) {
  return params.grid_size == 13 ? 13 : kLutGridPoints;
}
// 17 points per axis give 4913 samples and 13 give 2197. The caller's planes must hold this many
// floats each.
int SampleCount(const TMParams_perCase& params) {
  const int size = GridSize(params);
  return size * size * size;
}

uint32_t Gamut3D(uint32_t primaries) {
  switch (primaries) {
    case 6:
      return HDR_COLOR_SPACE_BT601;
    case 9:
      return HDR_COLOR_SPACE_BT2020;
    case 11:
      return HDR_COLOR_SPACE_ADOBE_RGB;
    case 12:
      return HDR_COLOR_SPACE_DCI_P3;
    default:
      return HDR_COLOR_SPACE_BT709;
  }
}

// Gives the same gamut as Gamut3D for each code; the difference is that an unknown code is logged
// here before it becomes BT.709.
uint32_t GamutFp16(uint32_t primaries) {
  switch (primaries) {
    case 1:
    case 5:
      return HDR_COLOR_SPACE_BT709;
    case 6:
    case 9:
    case 11:
    case 12:
      return Gamut3D(primaries);
    default:
      TDMX_LOGI(kLogClass, "unsupported input gamut, sRGB gamut is used!\n");
      return HDR_COLOR_SPACE_BT709;
  }
}

// The SDR kind of a transfer code, or the PQ/HLG code itself for the 3D call.
uint32_t Kind3D(uint32_t transfer) {
  switch (transfer) {
    case 1:
    case 6:
      return kSrgb;
    case 4:
      return kGamma22;
    case 8:
      return kLinear;
    // Passed through unchanged so that the 3D call can tell them from the SDR kinds when it picks
    // a path.
    case TMC::kInputKindPq:
    case TMC::kInputKindHlg:
      return transfer;
    default:
      TDMX_LOGI(kLogClass, "unsupported sdr input gamma, sRGB gamma is used!\n");
      return kSrgb;
  }
}

// Has no PQ or HLG case: those transfers take the default branch and are handled as sRGB.
uint32_t Kind1D(uint32_t transfer) {
  switch (transfer) {
    case 1:
    case 6:
      return kSrgb;
    case 4:
      return kGamma22;
    case 8:
      return kLinear;
    default:
      TDMX_LOGI(kLogClass, "unsupported input gamma, sRGB gamma is used!\n");
      return kSrgb;
  }
}

uint32_t KindFp16(uint32_t transfer) {
  switch (transfer) {
    case 1:
      return kFpSrgb;
    case 6:
      return kFpBt601;
    case 4:
      return kFpGamma22;
    case 8:
      return kFpLinear;
    case 18:
      return kFpHlg;
    case 16:
      return kFpPq;
    default:
      TDMX_LOGI(kLogClass, "unsupported input gamma, sRGB gamma is used!\n");
      return kFpSrgb;
  }
}

// A ratio that is not a number dims nothing.
float DimmingRatio(const TMParams_perCase& params, float ratio) {
  // The NaN test comes first because std::clamp would hand a NaN through. Otherwise 1.5 becomes 1
  // and -0.2 becomes 0.
  if (params.bypass_sdr_dimming || std::isnan(ratio)) return 1.0f;
  return std::clamp(ratio, 0.0f, 1.0f);
}

// Direction 1 goes from the blending space to the panel; the other direction ends in the blending
// space.
uint32_t TargetGamut(const TMParams_perCase& params, const TMParams_perSource& record) {
  return record.tm_direction == 1 ? params.panel_color_mode : record.blend_gamut;
}

// The grid into the planes: the custom grid when the record says so.
void FillGrid(const TMParams_perCase& params, const TMParams_perSource& record, float** planes) {
  input_gen(params.sampling_grid, planes, GridSize(params), record.custom_grid != 0);
}

// SDR decoding of 12-bit grid values into linear 0..1.
void DecodeSdr(uint32_t kind, float** planes, int n) {
  switch (kind) {
    case kSrgb:
      sRGB_inverse_tf(planes, n, kGridMax, 1);
      break;
    case kBt709:
      bt709_inverse_tf(planes, n, 3, kGridMax, 1);
      break;
    case kGamma22:
      gamma2p2_inverse_tf(planes, n, 3, kGridMax, 1);
      break;
    case kLinear:
      linear_scale_tf(planes, n, 3, kGridMax, 1);
      break;
    default:
      TDMX_LOGI(kLogClass, "unsupported input gamma, default sRGB gamma is used!\n");
      sRGB_inverse_tf(planes, n, kGridMax, 1);
      break;
  }
}

// Encoding to the panel (direction 1) by its output gamma, else gamma 2.2.
void EncodeOutput(const TMParams_perCase& params, const TMParams_perSource& record, float** planes,
                  int n) {
  if (record.tm_direction != 1) {
    gamma2p2_forward_tf(planes, n, 3, 1, 1);
    return;
  }
  switch (params.output_gamma_space) {
    case OUTPUT_GAMMA_2P2:
      gamma2p2_forward_tf(planes, n, 3, 1, 1);
      break;
    case OUTPUT_GAMMA_SRGB:
      sRGB_forward_tf(planes, n, 3, 1, 1);
      break;
    case OUTPUT_GAMMA_BT709:
      bt709_forward_tf(planes, n, 3, 1, 1);
      break;
    case OUTPUT_GAMMA_CUSTOM:
      gamma_custom_forward_tf(params.output_gamma_value, planes, n, 3, 1, 1);
      break;
    default:
      break;  // linear
  }
}

// Values that are not numbers (from parameters that are not) become 0, so
// every entry is a code of the LUT's depth.
void ClipAndScale(float** planes, int n, uint32_t bit_depth) {
  // A 10-bit LUT gives a scale of 1023. The caller limits the depth to 16 bits, so the largest
  // code, 65535, is exact in a float.
  const float scale = float((1u << bit_depth) - 1u);
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < n; ++i) {
      const float v = planes[p][i];
      planes[p][i] = (v > 0.0f ? std::min(v, 1.0f) : 0.0f) * scale;
    }
  }
}

void ClampPlanes(float** planes, int n, float low, float high) {
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < n; ++i) planes[p][i] = Clipping(planes[p][i], low, high);
  }
}

// Gamut conversion when the spaces differ; a pair without a conversion is
// logged by gamut_conversion and leaves the planes as they are.
void ConvertGamut(float** planes, int n, uint32_t from, uint32_t to, uint32_t mode) {
  if (from != to) gamut_conversion(planes, n, from, to, mode);
}

// The PCC, encoding, scaling and entry-0 steps shared by the forward paths.
void FinishForward(const TMParams_perCase& params, const TMParams_perSource& record, float** planes,
                   int n) {
  // The correction polynomial works on linear light and so has to run before the encoding.
  if (record.apply_pcc == 1) panel_mapping_PCC(params, planes, n);
  TDMX_LOGV(kLogClass, "output gamut space is %d, DCIP3 is 3 BT2020 is 4\n",
            int(params.panel_color_mode));
  TDMX_LOGV(kLogClass, "output gamma space is %d, sRGB gamma is 2, 2p2 gamma is 1\n",
            int(params.output_gamma_space));
  TDMX_LOGV(kLogClass, "blend gamut space is %d, DCIP3 is 3 BT2020 is 4\n",
            int(record.blend_gamut));
  TDMX_LOGV(kLogClass, "blend gamma space is %d, sRGB gamma is 3\n", int(record.blend_gamma));
  TDMX_LOGV(kLogClass, "tone mapping type is %d, INPUT_TO_BS=0\n", int(record.tm_direction));
  EncodeOutput(params, record, planes, n);
  ClipAndScale(planes, n, record.lut_bit_depth);
  // Makes the first LUT entry exact black, whatever the curve or the constant term of the
  // correction produced for it.
  for (int p = 0; p < 3; ++p) planes[p][0] = 0.0f;
}

// The RGB-to-RGB matrix from `from` to `to` (row major), through XYZ.
std::array<double, 9> GamutMatrix(uint32_t from, uint32_t to) {
  float basis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // column c is unit vector c
  float xyz[3][3] = {};
  float rgb[3][3] = {};
  float* b[3] = {basis[0], basis[1], basis[2]};
  float* x[3] = {xyz[0], xyz[1], xyz[2]};
  float* r[3] = {rgb[0], rgb[1], rgb[2]};
  // The three unit vectors pass through the conversions as if they were three pixels. Both steps
  // are linear, so plane `row` at sample `col` is directly the matrix element (row, col).
  rgb2xyz(3, from, b, x);
  xyz2rgb(3, to, x, r);
  std::array<double, 9> m{};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) m[row * 3 + col] = rgb[row][col];
  }
  return m;
}

// Blends two formulas for the HLG system gamma by the display peak. Both give 1.2 at 1000 nits;
// the logarithmic one is used alone in the middle range and the power one at both ends. The peak
// must be positive because its logarithm is taken.
float SystemGamma(float lw) {
  const double gamma_a = 1.2 + 0.42 * std::log10(lw / 1000.0);
  const double gamma_b = 1.2 * std::pow(1.111, std::log2(lw / 1000.0));
  const double x = std::log10(lw);
  // c is the weight of the power formula. It is 1 up to about 142 nits, falls to 0 at about 282,
  // stays 0 up to about 2124 and is back at 1 from about 4238 nits. At 100 nits this gives a gamma
  // of about 0.85.
  double c = 0.0;
  if (x <= 2.1510298 || x >= 3.6271214) {
    c = 1.0;
  } else if (x < 2.45103) {
    c = 8.170099 - x / 0.3;
  } else if (x > 3.3271213) {
    c = x / 0.3 - 11.090404;
  }
  return float((1.0 - c) * gamma_a + c * gamma_b);
}

float Log10OrFloor(float nits) { return nits <= kMinNits ? kMinLogOut : std::log10(nits); }

// Commit of the derived statistics after a LUT call.
void CommitDerived(DerivedBuffered* derived, bool clear_histogram) {
  if (derived == nullptr) return;
  // The copy is made before the clearing, so active keeps the histogram that was just used while
  // pending starts collecting a new one. The 3D call asks for the clearing; the 1D and FP16 calls
  // leave the pending histogram in place.
  derived->active = derived->pending;
  if (clear_histogram) {
    DerivedContentParams& p = derived->pending;
    std::memset(p.histogram, 0, sizeof(p.histogram));
    p.hist_count = 0;
    p.hist_mean = 0.0f;
    std::memset(p.mean_log_ratios, 0, sizeof(p.mean_log_ratios));
    p.hist_valid = 0;
  }
}

// The optional library counts only if it was initialized, its entry was found and the pending
// statistics carry its flag. The null test on cur has to stay ahead of the flag test.
bool Hdr10PlusEligible(const TMParams_perSource& record, const DerivedContentParams* cur) {
  auto& module = TMC::Hdr10PlusModule::GetHdr10PlusModule();
  return record.tm_direction == 0 && cur != nullptr && module.initialized() &&
         module.tone_mapping_core_HDR10Plus != nullptr && (cur->flags & kDerivedHdr10Plus) != 0;
}

// The HLG and PQ variants are separate entries of the module, and one may be present without the
// other, so the caller says which one it needs.
bool VividEligible(const TMParams_perSource& record, const DerivedContentParams* cur, bool hlg) {
  auto& module = TMC::HDRVividModule::GetHDRVividModule();
  const bool core = hlg ? module.tone_mapping_core_HDRVivid_hlg != nullptr
                        : module.tone_mapping_core_HDRVivid != nullptr;
  return record.tm_direction == 0 && cur != nullptr && module.initialized() && core &&
         (cur->flags & kDerivedHdrVivid) != 0;
}

// The static path's curve, with the ambient boost rebuilt into its outputs.
toneMapperLUT StaticCurve(const TMParams_perCase& params, const TMParams_perSource& record) {
  // Works on a copy, so the record keeps the unboosted curve and a second call wouldn't apply the
  // boost twice.
  toneMapperLUT curve = record.tm_lut;
  const bool boost = !params.bypass_adaptive_tm &&
                     (record.ambient_boost[0] != 0.0f || record.ambient_boost[1] != 0.0f) &&
                     record.inverse == 0;
  // used_luma is a divisor below; the negated test turns away zero, negative values and NaN alike.
  if (!boost || !(record.used_luma > 0.0f)) return curve;
  const uint32_t count = std::min<uint32_t>(curve.count, TMC::kCurvePoints);
  for (uint32_t i = 0; i < count; ++i) {
    const float out = std::pow(10.0f, curve.out[i]);
    // The boost is a power applied to brightness relative to the panel. With used_luma 500, an
    // output of 125 nits has base 0.25; an exponent of 0.5 lifts it to 0.5, or 250 nits. The peak
    // itself has base 1 and so stays where it is.
    const float base = out / record.used_luma;
    const float p =
        record.ambient_boost[0] != 0.0f ? modulate_boostGamma(params, record, base) : 1.0f;
    const float boosted = base <= 0.0f ? 0.0f : record.used_luma * std::pow(base, p);
    curve.out[i] = Log10OrFloor(boosted);
    TDMX_LOGV(kLogClass, "outNits = %f, newBrightness = %f, usedLuma = %f, boostedGamma = %f\n",
              double(out), double(boosted), double(record.used_luma), double(p));
  }
  TDMX_LOGV(kLogClass, "Using ALS boosting updated yin/yout mapping\n");
  return curve;
}

// Interpolates `table_out` at `f` along the ascending `table_in` (k points).
float Interpolate(const float* table_in, const float* table_out, int k, float f) {
  // Inputs beyond either end take the end value and are not extrapolated. This also settles a
  // table of one point, so the search below starts with at least two. The caller must pass k of 1
  // or more.
  if (f >= table_in[k - 1]) return table_out[k - 1];
  if (f <= table_in[0]) return table_out[0];
  int lo = 0, hi = k - 1;  // table_in[lo] < f < table_in[hi]
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (table_in[mid] <= f) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // Two equal neighbouring inputs would make the division undefined; t = 0 then picks the lower
  // point's output.
  const float span = table_in[hi] - table_in[lo];
  const float t = span > 0.0f ? (f - table_in[lo]) / span : 0.0f;
  return table_out[lo] + t * (table_out[hi] - table_out[lo]);
}

}  // namespace

namespace TMC {

void TMParams_perCase::mapping_core_helper(const TMParams_perSource& record,
                                           const toneMapperLUT& curve, const float* in, float* out,
                                           int count) const {
  // a is the panel black and b the range above it, both as fractions of 10000 nits. Black 0.02 and
  // used_luma 500 give a = 0.000002 and b = 0.049998. The lower limit on a corresponds to 0.0005
  // nits.
  const float a = std::max(panel_min_luminance / 10000.0f, 5e-8f);
  const float b = record.used_luma / 10000.0f - a;
  int k = int(std::min<uint32_t>(curve.count, kCurvePoints));
  // The negated test also catches a NaN range, which `b <= 0` would let through to the division.
  if (k < 1 || !(b > 0.0f)) {
    // No curve or no panel range: nothing can be mapped.
    for (int i = 0; i < count; ++i) out[i] = 0.0f;
    return;
  }
  if (record.inverse == 0) {
    for (int i = 0; i < count; ++i) {
      const float v = in[i];
      // The logarithm needs a positive input, so black, negative values and NaN map to 0 here.
      if (!(v > 0.0f)) {
        out[i] = 0.0f;
        continue;
      }
      const float r = Interpolate(curve.in, curve.out, k, std::log10(v * 10000.0f));
      // Converts the mapped nits to the panel's own 0 to 1 range: with the numbers above, 500 nits
      // gives (0.05 - a) / b = 1, and anything at or below black gives 0.
      out[i] = std::max(std::pow(10.0f, r) / 10000.0f - a, 0.0f) / b;
    }
    return;
  }
  // In the inverse direction the outputs become the search axis. Dropping a flat top makes the
  // peak map to the lowest input that reaches it: outputs ending in 2.6, 2.7, 2.7, 2.7 lose two
  // points, and the first 2.7 becomes the last entry.
  for (int steps = 0; steps < 15 && k > 1 && curve.out[k - 2] == curve.out[k - 1]; ++steps) --k;
  for (int i = 0; i < count; ++i) {
    const float c = a + b * in[i];
    // Because a is positive, this is reached only by a clearly negative sample or a NaN, which
    // gets the black level.
    if (!(c > 0.0f)) {
      out[i] = a;
      continue;
    }
    const float r = Interpolate(curve.out, curve.in, k, std::log10(c * 10000.0f));
    out[i] = std::pow(10.0f, r) / 10000.0f;
  }
}

}  // namespace TMC

// Rebuilds the curve for the brightness in use instead of the panel's maximum: the input axis
// stays the same, and a linear y of 1 lands on used_luma. Needs used_luma to be set and
// tm_points_linear to have been filled by CalcCurveLUT. The result goes into the record because
// the parameters are shared and const.
void UpdateCurveLUT(const TMParams_perCase& params, TMParams_perSource& record) {
  const uint32_t count = std::min<uint32_t>(params.tm_points_linear.count, TMC::kCurvePoints);
  record.tm_lut.count = count;
  for (uint32_t i = 0; i < count; ++i) {
    record.tm_lut.in[i] = std::log10(0.0005f + params.tm_points_linear.x[i] * 9999.999f);
    record.tm_lut.out[i] = Log10OrFloor(params.panel_min_luminance +
                                        params.tm_points_linear.y[i] *
                                            (record.used_luma - params.panel_min_luminance));
  }
}

void calcLogNitsLut(const float* in_nits, const float* out_nits, int count, toneMapperLUT& curve) {
  // A negative count gives an empty curve, for which mapping_core_helper writes zeros, and a count
  // above the table size is cut.
  count = std::clamp(count, 0, TMC::kCurvePoints);
  curve.count = uint32_t(count);
  for (int i = 0; i < count; ++i) {
    curve.in[i] = Log10OrFloor(in_nits[i]);
    curve.out[i] = Log10OrFloor(out_nits[i]);
  }
}

void panel_mapping_PCC(const TMParams_perCase& params, float** planes, int count) {
  for (int i = 0; i < count; ++i) {
    // Read before the loop below writes, because the planes are changed in place and all three
    // outputs need the original r, g and b.
    const double r = planes[0][i], g = planes[1][i], b = planes[2][i];
    // Terms in the order of a panel_pcc row: c, r, g, b, rr, gg, bb, rg, gb, rb, rgb.
    const double terms[TMC::kPccTerms] = {1.0,   r,     g,     b,     r * r,    g * g,
                                          b * b, r * g, g * b, r * b, r * g * b};
    for (int c = 0; c < 3; ++c) {
      // With the default coefficients, pure red (1, 0, 0) gives 1.30242 - 0.106525 = 1.196 for
      // red, clamped to 1, and about 0.056 and 0.039 for green and blue.
      double v = 0.0;
      for (int t = 0; t < TMC::kPccTerms; ++t) v += params.panel_pcc[c][t] * terms[t];
      planes[c][i] = float(std::clamp(v, 0.0, 1.0));
    }
  }
}

int tone_mapping_core_static(const TMParams_perCase& params, const TMParams_perSource& record,
                             float** planes) {
  const int n = SampleCount(params);
  Scratch xyz(3, n);
  Scratch mapped(1, n);
  // This source choice pairs with out_space below: blend to panel in direction 1, input to blend
  // otherwise.
  const uint32_t in_space = record.tm_direction == 1 ? record.blend_gamut : record.input_gamut;
  rgb2xyz(n, in_space, planes, xyz.planes());
  const toneMapperLUT curve = StaticCurve(params, record);
  params.mapping_core_helper(record, curve, xyz.plane(1), mapped.plane(0), n);
  const uint32_t out_space =
      record.tm_direction == 1 ? params.panel_color_mode : record.blend_gamut;
  XYZ2rgb(n, out_space, xyz.plane(1), mapped.plane(0), xyz.planes(), planes);
  return 0;
}

// Drives the curve with the largest of r, g and b instead of Y, so the brightest channel decides
// how far a saturated colour is mapped. Expects DCI-P3 samples and returns DCI-P3, which leaves
// the change to the target gamut to the caller.
int tone_mapping_core_OEMPath(const TMParams_perCase& params, const TMParams_perSource& record,
                              const toneMapperLUT& curve, float** planes) {
  const int n = SampleCount(params);
  Scratch xyz(3, n);
  Scratch m(2, n);
  for (int i = 0; i < n; ++i) {
    m.plane(0)[i] = std::max({planes[0][i], planes[1][i], planes[2][i]});
  }
  rgb2xyz(n, HDR_COLOR_SPACE_DCI_P3, planes, xyz.planes());
  params.mapping_core_helper(record, curve, m.plane(0), m.plane(1), n);
  XYZ2rgb(n, HDR_COLOR_SPACE_DCI_P3, m.plane(0), m.plane(1), xyz.planes(), planes);
  return 0;
}

namespace {

// The custom adaptive module's records (call 0).
struct CustomTmRequest {
  uint32_t size;
  uint16_t count;
  const float* grid_nits;
  float content_peak;
  float content_mean;
  float used_luma;
};
struct CustomTmReply {
  uint32_t size;
  uint16_t count;
  float* output_nits;
};
constexpr uint32_t kCustomTmRecordType = 1;

// Swaps the axes from channel-first to point-first. Setting valid makes WriteOutputGrid publish
// this grid instead of the custom or uniform one, so it has to match the grid the planes were
// generated from.
void SetDynamicGrid(DynamicGrid& dynamic, const uint32_t grid[3][17]) {
  for (int j = 0; j < kLutGridPoints; ++j) {
    for (int c = 0; c < 3; ++c) dynamic.grid[j][c] = grid[c][j];
    dynamic.grid[j][3] = 0;
  }
  dynamic.valid = 1;
  dynamic.bit_depth = 12;
}

}  // namespace

int tone_mapping_core_OEM_dataPath(const TMParams_perCase& params, TMParams_perSource& record,
                                   const DerivedContentParams& derived, float** planes,
                                   DynamicGrid& dynamic) {
  HdrLibInterface* custom = HdrAdaptiveModule::Get().interface();
  if (custom == nullptr) {
    TDMX_LOGV(kLogClass, "No custom adaptive tonemapping interface present!\n");
    // lut3d_process takes this code as the sign to try the built-in histogram path; other non-zero
    // results send it to the static curve.
    return kUnsupported;
  }
  const int size = GridSize(params);
  // The larger of content peak and panel brightness bounds the grid, as a fraction of 10000 nits:
  // content of 1000 nits on a 500-nit panel gives 0.1.
  const float peak = std::max(derived.content_peak, record.used_luma) / 10000.0f;
  if (!(peak > 0.0f)) return kInvalid;
  uint32_t grid[3][17];
  design_custom_grid_hist(grid, size, peak);
  SetDynamicGrid(dynamic, grid);
  float grid_nits[kLutGridPoints];
  // The curve is sampled on the red channel's grid, so the points the module answers for are the
  // positions of that channel, converted to nits below.
  for (int j = 0; j < kLutGridPoints; ++j) grid_nits[j] = float(grid[0][j]);
  float* nits_plane[1] = {grid_nits};
  st2084_inverse_tf(nits_plane, kLutGridPoints, 1, kGridMax, 10000);
  float output_nits[kLutGridPoints] = {};
  CustomTmRequest request{
      24, uint16_t(size), grid_nits, derived.content_peak, derived.content_mean, record.used_luma};
  CustomTmReply reply{12, uint16_t(size), output_nits};
  // The request and the reply travel as addresses of local records, so they are valid only until
  // this function returns.
  HdrPropertyPayload in{uint32_t(sizeof(request)), kCustomTmRecordType,
                        reinterpret_cast<uintptr_t>(&request)};
  HdrPropertyPayload out{uint32_t(sizeof(reply)), kCustomTmRecordType,
                         reinterpret_cast<uintptr_t>(&reply)};
  if (int rc = custom->Call(HdrCall_Tm3DLuts, in, out); rc != 0) return rc;
  toneMapperLUT curve{};
  // The reply may shorten the curve but can't lengthen it past the grid that was sent.
  calcLogNitsLut(grid_nits, output_nits, std::min<int>(reply.count, size), curve);
  // Replaces what the caller had put into the planes, since the samples have to lie on the grid
  // just designed.
  input_gen(grid, planes, size, true);
  const int n = size * size * size;
  st2084_inverse_tf(planes, n, 3, kGridMax, 1);
  ClampPlanes(planes, n, 0.0f, peak);
  rgb2rgb_conv(planes, 7, n);  // BT.2020 to DCI-P3
  return tone_mapping_core_OEMPath(params, record, curve, planes);
}

// Built-in histogram path: designs a grid up to the content peak, brings the samples to 0 to 1
// relative to that peak, derives one luminance per sample, maps it, and scales the colours by the
// ratio of mapped to original luminance. The planes are in DCI-P3 from the matrix step on.
int tone_mapping_core_adapt(const TMParams_perCase& params, const TMParams_perSource& record,
                            const DerivedContentParams& derived, float** planes,
                            DynamicGrid& dynamic) {
  TDMX_LOGI(kLogClass, "Calling function tone_mapping_core_adapt().\n");
  TMC::histCurveParams curve{};
  get_adjusted_curve_params_hist(record.used_luma, derived.content_mean, derived.content_peak,
                                 curve);
  // The peak the curve was fitted to takes precedence, because the samples have to be normalized
  // by the same peak. Without a valid fit, the larger of content peak and panel brightness stands
  // in.
  const float d =
      (curve.valid ? curve.adjusted_peak : std::max(derived.content_peak, record.used_luma)) /
      10000.0f;
  if (!(d > 0.0f)) return kInvalid;
  const int size = GridSize(params);
  const int n = size * size * size;
  uint32_t grid[3][17];
  design_custom_grid_hist(grid, size, d);
  input_gen(grid, planes, size, true);
  SetDynamicGrid(dynamic, grid);
  st2084_inverse_tf(planes, n, 3, kGridMax, 1);
  ClampPlanes(planes, n, 0.0f, d);
  rgb2rgb_conv(planes, 7, n);  // BT.2020 to DCI-P3
  for (int p = 0; p < 3; ++p) {
    // With d = 0.1 a linear 0.05 becomes 0.5. The clip is needed because the matrix before it can
    // push a saturated BT.2020 colour below 0 or above d.
    for (int i = 0; i < n; ++i) planes[p][i] = Clipping(planes[p][i] / d, 0.0f, 1.0f);
  }
  Scratch luma(2, n);
  adaptive_luminance_mix_hist(n, planes, nullptr, luma.plane(0));
  speedup_nth_order_tone_mapping_curve_hist(params, record, n, curve, luma.plane(0), luma.plane(1));
  apply_tone_mapping_output_input_ratio_hist(params, record, n, luma.plane(0), luma.plane(1),
                                             planes);
  return 0;
}

// Tries the tone mappers from the most specific to the most general: the dynamic metadata
// libraries, the custom module, the built-in histogram path and last the static curve, which can't
// fail. A failure is logged and leads to the next one, so the function returns 0 in all cases.
int lut3d_process(const TMParams_perCase& params, TMParams_perSource& record,
                  const ColorMetaData* meta, DerivedBuffered* derived, float** planes,
                  DynamicGrid& dynamic) {
  const int n = SampleCount(params);
  DerivedContentParams* cur = derived != nullptr ? &derived->pending : nullptr;
  const uint32_t target = TargetGamut(params, record);
  const bool hdr10 = Hdr10PlusEligible(record, cur);
  const bool vivid = VividEligible(record, cur, false);
  // A measured panel brightness leads here only when the parameters enable its use; the other
  // flags are enough by themselves.
  const bool hist =
      cur != nullptr && ((cur->flags & (kDerivedHistValid | kDerivedStaticMetadata)) ||
                         (cur->flags & kDerivedAmbient) ||
                         (params.actual_panel_luma_enable && (cur->flags & kDerivedPanelLuma)));
  if (!hdr10 && !vivid && !hist) {
    if (!TMC::Hdr10PlusModule::GetHdr10PlusModule().initialized()) {
      TDMX_LOGV(kLogClass,
                "Dynamic metadata library not found. Dynamic metadata tone mapping is "
                "disallowed!\n");
    }
    TDMX_LOGV(kLogClass, "No valid derived data. Legacy static tone mapping is forced!\n");
  }
  bool attempted = false;
  bool done = false;
  if (hdr10) {
    attempted = true;
    TDMX_LOGI(kLogClass, "calling ToneMappingCoreHDR10Plus()\n");
    FillGrid(params, record, planes);
    auto core = TMC::Hdr10PlusModule::GetHdr10PlusModule().tone_mapping_core_HDR10Plus;
    if (core(&params, &record, meta, planes, &dynamic, derived) == 0) {
      // This library's result is taken as DCI-P3 and the Vivid library's as BT.2020, so each is
      // converted from its own gamut, and only if the target differs.
      if (target != HDR_COLOR_SPACE_DCI_P3) {
        ConvertGamut(planes, n, HDR_COLOR_SPACE_DCI_P3, target, record.gamut_mode);
      }
      done = true;
    } else {
      TDMX_LOGE(kLogClass, "Error occurred in ToneMappingCoreHDR10Plus(). Falling back!\n");
    }
  }
  if (vivid) {
    attempted = true;
    TDMX_LOGI(kLogClass, "calling tone_mapping_core_HDRVivid()\n");
    if (!done) FillGrid(params, record, planes);
    auto core = TMC::HDRVividModule::GetHDRVividModule().tone_mapping_core_HDRVivid;
    if (core(&params, &record, planes, &dynamic, derived) == 0) {
      if (target != HDR_COLOR_SPACE_BT2020) {
        ConvertGamut(planes, n, HDR_COLOR_SPACE_BT2020, target, record.gamut_mode);
      }
      done = true;
    } else {
      TDMX_LOGE(kLogClass, "Error occurred in tone_mapping_core_HDRVivid(). Falling back!\n");
    }
  }
  if (!done) {
    // A library that failed may already have written to the planes, so they are generated and
    // decoded afresh.
    FillGrid(params, record, planes);
    st2084_inverse_tf(planes, n, 3, kGridMax, 1);
    bool mapped = false;
    if (hist) {
      attempted = true;
      int rc = tone_mapping_core_OEM_dataPath(params, record, *cur, planes, dynamic);
      uint32_t mode = record.gamut_mode;
      if (rc == kUnsupported) {
        // The custom module's absence selects the built-in histogram path.
        FillGrid(params, record, planes);
        st2084_inverse_tf(planes, n, 3, kGridMax, 1);
        rc = tone_mapping_core_adapt(params, record, *cur, planes, dynamic);
        // The built-in path asks for a plain gamut conversion instead of the record's mode.
        mode = HDR_GAMUTCONVERSION_GAMUT_ONLY;
        if (rc == 0) TDMX_LOGI(kLogClass, "called tone_mapping_core_adapt()\n");
      } else if (rc == 0) {
        TDMX_LOGI(kLogClass, "called tone_mapping_core_OEM_datapath\n");
      }
      if (rc == 0) {
        if (target == HDR_COLOR_SPACE_DCI_P3) {
          TDMX_LOGV(kLogClass, "No additional gamut conversion after TM!\n");
        } else {
          ConvertGamut(planes, n, HDR_COLOR_SPACE_DCI_P3, target, mode);
        }
        mapped = true;
      } else {
        TDMX_LOGE(kLogClass,
                  "Error occurred in histogram-based tone mapping. Falling back to static tone "
                  "mapping!\n");
        // The failed mapper may have published its own grid. Left valid, it would be written to
        // the output although the planes below are sampled on the record's grid.
        dynamic.valid = 0;
        FillGrid(params, record, planes);
        st2084_inverse_tf(planes, n, 3, kGridMax, 1);
      }
    }
    if (!mapped) {
      TDMX_LOGV(kLogClass,
                "Both callHDRHist and callHDRVivid are false, calling tone_mapping_core_static(), "
                "legacy static tone mapper\n");
      tone_mapping_core_static(params, record, planes);
      // Clears the flags when a dynamic mapper was tried and the static curve had to step in, so
      // the committed statistics no longer claim data that was not used. If nothing was tried, the
      // flags stay.
      if (attempted && cur != nullptr) cur->flags = 0;
    }
  }
  FinishForward(params, record, planes, n);
  return 0;
}

// The HLG counterpart of lut3d_process. Its fallback is not a curve but the HLG system gamma:
// decode, apply the OOTF for the display peak, then convert the gamut. Unlike the PQ path it
// insists on metadata, even when no library uses it.
int HLG_lut3d_process(const TMParams_perCase& params, TMParams_perSource& record,
                      const ColorMetaData* meta, DerivedBuffered* derived, float** planes,
                      DynamicGrid& dynamic) {
  if (meta == nullptr) {
    TDMX_LOGE(kLogClass, "Invalid layerMetaData parameter");
    return kInvalid;
  }
  const int n = SampleCount(params);
  const int size = GridSize(params);
  const uint32_t target = TargetGamut(params, record);
  DerivedContentParams* cur = derived != nullptr ? &derived->pending : nullptr;
  bool done = false;
  if (cur != nullptr && record.tm_direction == 0) {
    if (Hdr10PlusEligible(record, cur)) {
      TDMX_LOGI(kLogClass, "calling HLG+: ToneMappingCoreHDR10Plus()\n");
      // HLG is sampled on the regular grid here and in the other calls below; ToneMapping_3DLuts
      // clears custom_grid for the cases that lead here, so the published grid agrees.
      input_gen(params.sampling_grid, planes, size, false);
      auto core = TMC::Hdr10PlusModule::GetHdr10PlusModule().tone_mapping_core_HDR10Plus;
      if (core(&params, &record, meta, planes, &dynamic, derived) == 0) {
        if (target != HDR_COLOR_SPACE_DCI_P3) {
          ConvertGamut(planes, n, HDR_COLOR_SPACE_DCI_P3, target, record.gamut_mode);
        }
        done = true;
      } else {
        TDMX_LOGE(kLogClass, "Error occurred in HLG+ ToneMappingCoreHDR10Plus(). Falling back!\n");
      }
    } else if ((cur->flags & kDerivedHdr10Plus) != 0) {
      TDMX_LOGV(kLogClass,
                "Dynamic metadata library not found. HLG+ dynamic metadata tone mapping is "
                "disallowed!\n");
    }
    if (!done && VividEligible(record, cur, true)) {
      TDMX_LOGI(kLogClass, "calling tone_mapping_core_HDRVivid_hlg()\n");
      input_gen(params.sampling_grid, planes, size, false);
      auto core = TMC::HDRVividModule::GetHDRVividModule().tone_mapping_core_HDRVivid_hlg;
      if (core(&params, &record, planes, derived) == 0) {
        if (target != HDR_COLOR_SPACE_BT2020) {
          ConvertGamut(planes, n, HDR_COLOR_SPACE_BT2020, target, record.gamut_mode);
        }
        done = true;
      } else {
        TDMX_LOGE(kLogClass,
                  "Error occurred in tone_mapping_core_HDRVivid_hlg(), using legacy HLG tone "
                  "mapper!\n");
        cur->flags = 0;
      }
    } else if (!done && (cur->flags & kDerivedHdrVivid) != 0) {
      TDMX_LOGV(kLogClass,
                "Dynamic metadata library not found. HLG vivid dynamic metadata tone mapping is "
                "disallowed!\n");
    }
  } else {
    TDMX_LOGV(kLogClass, "No valid derived data. Legacy HLG tone mapping is forced!\n");
  }
  if (!done) {
    input_gen(params.sampling_grid, planes, size, false);
    HLG_inverse_tf(planes, n, 3, kGridMax, 1);
    // A nominal peak of exactly 0 switches the OOTF off and leaves the decoded scene light as it
    // is.
    if (params.nominal_peak_luminance == 0.0f) {
      TDMX_LOGV(kLogClass, "OOTF is skipped in HLG tone mapper!\n");
    } else {
      // With adaptive mapping bypassed the configured nominal peak counts, otherwise the
      // brightness in use for this call.
      const float lw = params.bypass_adaptive_tm ? params.nominal_peak_luminance : record.used_luma;
      if (record.ambient_boost[0] == 0.0f && record.ambient_boost[1] == 0.0f) {
        OOTF_forward_tf(planes, n, lw);
      } else {
        const float gamma = SystemGamma(lw);
        TDMX_LOGV(kLogClass, "Using CIEY, System gamma: %f, nominal peak: %f, alpha: %f\n",
                  double(gamma), double(lw), 1.0);
        for (int i = 0; i < n; ++i) {
          const float y = 0.2627f * planes[0][i] + 0.678f * planes[1][i] + 0.0593f * planes[2][i];
          const float boost = modulate_boostGamma(params, record, y);
          // The ambient boost lowers the exponent: a system gamma of 1.2 with a boost of 0.8
          // leaves 1.0 and so no change, while a boost of 1 keeps 1.2. The floor of 0 stops the
          // exponent from turning negative.
          const float exponent = std::max(gamma - (1.0f - boost), 0.0f);
          // One factor for all three channels keeps their proportions. At y = 0.25 and exponent
          // 1.2 it is 0.25 to the power 0.2, about 0.76. Zero luminance is handled apart because
          // of the division.
          const float factor = y <= 0.0f ? 0.0f : std::pow(y, exponent) / y;
          for (int p = 0; p < 3; ++p) planes[p][i] = Clipping(planes[p][i] * factor, 0.0f, 1.0f);
          if (i < 3) {
            TDMX_LOGV(kLogClass, "boostGamma: %f, new HLGGamma: %f, pLuma[i]: %f, ratioY: %f\n",
                      double(boost), double(exponent), double(y), double(factor));
          }
        }
      }
      TDMX_LOGV(kLogClass, "Tone mapping for HLG, called OOTF!\n");
    }
    const uint32_t from = record.tm_direction == 0 ? record.input_gamut : record.blend_gamut;
    ConvertGamut(planes, n, from, target, HDR_GAMUTCONVERSION_GAMUT_ONLY);
  }
  FinishForward(params, record, planes, n);
  return 0;
}

// Changes the gamut without tone mapping: decodes by the blend gamma, converts in linear light and
// encodes again. In direction 1 the encoding follows the panel's output gamma, otherwise it
// returns to the blend gamma.
int lut3d_gamut_conversion_only(const TMParams_perCase& params, TMParams_perSource& record,
                                float** planes) {
  const int n = SampleCount(params);
  FillGrid(params, record, planes);
  if (record.blend_gamma == TMC::BLEND_GAMMA_2P2) {
    gamma2p2_inverse_tf(planes, n, 3, kGridMax, 1);
  } else {
    TDMX_LOGV(kLogClass,
              "blending space gamma is SPACE_sRGB, content gamma is assumed to be sRGB!\n");
    sRGB_inverse_tf(planes, n, kGridMax, 1);
  }
  const uint32_t from = record.tm_direction == 0 ? record.input_gamut : record.blend_gamut;
  ConvertGamut(planes, n, from, TargetGamut(params, record), record.gamut_mode);
  if (record.apply_pcc == 1) panel_mapping_PCC(params, planes, n);
  if (record.tm_direction == 1) {
    EncodeOutput(params, record, planes, n);
  } else if (record.blend_gamma == TMC::BLEND_GAMMA_2P2) {
    gamma2p2_forward_tf(planes, n, 3, 1, 1);
  } else {
    sRGB_forward_tf(planes, n, 3, 1, 1);
  }
  ClipAndScale(planes, n, record.lut_bit_depth);
  return 0;
}

int inverse_lut3d_process(const TMParams_perCase& params, TMParams_perSource& record,
                          float** planes) {
  const int n = SampleCount(params);
  FillGrid(params, record, planes);
  if (record.hlg_input) {
    HLG_inverse_tf(planes, n, 3, kGridMax, 1);
    ConvertGamut(planes, n, record.input_gamut, record.blend_gamut, HDR_GAMUTCONVERSION_GAMUT_ONLY);
  } else {
    DecodeSdr(record.input_gamma, planes, n);
    // Converts from the input gamut to the blend gamut on its way, which is why the SDR branch has
    // no ConvertGamut call.
    tone_mapping_core_static(params, record, planes);
  }
  st2084_forward_tf(planes, n, 3, 1, 1);
  ClipAndScale(planes, n, record.lut_bit_depth);
  return 0;
}

int HLG_inverse_lut3d_process(const TMParams_perCase& params, TMParams_perSource& record,
                              float** planes) {
  const int n = SampleCount(params);
  FillGrid(params, record, planes);
  DecodeSdr(record.input_gamma, planes, n);
  HLG_forward_tf(planes, n, 3, 1, 1);
  ClipAndScale(planes, n, record.lut_bit_depth);
  return 0;
}

int inverse_lut3d_gamut_conversion_only(const TMParams_perCase& params, TMParams_perSource& record,
                                        float** planes, float dimming) {
  const int n = SampleCount(params);
  FillGrid(params, record, planes);
  TDMX_LOGI(kLogClass, "calling inverse_lut3d_gamut_conversion_only!\n");
  TDMX_LOGI(kLogClass, "input gamma is %d, blending space gamma is %d!\n", int(record.input_gamma),
            int(record.blend_gamma));
  // Dimming decides the transfer pair. Without it the content's own gamma is decoded and the blend
  // gamma encoded; with it both ends use gamma 2.2. ToneMapping_1DLuts makes the same switch when
  // its ratio isn't 1.
  const bool undimmed = dimming == 1.0f || params.bypass_sdr_dimming;
  if (undimmed) {
    DecodeSdr(record.input_gamma, planes, n);
  } else {
    gamma2p2_inverse_tf(planes, n, 3, kGridMax, 1);
  }
  ConvertGamut(planes, n, record.input_gamut, record.blend_gamut, record.gamut_mode);
  // Applied between decoding and encoding, because the ratio is meant for linear light.
  if (!undimmed) sdr_brightness_control(planes, n, 3, dimming);
  if (record.blend_gamma != TMC::BLEND_GAMMA_2P2 && undimmed) {
    sRGB_forward_tf(planes, n, 3, 1, 1);
  } else {
    gamma2p2_forward_tf(planes, n, 3, 1, 1);
  }
  ClipAndScale(planes, n, record.lut_bit_depth);
  return 0;
}

namespace TMC {
namespace {

void WriteOutputGrid(const TMParams_perCase& params, const TMParams_perSource& record,
                     const DynamicGrid& dynamic, Tm3DLutsOutput& output) {
  const int size = GridSize(params);
  const bool to_panel = record.tm_direction == 1;
  // The planes and grids are worked out at 12 bits, but the output uses 12 bits towards the panel
  // and 10 towards the blending space. Position 3694 is therefore written as 3694 or, after the
  // shift by 2, as 923.
  output.grid_bit_depth = to_panel ? 12 : 10;
  for (int j = 0; j < kLutGridPoints; ++j) {
    for (int c = 0; c < 3; ++c) {
      uint32_t v;
      if (dynamic.valid) {
        v = dynamic.grid[j][c];
        if (to_panel) {
          v = dynamic.bit_depth == 12 ? v : v << 2;
        } else {
          v = dynamic.bit_depth == 12 ? v >> 2 : v;
        }
      } else if (record.custom_grid) {
        v = params.sampling_grid[c][j];
        if (!to_panel) v >>= 2;
      } else {
        // With a 13-point grid the last four positions are filled with the top value, so the
        // published grid never falls back.
        v = j < size ? UniformGridPosition(size, j) : kGridMax;
        if (!to_panel) v >>= 2;
      }
      output.grid[j][c] = v;
    }
    output.grid[j][3] = 0;
  }
  output.custom_grid = dynamic.valid || record.custom_grid ? 1 : 0;
  for (int i = 0; i < 20 && i < size; ++i) {
    TDMX_LOGV(kLogClass, "the sampling grid %d\n", int(output.grid[i][0]));
  }
}

void LogRecord(const TMParams_perCase& params, const TMParams_perSource& record,
               const ColorMetaData& meta) {
  // Leaves early so that the loops and conversions below cost nothing at lower log levels.
  if (tdmx::HdrLogLevel() < 2) return;
  TDMX_LOGV(kLogClass,
            "colorvolumeSEI enable: %d, Max Mastering Luminance = %u nits, Min Mastering "
            "Luminance = %.4f nits\n",
            int(meta.mastering.present), meta.mastering.max_luminance,
            meta.mastering.min_luminance / 10000.0);
  TDMX_LOGV(kLogClass, "Lightlevel SEI enable: %d, MaxCLL = %u nits, MaxFALL = %u nits\n",
            int(meta.content_light.present), meta.content_light.max_cll,
            meta.content_light.max_fall);
  TDMX_LOGV(kLogClass, "usedLuma = %f nits blackLevel = %f nits\n", double(record.used_luma),
            double(params.panel_min_luminance));
  for (int c = 0; c < 3; ++c) {
    const double* r = params.panel_pcc[c];
    TDMX_LOGV(kLogClass, "PCC index[%d] : %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f\n", c, r[0],
              r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10]);
  }
  for (int i = 0; i < 4; ++i) {
    TDMX_LOGV(kLogClass, "lut_in index[%d] = %f \n", i, double(record.tm_lut.in[i]));
    TDMX_LOGV(kLogClass, "lut_out index[%d] = %f \n", i, double(record.tm_lut.out[i]));
  }
}

}  // namespace

// Works in four stages: copy the input into a record, settle the brightness and curve, run the
// path for this combination of transfers, then write the planes out as integer entries. `planes`
// is working memory of the caller: three planes with room for every grid sample. A return of 0
// with output.valid at 0 means that no LUT is needed.
int ToneMapping_3DLuts(const TmLutsInput& input, Tm3DLutsOutput& output,
                       const TMParams_perCase& params, float** planes) {
  TMParams_perSource record{};
  set_default_perSource(record);
  record.gamut_mode = HDR_GAMUTCONVERSION_MATRIX;
  record.lut_bit_depth = input.lut_bit_depth;
  record.blend_gamut = input.blend_gamut;
  record.blend_gamma = input.blend_gamma;
  record.apply_pcc = input.apply_pcc;
  record.tm_direction = input.tm_direction;
  record.hdr_presence = input.hdr_presence;
  record.backlight = input.backlight;
  record.reserved = input.reserved;
  const ColorMetaData& meta = input.meta;
  record.mastering.present = meta.mastering.present;
  for (int i = 0; i < 3; ++i) {
    record.mastering.chromaticities[2 * i] = meta.mastering.primaries[i][0];
    record.mastering.chromaticities[2 * i + 1] = meta.mastering.primaries[i][1];
  }
  record.mastering.chromaticities[6] = meta.mastering.white_point[0];
  record.mastering.chromaticities[7] = meta.mastering.white_point[1];
  record.mastering.max_luminance = meta.mastering.max_luminance;
  record.mastering.min_luminance = meta.mastering.min_luminance;
  record.input_gamut = Gamut3D(meta.colorPrimaries);
  const uint32_t kind = Kind3D(meta.transfer);
  // The record's field knows SDR kinds only, so PQ and HLG are stored as sRGB there. The choice of
  // path uses `kind`, which still tells them apart.
  record.input_gamma = kind == kInputKindPq || kind == kInputKindHlg ? kSrgb : kind;

  if (input.blend_gamma > BLEND_GAMMA_BT709) {
    TDMX_LOGE(kLogClass, "Invalid blend gamma. Can't compute 3D LUT config!\n");
    return kInvalid;
  }
  // Entries are u32 scaled by 2^depth - 1: a wider depth cannot be written.
  if (input.lut_bit_depth > 16) {
    TDMX_LOGE(kLogClass, "Invalid LUT bit depth %u. Can't compute 3D LUT config!\n",
              input.lut_bit_depth);
    return kInvalid;
  }

  DerivedContentParams* cur = input.derived != nullptr ? &input.derived->pending : nullptr;
  float nits = 0.0f;
  // Three sources of brightness in order of preference: the measured panel value, the configured
  // maximum when adaptation is bypassed, the measurement is missing or the calculation fails, and
  // otherwise the brightness calculated from the backlight. The calculation is not run when one of
  // the two switches already rules it out.
  if (cur != nullptr && (cur->flags & kDerivedPanelLuma) != 0) {
    TDMX_LOGI(kLogClass,
              "Actual panel brightness feature is enabled, updating the TM curve LUT according "
              "to it.\n");
    record.used_luma = cur->panel_luma;
    UpdateCurveLUT(params, record);
  } else if (params.bypass_adaptive_tm || params.actual_panel_luma_enable ||
             calc_curr_brightness(input.backlight, params, nits) != 0) {
    TDMX_LOGI(kLogClass,
              "Actual panel brightness feature is disabled, using peak luma from HDR color "
              "mode!\n");
    record.used_luma = params.panel_max_luminance;
    // The prepared table can be copied because it was built for the panel's maximum; the other two
    // branches have to rebuild it for their own brightness.
    record.tm_lut = params.tm_lut;
  } else {
    record.used_luma = nits;
    UpdateCurveLUT(params, record);
    TDMX_LOGV(kLogClass, "Current Brightness is %f nits!\n", double(nits));
  }
  // Without derived data the four values stay 0 from the record's initialization, which turns the
  // ambient boost off.
  if (cur != nullptr) {
    record.ambient_boost[0] = cur->dg_high;
    record.ambient_boost[1] = cur->dg_low;
    record.ambient_boost[2] = cur->lift_low;
    record.ambient_boost[3] = cur->lift_high;
  }

  // Cleared before the paths run, so an error return further down leaves the output marked
  // invalid.
  output.custom_grid = 0;
  output.grid_enable = 0;
  output.valid = 0;
  LogRecord(params, record, meta);

  // A custom grid is refused for HLG input and for an HLG blend on its way to the panel, because
  // HLG_lut3d_process samples the regular grid.
  record.custom_grid = params.grid_type != SAMPLING_GRID_UNIFORM && input.custom_grid_allowed &&
                       meta.transfer != kInputKindHlg &&
                       !(input.blend_gamma == BLEND_GAMMA_HLG && input.tm_direction == 1);

  DynamicGrid dynamic{};
  const bool gamuts_match_panel = params.panel_color_mode == input.blend_gamut;
  const bool gamuts_match_input = record.input_gamut == input.blend_gamut;
  bool is_void = false;
  int rc = 0;
  const uint32_t blend = input.blend_gamma;
  if (input.tm_direction == 1) {
    // An SDR blending space on its way to the panel needs no tone mapping: either the gamut is
    // already the panel's and no LUT is written, or only the gamut is converted.
    if (blend >= BLEND_GAMMA_2P2) {
      if (gamuts_match_panel) {
        TDMX_LOGV(kLogClass, "no conversion is needed, 3dlut is void!\n");
        is_void = true;
      } else {
        record.gamut_mode = HDR_GAMUTCONVERSION_GAMUT_ONLY;
        rc = lut3d_gamut_conversion_only(params, record, planes);
      }
    } else if (blend == BLEND_GAMMA_HLG) {
      rc = HLG_lut3d_process(params, record, &meta, input.derived, planes, dynamic);
    } else {
      rc = lut3d_process(params, record, &meta, input.derived, planes, dynamic);
    }
  } else if (kind == kInputKindHlg) {
    if (blend == BLEND_GAMMA_2P2 || blend == BLEND_GAMMA_SRGB) {
      TDMX_LOGI(kLogClass,
                "Calling HLG_lut3d_process() for from input to blending space tone mapping.\n");
      rc = HLG_lut3d_process(params, record, &meta, input.derived, planes, dynamic);
    } else if (blend == BLEND_GAMMA_HLG) {
      if (gamuts_match_input) {
        is_void = true;
      } else {
        rc = lut3d_gamut_conversion_only(params, record, planes);
      }
    } else {
      record.hlg_input = 1;
      // Marks the direction for the code that reads the record; HLG input itself goes through no
      // curve in this path.
      record.inverse = 1;
      rc = inverse_lut3d_process(params, record, planes);
    }
  } else if (kind == kInputKindPq) {
    if (blend == BLEND_GAMMA_2P2 || blend == BLEND_GAMMA_SRGB) {
      TDMX_LOGI(kLogClass,
                "Calling lut3d_process() for from input to blending space tone mapping.\n");
      rc = lut3d_process(params, record, &meta, input.derived, planes, dynamic);
    } else if (blend == BLEND_GAMMA_HLG) {
      TDMX_LOGV(kLogClass, "conversion from PQ to HLG is not supported, 3dlut is void!\n");
      is_void = true;
    } else if (gamuts_match_input) {
      is_void = true;
    } else {
      rc = lut3d_gamut_conversion_only(params, record, planes);
    }
  } else if (blend == BLEND_GAMMA_HLG) {
    rc = HLG_inverse_lut3d_process(params, record, planes);
  } else if (blend == BLEND_GAMMA_PQ) {
    record.inverse = 1;
    rc = inverse_lut3d_process(params, record, planes);
  } else {
    const float g = DimmingRatio(params, input.sdr_brightness_ratio);
    TDMX_LOGV(kLogClass, "hdrPresence %d, sdrBrightnessRatio %f\n", int(input.hdr_presence),
              double(g));
    // The LUT is left out when it would change nothing. sRGB into an sRGB blend of the same gamut
    // with ratio 1 is void; sRGB into gamma 2.2 fails same_gamma, and gamma 2.2 into sRGB sets
    // srgb_needed, so both get a LUT.
    const bool same_gamma = record.input_gamma == kGamma22 || blend != BLEND_GAMMA_2P2;
    const bool srgb_needed = blend == BLEND_GAMMA_SRGB && record.input_gamma != kSrgb;
    if (gamuts_match_input && g == 1.0f && same_gamma && !srgb_needed) {
      is_void = true;
    } else {
      record.gamut_mode = HDR_GAMUTCONVERSION_GAMUT_ONLY;
      rc = inverse_lut3d_gamut_conversion_only(params, record, planes, g);
    }
  }
  // Returns without committing, so the pending statistics remain for the next call.
  if (rc != 0) return rc;

  if (is_void) {
    output.custom_grid = 0;
    output.grid_enable = 0;
    output.valid = 0;
  } else {
    output.grid_enable = 1;
    output.valid = 1;
    output.lut_bit_depth = input.lut_bit_depth;
    WriteOutputGrid(params, record, dynamic, output);
    const int size = GridSize(params);
    const int n = size * size * size;
    output.lut_size = uint32_t(size);
    uint32_t checksum = 0;
    for (int i = 0; i < n; ++i) {
      // The conversion truncates: mid grey in a 10-bit LUT is 511.5 and is stored as 511.
      // ClipAndScale has already removed negative values and NaN, for which this cast would be
      // undefined.
      for (int c = 0; c < 3; ++c) output.entries[i][c] = uint32_t(planes[c][i]);
      output.entries[i][3] = 0;
      // Can't wrap: even 4913 entries with three 16-bit channels add up to less than 2^32.
      checksum +=
          uint32_t(planes[2][i] + float(uint32_t(planes[0][i])) + float(uint32_t(planes[1][i])));
    }
    output.checksum = checksum;
    for (int i = 0; i < 20; ++i) {
      TDMX_LOGV(kLogClass, "the 3dlut entries are [%d]: %d, %d,%d\n", i, int(output.entries[i][0]),
                int(output.entries[i][1]), int(output.entries[i][2]));
    }
  }
  // Also reached when the LUT is void, so the statistics move on whenever the call succeeds.
  CommitDerived(input.derived, true);
  return 0;
}

namespace {

uint16_t Round16(double v) { return uint16_t(std::lround(v)); }

// The tables sample their functions at input code 4i of a 10-bit signal
// (IGC) and at i / 255 (GC).
struct Tables1D {
  uint16_t igc[4][kTableSize];
  uint16_t gc[3][kTableSize];
};

double SrgbEotf(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }
double Bt709InverseOetf(double e) {
  return e < 0.081 ? e / 4.5 : std::pow((e + 0.099) / 1.099, 1.0 / 0.45);
}
double SrgbOetf(double l) {
  return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}
double Bt709Oetf(double l) { return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099; }

// Built at the first call and kept for the life of the process. The initialization of a local
// static runs once even if several threads arrive together, and later calls only read.
const Tables1D& Tables() {
  static const Tables1D tables = [] {
    Tables1D t{};
    for (int i = 0; i < kTableSize; ++i) {
      const double e = std::min(4.0 * i / 1023.0, 1.0);
      t.igc[kSrgb][i] = Round16(4095.0 * SrgbEotf(e));
      t.igc[kBt709][i] = Round16(4095.0 * Bt709InverseOetf(e));
      t.igc[kGamma22][i] = Round16(4095.0 * std::pow(e, 2.2));
      // The linear table is exact in integers: entry i stands for 10-bit code 4i, which is 16i at
      // 12 bits, so the last entry is 4080.
      t.igc[kLinear][i] = uint16_t(16 * i);
      const double l = i / 255.0;
      // Rounded to the nearest code: i = 128 gives 1023 times about 0.731, stored as 748.
      t.gc[0][i] = Round16(1023.0 * std::pow(l, 1.0 / 2.2));
      t.gc[1][i] = Round16(1023.0 * SrgbOetf(l));
      t.gc[2][i] = Round16(1023.0 * Bt709Oetf(l));
    }
    return t;
  }();
  return tables;
}

}  // namespace

// Points into the static tables, so the caller must not free it. A kind outside the four SDR ones
// gives null.
const uint16_t* IgcTable(uint32_t input_kind) {
  return input_kind <= kLinear ? Tables().igc[input_kind] : nullptr;
}

// Null for PQ and HLG, whose curves depend on the panel parameters and are computed in
// ToneMapping_1DLuts.
const uint16_t* GcTable(uint32_t blend_gamma) {
  return blend_gamma >= BLEND_GAMMA_2P2 && blend_gamma <= BLEND_GAMMA_BT709
             ? Tables().gc[blend_gamma - BLEND_GAMMA_2P2]
             : nullptr;
}

// Describes a pipe of three stages: an input table to linear light, a matrix for the gamut and an
// output table to the blend gamma. When none of them would change the picture, the tables are
// marked invalid and the call still succeeds.
int ToneMapping_1DLuts(const TmLutsInput& input, Tm1DLutsPlusCSCOutput& output,
                       const TMParams_perCase& params) {
  if (input.blend_gamma > BLEND_GAMMA_BT709) {
    TDMX_LOGE(kLogClass, "unsupported blend gamma type:%d", int(input.blend_gamma));
    return kInvalid;
  }
  TDMX_LOGV(kLogClass, "hdrPresence %d, bypassSdrDimming %d\n", int(input.hdr_presence),
            int(params.bypass_sdr_dimming));
  const float r = DimmingRatio(params, input.sdr_brightness_ratio);
  TDMX_LOGV(kLogClass, "sdrBrightnessRatio %f\n", double(r));
  const uint32_t gamut = Gamut3D(input.meta.colorPrimaries);
  const uint32_t kind = Kind1D(input.meta.transfer);
  const uint32_t blend = input.blend_gamma;
  if (gamut == input.blend_gamut) {
    TDMX_LOGV(kLogClass, "no CSC is needed in DMA pipe.\n");
    output.csc_enable = 0;
    for (int row = 0; row < 3; ++row) {
      // The matrix is fixed point with 9 fractional bits, so 512 stands for 1.0 and a coefficient
      // of 0.5 becomes 256. Negative coefficients are kept as signed values.
      for (int col = 0; col < 3; ++col) output.csc[row][col] = row == col ? 512 : 0;
    }
  } else {
    const auto m = GamutMatrix(gamut, input.blend_gamut);
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        output.csc[row][col] = int32_t(std::lround(m[row * 3 + col] * 512.0));
      }
    }
    output.csc_enable = 1;
  }
  // SDR content into a PQ or HLG blend always needs its tables: the blend's
  // transfer is not the content's.
  const bool needed = (kind != kGamma22 && blend == BLEND_GAMMA_2P2) ||
                      gamut != input.blend_gamut || r != 1.0f ||
                      (blend == BLEND_GAMMA_SRGB && (kind == kGamma22 || kind == kLinear)) ||
                      blend <= BLEND_GAMMA_HLG;
  if (!needed) {
    TDMX_LOGV(kLogClass, "source gamma&gamut is same to that of blending space.\n");
    output.igc_valid = 0;
    output.gc_valid = 0;
    output.igc_checksum = 0;
    output.gc_checksum = 0;
    // The matrix has already been disabled above, since this branch is reached only with equal
    // gamuts.
    CommitDerived(input.derived, false);
    return 0;
  }
  // A dimmed picture is decoded and encoded with gamma 2.2 whatever its own kind. Kind1D returns
  // SDR kinds only, so the pointer is never null here.
  const uint16_t* igc = IgcTable(r != 1.0f ? uint32_t(kGamma22) : kind);
  for (int i = 0; i < kTableSize; ++i) output.igc[i] = igc[i];
  if (blend >= BLEND_GAMMA_2P2 && r != 1.0f) {
    for (int i = 0; i < kTableSize; ++i) {
      // The dimming is folded into the output table, as the matrix has no place for it. With r =
      // 0.5 the last entry is 1023 times about 0.7297, truncated to 746.
      output.gc[i] = uint32_t(1023.0 * std::pow(double(r) * i / 255.0, 1.0 / 2.2));
    }
    TDMX_LOGI(kLogClass, "applied sdrBrightnessRatio is %f\n", double(r));
  } else if (blend >= BLEND_GAMMA_2P2) {
    const uint16_t* gc = GcTable(blend);
    for (int i = 0; i < kTableSize; ++i) output.gc[i] = gc[i];
  } else {
    for (int i = 0; i < kTableSize; ++i) {
      // Spreads the 256 steps over the range from panel black to the SDR peak and expresses them
      // as a fraction of 10000 nits. With the defaults of 0.02 and 400 nits the last step is 0.04.
      float v = (params.panel_min_luminance +
                 (params.SDR_peak_luminance - params.panel_min_luminance) * float(i) / 255.0f) /
                10000.0f;
      float* plane[1] = {&v};
      if (blend == BLEND_GAMMA_PQ) {
        st2084_forward_tf(plane, 1, 1, 1, 1);
      } else {
        HLG_forward_tf(plane, 1, 1, 1, 1);
      }
      output.gc[i] = uint32_t(1023.0f * v);
    }
  }
  uint32_t igc_sum = 0, gc_sum = 0;
  for (int i = 0; i < kTableSize; ++i) {
    igc_sum += output.igc[i];
    gc_sum += output.gc[i];
  }
  output.igc_checksum = igc_sum;
  output.gc_checksum = gc_sum;
  TDMX_LOGV(kLogClass, "the checksum of IGC 1dlut is %d\n", int(igc_sum));
  TDMX_LOGV(kLogClass, "the checksum of FGC 1dlut is %d\n", int(gc_sum));
  output.igc_length = kTableSize;
  output.gc_length = kTableSize;
  output.igc_bit_depth = 12;
  output.gc_bit_depth = 10;
  output.igc_enable = 1;
  output.gc_enable = 1;
  output.igc_valid = 1;
  output.gc_valid = 1;
  CommitDerived(input.derived, false);
  return 0;
}

namespace {

// The twelve clamp values of the FP16 configuration: a [min, max] pair per
// channel before the matrix (decoded content, 0..1) and after it (the
// blending space, 0..scale), in the order R, G, B.
void SetFp16Clamps(FP16UCSCOutput& output, float scale) {
  // Channel c has its first pair at 2c and its second at 6 + 2c, so green uses entries 2 and 3
  // before the matrix and 8 and 9 after it.
  for (int c = 0; c < 3; ++c) {
    output.clamp[2 * c] = float_2_FP16(0.0f);
    output.clamp[2 * c + 1] = float_2_FP16(1.0f);
    output.clamp[6 + 2 * c] = float_2_FP16(0.0f);
    output.clamp[6 + 2 * c + 1] = float_2_FP16(scale);
  }
}

}  // namespace

// Sets up the half-float pipe of degamma, matrix and gamma. Brightness scaling has no stage of its
// own and is multiplied into the matrix, so a ratio other than 1 enables the matrix even when the
// gamuts agree.
int Tonemapping_FP16Ucsc(const TmLutsInput& input, FP16UCSCOutput& output,
                         const TMParams_perCase& params) {
  if (input.blend_gamma > BLEND_GAMMA_BT709) {
    TDMX_LOGE(kLogClass, "Invalid blend gamma. Can't compute FP16Ucsc config!\n");
    return kInvalid;
  }
  const float r = DimmingRatio(params, input.sdr_brightness_ratio);
  const uint32_t gamut = GamutFp16(input.meta.colorPrimaries);
  const uint32_t kind = KindFp16(input.meta.transfer);
  const uint32_t blend = input.blend_gamma;
  TDMX_LOGV(kLogClass,
            "FP16 UCSC: blending gamut %d, blend_gamma %d, input gamut %d, input gamma %d\n",
            int(input.blend_gamut), int(blend), int(gamut), int(kind));
  // This pipe has no tone mapping curve, so PQ content can go only into a PQ blend, and HLG
  // content only into an HLG one. Both checks come before the output is touched.
  if (kind == kFpPq && blend != BLEND_GAMMA_PQ) {
    TDMX_LOGE(kLogClass, "input gamma is PQ, blend gamma isn't. Not supported! \n");
    return kInvalid;
  }
  if (kind == kFpHlg && blend != BLEND_GAMMA_HLG) {
    TDMX_LOGE(kLogClass, "input gamma is HLG, blend gamma isn't. Not supported! \n");
    return kInvalid;
  }
  float scale;
  if (kind == kFpPq) {
    scale = 1.0f;
  } else if (blend == BLEND_GAMMA_PQ) {
    // Gives the SDR peak in units of 80 nits: the default of 400 nits results in 5.0.
    scale = params.SDR_peak_luminance * 125.0f / 10000.0f;  // 1.0 is 80 nits
  } else {
    scale = r;
  }
  const bool same_gamut = gamut == input.blend_gamut;
  uint32_t checksum = 0;
  if (same_gamut && scale == 1.0f) {
    TDMX_LOGV(kLogClass, "no CSC is needed in FP16 DMA pipe.\n");
    output.csc_enable = 0;
    // Clears the matrix and the clamps so that a reused output holds no values from an earlier
    // call; the checksum also starts at 0 then.
    std::memset(&output.csc, 0, sizeof(output.csc));
    std::memset(output.clamp, 0, sizeof(output.clamp));
  } else {
    std::array<double, 9> m{};
    if (same_gamut) {
      // An identity matrix carries the scale alone when only the brightness changes.
      m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    } else {
      m = GamutMatrix(gamut, input.blend_gamut);
    }
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        const uint16_t code = float_2_FP16(float(scale * m[row * 3 + col]));
        output.csc.rows[row][col] = code;
        checksum += code;
      }
      output.csc.rows[row][3] = 0;
    }
    SetFp16Clamps(output, scale);
    for (uint16_t code : output.clamp) checksum += code;
    output.csc_enable = 1;
  }
  // SDR content into a PQ or HLG blend changes its transfer too, and needs
  // both stages even when gamut and ratio are unchanged.
  const bool sdr_into_hdr = kind <= kFpLinear && blend <= BLEND_GAMMA_HLG;
  // An sRGB or BT.709 blend shares one entry in kGammaType, and a BT.709 blend by itself doesn't
  // count as a difference here.
  const bool gamma_differs = (blend == BLEND_GAMMA_2P2 && kind != kFpGamma22) ||
                             (blend == BLEND_GAMMA_SRGB && kind != kFpSrgb) || sdr_into_hdr;
  // The matrix works on linear light, so a gamut change or a dimming ratio switches the transfer
  // stages on even if both ends use the same gamma.
  if (r == 1.0f && !gamma_differs && same_gamut) {
    TDMX_LOGV(kLogClass, "source gamma&gamut is same to that of blending space.\n");
    output.degamma_enable = 0;
    output.degamma_type = 5;
    output.gamma_enable = 0;
    output.gamma_type = 4;
  } else {
    // Linear content has nothing to decode, but it still needs encoding to the blend gamma.
    output.degamma_enable = kind == kFpLinear ? 0 : 1;
    output.degamma_type = kDegammaType[kind];
    output.gamma_enable = 1;
    output.gamma_type = kGammaType[blend];
  }
  // The types go into the top bits, above the sum of the 16-bit codes, so a change of transfer
  // alone also changes the checksum. With the matrix off and both stages bypassed, the types 5 and
  // 4 give 0x54000000.
  checksum += (output.degamma_type << 28) + (output.gamma_type << 24);
  output.checksum = checksum;
  TDMX_LOGV(kLogClass, "FP UCSC checksum is %d\n", int(checksum));
  CommitDerived(input.derived, false);
  return 0;
}

}  // namespace TMC
