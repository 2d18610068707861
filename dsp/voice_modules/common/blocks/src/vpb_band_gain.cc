// Band-gain block: band means of the bin powers, their smoothing, a band noise
// estimate (with an optional mid-band correction), gains 1 - noise / power
// with per-band floors, smoothing and the projection back to the bins.
#include <stdint.h>

#include "vpb_suppress.h"
#include "vx_fixed.h"

namespace {

// x >> k rounded by the last bit shifted out.
int32_t ShrRound(int32_t x, int32_t k) {
  if (k <= 0) return x;
  // A shift of 32 or more is undefined for a 32-bit value, so it is answered with 0 here.
  if (k > 31) return 0;
  return (x >> k) + ((x >> (k - 1)) & 1);
}

// A sum that halves itself (and the scale of what follows) instead of
// overflowing: the value stands for acc * 2^k.
struct HalvingSum {
  int32_t acc = 0;
  int32_t k = 0;
  void Add(int32_t x) {
    // On overflow x is shifted again from its full value, not from the rounded one. With acc =
    // 0x60000000 and x = 0x40000000, k becomes 1 and acc 0x50000000, which stands for 0xA0000000.
    const int64_t t = (int64_t)acc + ShrRound(x, k);
    if (t > VX_MAX32) {
      ++k;
      acc = ShrRound(acc, 1);
      acc = vxf_sat32((int64_t)acc + ShrRound(x, k));
    } else {
      acc = vxf_sat32(t);
    }
  }
  // Adds another sum, bringing both to the larger shift.
  void Merge(const HalvingSum& o) {
    int32_t v = o.acc;
    if (o.k > k) {
      acc = ShrRound(acc, o.k - k);
      k = o.k;
    } else {
      v = ShrRound(v, k - o.k);
    }
    // Both values now share one shift, so an overflow halves the two of them and raises k once.
    const int64_t t = (int64_t)acc + v;
    if (t > VX_MAX32) {
      ++k;
      acc = vxf_sat32((int64_t)ShrRound(acc, 1) + ShrRound(v, 1));
    } else {
      acc = vxf_sat32(t);
    }
  }
};

int32_t ShiftFor(int32_t t) { return t == 128 ? 24 : (t == 256 ? 22 : (t == 64 ? 26 : 20)); }

// A 32-bit level stored as two 16-bit words, low word first: band 2 is read from f[3082] and
// f[3083]. The unsigned casts keep the low word's sign bit from spreading into the high half.
int32_t RefLevel(const vpb_band_cfg_t* cfg, int32_t j) {
  const int16_t* p = &cfg->f[3078 + 2 * j];
  return (int32_t)((uint32_t)(uint16_t)p[0] | ((uint32_t)(uint16_t)p[1] << 16));
}

}  // namespace

extern "C" {

// Needs a layout and a state set up by vpb_band_layout_init and vpb_band_stats_init. It reads
// pow_a and pow_b with their exponents from the state, works out a gain per band and writes the
// bin gains.
void vpb_band_stats_process(const vpb_band_cfg_t* cfg, vpb_band_stats_state_t* st,
                            const vpb_band_layout_t* lay, int16_t* gains, const int32_t* pow,
                            int32_t e, int32_t enable, int32_t set_sel, int32_t mid_flag,
                            int32_t fft_len) {
  const int16_t* p = cfg->f;
  const int32_t nb = lay->n_bands;
  if (enable == 0) {
    // A disabled block still passes through the smoothing and projection below, so the gains ease
    // towards 1 instead of jumping, while the smoothed powers stand still.
    for (int32_t i = 0; i < nb; ++i) st->band_gain[i] = 32767;
  } else {
    const int32_t kt = ShiftFor(fft_len);
    const int16_t a0 = p[0], a1 = p[1];
    const int32_t mid_factor = p[6159];
    // The middle range as a share of the band count, about 0.23 to 0.45: 20 bands give bands 5 to
    // 9.
    const int32_t mid_lo = (nb * 7454 + 16384) >> 15, mid_hi = (nb * 14907 + 16384) >> 15;
    HalvingSum mid_a, mid_b;
    for (int32_t i = 0; i < nb; ++i) {
      HalvingSum s1, s2, s3;
      for (int32_t b = lay->edges[i]; b < lay->edges[i + 1]; ++b) {
        s1.Add(pow[b]);
        s2.Add(st->pow_a[b]);
        s3.Add(st->pow_b[b]);
      }
      const int32_t w = lay->widths[i];
      const int32_t m1 = vx_div_q32(s1.acc, w, 31 - (s1.k + e - kt));
      const int32_t m2 = vx_div_q32(s2.acc, w, 31 - (s2.k + st->e_pow_a - kt));
      const int32_t m3 = vx_div_q32(s3.acc, w, 31 - (s3.k + st->e_pow_b - kt));
      st->p1[i] = vx_mix32_q15(st->p1[i], m1, a0);
      // The direction of the second power chooses the coefficient for p3 as well, so p2 and p3 are
      // smoothed alike and remain comparable.
      const int16_t f = m2 > st->p2[i] ? a0 : a1;
      st->p2[i] = vx_mix32_q15(st->p2[i], m2, f);
      st->p3[i] = vx_mix32_q15(st->p3[i], m3, f);
      if (mid_factor > 0 && i >= mid_lo && i <= mid_hi) {
        mid_a.Merge(s2);
        mid_b.Merge(s3);
      }
    }
    if (mid_factor > 0) {
      // Signed copies, because the smoothing updates the exponent through an int16_t pointer while
      // the fields are unsigned.
      int16_t ea = (int16_t)st->e_mid_a, eb = (int16_t)st->e_mid_b;
      st->mid_a = vx_bfp_smooth(st->mid_a, mid_a.acc, 31785, &ea, st->e_pow_a - mid_a.k);
      st->mid_b = vx_bfp_smooth(st->mid_b, mid_b.acc, 31785, &eb, st->e_pow_b - mid_b.k);
      st->e_mid_a = (uint16_t)ea;
      st->e_mid_b = (uint16_t)eb;
      int16_t ed = 0;
      // The ratio of the two mid-band sums, times mid_factor, scales p3 into a second noise
      // estimate. The larger of that and p2 becomes the target, so the correction can raise the
      // estimate but not lower it.
      const int32_t r = vx_div_bfp32(st->mid_a, st->mid_b, &ed);
      const int32_t x = (int32_t)eb - ea + ed + 3;
      int32_t d = mid_factor;
      if (mid_flag != 0) d = vxf_shl32(d, p[6157]);
      const int32_t s = (int32_t)((((int64_t)d * (r >> 1)) >> 15) >> 16);
      for (int32_t i = 0; i < nb; ++i) {
        const int64_t prod = (int64_t)st->p3[i] * s;
        const int32_t sh = x - 15;
        const int32_t v = vxf_sat32(sh >= 0 ? vx_shl64_sat(prod, sh) : vxf_asr64(prod, -sh));
        st->target[i] = v > st->p2[i] ? v : st->p2[i];
      }
    } else {
      for (int32_t i = 0; i < nb; ++i) st->target[i] = st->p2[i];
    }
    for (int32_t i = 0; i < nb; ++i) {
      HalvingSum acc;
      for (int32_t j = lay->octave[i]; j < lay->octave[i + 1]; ++j) {
        const int32_t t = st->target[j], q = RefLevel(cfg, j);
        // Below the reference level a target counts for 1/32; above it the excess counts in full,
        // and the two pieces meet at the reference. For q = 3200, targets of 1600, 3200 and 4800
        // give 50, 100 and 1700.
        const int32_t v = q > t ? t >> 5 : vxf_sat32((int64_t)t - q + (q >> 5));
        for (int32_t b = lay->edges[j]; b < lay->edges[j + 1]; ++b) acc.Add(v);
      }
      int32_t noise = st->p2[i];
      // A span of 0 would be a zero divisor; such a band keeps p2 as its noise.
      const int32_t span = lay->edges[lay->octave[i + 1]];
      if (span != 0) {
        const int32_t u = vx_div_q32(acc.acc, span, 31 - acc.k);
        noise = vxf_sat32((int64_t)st->p2[i] + (((int64_t)p[1540 + i] * u) >> 15));
      }
      st->noise[i] = noise;
      const int32_t w = set_sel == 1 ? st->set_b[i] : st->set_a[i];
      // Normalising first keeps precision in the product, and eq takes the shift back out. With
      // exp_word = 3 a weight of 4096 means 1: noise 1000 has h = 21, q = 262144000 and eq = -18,
      // which gives 1000 again.
      const int32_t h = vxf_norm32(noise);
      const int64_t prod = (int64_t)noise * w;
      const int32_t q =
          vxf_sat32(h - 15 >= 0 ? vx_shl64_sat(prod, h - 15) : vxf_asr64(prod, 15 - h));
      int32_t eq = (int32_t)st->exp_word - h;
      if (mid_flag != 0) eq += p[6157];
      const int64_t qa = eq >= 0 ? vx_shl64_sat(q, eq) : vxf_asr64(q, -eq);
      // Noise above the band power leaves a gain of 0, which the band's floor then lifts. The
      // comparison is made in 64 bits, so the narrowing cast after it is exact. Noise 1000 against
      // power 4000 gives 24575.
      int32_t g = 0;
      if (qa <= st->p1[i]) g = 32767 - (vx_div_q32((int32_t)qa, st->p1[i], 0) >> 16);
      const int32_t floor = p[3 + i];
      st->band_gain[i] = (uint16_t)(g > floor ? g : floor);
    }
  }
  // The smoothed gains stay in st->g for the next frame; the projection spreads them over the bins
  // with the records that vpb_trifb_build wrote.
  vx_crossfade16(st->g, reinterpret_cast<const int16_t*>(st->band_gain), nb, p[2]);
  vx_band_proj16(st->g, gains, st->weights, lay->n_bins, 0);
}

}  // extern "C"
