// Noise tracking of the multi-microphone suppression: two recursively
// averaged noise spectra, reshaped or merged outside noise frames and pulled
// down toward a fast averaged level spectrum.
#include "mm_spec.h"
#include "vx_fixed_ops.h"

namespace {

constexpr int32_t kBins = MM_SPEC_BINS;

int32_t Clamp31(int32_t v) { return v < -31 ? -31 : v > 31 ? 31 : v; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// Redundant sign bits of a 16-bit mantissa (0 for 0).
int32_t Norm16(int32_t m) { return vxf_norm32((int32_t)((uint32_t)m << 16)); }

int16_t Shift16(int32_t m, int32_t s) { return vxf_sat16(vxf_shl32(m, s)); }

// The count is read as unsigned and capped, so it suits the kBins-sized local arrays.
int32_t Bins(const mm_spec_state_t* st) {
  const int32_t n = (uint16_t)st->bins;
  return n > kBins ? kBins : n;
}

// Largest of x[0..n-1], starting from 0.
int32_t Max16(const int16_t* x, int32_t n) {
  int32_t m = 0;
  for (int32_t k = 0; k < n; ++k) m = x[k] > m ? x[k] : m;
  return m;
}

// A sigma of 8192 stands for one: a magnitude of 1000 gives 1000 * 2^14, which is why the callers
// give the product the exponent mag_exp + 14.
int32_t ScaledMag(int16_t mag, int16_t sigma) {
  const int64_t x = 2 * (int64_t)mag * sigma;
  return x > VX_MAX32 ? VX_MAX32 : vxf_sat32(x);
}

// One noise estimate's recursive average in a noise frame.
void Average(const mm_spec_state_t* st, int16_t* noise, int16_t* noise_exp, int16_t sigma,
             int16_t coef, int32_t* t, int32_t n) {
  const int32_t es = st->mag_exp + 14;
  // Taking the lower exponent means the magnitude is not shifted left and the noise by at most 16,
  // so both fit in 32 bits.
  const int32_t e1 = Min(es, *noise_exp + 16);
  int32_t top = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t s = vxf_shl32(ScaledMag(st->mag[k], sigma), e1 - es);
    const int32_t d = vxf_sat32((int64_t)vxf_shl32(noise[k], e1 - *noise_exp) - s);
    // Magnitude plus coef / 32768 of the distance to the old noise: with coef 16384, noise 3000
    // and magnitude 1000 give 2000. The work array keeps 32 bits so that rounding happens once,
    // below.
    t[k] = vxf_sat32((int64_t)s + vxf_sat32(((int64_t)d * coef) >> 15));
    top = t[k] > top ? t[k] : top;
  }
  const int32_t ne = Clamp31(e1 + vxf_norm32(top) - 16);
  *noise_exp = (int16_t)ne;
  for (int32_t k = 0; k < n; ++k) {
    noise[k] = (int16_t)(vxf_sat32((int64_t)vxf_shl32(t[k], 16 - e1 + ne) + 32768) >> 16);
  }
}

// noise lowered toward q (both aligned to e) where q is below it.
void PullDown(int16_t* noise, int16_t* noise_exp, const int16_t* q, int32_t e, int32_t n) {
  // The caller passes an e no higher than the noise exponent, so aligning shifts right and cannot
  // saturate.
  for (int32_t k = 0; k < n; ++k) {
    int16_t a = Shift16(noise[k], e - *noise_exp);
    if (q[k] < a) {
      // About three quarters of the old value plus a quarter of q: a = 4000 and q = 2000 give 2999
      // + 500 = 3499. Bins already at or below q are left as they are.
      a = vxf_sat16((((int32_t)a * 49150) >> 16) +
                    ((int32_t)((uint32_t)(int32_t)q[k] << 14) >> 16));
    }
    noise[k] = a;
  }
  const int32_t ne = Clamp31(Norm16(Max16(noise, n)) + e);
  *noise_exp = (int16_t)ne;
  for (int32_t k = 0; k < n; ++k) noise[k] = Shift16(noise[k], ne - e);
}

}  // namespace

extern "C" {

// First sigma and the hold counter are settled, then at most one branch updates the noise spectra,
// then both are pulled down if enabled. When both flags are set without reshaping, no branch runs
// and the spectra pass on unchanged.
void mm_noise_track(const int16_t* tuning, const int16_t* mode_record, mm_spec_state_t* st,
                    int32_t noise_flag, const int16_t* frame, mm_spec_caller_t* caller,
                    int32_t second_flag) {
  const int32_t n = Bins(st);
  const uint32_t flags = (uint32_t)(uint16_t)tuning[0] | ((uint32_t)(uint16_t)tuning[1] << 16);
  const bool mode_1 = caller->mode == 1;
  int16_t sigma;
  if (caller->mode_2 != 0) {
    sigma = mode_1 ? (mode_record[10] == 1 ? frame[105] : frame[104]) : frame[103];
  } else {
    sigma = mode_1 && mode_record[10] == 1 ? frame[105] : tuning[26];
  }
  const bool reshaping = (((const uint8_t*)frame)[2] & 0x02) != 0;
  if (reshaping) {
    // A trigger reloads the hold to 200 calls; it counts down in calls with the reshaping bit set
    // and stands still in the others.
    if (caller->trigger[mode_1 ? 1 : 0] != 0) {
      caller->hold = 200;
    } else if (caller->hold > 0) {
      --caller->hold;
    }
  }

  if (noise_flag != 0 && second_flag != 0 && reshaping) {
    const bool wide = st->len == 513;
    const int32_t l = caller->hold > 0 ? (wide ? 192 : 96) : (wide ? 16 : 8);
    for (int32_t k = 0; k < n; ++k) {
      // noise_b is rebuilt from noise_b2, its old content dropped. With the exponent one lower,
      // bins below l keep their value, 1000 becoming 500, while higher bins nearly double, 1000
      // becoming 999 at that exponent.
      st->noise_b[k] = (int16_t)(((int32_t)st->noise_b2[k] * (k < l ? 32768 : 65534)) >> 16);
    }
    const int32_t b = st->noise_b2_exp - 1;
    const int32_t ne = Clamp31(Norm16(Max16(st->noise_b, n)) + b);
    st->noise_b_exp = (int16_t)ne;
    for (int32_t k = 0; k < n; ++k) st->noise_b[k] = Shift16(st->noise_b[k], ne - b);
  } else if (noise_flag != 0 && second_flag == 0) {
    const int32_t e = Min(st->noise_b_exp, st->noise_b2_exp);
    for (int32_t k = 0; k < n; ++k) {
      const int16_t p = Shift16(st->noise_b[k], e - st->noise_b_exp);
      const int16_t q = Shift16(st->noise_b2[k], e - st->noise_b2_exp);
      // Moves noise_b toward noise_b2, keeping tuning[27] / 32768 of the difference; a zero there
      // makes it a copy of noise_b2.
      st->noise_b[k] =
          vxf_sat16(q + (vxf_sat32(2 * (int64_t)vxf_sat16((int32_t)p - q) * tuning[27]) >> 16));
    }
    const int32_t ne = Clamp31(Norm16(Max16(st->noise_b, n)) + e);
    st->noise_b_exp = (int16_t)ne;
    const int32_t s = ne - e;
    for (int32_t k = 0; k < n; ++k) {
      // Bins below frame[100] are shifted one bit less than the rest, which halves them.
      st->noise_b[k] = Shift16(st->noise_b[k], k < frame[100] ? s - 1 : s);
    }
  } else if (noise_flag == 0) {
    int16_t alpha;
    int16_t beta;
    // The first tuning[16] averaging frames use their own pair of coefficients. The counter
    // advances in this branch alone and stops at that number.
    if (tuning[16] > st->frame_count) {
      alpha = tuning[21];
      beta = tuning[22];
      ++st->frame_count;
    } else {
      alpha = tuning[23];
      beta = tuning[24];
    }
    int32_t t[kBins];
    Average(st, st->noise_b, &st->noise_b_exp, sigma, alpha, t, n);
    Average(st, st->noise_b2, &st->noise_b2_exp, sigma, beta, t, n);
  }

  if ((flags & 0x80000000u) == 0) return;
  int32_t eq;
  const bool first = st->level_q_started == 0;
  // Saved before the exponent is overwritten, as the shift of the old level spectrum below is
  // measured from it.
  const int32_t old_exp = st->level_q_exp;
  if (first) {
    st->level_q_started = 1;
    // Taking the upper 16 bits of the scaled magnitude lowers its exponent from mag_exp + 14 to
    // mag_exp - 2.
    st->level_q_exp = (int16_t)(st->mag_exp - 2);
    eq = st->level_q_exp;
  } else {
    st->level_q_started = 2;
    eq = Min(st->mag_exp - 2, st->level_q_exp);
  }
  const int32_t sx = eq - st->mag_exp + 2;
  const int32_t sq = eq - old_exp;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t x = ScaledMag(st->mag[k], sigma);
    if (first) {
      st->level_q[k] = (int16_t)(vxf_shl32(x, sx) >> 16);
    } else {
      // Each half is weighted by about one half, so the level follows quickly: old 1000 and new
      // 2000 give 499 + 1000 = 1499.
      const int32_t old = ((int32_t)Shift16(st->level_q[k], sq) * 32766) >> 16;
      const int32_t now =
          ((vxf_shl32(vxf_sat32(2 * (int64_t)st->mag[k] * sigma), sx) >> 16) * 32768) >> 16;
      st->level_q[k] = vxf_sat16(old + now);
    }
  }
  const int32_t le = Clamp31(eq + Norm16(Max16(st->level_q, n)));
  st->level_q_exp = (int16_t)le;
  for (int32_t k = 0; k < n; ++k) st->level_q[k] = Shift16(st->level_q[k], le - eq);

  // The lowest of the three exponents turns all alignments into right shifts. The aligned level
  // goes to a local copy, so the stored level keeps its precision for the next frame.
  const int32_t e = Min(Min(st->noise_b_exp, st->noise_b2_exp), le);
  int16_t q[kBins];
  for (int32_t k = 0; k < n; ++k) q[k] = Shift16(st->level_q[k], e - le);
  PullDown(st->noise_b, &st->noise_b_exp, q, e, n);
  PullDown(st->noise_b2, &st->noise_b2_exp, q, e, n);
}

}  // extern "C"
