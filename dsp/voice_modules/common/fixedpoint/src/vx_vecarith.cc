// Vector arithmetic: energies and dot products with controlled scaling,
// power spectra, windowing with overlap-add, band sums and projections,
// maxima and the vector form of the recursive smoothing step.
#include "vx_fixed.h"

namespace {

// sat32(((S shifted by k) + 1) >> 1), the shift saturating in 64 bits.
int32_t scale_round(int64_t sum, int32_t k) {
  // Adding the low bit after the halving gives the same rounding without overflow at the 64-bit
  // maximum: v = 5 gives 2 + 1 = 3.
  const int64_t v = vx_shl64_sat(sum, k);
  return vxf_sat32((v >> 1) + (v & 1));
}

int64_t sum_doubled_sat(const int16_t* x, const int16_t* y, int32_t n) {
  int64_t t = 0;
  for (int32_t i = 0; i < n; ++i) t += vxf_mul16(x[i], y[i]);
  return t;
}

int32_t smooth_step(int32_t y, int32_t x, int16_t a) {
  // The difference saturates first, then a / 32768 of it is added, rounded down. From y = 100
  // toward x = 200 with a = 16384 the step is 50. A difference of -1 still moves a full -1 for
  // positive a, while +1 moves 0.
  const int32_t d = vxf_sat32((int64_t)x - y);
  return vxf_sat32((int64_t)y + vxf_sat32(((int64_t)d * a * 2) >> 16));
}

int32_t smooth_vec(const int32_t* y, int32_t* x, int32_t sy, int32_t sx, const int16_t* aw,
                   int16_t a, int32_t m) {
  // The result overwrites x, and m counts groups of four. The returned maximum starts at zero, so
  // a block with just negative results reports 0. When aw is given, a is ignored.
  int32_t largest = 0;
  for (int32_t i = 0; i < 4 * m; ++i) {
    const int32_t r = smooth_step(vxf_shl32(y[i], sy), vxf_shl32(x[i], sx), aw ? aw[i] : a);
    x[i] = r;
    if (r > largest) largest = r;
  }
  return largest;
}

}  // namespace

extern "C" {

int32_t vx_energy16(const int16_t* x, int32_t n, int32_t s) {
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += (int32_t)x[i] * x[i];
  // The halving in scale_round takes back one place, so the result is the energy times 2^(1 - s):
  // a sum of 10 gives 20 for s = 0, 10 for s = 1 and 5 for s = 2.
  return scale_round(sum, 2 - s);
}

int32_t vx_dot16_fast(const int16_t* x, const int16_t* y, int32_t n, int32_t s) {
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += (int32_t)x[i] * y[i];
  return scale_round(sum, 2 - s);
}

int32_t vx_dot16_sat(const int16_t* x, const int16_t* y, int32_t n, int32_t s) {
  // The energy path sums plain products and shifts one place further, which stands in for the
  // doubling in the other path.
  if (x == y && n % 4 == 0) return vx_energy16(x, n, s);
  return scale_round(sum_doubled_sat(x, y, n), 1 - s);
}

int32_t vx_dot16_q31(const int16_t* x, const int16_t* y, int32_t n, int32_t g) {
  const int64_t t = sum_doubled_sat(x, y, n);
  const int16_t g16 = vxf_lo16(g);
  // (t g) >> 15 without 64-bit overflow: split t into its upper part and its
  // low 15 bits (non-negative), the two products each fit.
  const int64_t hi = (t >> 15) * g16;
  // For t = 100000 and g = 16384 the parts are 3 and 1696, giving 49152 + 848 = 50000. A negative
  // t works too, because its upper part rounds down and the low part stays non-negative.
  const int64_t lo = ((t & 0x7FFF) * g16) >> 15;
  return vxf_sat32(hi + lo);
}

int32_t vx_energy16_shift(const int16_t* x, int32_t n, int32_t s) {
  const int32_t k = s < 0 ? 0 : (s > 31 ? 31 : s);
  uint32_t acc = 0;  // 32-bit accumulation (the caller keeps it below 2^31)
  // The shift is applied to each product before adding, so the low bits are lost per term and not
  // once at the end.
  for (int32_t i = 0; i < n; ++i) acc += (uint32_t)(vxf_mul16(x[i], x[i]) >> k);
  return (int32_t)acc;
}

void vx_cpow16(const int32_t* in, int32_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int64_t re = vxf_re16(in[i]), im = vxf_im16(in[i]);
    // The sum passes 32 bits in one case, both parts at -32768, where it is exactly 2^31.
    out[i] = vxf_sat32(re * re + im * im);
  }
}

void vx_cpow16_q31(const int32_t* in, int32_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int64_t re = vxf_re16(in[i]), im = vxf_im16(in[i]);
    out[i] = vxf_sat32(2 * (int64_t)vxf_sat32(re * re + im * im));
  }
}

void vx_window16(const int16_t* x, const int16_t* w1, const int16_t* w2, int32_t n_frame, int32_t l,
                 int32_t* out) {
  if (n_frame <= 0 || l <= 0 || l > n_frame) return;
  for (int32_t i = 0; i < l; ++i) out[i] = vxf_mul16(x[i], w1[i]);
  // The second window covers the last l samples. With n_frame = 480 and l = 160, entries 160 to
  // 319 of out are left untouched; when 2 * l exceeds n_frame, the tail overwrites part of the
  // head.
  const int32_t b = n_frame - l;
  for (int32_t i = 0; i < l; ++i) out[b + i] = vxf_mul16(x[b + i], w2[i]);
}

void vx_window_ola(int32_t n, const int16_t* w, const int32_t* ola, int32_t* x, int32_t* xl,
                   int16_t* out) {
  for (int32_t i = 0; i < n; ++i) {
    x[i] = vxf_sat32(((int64_t)x[i] * w[i] * 2) >> 16);
    out[i] = vxf_round16(vxf_sat32((int64_t)x[i] + ola[i]));
  }
  // xl points at the last entry of its block and is walked backwards, so n - 1 entries must lie
  // before it and w[0] applies to xl[0].
  for (int32_t i = 0; i < n; ++i) xl[-i] = vxf_sat32(((int64_t)xl[-i] * w[i] * 2) >> 16);
}

int32_t vx_band_sum32(const int32_t* x, int32_t qin, int32_t n, int32_t qout, int32_t mode,
                      int32_t gain, int32_t half) {
  if (n <= 0) return 0;
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += i < half ? (int64_t)x[i] : (int64_t)(x[i] >> 2);
  // Scales the sum down by a power of two of at least n - 1: for n = 65 the bit length of 63 is 6,
  // a division by 64.
  const int32_t b = n >= 2 ? vxf_bitlen32((uint32_t)(n - 2)) : 0;
  const int32_t c = 2 * half == 258 ? 16 : 0;
  const int32_t d = 2 * half == 514 ? 14 : 0;
  const int32_t r = vxf_sat32(vx_shl64_sat(sum, qin - (qout + b + c + d)));
  if (mode != 1) return r;
  // The gain is read as unsigned with 12 fraction bits, so 4096 leaves r unchanged.
  return vxf_sat32(((int64_t)r * (uint16_t)gain) >> 12);
}

void vx_band_proj16(const int16_t* x, int16_t* out, const int16_t* recs, int32_t nb,
                    int32_t unused) {
  const int16_t* rec = recs;
  for (int32_t band = 0; band < nb; ++band) {
    // A record holds the first index, the last index and then one weight per index, so records
    // vary in length: 3 to 5 takes five entries. A last index below the first means no weights and
    // an output of 0.
    const int32_t f = rec[0], l = rec[1];
    const int32_t count = l >= f ? l - f + 1 : 0;
    const int16_t* w = rec + 2;
    int32_t acc = 0;
    for (int32_t j = 0; j < count; ++j) {
      // Saturation happens after each addition, so the order of the terms matters once a limit is
      // hit.
      acc = vxf_sat32((int64_t)acc + vxf_mul16(w[j], x[f + j]));
    }
    out[band] = vxf_hi16(vxf_sat32((int64_t)acc + 0x8000));
    rec = w + count;
  }
}

int32_t vpb_band_energy_sum(const int32_t* values, int16_t q_out, int32_t count, int16_t q_in,
                            int32_t scale_mode, uint16_t factor, int32_t split) {
  if (count <= 0) return 0;
  const int16_t m = (int16_t)(split < count ? split : count);
  // Leading values count fully, the rest a quarter. A negative split counts
  // every value a quarter (no index below 0 is read).
  const int32_t full = m > 0 ? m : 0;
  int64_t acc = 0;
  for (int32_t i = 0; i < full && i < count; ++i) acc += values[i];
  for (int32_t i = full; i < count; ++i) acc += values[i] >> 2;
  // Here q_out - q_in is a left shift when positive, the opposite sense to vx_band_sum32, and the
  // number of values brings no extra scaling.
  const int32_t level = vxf_sat32(vx_shl64_sat(acc, (int32_t)q_out - q_in));
  if (scale_mode != 1) return level;
  return vxf_sat32(((int64_t)level * factor) >> 12);
}

// n counts single values, not groups of four; an empty array gives 0.
int32_t vx_maxabs16_x4(const int16_t* x, int32_t n) {
  int32_t largest = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = vxf_abs16(x[i]);
    if (v > largest) largest = v;
  }
  return largest;
}

// An array that is empty or all zeros gives 0, the same answer as one with no headroom left.
int32_t vx_headroom_spec16(const int32_t* x, int32_t n) { return vx_headroom_c16(x, n); }

void vx_scale16_inplace(int16_t* x, int32_t n, int32_t s, int32_t g) {
  const int16_t g16 = vxf_lo16(g);
  for (int32_t i = 0; i < n; ++i) x[i] = vxf_round16(vxf_shl32(vxf_mul16(x[i], g16), s));
}

int32_t vx_smooth32_vec(const int32_t* y, int32_t* x, int32_t a, int32_t m) {
  return smooth_vec(y, x, 0, 0, nullptr, vxf_lo16(a), m);
}

int32_t vx_smooth32_vec_w(const int32_t* y, int32_t* x, const int16_t* a, int32_t m) {
  return smooth_vec(y, x, 0, 0, a, 0, m);
}

int32_t vx_smooth32_vec_sh(const int32_t* y, int32_t* x, int32_t sy, int32_t sx, int32_t a,
                           int32_t m) {
  return smooth_vec(y, x, sy, sx, nullptr, vxf_lo16(a), m);
}

int32_t vx_smooth32_vec_shw(const int32_t* y, int32_t* x, int32_t sy, int32_t sx, const int16_t* a,
                            int32_t m) {
  return smooth_vec(y, x, sy, sx, a, 0, m);
}

}  // extern "C"
