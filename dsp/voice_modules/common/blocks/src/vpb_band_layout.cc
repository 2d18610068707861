// Warped band layout of a spectrum, the triangular per-bin band weights and
// the set-up of the band-gain block's state.
#include <stddef.h>
#include <stdint.h>

#include "vpb_suppress.h"
#include "vx_fixed.h"

static_assert(sizeof(vpb_band_layout_t) == 12312, "band layout record is 12312 bytes");
static_assert(offsetof(vpb_band_layout_t, edges) == 4 &&
                  offsetof(vpb_band_layout_t, widths) == 3080 &&
                  offsetof(vpb_band_layout_t, octave) == 6154 &&
                  offsetof(vpb_band_layout_t, band_of_bin) == 9230 &&
                  offsetof(vpb_band_layout_t, fft_len) == 12304,
              "band layout offsets");
static_assert(((sizeof(vpb_band_stats_state_t) + 7) & ~(size_t)7) == VPB_BAND_STATS_FIXED_BYTES,
              "band statistics fixed part is 55368 bytes");
#if UINTPTR_MAX == 0xFFFFFFFFu
// Checked on 32-bit targets alone, because the state holds a pointer whose size moves the fields
// behind it.
static_assert(offsetof(vpb_band_stats_state_t, set_a) == 4 &&
                  offsetof(vpb_band_stats_state_t, exp_word) == 6152 &&
                  offsetof(vpb_band_stats_state_t, p1) == 9228 &&
                  offsetof(vpb_band_stats_state_t, g) == 33820 &&
                  offsetof(vpb_band_stats_state_t, mid_a) == 36896 &&
                  offsetof(vpb_band_stats_state_t, pow_a) == 36908 &&
                  offsetof(vpb_band_stats_state_t, pow_b) == 43060 &&
                  offsetof(vpb_band_stats_state_t, target) == 49212,
              "band statistics offsets (32-bit)");
#endif

namespace {

// bins counts the spectrum from bin 0 up to and including the top one; nyquist is the frequency at
// that top end.
struct Grid {
  int32_t bins, nyquist;
};

// rate is a small code, not a frequency. A length of 128 gives 129 bins up to 8000 for code 2 and
// 385 bins up to 24000 for code 6. A length outside the four known ones ignores the code.
Grid Lookup(int32_t rate, int32_t t) {
  if (t != 64 && t != 128 && t != 256 && t != 512) return {t / 2 + 1, 8000};
  switch (rate) {
    case 2:
      return {t + 1, 8000};
    case 4:
      return {2 * t + 1, 16000};
    case 6:
      return {3 * t + 1, 24000};
    default:
      if (rate <= 1) return {t / 2 + 1, 4000};
      return t >= 256 ? Grid{t + 1, 8000} : Grid{t / 2 + 1, 4000};
  }
}

// Redundant sign bits of a 16-bit value (15 for 0).
int32_t Headroom16(int32_t v) { return v == 0 ? 15 : vxf_norm32(v) - 16; }

// Half-width of the triangle of bin b: about s log2(1 + x / (4 cw)) / 256.
int32_t Width(int32_t b, int32_t n, int32_t cw, int32_t s, const int32_t* recip) {
  // The bin's position in the spectrum as a fraction of 32768; the reciprocal of n - 1 is computed
  // once by the caller and shared by the bins.
  const int32_t x = vxf_round16(vx_div_by_recip(b, n - 1, 0, recip));
  int32_t v, ibits;
  // A ratio under 1 can be divided directly: 1 + ratio / 4 fits with one integer bit.
  if (cw > x) {
    const int32_t q = vxf_round16(vx_div_q32(x, cw, 0));
    v = 32768 + (q >> 2);
    ibits = 1;
  } else {
    // For larger ratios both operands are normalised, x to one bit less so that the quotient stays
    // below 1, and ibits records the integer bits of v. For x = 16384 and cw = 1024, d is 4, q is
    // 16384 and v is 20480 with 4 integer bits, which is 5 = 1 + 16 / 4.
    const int32_t hx = Headroom16(x), hc = Headroom16(cw);
    const int32_t xs = vxf_shl32(x, hx - 1), cs = vxf_shl32(cw, hc);
    const int32_t q = vxf_round16(vx_div_q32(xs, cs, 0));
    const int32_t d = hc - hx;
    if (d <= 0) {
      v = 32768 + vxf_shl32(q, d - 1);
      ibits = 1;
    } else {
      v = q + (32768 >> (d - 1));
      ibits = d;
    }
  }
  v &= 0xFFFF;
  const int32_t l = vx_log_q32(v << 15, ibits, 5, 16384);
  // Rounds to whole bins: v standing for 5 has a log2 of 2.32, so s = 256 gives a half-width of 2.
  const int32_t w = vxf_sat16(((int64_t)vxf_sat32((int64_t)2 * (l >> 16) * s) + (1 << 18)) >> 19);
  return w < 0 ? 0 : w;
}

}  // namespace

extern "C" {

// Must run before the other set-up functions, which read its edges and bin map. It also writes
// back to the caller: layout_cfg[0] is lowered to the bin count when more bands than bins are
// asked for. Null pointers give -1, unusable sizes -8.
int32_t vpb_band_layout_init(int16_t* layout_cfg, vpb_band_layout_t* out, int32_t rate,
                             int32_t fft_len) {
  if (layout_cfg == nullptr || out == nullptr) return -1;
  int32_t nbands = layout_cfg[0];
  const int32_t c = layout_cfg[1];
  const Grid g = Lookup(rate, fft_len);
  // A bin count the record cannot hold, or a corner that is no frequency, is
  // refused like a band count out of range.
  if (nbands < 1 || nbands > VPB_BAND_MAX || g.bins < 1 || g.bins > VPB_BAND_MAX || c <= 0) {
    return -8;
  }
  const int32_t n = g.bins, f = g.nyquist;
  if (nbands > n) nbands = n;
  layout_cfg[0] = (int16_t)nbands;
  out->n_bins = (int16_t)n;
  out->n_bands = (int16_t)nbands;
  out->fft_len = (int16_t)fft_len;
  if (nbands == n) {
    // One band per bin, so the edges are the bin numbers themselves.
    for (int32_t i = 0; i <= nbands; ++i) out->edges[i] = (int16_t)i;
  } else {
    int16_t e1 = 0, e2 = 0;
    // Edge i is n * c / f * ((1 + f / c)^(i / nbands) - 1), rounded, which makes the bands narrow
    // at the bottom and wide at the top. With f = 8000, c = 1000, n = 129 and two bands, the
    // middle edge is 2 / 8 * 129, about 32. e1 and e2 carry the exponents of the two quotients.
    const int32_t m1 = vx_div_bfp32(f, c, &e1);
    const int32_t one = vxf_shl32(1, 26 - e1);
    const int32_t x = vxf_sat32((int64_t)(m1 >> 5) + one);
    const int32_t y = vx_log_q32(x, e1 + 5, 16, 16384);
    const int32_t step = vx_div_q32(y, nbands, 31);
    const int32_t m2 = vx_div_bfp32(c, f, &e2);
    const int32_t q = vxf_sat32((int64_t)m2 + 32768) >> 16;
    const int32_t sh = -6 - e1 - e2;
    for (int32_t i = 0; i <= nbands; ++i) {
      const int32_t r = vx_pow2_q32((int32_t)((uint32_t)i * (uint32_t)step), 16, e1 + 5, 8192);
      const int32_t d = vxf_sat32((int64_t)r - one);
      const int32_t p = vxf_sat32(((int64_t)d * q) >> 31);
      const int32_t t = (int32_t)((uint32_t)p * (uint32_t)n + (uint32_t)vxf_shl32(1, 9 - e1 - e2));
      out->edges[i] = (int16_t)(vxf_shl32(t, -sh) >> 16);
    }
    // Set outright so that rounding cannot leave the top bins outside the last band.
    out->edges[nbands] = (int16_t)n;
  }
  for (int32_t i = 0; i < nbands; ++i) {
    const int32_t w = out->edges[i + 1] - out->edges[i];
    // Rounding can make two edges equal. Such an empty band reports width 1, because the band
    // means divide by this value.
    out->widths[i] = (int16_t)(w == 0 ? 1 : w);
    for (int32_t k = out->edges[i]; k < out->edges[i + 1]; ++k) {
      if (k >= 0 && k < n) out->band_of_bin[k] = (uint16_t)i;
    }
  }
  out->octave[0] = 0;
  for (int32_t i = 0; i < nbands; ++i) {
    // octave[i + 1] becomes the first band whose lower edge is at least half of band i's upper
    // edge, and at most i. With one band per bin, i = 9 has the upper edge 10 and gives 5.
    int32_t j = 0;
    while (j < i && out->edges[i + 1] > 2 * out->edges[j]) ++j;
    out->octave[i + 1] = (uint16_t)j;
  }
  return 0;
}

// Called twice with the same arguments: a null out returns the bytes needed, a real one is filled
// and returns 0. Records have varying length and follow one another, so a reader has to walk them
// in bin order.
int32_t vpb_trifb_build(int32_t cw, int32_t s, int16_t* out, const uint16_t* band_of_bin,
                        int32_t n) {
  if (n <= 0) return 0;
  int32_t recip = 0;
  vx_recip_q31(0, n - 1, 0, &recip);
  int32_t bytes = 0;
  int16_t* rec = out;
  for (int32_t b = 0; b < n; ++b) {
    const int32_t w = Width(b, n, cw, s, &recip);
    const int32_t lo = b - w > 0 ? b - w : 0;
    const int32_t hi = b + w < n - 1 ? b + w : n - 1;
    const int32_t first = band_of_bin[lo], last = band_of_bin[hi];
    // Two words for the first and last band plus one weight per band: bands 4 to 6 take 10 bytes.
    // Counted before the null test so that the measuring pass sees each record.
    bytes += 2 * (3 + last - first);
    if (out == nullptr) continue;
    int32_t sum = 0;
    // The triangle is summed over the bins that exist, so one clipped at either end of the
    // spectrum is still normalised to about 1. For w = 2 in the middle the heights are 1, 2, 3, 2,
    // 1 and the sum is 9.
    for (int32_t j = lo; j <= hi; ++j) sum += w + 1 - (j > b ? j - b : b - j);
    int32_t rs = 0;
    vx_recip_q31(0, sum, 0, &rs);
    rec[0] = (int16_t)first;
    rec[1] = (int16_t)last;
    int16_t* wt = rec + 2;
    for (int32_t band = first; band <= last; ++band) wt[band - first] = 0;
    for (int32_t j = lo; j <= hi; ++j) {
      const int32_t t = w + 1 - (j > b ? j - b : b - j);
      const int16_t part = vxf_round16(vx_div_by_recip(t, sum, 0, &rs));
      // Neighbouring bins in the same band add to one slot; saturation catches a total that
      // rounding pushes past 32767.
      int16_t* slot = &wt[band_of_bin[j] - first];
      *slot = vxf_sat16((int32_t)*slot + part);
    }
    rec = wt + (last - first + 1);
  }
  return out == nullptr ? bytes : 0;
}

void vpb_band_layout_weights(const vpb_band_layout_t* lay, const vpb_band_cfg_t* cfg,
                             uint16_t* set_a, uint16_t* set_b, uint16_t* exp_word) {
  const int16_t* p = cfg->f;
  const int16_t tilt_span = vxf_sat16((int32_t)p[6158] - 4096);
  for (int32_t i = 0; i < lay->n_bands; ++i) {
    // The band's centre as a fraction of the spectrum drives a linear tilt from 4096 at the bottom
    // towards p[6158] at the top. With p[6158] = 8192 a centre halfway up gives 6144, and p[6154]
    // = 16384 then stores 3072 in set_a.
    const int32_t m = (lay->edges[i] + lay->edges[i + 1]) >> 1;
    const int16_t q = vxf_round16(vx_div_q32(m, lay->n_bins, 0));
    const int16_t tilt = vxf_sat16(4096 + (((int32_t)tilt_span * q * 2) >> 16));
    set_a[i] = (uint16_t)(vxf_sat32((int64_t)p[6154] * tilt * 2) >> 16);
    set_b[i] = (uint16_t)(vxf_sat32((int64_t)p[6155] * tilt * 2) >> 16);
  }
  *exp_word = (uint16_t)(p[6156] + 3);
}

// Needs a finished layout. A null state returns the size: the fixed part plus the weight records
// rounded up to 8 bytes. The weights pointer refers to memory inside the same block, so the state
// cannot simply be copied to another address.
int32_t vpb_band_stats_init(const vpb_band_cfg_t* cfg, void* state, const vpb_band_layout_t* lay) {
  if (cfg == nullptr || lay == nullptr) return -1;
  const int32_t wbytes =
      vpb_trifb_build(cfg->f[6152], cfg->f[6153], nullptr, lay->band_of_bin, lay->n_bins);
  if (wbytes < 0) return wbytes;
  if (state == nullptr) return (int32_t)VPB_BAND_STATS_FIXED_BYTES + ((wbytes + 7) & ~7);
  auto* st = static_cast<vpb_band_stats_state_t*>(state);
  st->weights =
      reinterpret_cast<int16_t*>(static_cast<uint8_t*>(state) + VPB_BAND_STATS_FIXED_BYTES);
  vpb_band_layout_weights(lay, cfg, st->set_a, st->set_b, &st->exp_word);
  for (int32_t i = 0; i < VPB_BAND_MAX; ++i) {
    st->g[i] = 32767;
    st->p1[i] = 0;
    st->p2[i] = 0;
    st->pow_a[i] = 0;
  }
  // Starts at 1 rather than 0 because vpb_band_stats_process divides by mid_b.
  st->mid_a = 1;
  st->mid_b = 1;
  st->e_mid_a = 0;
  st->e_mid_b = 0;
  st->e_pow_a = 0;
  // The second pass must use the same parameters and layout as the measuring pass, or the records
  // would not fit the space counted above.
  const int32_t r =
      vpb_trifb_build(cfg->f[6152], cfg->f[6153], st->weights, lay->band_of_bin, lay->n_bins);
  return r < 0 ? r : 0;
}

}  // extern "C"
