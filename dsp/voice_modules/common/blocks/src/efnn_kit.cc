// Numeric kit of the tonal stage: reciprocal, division, parabola vertex,
// segmented polynomials, base-2 logarithm, polar conversion and interpolated
// table lookup.
#include <stdint.h>

#include "efnn_kit_ops.h"
#include "efnn_tonal.h"

static_assert(sizeof(void*) != 4 || sizeof(efnn_lut_t) == 16, "lookup descriptor");

using namespace efnn_ops;

namespace {

// 17 segments of (c0, c1, c2): arc tangent in the 32-bit phase form
// (2^29 = pi/4) and the hypotenuse factor sqrt(1 + t^2) in Q30.
const int32_t kAtan[51] = {
    -83222,  42754004, -1080,     -245813, 42586525, 42666319,  -397297, 42092947, 85003878,
    -531636, 41295691, 126696731, -644551, 40229312, 167458435, -733750, 38936927, 207041338,
    -798835, 37466207, 245243158, -840988, 35865565, 281909650, -862523, 34180988, 316933777,
    -866426, 32453772, 350252159, -855944, 30719193, 381839722, -834272, 29005997, 411703421,
    -804342, 27336517, 439875768, -768702, 25727216, 466408685, -729479, 24189451, 491368014,
    -688375, 22730337, 514828842, -646709, 21353586, 536871672};
const int32_t kHypot[51] = {
    2093703, 1724,     1073741728, 2069445, 4192354,  1075836651, 2022312, 8334194,  1082097469,
    1954886, 12381348, 1092452572, 1870637, 16293137, 1106787052, 1773527, 20035874, 1124948805,
    1667627, 23583848, 1146756002, 1556787, 26919526, 1172005169, 1444403, 30033104, 1200479142,
    1333283, 32921576, 1231954335, 1225606, 35587555, 1266206952, 1122946, 38038005, 1303017975,
    1026343, 40283027, 1342176913, 936389,  42334788, 1383484409, 853327,  44206629, 1426753855,
    777135,  45912364, 1471812224, 707605,  47465753, 1518500275};
// Four cubic segments (c0 .. c3) of log2 over normalised inputs 0.5 .. 1.
const int32_t kLog2[16] = {5708752,   -47049622,  387006013, -1073727746, 3119039,   -30389394,
                           309700123, -728065850, 1886926,   -21217059,   258121404, -445637368,
                           1227232,   -15641088,  221264409, -206846687};

int32_t Norm(int32_t x, int32_t* shift) {
  const int32_t s = x == 0 ? 0 : Lead(x) - 1;
  *shift = s;
  return Sat((int64_t)x << s);
}

int32_t Seg2(const int32_t* c, int32_t f) {
  return Sat((int64_t)Mul(Sat((int64_t)Mul(c[0], f) + c[1]), f) + c[2]);
}

// Reduces the bin to one octant by dividing the smaller component by the larger, looks up angle
// and hypotenuse factor for that ratio, then unfolds the angle. The flag matters at the wrap
// point: a negative re with im = 0 gives phase -32768 when wrapping and 32767 when saturating.
template <bool kSaturatingFolds>
int32_t Polar(int32_t re, int32_t im, int16_t* phase) {
  const int32_t a = AbsSat(re), b = AbsSat(im);
  const int32_t big = a > b ? a : b, small = a > b ? b : a;
  int16_t e = 0;
  // A zero bin needs no branch: the value returned for 0 is multiplied by small = 0, so magnitude
  // and phase both come out 0.
  const int32_t r = efnn_recip_norm(big, &e);
  const int32_t t = (int32_t)(uint32_t)(uint64_t)ShiftLeft64((int64_t)small * r, e - 32);
  // t is small / big in Q30. Its bits from 26 up select the segment and the next 15 are the
  // fraction: 570425344 (0.53125) gives segment 8 and f = 16384. The clamp gives a ratio of 1 the
  // last row.
  const int32_t seg = (t >> 26) & 31;
  const int32_t f = (t >> 11) & 0x7FFF;
  const int32_t* atan = kAtan + 3 * (seg > 16 ? 16 : seg);
  const int32_t* hyp = kHypot + 3 * (seg > 16 ? 16 : seg);
  const int32_t A = Seg2(atan, f);
  const int32_t H = Seg2(hyp, f);
  const int32_t magnitude = (int32_t)(uint32_t)((((int64_t)1 << 29) + (int64_t)H * big) >> 30);
  int32_t phi = A;
  // The folds must run in this order, as each expects the angle the one before left. For (-3, -4),
  // about 36.9 degrees becomes 53.1, then 126.9, then -126.9.
  if (kSaturatingFolds) {
    if (b > a) phi = Sat((int64_t)0x40000000 - A);
    if (re < 0) phi = Sat((int64_t)0x7FFFFFFF - phi);
    if (im < 0) phi = Sat(-(int64_t)phi);
  } else {
    if (b > a) phi = (int32_t)(0x40000000u - (uint32_t)A);
    if (re < 0) phi = (int32_t)(0x80000000u - (uint32_t)phi);
    if (im < 0) phi = (int32_t)(0u - (uint32_t)phi);
  }
  *phase = (int16_t)(Sat((int64_t)phi + 0x8000) >> 16);
  return magnitude;
}

}  // namespace

extern "C" {

// Returns m and sets the exponent e so that 1 / x is about m * 2^(e - 62). A cubic in the top 16
// bits gives the seed and two Newton steps, r * (2 - y * r), sharpen it. x must not be 0, since
// nothing in the result would tell.
int32_t efnn_recip_norm(int32_t x, int16_t* exponent) {
  int32_t s = 0;
  const int32_t y = Norm(x, &s);
  *exponent = (int16_t)(s + 1);
  const int32_t a = AbsSat((int32_t)((uint32_t)y & 0xFFFF0000u)) >> 16;
  int32_t p = Sat(-7269LL * a * 2 + 0x552F7920) >> 16;
  p = Sat((int64_t)p * a * 2 - 0x5E0F15BD) >> 16;
  p = Sat((int64_t)p * a * 2 + 0x2D413859) >> 16;
  int16_t r = (int16_t)(y < 0 ? -p : p);
  int32_t t = (int32_t)(0x10000000u - (uint32_t)Mul(y, r));
  r = (int16_t)Mul(Mul(t, r), 64);
  // For y = 2^30 the refined r is 32768, which int16_t holds as -32768. The wrapping subtraction
  // then makes t -2^30, the signs cancel in the product and the result saturates to 0x7FFFFFFF.
  t = (int32_t)(0x80000000u - (uint32_t)Mul(y, r));
  return Sat((int64_t)Mul(t, r) << 1);
}

// Computes 2^(30 - q) / x. The second term adds the highest bit shifted out, which rounds: x = 4
// with q = 10 gives 262143 + 1 = 262144. From d = 32 up no bit is lost.
int32_t efnn_recip_q(int32_t x, int32_t q) {
  int16_t e = 0;
  const int32_t m = efnn_recip_norm(x, &e);
  const int32_t d = e - q;
  if (d > 31) return Sat(ShiftLeft64(m, d - 32));
  return Sat(ShiftLeft64(m, d - 32) + (ShiftLeft64(m, d - 31) & 1));
}

int32_t efnn_div_q15(int32_t a, int32_t b) {
  int16_t e = 0;
  const int32_t m = efnn_recip_norm(b, &e);
  const int64_t round = 46 - e >= 0 ? (int64_t)1 << (46 - e) : 0;
  return Sat(ShiftLeft64(round + (int64_t)a * m, e - 47));
}

// Fits a parabola through three equally spaced values. The vertex lies (a - c) / (2 * (a - 2b +
// c)) spacings from b, stored in Q15, and its height is b - (a - c) * offset / 4. For 100, 200,
// 150 the offset is 5461, a sixth, and the height 202.
int32_t efnn_parabola_q15(int32_t a, int32_t b, int32_t c, int16_t* offset) {
  const int32_t den = Sat(2 * (int64_t)Sat((int64_t)Sat((int64_t)a - Sat(2 * (int64_t)b)) + c));
  const int32_t num = Sat((int64_t)a - c);
  int32_t d = efnn_div_q15(num, den);
  // Beyond half a spacing the vertex would be nearer to a neighbour than to b; the limit also
  // makes d fit int16_t.
  d = d < -16384 ? -16384 : (d > 16384 ? 16384 : d);
  *offset = (int16_t)d;
  return Sat((int64_t)b - Mul(Mul(num, d), 8192));
}

// Each segment holds order + 1 coefficients, highest power first. x must not be negative, or the
// index falls before the table. With bits = 4, x = 0x4C000000 picks segment 9 and fraction 16384.
int32_t efnn_poly_seg(const int32_t* table, int32_t x, int32_t bits, int32_t order) {
  const int32_t seg = x >> (31 - bits);
  const int32_t* c = table + seg * (order + 1);
  const int32_t f = (x >> (16 - bits)) & 0x7FFF;
  int32_t v = c[0];
  for (int32_t i = 1; i <= order; ++i) v = Sat((int64_t)Mul(v, f) + c[i]);
  return v;
}

// Input and result are Q15: 32768 gives 0, and inputs below 1 are treated as 1, which gives -15 *
// 32768.
int32_t efnn_log2_q15(int32_t x) {
  if (x <= 0) x = 1;  // no logarithm below the smallest input
  int32_t s = 0;
  const int32_t y = Norm(x, &s);
  const int32_t* c = kLog2 + 4 * ((y >> 28) - 4);
  const int32_t f = (y >> 13) & 0x7FFF;
  int32_t v = c[0];
  for (int i = 1; i <= 3; ++i) v = Sat((int64_t)Mul(v, f) + c[i]);
  return (int32_t)((((int64_t)v * 2 + 32768) >> 16) - Sat((int64_t)(s - 16) << 15));
}

int32_t efnn_to_polar1(int32_t* magnitude, int16_t* phase, int32_t re, int32_t im) {
  *magnitude = Polar<false>(re, im, phase);
  return *magnitude;
}

void efnn_to_polar(int32_t* magnitudes, int16_t* phases, const int32_t* bins, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    magnitudes[i] = Polar<false>(bins[2 * i], bins[2 * i + 1], &phases[i]);
}

void efnn_to_polar_q15(const int32_t* bins, int32_t* magnitudes, int16_t* phases, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    magnitudes[i] = Polar<true>(bins[2 * i], bins[2 * i + 1], &phases[i]);
}

int16_t efnn_lut_lookup(int16_t x, const efnn_lut_t* lut) {
  if (lut->kind != 1) return 0;
  return LookupNoKind(x, lut);
}

void efnn_lut_lookup_vec(const int16_t* in, int16_t* out, int32_t n, const efnn_lut_t* lut) {
  if (lut->kind != 1 || n <= 0) return;
  for (int32_t i = 0; i < n; ++i) out[i] = LookupNoKind(in[i], lut);
}

// Unlike efnn_lut_lookup_vec, this does not look at the table's kind, so the caller must pass one
// of kind 1.
void efnn_lut_map(int16_t* out, const int16_t* in, int32_t n, const efnn_lut_t* lut) {
  for (int32_t i = 0; i < n; ++i) out[i] = LookupNoKind(in[i], lut);
}

// One cosine table serves both parts. Cosine is even, so |p| is enough, and the sine of |p| is
// read as the cosine of 16384 - |p|, 16384 being a quarter turn. The sign of p goes into s.
void efnn_from_polar(const int32_t* magnitudes, const int16_t* phases, int32_t* pairs, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int16_t p = phases[i];
    const int16_t A = AbsSat16(p);
    const int32_t mag = magnitudes[i];
    const int32_t s = p > 0 ? mag : Sat(-(int64_t)mag);
    const int32_t S = efnn_lut_lookup(AbsSat16((int16_t)(16384 - A)), &efnn_lut_cos);
    const int32_t C = efnn_lut_lookup(A, &efnn_lut_cos);
    pairs[2 * i] = Mul(mag, C);
    pairs[2 * i + 1] = Sat(((int64_t)s * S * 2 + 32768) >> 16);
  }
}

void efnn_from_polar_packed(const int16_t* magnitudes, const int16_t* phases, uint32_t* words,
                            int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int16_t p = phases[i];
    const int16_t A = AbsSat16(p);
    const int32_t m = magnitudes[i];
    const int32_t ms = p > 0 ? m : (-m > 32767 ? 32767 : -m);
    const int32_t S = efnn_lut_lookup(AbsSat16((int16_t)(16384 - A)), &efnn_lut_cos);
    const int32_t C = efnn_lut_lookup(A, &efnn_lut_cos);
    int64_t im = (int64_t)ms * S * 2 + 32768;
    if (im > 0x7FFFFFFF) im = 0x7FFFFFFF;
    const int32_t re = Sat((int64_t)m * C * 2 + 32768) >> 16;
    words[i] = ((uint32_t)(int32_t)im & 0xFFFF0000u) | ((uint32_t)re & 0xFFFFu);
  }
}

void efnn_cos_scale_vec(int32_t g, const int16_t* phases, int32_t* out, int32_t n, int16_t* temp) {
  for (int32_t i = 0; i < n; ++i) temp[i] = AbsSat16(phases[i]);
  efnn_lut_lookup_vec(temp, temp, n, &efnn_lut_cos);
  for (int32_t i = 0; i < n; ++i) out[i] = Mul(g, temp[i]);
}

}  // extern "C"
