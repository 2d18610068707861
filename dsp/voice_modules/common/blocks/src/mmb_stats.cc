// Calibrator level statistics: the windowed minimum tracker, the smoothed
// amplitude and its floor, the mean product of two Q15 sequences and the
// eigenvalues of a symmetric 3x3 matrix.
#include "mmb_calib.h"

namespace {

vx_bfp_t Add(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_add(a.mantissa, a.exponent, b.mantissa, b.exponent);
}
vx_bfp_t Mul(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_mul(a.mantissa, a.exponent, b.mantissa, b.exponent);
}
vx_bfp_t Sub(vx_bfp_t a, vx_bfp_t b) { return Add(a, mmb_bfp_neg(b)); }
bool Gt(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_gt(a.mantissa, a.exponent, b.mantissa, b.exponent) != 0;
}

constexpr vx_bfp_t kTrackStart{100, 28};
constexpr vx_bfp_t kHalf{256, 9};

// Rounds towards minus infinity, unlike plain division: -3 gives -2 and -1 gives -1.
int32_t FloorDiv2(int32_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

}  // namespace

extern "C" {

void mmb_min_track_init(mmb_min_track_t* t) {
  t->out = vx_bfp_t{0, 0};
  t->count = 0;
  t->sub = 0;
  t->block = 0;
  for (vx_bfp_t& v : t->values) v = kTrackStart;
  for (vx_bfp_t& v : t->block_min) v = kTrackStart;
}

void mmb_level_floor_init(mmb_level_floor_t* r) {
  r->d = r->y = r->f = vx_bfp_t{0, 0};
  mmb_min_track_init(&r->t);
}

// Tracks a minimum over b blocks of l smoothed values. Lengths out of range return 2 and leave the
// tracker unchanged.
int32_t mmb_min_track_update(mmb_min_track_t* t, int32_t l, int32_t b, vx_bfp_t v) {
  if (t == nullptr || l < 1 || l > MMB_TRACK_MAX || b < 1 || b > MMB_TRACK_MAX) return 2;
  if (t->sub < 0 || t->sub >= l) t->sub = 0;  // a changed L restarts the block
  if (t->block < 0 || t->block >= b) t->block = 0;
  // The values form a ring, so the predecessor of slot 0 is the last slot, l - 1.
  const vx_bfp_t prev = t->values[t->sub == 0 ? l - 1 : t->sub - 1];
  // The weights 154/512 and 358/512 add up to 1: about 0.3 for the previous value and 0.7 for the
  // new one.
  t->values[t->sub] = Add(Mul(vx_bfp_t{154, 9}, prev), Mul(v, vx_bfp_t{358, 9}));
  vx_bfp_t m = t->values[0];
  for (int32_t i = 1; i < l; ++i)
    if (Gt(m, t->values[i])) m = t->values[i];
  // The current block's minimum is rewritten on each update, so it counts before the block is
  // complete.
  t->block_min[t->block] = m;
  if (++t->sub == l) {
    t->sub = 0;
    if (++t->block == b) t->block = 0;
  }
  // For the first l * b updates, for example 10 * 8 = 80, the output stays at the small start
  // value. Afterwards it is the lowest block minimum times 768/512 = 1.5.
  if (l * b > (int32_t)t->count) {
    t->out = kTrackStart;
    ++t->count;
  } else {
    vx_bfp_t lo = t->block_min[0];
    for (int32_t i = 1; i < b; ++i)
      if (Gt(lo, t->block_min[i])) lo = t->block_min[i];
    t->out = Mul(lo, vx_bfp_t{768, 9});
  }
  return 0;
}

vx_bfp_t mmb_bfp_sqrt(vx_bfp_t p) {
  const int32_t e = vxf_lo16(p.exponent);
  // Picks a result exponent near half the input's, so that the root keeps its precision. For
  // exponent 32, FloorDiv2(-1) is -1 and the root gets exponent 31.
  const int32_t q = 30 - FloorDiv2(31 - e);
  return vx_bfp_t{vx_sqrt_q32(p.mantissa, 31 - e, 31 - q), q};
}

int32_t mmb_level_floor_update(mmb_level_floor_t* r, int32_t l, int32_t b, vx_bfp_t p) {
  if (r == nullptr || l < 1 || l > MMB_TRACK_MAX || b < 1 || b > MMB_TRACK_MAX || p.mantissa < 0)
    return 2;
  const vx_bfp_t a = mmb_bfp_sqrt(p);
  // Averages the old value and the new amplitude; a - a/2 is the new half.
  r->d = Add(Mul(kHalf, r->d), Sub(a, Mul(kHalf, a)));
  mmb_min_track_update(&r->t, l, b, r->d);
  const vx_bfp_t fm = r->t.out;
  const vx_bfp_t low = Gt(fm, r->d) ? r->d : fm;
  // Raising an exponent by 1 halves the value, so this is the mean of the tracked floor and the
  // lower of floor and d: 6 and 2 give 4. Overwriting t.out does not feed back, as the tracker
  // sets it anew on each update.
  r->t.out = Add(vx_bfp_t{fm.mantissa, fm.exponent + 1}, vx_bfp_t{low.mantissa, low.exponent + 1});
  const vx_bfp_t tiny{1, 80};
  // Keeps the floor above zero.
  if (Gt(tiny, r->t.out)) r->t.out = tiny;
  r->y = r->d;
  r->f = r->t.out;
  return 0;
}

int32_t mmb_mean_product16(const int16_t* x, const int16_t* y, int32_t n, vx_bfp_t* out) {
  if (x == nullptr || y == nullptr || out == nullptr || n <= 0) return 2;
  int32_t acc = 0, s = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = (int32_t)x[i] * y[i];
    const int32_t t = vxf_shl32(p, -s);
    const int32_t sum = vxf_wrap_add(acc, t);
    // A sum whose sign flips has overflowed 32 bits, so the accumulator is halved and later
    // products are shifted to match. With samples of 16384 each product is 2^28; the eighth
    // overflows, s becomes 1 and the accumulator continues at 2^30.
    if ((p > 0 && acc > 0 && sum < 0) || (p < 0 && acc < 0 && sum > 0)) {
      ++s;
      acc = vxf_wrap_add(acc >> 1, vxf_shl32(p, -s));
    } else {
      acc = sum;
    }
  }
  *out = vx_bfp_t{vx_div_q32(acc, n, 29), 32 - s};
  return 0;
}

// Solves the characteristic cubic in closed form, reading only the upper triangle of m. For the
// diagonal matrix 1, 2, 3 the mean is 2, h is 0 and phi is 30 degrees, which gives 3, 1 and 2
// before sorting.
int32_t mmb_eig3_sym(const vx_bfp_t* m, vx_bfp_t* out) {
  if (m == nullptr || out == nullptr) return 2;
  const vx_bfp_t m00 = m[0], m01 = m[1], m02 = m[2], m11 = m[4], m12 = m[5], m22 = m[8];
  const vx_bfp_t two{2, 0}, third{10923, 15};
  vx_bfp_t det = mmb_bfp_mul3(m00, m11, m22);
  det = Sub(det, mmb_bfp_mul3(m22, m01, m01));
  det = Sub(det, mmb_bfp_mul3(m00, m12, m12));
  det = Add(det, Mul(two, mmb_bfp_mul3(m01, m02, m12)));
  det = Sub(det, mmb_bfp_mul3(m11, m02, m02));
  vx_bfp_t i2 = Sub(Mul(m00, m11), Mul(m01, m01));
  i2 = Add(i2, Sub(Mul(m00, m22), Mul(m02, m02)));
  i2 = Add(i2, Sub(Mul(m11, m22), Mul(m12, m12)));
  const vx_bfp_t tr = Add(Add(m00, m11), m22);
  const vx_bfp_t mean = Mul(tr, third);
  const vx_bfp_t p3 = Mul(Sub(i2, Mul(tr, mean)), third);
  // For a symmetric matrix this term cannot be positive except through rounding; clamping it keeps
  // the root below real. disc is treated likewise.
  const vx_bfp_t pc = p3.mantissa < 0 ? p3 : vx_bfp_t{0, 0};
  const vx_bfp_t h =
      Mul(Add(Mul(Sub(mmb_bfp_mul3(two, mean, mean), i2), mean), det), vx_bfp_t{1, 1});
  const vx_bfp_t disc = Add(Mul(h, h), mmb_bfp_mul3(pc, pc, pc));
  const vx_bfp_t r = mmb_bfp_sqrt(mmb_bfp_neg(pc));
  const vx_bfp_t w = disc.mantissa < 0 ? mmb_bfp_sqrt(mmb_bfp_neg(disc)) : vx_bfp_t{0, 0};

  // phi = atan2(w, h) / 3 in degrees.
  vx_bfp_t phi;
  if (h.mantissa == 0) {
    phi = vx_bfp_t{30, 0};
  } else if (w.mantissa == 0) {
    phi = vx_bfp_t{h.mantissa < 0 ? 60 : 0, 0};
  } else {
    const vx_bfp_t ah{vxf_abs32(h.mantissa), h.exponent};
    // Dividing the smaller magnitude by the larger keeps the ratio within -1 to 1. With w = 1 and
    // h = -1 the arctangent is -45, adding 180 gives 135, and a third of that is 45 degrees.
    const bool steep = Gt(w, ah);
    const vx_bfp_t num = steep ? h : w, den = steep ? w : h;
    const int32_t q = vx_div_q32(num.mantissa, den.mantissa, 2);
    const int32_t shift = vxf_lo16(den.exponent) - vxf_lo16(num.exponent) - 14;
    const int32_t ratio = vxf_sat16(vxf_shl32(q, shift));
    vx_bfp_t theta = Mul(vx_bfp_t{vx_atan_poly(ratio), 31}, vx_bfp_t{180, 0});
    if (steep) {
      theta = Sub(vx_bfp_t{90, 0}, theta);
    } else if (h.mantissa < 0) {
      theta = Add(vx_bfp_t{180, 0}, theta);
    }
    phi = Mul(theta, third);
  }
  // 5965232 / 2^31 is 1/360, which turns degrees into turns; the phase then has 2^24 steps per
  // turn.
  const vx_bfp_t turn = Mul(phi, vx_bfp_t{5965232, 31});
  const int32_t phase = vxf_shl32(turn.mantissa, 24 - vxf_lo16(turn.exponent));
  const vx_bfp_t c{vx_cos_q(phase), 31}, s{vx_sin_q(phase), 31};
  const vx_bfp_t sqrt3{1859775393, 30};
  const vx_bfp_t rc = Mul(r, c);
  const vx_bfp_t rs3 = mmb_bfp_mul3(sqrt3, r, s);
  out[0] = Add(mean, Mul(two, rc));
  out[1] = Sub(Sub(mean, rc), rs3);
  out[2] = Add(Sub(mean, rc), rs3);
  const auto order = [&](int32_t i, int32_t j) {
    if (Gt(out[i], out[j])) {
      const vx_bfp_t t = out[i];
      out[i] = out[j];
      out[j] = t;
    }
  };
  // Three compare-and-swap steps sort ascending; Decide depends on that order when it compares the
  // gaps.
  order(0, 1);
  order(1, 2);
  order(0, 1);
  return 0;
}

}  // extern "C"
