// Noise power composition: the frame's noise power spectrum spec_p from the
// input spectrum merged bin by bin with the larger of several estimates,
// capped, smoothed over time, floored and optionally replaced for tests.
#include <string.h>

#include "mm_spec.h"
#include "vx_fixed_ops.h"

namespace {

constexpr int32_t kBins = MM_SPEC_BINS;

int32_t Clamp31(int32_t v) { return v < -31 ? -31 : v > 31 ? 31 : v; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
// Left shift that fills a 16-bit mantissa: 8192 gives 1. Raising the exponent by the same amount
// keeps the value, as a value here is mantissa times 2^-exponent.
int32_t Norm16(int32_t m) { return vxf_norm32((int32_t)((uint32_t)m << 16)); }
int16_t Shift16(int32_t m, int32_t s) { return vxf_sat16(vxf_shl32(m, s)); }

// Per-bin exponents of the spectrum being merged and the tracked maximum.
struct Merge {
  int16_t* x;
  int16_t* x_exp;
  int32_t n;
  int16_t ex[kBins];
  int32_t top_m = 0;
  int32_t top_e = 15;

  void Track(int32_t k) {
    // The tracked maximum is brought to this bin's exponent before comparing. Saturation does no
    // harm: 16384 at exponent 15 becomes 32767 at exponent 16 and still beats 20000 there.
    if (Shift16(top_m, ex[k] - top_e) < x[k]) {
      top_m = x[k];
      top_e = ex[k];
    }
  }
  // Renormalises to the tracked maximum; shifts limited to `limit` when > 0.
  void Finish(int32_t limit) {
    // Needs all bins tracked first, since the headroom of the largest one sets the common
    // exponent. Until then the mantissas sit at their separate exponents in ex.
    const int32_t e = Clamp31(top_e + Norm16(top_m));
    *x_exp = (int16_t)e;
    for (int32_t k = 1; k < n; ++k) {
      int32_t s = e - ex[k];
      // The limit applies to left shifts; right shifts pass unchanged.
      if (limit > 0 && s > limit) s = limit;
      x[k] = Shift16(x[k], s);
    }
  }
};

// The merge rule: every bin takes the source where the source is larger.
void MergeWith(int16_t* x, int16_t* x_exp, int32_t n, const int16_t* src, int32_t e_src) {
  Merge m{x, x_exp, n};
  for (int32_t k = 1; k < n; ++k) {
    // Compared at the source's exponent: 1000 at exponent 15 counts as 2000 against a source of
    // 3000 at 16, so the source wins. Finish then shifts by 3, giving 24000 at exponent 19.
    if (Shift16(x[k], e_src - *x_exp) < src[k]) {
      x[k] = src[k];
      m.ex[k] = (int16_t)e_src;
    } else {
      // x_exp still holds the exponent from before the merge; it must not change until Finish, as
      // later bins are compared through it.
      m.ex[k] = *x_exp;
    }
    m.Track(k);
  }
  m.Finish(0);
}

void Copy(int16_t* dst, int16_t* dst_exp, const int16_t* src, int32_t e_src, int32_t n) {
  // A null source clears the bins but the exponent is still set. Bin 0 is left alone here, as in
  // the other loops over bins.
  for (int32_t k = 1; k < n; ++k) dst[k] = src != nullptr ? src[k] : 0;
  *dst_exp = (int16_t)e_src;
}

}  // namespace

extern "C" {

// The steps work on combined until step 7 averages it into spec_p, so their order matters: the
// ceiling caps what was merged before it, while the floors merged later can rise above it.
void mm_noise_compose(const mm_noise_sources_t* sources, const int16_t* tuning, mm_spec_state_t* st,
                      const uint8_t* flags, const mm_spec_caller_t* caller,
                      const mm_spectrum_t* input, const int16_t* ceiling, int32_t ceiling_exp,
                      int32_t skip) {
  // The cap keeps the local arrays, which hold kBins entries, from being overrun.
  const int32_t n = (uint16_t)st->bins > kBins ? kBins : (uint16_t)st->bins;
  const int16_t* const x = input != nullptr ? input->mag : nullptr;
  // A missing input acts as an all-zero spectrum, and 15 is then just a neutral exponent for it.
  const int32_t e_x = input != nullptr ? input->exp : 15;
  const uint16_t w0 = (uint16_t)tuning[0];
  const uint16_t w124 = (uint16_t)tuning[124];
  int16_t* const c = st->combined;

  // 1. Start from the input spectrum, raised to noise_b under bit 6.
  {
    Merge m{c, &st->combined_exp, n};
    const bool raise = (w0 & (1u << 6)) != 0;
    for (int32_t k = 1; k < n; ++k) {
      int16_t v = x != nullptr ? x[k] : 0;
      m.ex[k] = (int16_t)e_x;
      if (raise && Shift16(v, Min(st->noise_b_exp - e_x, 15)) < st->noise_b[k]) {
        v = st->noise_b[k];
        m.ex[k] = st->noise_b_exp;
      }
      c[k] = v;
      m.Track(k);
    }
    m.Finish(15);
  }

  // 2. The reference spectrum.
  int16_t z[kBins];
  // The copy is made even when the reference is not merged, because the test word in step 10 can
  // output z.
  int16_t z_exp = st->ref_r_exp;
  Copy(z, &z_exp, st->ref_r, st->ref_r_exp, n);
  if (((uint16_t)tuning[2] & (1u << 14)) != 0) {
    if ((w124 & 0x2u) != 0) {
      // If these modes do not match, z stays the unscaled copy and is merged as such.
      if (caller->mode == 1 && caller->mode_2 == 1 && sources->mode == 0) {
        // Both band edges are held between 1 and st->len; bins from k2 on take the third scale.
        const int32_t k1 = Min(tuning[174], st->len) < 1 ? 1 : Min(tuning[174], st->len);
        const int32_t k2 = Min(tuning[175], st->len) < 1 ? 1 : Min(tuning[175], st->len);
        for (int32_t k = 1; k < n; ++k) {
          const int16_t scale = k < k1 ? tuning[176] : k < k2 ? tuning[177] : tuning[178];
          // Together with the exponent lowered by 2 a scale of 8192 means a gain of one: a bin of
          // 4000 becomes 1000, which at the lower exponent is again 4000.
          const int64_t p2 = 2 * (int64_t)((int32_t)st->ref_r[k] * scale);
          const int32_t d = p2 > VX_MAX32 ? VX_MAX32 : (int32_t)p2;
          z[k] = (int16_t)(vxf_sat32((int64_t)d + 32768) >> 16);
        }
        z_exp = (int16_t)(st->ref_r_exp - 2);
      }
      MergeWith(c, &st->combined_exp, n, z, z_exp);
    } else if ((w124 & 0x1u) != 0) {
      // This replaces the spectrum instead of merging, so the result of step 1 is dropped.
      Copy(c, &st->combined_exp, st->ref_r, st->ref_r_exp, n);
    }
  }

  // 3. The caller's spectrum W.
  if ((flags[0] & 0x20) != 0 && caller->enable_w != 0 && caller->mode == 1 &&
      caller->channel == 1 && sources->w != nullptr) {
    MergeWith(c, &st->combined_exp, n, sources->w, sources->w_exp);
  }

  // 4. Marked low bins lowered at a high level of W; the caller's spectrum V.
  if (skip == 0) {
    // The 32-bit limit is stored as two 16-bit words, low word first, hence the unsigned casts
    // that stop the low word from spreading its sign.
    const int32_t w_limit =
        (int32_t)((uint32_t)(uint16_t)tuning[170] | ((uint32_t)(uint16_t)tuning[171] << 16));
    if (sources->w_level > w_limit && sources->mask != nullptr) {
      const int32_t last = Min(st->len == 513 ? 95 : 47, n - 1);
      for (int32_t k = 1; k <= last; ++k) {
        if (sources->mask[k] == 0) continue;
        // The exponent stays, so a shift of 3 divides the bin by 8: 80 becomes 10, and 4 would
        // become 0 and is held at 1.
        const int16_t v = Shift16(c[k], -tuning[162]);
        c[k] = v < 1 ? 1 : v;
      }
    }
    if ((flags[1] & 0x08) != 0 && caller->enable_v == 1 && caller->mode == 1 &&
        caller->channel == 1 && sources->v != nullptr) {
      MergeWith(c, &st->combined_exp, n, sources->v, 15 - sources->v_stored);
    }
  }

  // 5. The ceiling from bin word 91 on.
  {
    // The start is kept within 1..n; at n the ceiling loop has no bins to visit. Bins below it are
    // uncapped but still count toward the maximum.
    int32_t l = tuning[91];
    l = l < 1 ? 1 : l > n ? n : l;
    int32_t top = 0;
    for (int32_t k = 1; k < l; ++k) top = c[k] > top ? c[k] : top;
    for (int32_t k = l; k < n; ++k) {
      const int16_t cap = Shift16(ceiling[k], st->combined_exp - ceiling_exp);
      const int16_t old = c[k];
      if (cap < old) c[k] = cap;
      const int32_t low = cap < old ? cap : old;
      top = low > top ? low : top;
    }
    // Capping may have removed the largest bins, so the spectrum is normalised again. combined_exp
    // is stored last because the shifts still need its old value.
    const int32_t e = Clamp31(st->combined_exp + Norm16(top));
    for (int32_t k = 1; k < n; ++k) c[k] = Shift16(c[k], e - st->combined_exp);
    st->combined_exp = (int16_t)e;
  }

  // 6. The second floor.
  if ((w0 & (1u << 9)) != 0 && (w124 & 0x11u) == 0) {
    MergeWith(c, &st->combined_exp, n, st->floor_t, st->floor_t_exp);
  }

  // 7. Time smoothing into spec_p.
  {
    const int32_t coef = tuning[172];
    // With the lower exponent as the common one, neither spectrum is shifted left by more than 16,
    // so a 16-bit mantissa fits in 32 bits.
    const int32_t e = Min(st->combined_exp, st->spec_p_exp);
    int32_t t[kBins];
    int32_t top = 0;
    for (int32_t k = 1; k < n; ++k) {
      const int32_t y = vxf_shl32(c[k], e + 16 - st->combined_exp);
      const int32_t p = vxf_shl32(st->spec_p[k], e + 16 - st->spec_p_exp);
      // The result is y plus coef / 32768 of the distance to the old value: with coef 24576, old
      // 1000 and new 2000 give 1250. A larger coef therefore means slower change.
      t[k] = vxf_sat32((int64_t)y + vxf_sat32(((int64_t)vxf_sat32((int64_t)p - y) * coef) >> 15));
      top = t[k] > top ? t[k] : top;
    }
    const int32_t pe = Clamp31(e + vxf_norm32(top));
    st->spec_p_exp = (int16_t)pe;
    for (int32_t k = 1; k < n; ++k) {
      // Rounds to the upper 16 bits; the limit stops the rounding from carrying past the largest
      // mantissa.
      const int64_t r = (int64_t)vxf_shl32(t[k], pe - e) + 32768;
      st->spec_p[k] = (int16_t)((r > VX_MAX32 ? VX_MAX32 : r) >> 16);
    }
  }

  // 8. and 9. Floors.
  if ((w0 & (1u << 5)) != 0) {
    MergeWith(st->spec_p, &st->spec_p_exp, n, st->noise_a, st->noise_a_exp);
  }
  for (int32_t k = 1; k < n; ++k) {
    if (st->spec_p[k] < 1) st->spec_p[k] = 1;
  }

  // 10. The test word.
  const uint16_t test = (uint16_t)tuning[4];
  // The first matching bit wins. These copies come after the floor of 1, so zeros may return, and
  // they overwrite the spectrum that step 7 averages with in the next frame.
  if ((test & 0x1u) != 0) {
    Copy(st->spec_p, &st->spec_p_exp, x, e_x, n);
  } else if ((test & 0x4u) != 0) {
    Copy(st->spec_p, &st->spec_p_exp, st->noise_b, st->noise_b_exp, n);
  } else if ((test & 0x8u) != 0) {
    Copy(st->spec_p, &st->spec_p_exp, nullptr, 0, n);
  } else if ((test & 0x400u) != 0) {
    Copy(st->spec_p, &st->spec_p_exp, st->floor_t, st->floor_t_exp, n);
  } else if ((test & 0x40u) != 0) {
    Copy(st->spec_p, &st->spec_p_exp, z, z_exp, n);
  }
}

}  // extern "C"
