/*
 * Converts planar float samples between linear light and encoded signal, between colour spaces and
 * through the HLG system curve, and fills the input grids of 3D LUTs. The HLG, BT.709, sRGB and PQ
 * decoders read 4096-entry tables, while the encoders evaluate their formula per sample; `in` and
 * `out` are the full-scale values on either side, so one call changes both curve and scale. Tables
 * and matrices are built on first use and are read-only from then on. The pairwise RGB matrices
 * derive from the rounded XYZ ones, so Spaces() feeds both routes of gamut_conversion.
 */
#include "hdr/transforms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "hdr/hdr_records.h"
#include "tdmx/log_level.h"

namespace {

constexpr const char* kLogClass = "Transforms";
constexpr int kTableSize = 4096;
constexpr double kTableMaxCode = 4095.0;

// ST 2084 constants.
constexpr double kPqM1 = 0.1593017578125;
constexpr double kPqM2 = 78.84375;
constexpr double kPqC1 = 0.8359375;
constexpr double kPqC2 = 18.8515625;
constexpr double kPqC3 = 18.6875;
// ARIB STD-B67 constants.
constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 0.28466892;
constexpr double kHlgC = 0.55991073;

// Signal 0.5 gives 0.25 / 3 = 1/12, where the logarithmic branch takes over. Dividing that branch
// by 12 makes signal 1.0 decode to linear 1.0.
double HlgInverseOetf(double e) {
  return e <= 0.5 ? e * e / 3.0 : (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12.0;
}
// The switch at 0.081 is the encoded form of the 0.018 knee in bt709_forward_tf: 4.5 * 0.018 =
// 0.081. Change one and the other must follow.
double Bt709InverseOetf(double e) {
  return e < 0.081 ? e / 4.5 : std::pow((e + 0.099) / 1.099, 1.0 / 0.45);
}
double SrgbEotf(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }
// Linear 1.0 stands for 10000 nits. The max() keeps the base of the outer power from going
// negative, which would give NaN for codes near zero; code 0 therefore decodes to exactly 0.
double St2084Eotf(double e) {
  double p = std::pow(e, 1.0 / kPqM2);
  return std::pow(std::max(p - kPqC1, 0.0) / (kPqC2 - kPqC3 * p), 1.0 / kPqM1);
}

using Table = std::array<double, kTableSize>;

// Entry i holds the curve at i / 4095, so the last entry is the curve at exactly 1.0.
Table MakeTable(double (*decode)(double)) {
  Table table{};
  for (int i = 0; i < kTableSize; ++i) {
    table[i] = decode(i / kTableMaxCode);
  }
  return table;
}

// A function-local static is built once, on the first call, even if several threads arrive
// together. The other tables and matrices here rely on the same rule.
const Table& HlgTable() {
  static const Table table = MakeTable(HlgInverseOetf);
  return table;
}
const Table& Bt709Table() {
  static const Table table = MakeTable(Bt709InverseOetf);
  return table;
}
const Table& SrgbTable() {
  static const Table table = MakeTable(SrgbEotf);
  return table;
}
const Table& St2084Table() {
  static const Table table = MakeTable(St2084Eotf);
  return table;
}

// The table index of sample v at input scale `in` (not 0).
int TableIndex(float v, uint16_t in, bool round_small_scales) {
  // The fraction is dropped by the final cast, so the 0.5 turns truncation into rounding for the
  // scales 1 and 1023. Sample 0.5 at scale 1 reads entry 2048 with it and 2047 without.
  double index;
  switch (in) {
    case 1:
      index = v * kTableMaxCode + (round_small_scales ? 0.5 : 0.0);
      break;
    case 1023:
      // Ten-bit codes are widened by a factor of four, so code 1023 reads entry 4092.
      index = v * 4.0 + (round_small_scales ? 0.5 : 0.0);
      break;
    case 4095:
      index = v;
      break;
    default:
      // Other scales are normalised first and always truncate: 128 at scale 255 gives 2055.5 and
      // reads entry 2055.
      index = v / in * kTableMaxCode;
      break;
  }
  // Out-of-range samples take the nearest table end rather than reading past it.
  if (!(index >= 0.0)) {
    // The test is negated so that NaN, which fails every comparison, also lands here and never
    // reaches the cast.
    return 0;
  }
  // The upper bound is tested on the double, since casting a value too large for int is undefined.
  return index >= kTableSize - 1 ? kTableSize - 1 : static_cast<int>(index);
}

// Replaces each sample of the first n planes by f of itself. A count or n of zero or less does
// nothing.
template <typename F>
void ForEachSample(float** planes, int count, int n, F&& f) {
  for (int p = 0; p < n; ++p) {
    float* plane = planes[p];
    for (int i = 0; i < count; ++i) {
      plane[i] = f(plane[i]);
    }
  }
}

void TableDecode(const Table& table, float** planes, int count, int n, uint16_t in, uint16_t out,
                 bool round_small_scales, double lift) {
  // A zero scale would divide by zero in TableIndex, so the planes are left as they are.
  if (in == 0) {
    return;
  }
  ForEachSample(planes, count, n, [&](float v) {
    double linear = table[TableIndex(v, in, round_small_scales)];
    // The lift raises black to a small positive value. The factor just under one makes room for
    // it: with 5e-8, full scale gives 1 + 5e-8 - 5.96e-8, which stays below 1.
    if (lift > 0.0) {
      linear = lift + (1.0 - std::ldexp(1.0, -24)) * linear;
    }
    return static_cast<float>(out * linear);
  });
}

double Clip01(double x) { return std::clamp(x, 0.0, 1.0); }

// --- Colour spaces -------------------------------------------------------

struct Matrix3 {
  // Row-major: the element at row i and column j is m[i * 3 + j].
  double m[9];
};

// Applying the product to a colour applies b first and then a. The result starts at zero because
// the loop accumulates into it.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        r.m[i * 3 + j] += a.m[i * 3 + k] * b.m[k * 3 + j];
      }
    }
  }
  return r;
}

// Adjugate divided by determinant, with no test for a singular matrix. Three primaries that do not
// lie on one line in the chromaticity plane keep the determinant away from zero.
Matrix3 Inverse(const Matrix3& a) {
  const double* m = a.m;
  double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
  Matrix3 r{{(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
             (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
             (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
             (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
             (m[0] * m[4] - m[1] * m[3]) / det}};
  return r;
}

// A scale of 1e6 keeps six decimals: 0.4123907 becomes 0.412391.
Matrix3 Round(const Matrix3& a, double scale) {
  Matrix3 r{};
  for (int i = 0; i < 9; ++i) {
    r.m[i] = std::round(a.m[i] * scale) / scale;
  }
  return r;
}

// RGB to XYZ (D65) from the primaries' chromaticities.
Matrix3 RgbToXyz(const double (&xy)[3][2]) {
  constexpr double kWhiteX = 0.3127, kWhiteY = 0.3290;
  Matrix3 primaries{};
  for (int c = 0; c < 3; ++c) {
    double x = xy[c][0], y = xy[c][1];
    // Each column is one primary's XYZ scaled to Y = 1, which is why the middle row is all ones.
    primaries.m[0 * 3 + c] = x / y;
    primaries.m[1 * 3 + c] = 1.0;
    primaries.m[2 * 3 + c] = (1.0 - x - y) / y;
  }
  Matrix3 inv = Inverse(primaries);
  double white[3] = {kWhiteX / kWhiteY, 1.0, (1.0 - kWhiteX - kWhiteY) / kWhiteY};
  double s[3];
  for (int i = 0; i < 3; ++i) {
    // Solves for the amount of each primary that makes RGB (1, 1, 1) land on the white point with
    // Y = 1. As the middle row of primaries is ones, these amounts become the luminance weights
    // that rgb2y reads.
    s[i] = inv.m[i * 3] * white[0] + inv.m[i * 3 + 1] * white[1] + inv.m[i * 3 + 2] * white[2];
  }
  Matrix3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) {
      r.m[i * 3 + c] = primaries.m[i * 3 + c] * s[c];
    }
  }
  return r;
}

// Both arrays are indexed by HDR_COLOR_SPACE value, so a caller's value must pass ValidSpace
// first.
struct SpaceMatrices {
  Matrix3 to_xyz[kHdrColorSpaceCount];
  Matrix3 from_xyz[kHdrColorSpaceCount];
};

// The published matrices, to six decimals.
const SpaceMatrices& Spaces() {
  static const SpaceMatrices spaces = [] {
    // Primaries (x, y) of red, green and blue per HDR_COLOR_SPACE.
    constexpr double kPrimaries[kHdrColorSpaceCount][3][2] = {
        {{0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}},  // BT.601 (SMPTE 170M)
        {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}},  // BT.709 / sRGB
        {{0.640, 0.330}, {0.210, 0.710}, {0.150, 0.060}},  // Adobe RGB (1998)
        {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}},  // DCI-P3, D65 white
        {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}},  // BT.2020
    };
    SpaceMatrices s{};
    for (int i = 0; i < kHdrColorSpaceCount; ++i) {
      Matrix3 to_xyz = RgbToXyz(kPrimaries[i]);
      s.to_xyz[i] = Round(to_xyz, 1e6);
      // The inverse is taken before rounding so that the error of the rounded matrix is not
      // carried into it. The two stored matrices therefore cancel only to about six decimals.
      s.from_xyz[i] = Round(Inverse(to_xyz), 1e6);
    }
    return s;
  }();
  return spaces;
}

struct IndexRgb {
  uint32_t source;
  uint32_t destination;
  int gc_func_type;  // 0 plain matrix, 1 gamut mapping
};

// A row's position is the index that rgb2rgb_conv and TMC::IndexRgbMatrix take, so the order must
// not change: 2 is BT.709 to BT.2020 and 6 is DCI-P3 to BT.2020. The twenty rows cover each
// ordered pair of two different spaces among the five; equal pairs have no row.
constexpr IndexRgb kIndexRgb[] = {
    {HDR_COLOR_SPACE_BT601, HDR_COLOR_SPACE_BT2020, 0},
    {HDR_COLOR_SPACE_BT2020, HDR_COLOR_SPACE_BT601, 1},
    {HDR_COLOR_SPACE_BT709, HDR_COLOR_SPACE_BT2020, 0},
    {HDR_COLOR_SPACE_BT2020, HDR_COLOR_SPACE_BT709, 1},
    {HDR_COLOR_SPACE_ADOBE_RGB, HDR_COLOR_SPACE_BT2020, 0},
    {HDR_COLOR_SPACE_BT2020, HDR_COLOR_SPACE_ADOBE_RGB, 1},
    {HDR_COLOR_SPACE_DCI_P3, HDR_COLOR_SPACE_BT2020, 0},
    {HDR_COLOR_SPACE_BT2020, HDR_COLOR_SPACE_DCI_P3, 1},
    {HDR_COLOR_SPACE_BT601, HDR_COLOR_SPACE_DCI_P3, 0},
    {HDR_COLOR_SPACE_DCI_P3, HDR_COLOR_SPACE_BT601, 1},
    {HDR_COLOR_SPACE_BT709, HDR_COLOR_SPACE_DCI_P3, 0},
    {HDR_COLOR_SPACE_DCI_P3, HDR_COLOR_SPACE_BT709, 1},
    {HDR_COLOR_SPACE_ADOBE_RGB, HDR_COLOR_SPACE_DCI_P3, 1},
    {HDR_COLOR_SPACE_DCI_P3, HDR_COLOR_SPACE_ADOBE_RGB, 1},
    {HDR_COLOR_SPACE_ADOBE_RGB, HDR_COLOR_SPACE_BT709, 1},
    {HDR_COLOR_SPACE_BT709, HDR_COLOR_SPACE_ADOBE_RGB, 0},
    {HDR_COLOR_SPACE_BT601, HDR_COLOR_SPACE_ADOBE_RGB, 0},
    {HDR_COLOR_SPACE_ADOBE_RGB, HDR_COLOR_SPACE_BT601, 0},
    {HDR_COLOR_SPACE_BT601, HDR_COLOR_SPACE_BT709, 0},
    {HDR_COLOR_SPACE_BT709, HDR_COLOR_SPACE_BT601, 1},
};
constexpr int kIndexRgbCount = sizeof(kIndexRgb) / sizeof(kIndexRgb[0]);

const std::array<Matrix3, kIndexRgbCount>& IndexRgbMatrices() {
  static const std::array<Matrix3, kIndexRgbCount> matrices = [] {
    std::array<Matrix3, kIndexRgbCount> m{};
    for (int i = 0; i < kIndexRgbCount; ++i) {
      // Read from right to left: source RGB to XYZ, then XYZ to destination RGB. The product of
      // two rounded matrices is rounded once more.
      m[i] = Round(Multiply(Spaces().from_xyz[kIndexRgb[i].destination],
                            Spaces().to_xyz[kIndexRgb[i].source]),
                   1e6);
    }
    return m;
  }();
  return matrices;
}

bool ValidSpace(uint32_t space) { return space < kHdrColorSpaceCount; }

void ApplyMatrix(const Matrix3& m, int count, float** src, float** dst, bool clip) {
  for (int i = 0; i < count; ++i) {
    // All three inputs are read before any output is written, so src and dst may be the same
    // planes. The in-place conversions below depend on this.
    double a = src[0][i], b = src[1][i], c = src[2][i];
    for (int row = 0; row < 3; ++row) {
      double v = m.m[row * 3] * a + m.m[row * 3 + 1] * b + m.m[row * 3 + 2] * c;
      dst[row][i] = static_cast<float>(clip ? Clip01(v) : v);
    }
  }
}

// --- HLG OOTF -------------------------------------------------------------

constexpr double kBt2020Y[3] = {0.2627, 0.678, 0.0593};

// Position 1 gives 256 / 4095 = 0.0625 and position 16 exactly 1.0.
double GridFraction(int index) { return TMC::UniformGridPosition(17, index) / kTableMaxCode; }

// Holds, per grid colour, the factor Y^0.2 that turns scene light into display light at system
// gamma 1.2, as RGB * Y^(1.2 - 1). Y comes from the HLG-decoded grid position, and red runs
// fastest, as in FillGrid. Entry 0 is black with factor 0, and entry 4912 is white with factor 1,
// because the three weights sum to 1.
const std::array<double, kLut3DEntries>& OotfTable() {
  static const std::array<double, kLut3DEntries> table = [] {
    std::array<double, kLut3DEntries> f{};
    for (int b = 0; b < kLutGridPoints; ++b) {
      for (int g = 0; g < kLutGridPoints; ++g) {
        for (int r = 0; r < kLutGridPoints; ++r) {
          double y = kBt2020Y[0] * HlgInverseOetf(GridFraction(r)) +
                     kBt2020Y[1] * HlgInverseOetf(GridFraction(g)) +
                     kBt2020Y[2] * HlgInverseOetf(GridFraction(b));
          f[(b * kLutGridPoints + g) * kLutGridPoints + r] =
              std::round(std::pow(y, 0.2) * 1e9) / 1e9;
        }
      }
    }
    return f;
  }();
  return table;
}

// Expects linear BT.2020 light with the planes in the order red, green, blue.
double Luminance2100(float** planes, int i) {
  return kBt2020Y[0] * planes[0][i] + kBt2020Y[1] * planes[1][i] + kBt2020Y[2] * planes[2][i];
}

void FillGrid(const uint32_t grid[3][17], float** planes, int size, bool custom, int shift) {
  // Uniform spacing exists for 13 and 17 points only; custom grids may have any size from 1 to 17.
  // A refused size leaves the planes unwritten, and the caller gets no status.
  if (!custom && size != 17 && size != 13) {
    TDMX_LOGE(kLogClass, "unsupported sampling dimension of 3dlut!\n");
    return;
  }
  if (size <= 0 || size > kLutGridPoints) {
    return;
  }
  for (int b = 0; b < size; ++b) {
    for (int g = 0; g < size; ++g) {
      for (int r = 0; r < size; ++r) {
        // Red varies fastest and blue slowest. With size 13, r = 1, g = 2, b = 3 goes to 13 * (13
        // * 3 + 2) + 1 = 534, so each plane needs size cubed entries.
        int entry = size * (size * b + g) + r;
        if (custom) {
          planes[0][entry] = static_cast<float>(grid[0][r] >> shift);
          planes[1][entry] = static_cast<float>(grid[1][g] >> shift);
          planes[2][entry] = static_cast<float>(grid[2][b] >> shift);
        } else {
          planes[0][entry] = static_cast<float>(TMC::UniformGridPosition(size, r));
          planes[1][entry] = static_cast<float>(TMC::UniformGridPosition(size, g));
          planes[2][entry] = static_cast<float>(TMC::UniformGridPosition(size, b));
        }
      }
    }
  }
}

}  // namespace

namespace TMC {

// The index is not checked; it must lie inside the 3D LUT.
double OotfLutScaleFactor(int index) { return OotfTable()[index]; }

// Points at nine row-major values in static storage, valid until the program ends. The index must
// be a row of kIndexRgb, 0 to 19.
const double* IndexRgbMatrix(int index) { return IndexRgbMatrices()[index].m; }

uint32_t UniformGridPosition(int size, int index) {
  // Steps of 4096 / 12, rounded, with the end capped to the 12-bit maximum: position 2 is 682.67,
  // stored as 683.
  static constexpr uint32_t kGrid13[13] = {0,    341,  683,  1024, 1365, 1707, 2048,
                                           2389, 2731, 3072, 3413, 3755, 4095};
  if (size == 13) {
    return kGrid13[index];
  }
  // Sizes other than 13 are treated as 17 points in steps of 256. The last would be 4096, one past
  // the 12-bit range, hence 4095.
  return index == 16 ? 4095 : static_cast<uint32_t>(index) * 256;
}

}  // namespace TMC

extern "C" {

void HLG_forward_tf(float** planes, int count, int n, uint16_t in, uint16_t out) {
  if (in == 0 || n == 0) {
    return;
  }
  ForEachSample(planes, count, n, [&](float v) {
    // Scaling by 12 puts the knee at x = 1: a sample of in / 12 encodes to half of out. Negative
    // input is held at 0, but input above full scale is not clipped and encodes above out.
    double x = static_cast<double>(v) / in * 12.0;
    double e = x <= 1.0 ? 0.5 * std::sqrt(std::max(x, 0.0)) : kHlgA * std::log(x - kHlgB) + kHlgC;
    return static_cast<float>(e * out);
  });
}

void HLG_inverse_tf(float** planes, int count, int n, uint16_t in, uint16_t out) {
  TableDecode(HlgTable(), planes, count, n, in, out, false, 0.0);
}

void bt709_forward_tf(float** planes, int count, int n, uint16_t in, uint16_t out) {
  if (in == 0) {
    return;
  }
  ForEachSample(planes, count, n, [&](float v) {
    // Clipping first keeps a negative base out of pow() and caps the result at out.
    double x = Clip01(static_cast<double>(v) / in);
    double e = x <= 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
    return static_cast<float>(e * out);
  });
}

void bt709_inverse_tf(float** planes, int count, int n, uint16_t in, uint16_t out) {
  TableDecode(Bt709Table(), planes, count, n, in, out, false, 0.0);
}

void sRGB_forward_tf(float** planes, int count, int n, uint16_t in, uint16_t out) {
  if (in == 0) {
    return;
  }
  ForEachSample(planes, count, n, [&](float v) {
    double x = Clip01(static_cast<double>(v) / in);
    double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
    return static_cast<float>(e * out);
  });
}

// Takes no plane count, unlike the other decoders, and always works on three planes.
void sRGB_inverse_tf(float** planes, int count, uint16_t in, uint16_t out) {
  TableDecode(SrgbTable(), planes, count, 3, in, out, false, 0.0);
}

void gamma2p2_forward_tf(float** planes, int count, int n, uint16_t in, uint16_t out) {
  if (in == 0) {
    return;
  }
  ForEachSample(planes, count, n, [&](float v) {
    // Negative samples return early, as a fractional power of them would be NaN; min() then caps
    // the rest at full scale.
    if (v <= 0.0f) {
      return 0.0f;
    }
    return static_cast<float>(std::pow(std::min(static_cast<double>(v) / in, 1.0), 1.0 / 2.2) *
                              out);
  });
}

void gamma2p2_inverse_tf(float** planes, int count, int n, uint16_t in, uint16_t out) {
  if (in == 0) {
    return;
  }
  ForEachSample(planes, count, n, [&](float v) {
    return static_cast<float>(std::pow(Clip01(static_cast<double>(v) / in), 2.2) * out);
  });
}

void gamma_custom_forward_tf(float gamma, float** planes, int count, int n, uint16_t in,
                             uint16_t out) {
  // A gamma of 0 has no reciprocal, so the planes stay unchanged, just as for a zero input scale.
  if (in == 0 || gamma == 0.0f) {
    return;
  }
  ForEachSample(planes, count, n, [&](float v) {
    return static_cast<float>(std::pow(Clip01(static_cast<double>(v) / in), 1.0 / gamma) * out);
  });
}

void linear_scale_tf(float** planes, int count, int n, uint16_t in, uint16_t out) {
  if (in == 0) {
    return;
  }
  ForEachSample(planes, count, n, [&](float v) {
    // Code 512 from scale 1023 to 4095 becomes 2049.5: the result is limited to 0..out but not
    // rounded to a whole code.
    return static_cast<float>(
        std::clamp(static_cast<double>(v) * out / in, 0.0, static_cast<double>(out)));
  });
}

void st2084_forward_tf(float** planes, int count, int n, uint16_t in, uint16_t out) {
  if (in == 0) {
    return;
  }
  ForEachSample(planes, count, n, [&](float v) {
    double x = Clip01(static_cast<double>(v) / in);
    double y = std::pow(x, kPqM1);
    // At x = 1 numerator and denominator are both 19.6875, so full scale maps to exactly out. At x
    // = 0 the result is about 7e-7 of out and not zero.
    return static_cast<float>(std::pow((kPqC1 + kPqC2 * y) / (1.0 + kPqC3 * y), kPqM2) * out);
  });
}

// Black decodes to 5e-8 of out, which is 0.0005 nits when out stands for 10000 nits.
// st2084_inverse_tf_plus reads the same entries but leaves black at 0.
void st2084_inverse_tf(float** planes, int count, int n, uint16_t in, uint16_t out) {
  TableDecode(St2084Table(), planes, count, n, in, out, true, 5e-8);
}

void st2084_inverse_tf_plus(float** planes, int count, int n, uint16_t in, uint16_t out) {
  TableDecode(St2084Table(), planes, count, n, in, out, true, 0.0);
}

float Clipping(float value, float low, float high) {
  return value < low ? low : (value > high ? high : value);
}

void rgb_scale(float** planes, float factor, int count) {
  if (count < 1) {
    return;
  }
  ForEachSample(planes, count, 3, [&](float v) { return v * factor; });
}

// An unknown space leaves the output planes unwritten. Results are not clipped, so xyz2rgb can
// return negative components for colours outside the destination gamut.
void rgb2xyz(int count, uint32_t space, float** rgb, float** xyz) {
  if (ValidSpace(space)) {
    ApplyMatrix(Spaces().to_xyz[space], count, rgb, xyz, false);
  }
}

void xyz2rgb(int count, uint32_t space, float** xyz, float** rgb) {
  if (ValidSpace(space)) {
    ApplyMatrix(Spaces().from_xyz[space], count, xyz, rgb, false);
  }
}

void rgb2y(int count, uint32_t space, float** rgb, float* y) {
  if (!ValidSpace(space)) {
    return;
  }
  // The middle row of the RGB to XYZ matrix yields Y, so only luminance is computed.
  const double* row = &Spaces().to_xyz[space].m[3];
  for (int i = 0; i < count; ++i) {
    y[i] = static_cast<float>(row[0] * rgb[0][i] + row[1] * rgb[1][i] + row[2] * rgb[2][i]);
  }
}

void XYZ2rgb(int count, uint32_t space, const float* y_in, const float* y_out, float** xyz,
             float** rgb) {
  if (!ValidSpace(space)) {
    return;
  }
  const Matrix3& m = Spaces().from_xyz[space];
  for (int i = 0; i < count; ++i) {
    // Carries a luminance change, such as 0.2 to 0.1, over to the colour by scaling X, Y and Z
    // alike (here by 0.5), which preserves chromaticity. Zero input luminance gives black and
    // avoids the division.
    double scale = y_in[i] == 0.0f ? 0.0 : static_cast<double>(y_out[i]) / y_in[i];
    double x = xyz[0][i] * scale, y = xyz[1][i] * scale, z = xyz[2][i] * scale;
    for (int row = 0; row < 3; ++row) {
      rgb[row][i] =
          static_cast<float>(m.m[row * 3] * x + m.m[row * 3 + 1] * y + m.m[row * 3 + 2] * z);
    }
  }
}

void rgb2rgb_conv(float** planes, int index, int count) {
  if (index < 0 || index >= kIndexRgbCount) {
    return;
  }
  ApplyMatrix(IndexRgbMatrices()[index], count, planes, planes, false);
}

void rgb2rgb_gmap(int count, uint32_t source, uint32_t destination, float** planes) {
  if (!ValidSpace(source) || !ValidSpace(destination)) {
    return;
  }
  // Clips to 0..1, so samples must be normalised to 1.0 beforehand. Unlike rgb2rgb_conv it
  // multiplies the matrices on each call and does not round the product.
  ApplyMatrix(Multiply(Spaces().from_xyz[destination], Spaces().to_xyz[source]), count, planes,
              planes, true);
}

int gamut_conversion(float** planes, int count, uint32_t source, uint32_t destination,
                     uint32_t mode) {
  for (int i = 0; i < kIndexRgbCount; ++i) {
    if (kIndexRgb[i].source == source && kIndexRgb[i].destination == destination) {
      // The mode matters only for rows of type 1. A type 0 pair such as BT.709 to BT.2020 uses the
      // plain, unclipped matrix whatever the caller asks for.
      if (mode != HDR_GAMUTCONVERSION_MATRIX && kIndexRgb[i].gc_func_type == 1) {
        rgb2rgb_gmap(count, source, destination, planes);
      } else {
        rgb2rgb_conv(planes, i, count);
      }
      return 0;
    }
  }
  TDMX_LOGE(kLogClass, "no found GC Mode!\n");
  // Equal source and destination end here too, with the planes untouched, so callers that need no
  // conversion must expect this value.
  return -22;
}

void input_gen(const uint32_t grid[3][17], float** planes, int size, bool custom) {
  FillGrid(grid, planes, size, custom, 0);
}

void input_gen_pa(const uint32_t grid[3][17], float** planes, int size, bool custom) {
  // The shift by 2 brings custom 12-bit positions to 10 bits: 4095 becomes 1023.
  FillGrid(grid, planes, size, custom, 2);
}

void OOTF_forward_tf(float** planes, int count, float lw) {
  // Two formulas for the system gamma, both 1.2 at lw = 1000; lw must be positive for the
  // logarithms.
  double gamma_a = 1.2 + 0.42 * std::log10(lw / 1000.0);
  double gamma_b = 1.2 * std::pow(1.111, std::log2(lw / 1000.0));
  double x = std::log10(lw);
  double c = 0.0;
  // c is the weight of gamma_b. It is 1 below about 142 nits and above about 4238, and 0 from
  // about 283 to 2124, with linear ramps in log10(lw) between, so gamma has no jump. At x =
  // 2.1510298 the first ramp gives 8.170099 - 7.170099 = 1.
  if (x <= 2.1510298 || x >= 3.6271214) {
    c = 1.0;
  } else if (x > 2.1510298 && x < 2.45103) {
    c = 8.170099 - x / 0.3;
  } else if (x > 3.3271213 && x < 3.6271214) {
    c = x / 0.3 - 11.090404;
  }
  double gamma = (1.0 - c) * gamma_a + c * gamma_b;
  for (int i = 0; i < count; ++i) {
    double y = Luminance2100(planes, i);
    // One factor for all three channels turns Y into Y^gamma and keeps their ratios. Black is
    // handled apart because it would divide by zero.
    double factor = y <= 0.0 ? 0.0 : std::pow(y, gamma) / y;
    for (int p = 0; p < 3; ++p) {
      planes[p][i] = static_cast<float>(Clip01(planes[p][i] * factor));
    }
  }
}

void OOTF_inverse_tf(float** planes, int count, float lw) {
  // The negated test also turns away NaN. At 100 nits or less the planes stay unchanged.
  if (!(lw > 100.0f)) {
    return;
  }
  // Uses the first formula alone, so it mirrors OOTF_forward_tf where that has c = 0, about 283 to
  // 2124 nits, for samples that were not clipped.
  double gamma = 1.2 + 0.42 * std::log10(lw / 1000.0);
  for (int i = 0; i < count; ++i) {
    double y = Luminance2100(planes, i);
    double factor = y <= 0.0 ? 0.0 : lw / y * std::pow(y, 1.0 / gamma);
    for (int p = 0; p < 3; ++p) {
      planes[p][i] = static_cast<float>(Clip01(planes[p][i] * factor / lw));
    }
  }
}

void OOTF_forward_LUT_scale(float** planes, int count, float lw) {
  int samples = std::min(count, kLut3DEntries);
  const auto& f = OotfTable();
  for (int i = 0; i < samples; ++i) {
    // The factor follows the sample's position and not its value, so the planes must hold a
    // 17-point LUT with red fastest. Samples past the table stay as they are. At lw = 1000, entry
    // 1 is scaled by 0.1 * 0.2027.
    double scale = lw / 10000.0 * f[i];
    for (int p = 0; p < 3; ++p) {
      planes[p][i] = static_cast<float>(planes[p][i] * scale);
    }
  }
}

void sdr_brightness_control(float** planes, int count, int n, float ratio) {
  ForEachSample(planes, count, n, [&](float v) { return v * ratio; });
  TDMX_LOGI(kLogClass, "Applied sdrBrightnessRatio = %f\n", ratio);
}

uint16_t float_2_FP16(float x) {
  uint32_t bits;
  // Copying the bytes gives the float's bit pattern without breaking aliasing rules.
  memcpy(&bits, &x, sizeof(bits));
  uint32_t sign = bits >> 31;
  int e = static_cast<int>((bits >> 23) & 0xFF);
  uint32_t m = (bits >> 13) & 0x3FF;
  // Moves the exponent from bias 127 to bias 15, a difference of 112: 1.0 has e = 127, giving 15
  // and the result 0x3C00.
  uint32_t exponent = e > 112 ? static_cast<uint32_t>(e - 112) : 0;
  uint32_t mantissa;
  if (e >= 113) {
    // The mantissa bits beyond the top ten are dropped, not rounded.
    mantissa = m;
  } else {
    int shift = 113 - e;
    // Too small for a normal half: adding 1024 restores the implicit leading one before the shift.
    // 2^-15 has e = 112, so 1024 >> 1 = 512 with exponent 0. Shifts of 32 or more are undefined,
    // hence the explicit 0.
    mantissa = shift >= 32 ? 0 : (m + 1024) >> shift;
  }
  return static_cast<uint16_t>((sign << 15) | ((exponent & 0x1F) << 10) | (mantissa & 0x3FF));
}

}  // extern "C"
