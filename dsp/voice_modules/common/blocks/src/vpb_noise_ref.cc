// Noise reference (level-dependent mix or per-bin substitution of the noise
// spectra, caps and ceiling) and the recursion of the noise magnitude.
#include <stdint.h>

#include "vpb_noise.h"
#include "vx_adapt.h"
#include "vx_fixed.h"

namespace {

// Keeps block exponents within -31 to 31, so an exponent computed from headroom, say 35 for a very
// small peak, is stored as 31.
int32_t clamp31(int32_t e) { return e < -31 ? -31 : (e > 31 ? 31 : e); }

int32_t lim15(int32_t s) { return s < -15 ? -15 : (s > 15 ? 15 : s); }

// 16-bit headroom of a 16-bit value (0 for 0).
int32_t norm16(int32_t v) {
  // For 4096 the 32-bit headroom is 18, which leaves 2 bits within 16: 4096 shifted by 2 is 16384.
  // The lower limit of 0 means that this headroom can never ask for a right shift.
  const int32_t n = vxf_norm32(v) - 16;
  return n < 0 ? 0 : n;
}

// Renormalises bins 1..n-1 of a 16-bit array by the headroom of its largest value.
void renorm(int16_t* v, int32_t n, int16_t* e) {
  // Bin 0 is left out of both the peak search and the shift. An all-zero array has no headroom to
  // gain, so apart from the clamp its exponent stays as it was.
  int32_t big = 0;
  for (int32_t k = 1; k < n; ++k) big = vxf_abs16(v[k]) > big ? vxf_abs16(v[k]) : big;
  const int32_t ne = clamp31(*e + norm16(big));
  // The shift is the change of the clamped exponent, not the raw headroom, so mantissas and
  // exponent stay in step even when the clamp bites. With *e = 5 and a peak of 4096, ne is 7 and
  // every value moves up by 2.
  for (int32_t k = 1; k < n; ++k) v[k] = vxf_sat16(vxf_shl32(v[k], ne - *e));
  *e = (int16_t)ne;
}

// a / 2^ea < b / 2^eb, compared at the smaller exponent.
bool lt(int32_t a, int32_t ea, int32_t b, int32_t eb) {
  // Going to the smaller exponent makes both shifts zero or rightward, so nothing overflows; the
  // price is low bits. Example: 100 at exponent 3 becomes 50 at exponent 2 and is less than 60 at
  // exponent 2 (12.5 against 15).
  const int32_t e = ea < eb ? ea : eb;
  return vxf_shl32(a, lim15(e - ea)) < vxf_shl32(b, lim15(e - eb));
}

// Weights where 16384 stands for one. The triple wa, wb, wab feeds the three-source mix and the
// pair wc, wc1 the two-source mix; unless saturated, each set adds up to 16384, so a mix keeps the
// level of its sources.
struct Weights {
  int16_t wa, wb, wab, wc, wc1;
};

int16_t line(const int16_t* mix, int w, int32_t L) {
  // Evaluates intercept x 32 + L x slope / 1024 from the pairs that vpb_ns_init stores in mix[5]
  // to mix[10]. With intercept 256, slope 1024 and L = 2000 the sum is 20873216; shifted by 5 and
  // rounded to its upper half it gives 8192 + 2000 = 10192.
  const int32_t v = vxf_sat32((int64_t)mix[6 + 2 * w] * 65536 + (int64_t)L * mix[5 + 2 * w] * 2);
  return vxf_round16(vxf_shl32(v, 5));
}

Weights weights(const int16_t* p, const int16_t* mix, int32_t L) {
  Weights w;
  // Below p[734] and from p[735] upward the configured end weights apply, with their complements
  // precomputed in mix[0] to mix[3]; the lines serve only the levels between. If both limits are
  // equal the line branch is not reached, which suits the zero slope stored in that case.
  if (L < p[734]) {
    w = {p[738], p[740], mix[0], p[742], mix[2]};
  } else if (L >= p[735]) {
    w = {p[739], p[741], mix[1], p[743], mix[3]};
  } else {
    w.wa = line(mix, 0, L);
    w.wb = line(mix, 1, L);
    // The complement is taken from the already rounded weights, so rounding in the lines does not
    // disturb the total of 16384.
    w.wab = vxf_sat16(16384 - w.wa - w.wb);
    w.wc = line(mix, 2, L);
    w.wc1 = vxf_sat16(16384 - w.wc);
  }
  return w;
}

}  // namespace

extern "C" {

// Works in place on ns_ref and e_ns_ref, where a value is mantissa / 2^exponent, and finally feeds
// ns_mag. Any step that rescales mantissas has to store the matching exponent before the next step
// reads it. ramp, shift and echo matter only to the per-bin substitution.
void vpb_noise_ref_update(const void* module_rec, const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st,
                          const int16_t* ctl_cfg, const vpb_nsctl_state_t* ctl,
                          const int16_t* ps_in, int16_t e_ps_in, int16_t ramp, int32_t shift,
                          int32_t echo) {
  const int16_t* p = cfg->f;
  // The detour through uint16_t stops a negative low word from sign-extending into the upper 16
  // feature bits.
  const uint32_t feat = (uint32_t)(uint16_t)p[0] | ((uint32_t)(uint16_t)p[1] << 16);
  const uint32_t W = ctl_cfg != nullptr
                         ? (uint32_t)(uint16_t)ctl_cfg[0] | ((uint32_t)(uint16_t)ctl_cfg[1] << 16)
                         : 0u;
  const int32_t mode = ctl->ctl_mode;
  const int32_t L = ctl->stage_e[1];
  const int32_t n = st->n_bins < VPB_NS_MAX_BINS ? st->n_bins : VPB_NS_MAX_BINS;
  const uint16_t opt = (uint16_t)p[2];
  const int32_t mflags = p[124] & 0xFF;
  const bool three = (feat & 0x18u) != 0;
  int16_t* ref = st->ns_ref;

  if (!(feat & (1u << 30))) {
    // Level-dependent mix of the noise spectra at one common exponent.
    const Weights w = weights(p, st->mix, L);
    int32_t lo = p[736] > p[182] ? p[736] : p[182];
    const int32_t hi = p[737];
    struct Src {
      const int16_t* v;
      int32_t e;
    };
    const Src a = {st->ns_src_a, st->e_ns_src_a}, b = {st->ns_src_b, st->e_ns_src_b},
              s1 = {st->ps_s1, st->e_ps_s1}, z = {st->ns_src_z, st->e_ns_src_z};
    // Takes the smallest exponent among just the sources this mode mixes; including an unused one
    // could cost precision for no gain.
    int32_t emin = b.e < s1.e ? b.e : s1.e;
    if (mode == 1 && three) emin = emin < a.e ? emin : a.e;
    if (mode != 1) emin = emin < z.e ? emin : z.e;
    // Exponent of the 32-bit sums. A weight of 16384 adds 14 fraction bits and the shift in term
    // adds 2: a value of 1000 already at emin becomes 1000 x 16384 x 4 = 1000 x 65536.
    const int32_t c = emin + 16;
    int32_t sum[VPB_NS_MAX_BINS];
    int32_t big = 0;
    auto term = [&](const Src& s, int32_t k, int16_t wt) {
      return (int64_t)vxf_shl32((int32_t)wt * s.v[k], emin - s.e + 2);
    };
    for (int32_t k = 1; k < n; ++k) {
      int64_t v;
      if (mode == 1 && three && k >= lo && k <= hi) {
        v = term(a, k, w.wa) + term(b, k, w.wb) + term(s1, k, w.wab);
      } else if (mode == 1) {
        v = term(b, k, w.wc) + term(s1, k, w.wc1);
      } else {
        v = term(b, k, p[744]) + term(s1, k, st->mix[4]) + term(z, k, p[745]);
      }
      // Terms are added in 64 bits and saturated once, so an intermediate sum cannot wrap.
      sum[k] = vxf_sat32(v);
      big = vxf_abs32(sum[k]) > big ? vxf_abs32(sum[k]) : big;
    }
    (void)lo;
    // With a peak of 2^28 and c = 20, the headroom is 2 and e becomes 6; the peak ends as 16384,
    // and 16384 / 2^6 equals 2^28 / 2^20 = 256. Deriving the later shift from e keeps this true
    // when the clamp limits e.
    const int32_t e = clamp31(c - 16 + vxf_norm32(big));
    for (int32_t k = 1; k < n; ++k) ref[k] = vxf_round16(vxf_shl32(sum[k], e + 16 - c));
    st->e_ns_ref = (int16_t)e;
  } else {
    // Per-bin substitution, each bin with its own exponent until the end.
    int16_t m[VPB_NS_MAX_BINS], ee[VPB_NS_MAX_BINS];
    const bool echo_block = echo == 1 && (W & (1u << 17));
    for (int32_t k = 1; k < n; ++k) {
      m[k] = 0, ee[k] = 15;
      const bool in = three && k >= p[736] && k <= p[737];
      if (in) {
        m[k] = echo_block ? (int16_t)0 : st->ns_src_a[k];
        ee[k] = st->e_ns_src_a;
        if (mode != 1) {
          if ((p[777] & 1) && !echo_block) {
            if (!(p[777] & 0x20)) {
              m[k] = st->alt_spec[k], ee[k] = st->e_alt_spec;
            } else {
              const int32_t e1 = st->e_alt_spec, e2 = st->e_ns_src_a;
              const int32_t eh = e1 > e2 ? e1 : e2;
              // Aligning to the larger exponent shifts left in 64 bits, so neither spectrum loses
              // low bits before the sum. The result keeps exponent eh, so shift has to remove the
              // fraction bits of the weights; with 15, an alt_spec value of 1000 alone gives 999.
              const int64_t s = vx_shl64_sat((int64_t)32767 * st->alt_spec[k], eh - e1) +
                                vx_shl64_sat((int64_t)ramp * st->ns_src_a[k], eh - e2);
              const int32_t v = vxf_sat32(s >> shift);
              // The headroom may be negative: 40000 gives h = -1, so it is stored as 20000 with
              // the exponent one lower. Zero keeps eh.
              const int32_t h = v == 0 ? 0 : vxf_norm32(v) - 16;  // into 16 bits
              m[k] = vxf_sat16(vxf_shl32(v, h)), ee[k] = (int16_t)clamp31(eh + h);
            }
          } else {
            m[k] = 0, ee[k] = 15;
          }
        }
      }
      // Keeps the larger of the bin and ps_s1, taking mantissa and exponent together. Bins outside
      // the range arrive here as zero, so this and the next test are what can fill them.
      if ((feat & 0x40u) && lt(m[k], ee[k], st->ps_s1[k], st->e_ps_s1))
        m[k] = st->ps_s1[k], ee[k] = st->e_ps_s1;
      if ((feat & 0x80u) && (!(opt & 0x40) || mode == 1) &&
          lt(m[k], ee[k], st->ns_src_z[k], st->e_ns_src_z))
        m[k] = st->ns_src_z[k], ee[k] = st->e_ns_src_z;
    }
    // Starting from zero at exponent 15 gives an all-zero reference exponent 15. Otherwise the
    // largest bin, compared by true value, decides the common exponent.
    int32_t bm = 0, be = 15;
    for (int32_t k = 1; k < n; ++k)
      if (lt(bm, be, m[k], ee[k])) bm = m[k], be = ee[k];
    const int32_t e = (be + norm16(bm)) < 31 ? be + norm16(bm) : 31;
    for (int32_t k = 1; k < n; ++k) ref[k] = vxf_sat16(vxf_shl32(m[k], lim15(e - ee[k])));
    st->e_ns_ref = (int16_t)e;
  }

  // From ref_cap_bin upward the reference stays at or below the input.
  for (int32_t k = p[91] > 1 ? p[91] : 1; k < n; ++k) {
    // An input too large for the reference's exponent saturates to 32767, which is not below any
    // 16-bit value, so such a bin stays uncapped.
    const int16_t x = vxf_sat16(vxf_shl32(ps_in[k], st->e_ns_ref - e_ps_in));
    if (x < ref[k]) ref[k] = x;
  }
  renorm(ref, n, &st->e_ns_ref);

  if (opt & 0x4000) {
    const bool take_min = ((mflags & 2) && mode != 1) || ((mflags & 4) && mode == 1);
    if (take_min) {
      // At the smaller exponent both sides are only shifted right, so the minimum still fits in 16
      // bits; renorm then wins back the lost headroom.
      const int32_t e = st->e_ns_ref < st->e_ns_mcra_mag ? st->e_ns_ref : st->e_ns_mcra_mag;
      for (int32_t k = 1; k < n; ++k) {
        const int32_t r = vxf_shl32(ref[k], e - st->e_ns_ref);
        const int32_t q = vxf_shl32(st->ns_mcra_mag[k], e - st->e_ns_mcra_mag);
        ref[k] = (int16_t)(r < q ? r : q);
      }
      st->e_ns_ref = (int16_t)e;
      renorm(ref, n, &st->e_ns_ref);
    } else if ((mflags & 1) && mode != 1) {
      for (int32_t k = 1; k < n; ++k) ref[k] = st->ns_mcra_mag[k];
      st->e_ns_ref = st->e_ns_mcra_mag;
    }
  }

  // Module-record path: flagged reference values of the lowest bins (48, or
  // 96 when the half bin count is 257) shifted by ref_shift, kept at least 1.
  if (module_rec != nullptr) {
    const auto* flags = static_cast<const uint8_t*>(module_rec);
    const int32_t count = st->n_bins_half == 257 ? VPB_NS_MODULE_FLAGS_WIDE : VPB_NS_MODULE_FLAGS;
    const int32_t sh = lim15(p[162]);
    // Unlike the loops around it this one includes bin 0, so flags must hold one byte for each bin
    // from 0 to count - 1.
    for (int32_t k = 0; k < count && k < VPB_NS_MAX_BINS; ++k) {
      if (flags[k] == 0) continue;
      // The exponent is untouched, so the shift really changes the level: with sh = 2 a value of
      // 1000 becomes 250, and 3 becomes 0 and is then raised to 1.
      const int32_t v = sh >= 0 ? (ref[k] >> sh) : vxf_sat16(vxf_shl32(ref[k], -sh));
      ref[k] = (int16_t)(v < 1 ? 1 : v);
    }
  }

  const bool no_ceiling = (mflags & 0x11) && (opt & 0x4000) && mode != 1;
  if ((feat & (1u << 9)) && !no_ceiling) {
    const int32_t e = st->e_ns_ref < st->e_nf_level ? st->e_ns_ref : st->e_nf_level;
    for (int32_t k = 1; k < n; ++k) {
      const int32_t r = vxf_shl32(ref[k], e - st->e_ns_ref);
      const int32_t c = vxf_shl32(st->nf_level[k], e - st->e_nf_level);
      // The larger value wins, so nf_level acts here as a lower bound on the reference.
      ref[k] = (int16_t)(c > r ? c : r);
    }
    st->e_ns_ref = (int16_t)e;
    renorm(ref, n, &st->e_ns_ref);
  }

  // ns_mag moves towards the reference by its own weight.
  if (n > 1) {
    const int32_t c = (st->e_ns_ref < st->e_ns_mag ? st->e_ns_ref : st->e_ns_mag) + 16;
    int32_t y[VPB_NS_MAX_BINS];
    // Bin 0 is skipped by passing both arrays from index 1, hence y[k - 1] belongs to bin k below.
    // Basing c on the smaller exponent limits either input's left shift to 16 bits.
    const int32_t big = vx_cross_corr_c(ref + 1, st->ns_mag + 1, y, c - st->e_ns_ref,
                                        c - st->e_ns_mag, n - 1, p[746]);
    // An all-zero magnitude takes the finest exponent: the floor of 1 below
    // then stays the smallest value, instead of a coarser exponent turning
    // that floor into a jump upwards (and the magnitude cycling).
    const int32_t e = big == 0 ? 31 : clamp31(c - 16 + vxf_norm32(big));
    for (int32_t k = 1; k < n; ++k) st->ns_mag[k] = vxf_round16(vxf_shl32(y[k - 1], e + 16 - c));
    st->e_ns_mag = (int16_t)e;
  }
  if (feat & 0x20u) {
    const int32_t e = st->e_ns_mag < st->e_ns_src_b ? st->e_ns_mag : st->e_ns_src_b;
    for (int32_t k = 1; k < n; ++k) {
      const int32_t a = vxf_shl32(st->ns_mag[k], e - st->e_ns_mag);
      const int32_t b = vxf_shl32(st->ns_src_b[k], e - st->e_ns_src_b);
      // Holds ns_mag at or below ns_src_b. Because that spectrum may contain zeros, the floor of 1
      // has to come after this step.
      st->ns_mag[k] = (int16_t)(a > b ? b : a);
    }
    st->e_ns_mag = (int16_t)e;
    renorm(st->ns_mag, n, &st->e_ns_mag);
  }
  for (int32_t k = 1; k < n; ++k)
    if (st->ns_mag[k] < 1) st->ns_mag[k] = 1;

  // Inspection selector: the first matching bit copies a spectrum into ns_mag.
  const uint16_t view = (uint16_t)p[4];
  const int16_t* src = nullptr;
  int16_t e_src = 0;
  if (view & 1) {
    if (mode != 1) {
      src = st->alt_spec, e_src = st->e_alt_spec;
    } else {
      src = st->ns_src_a, e_src = st->e_ns_src_a;
    }
  } else if (view & 2) {
    src = st->ns_src_b, e_src = st->e_ns_src_b;
  } else if (view & 4) {
    src = st->ps_s1, e_src = st->e_ps_s1;
  } else if (view & 8) {
    src = st->ns_src_z, e_src = st->e_ns_src_z;
  } else if (view & 0x40) {
    src = st->ns_mcra_mag, e_src = st->e_ns_mcra_mag;
  } else if (view & 0x400) {
    src = st->nf_level, e_src = st->e_nf_level;
  }
  // The copy overwrites the recursion's own state, so the next call continues from the selected
  // spectrum. It also bypasses the floor of 1 applied just before.
  if (src != nullptr) {
    for (int32_t k = 1; k < n; ++k) st->ns_mag[k] = src[k];
    st->e_ns_mag = e_src;
  }
}

}  // extern "C"
