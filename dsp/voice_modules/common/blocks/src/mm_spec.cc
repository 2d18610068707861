// Spectral noise and gain state: set-up, the noise-estimate update gated by
// the a-priori gain, the gain slew, the per-bin suppression gain update and
// the time and band smoothing of the gain curve.
#include "mm_spec.h"

#include <stddef.h>
#include <string.h>

#include "vx_fixed.h"
#include "vx_fixed_ops.h"

// Keeps the noise estimate and the gain curves of one spectral record. mm_spec_init lays out the
// record with two trackers behind it and must come first. mm_spec_noise_update follows the
// magnitude where the signal looks like noise, and mm_gain_update refreshes gain_1. The time
// smoothing draws gain_target towards gain_2, the band smoothing reworks that same curve in place,
// and the slew moves gain towards it. Mantissas share one exponent per array, where a larger
// exponent means more fraction bits.
static_assert(sizeof(void*) != 4 || sizeof(mm_spec_state_t) == MM_SPEC_STATE_BYTES,
              "spectral gain record");
#if defined(VEK_DSP32)
static_assert(offsetof(mm_spec_state_t, reserved) == 29900, "named fields of the record");
#endif

namespace {

constexpr int32_t kBins = MM_SPEC_BINS;
// The record's bytes: 38152 on the 32-bit target.
constexpr int32_t kRecord = (int32_t)sizeof(mm_spec_state_t);

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

int16_t Shift16(int32_t m, int32_t s) { return vxf_sat16(vxf_shl32(m, s)); }

int32_t RoundUp8(uint32_t v) { return (int32_t)((v + 7u) & ~7u); }

// Each half of the trackers' reservation: tracker A's size rounded up to 8,
// or tracker B's when that one would need more (it would not fit otherwise).
int32_t TrackerBytes(const mm_spec_tuning_t* tuning) {
  // A null state asks vpb_minstat_init only for the size it needs.
  const uint32_t a = vpb_minstat_init(&tuning->tracker_cfg_a, NULL);
  const uint32_t b = vpb_minstat_init(&tuning->tracker_cfg_b, NULL);
  return RoundUp8(a > b ? a : b);
}

}  // namespace

extern "C" {

int32_t mm_spec_init(const mm_spec_tuning_t* tuning, mm_spec_state_t* st, int32_t wide, int32_t n) {
  // Kept in 64 bits so that doubling and adding the record cannot wrap; the reported size is
  // capped at VX_MAX32. The tuning is needed even for this size query.
  const int64_t trackers = 2 * (int64_t)TrackerBytes(tuning);
  if (st == NULL) {
    const int64_t total = kRecord + trackers;
    return total > VX_MAX32 ? VX_MAX32 : (int32_t)total;
  }
  if (n != 64 && n != 128 && n != 512) n = 256;
  const int32_t len = n + 1;
  memset(st, 0, sizeof(*st));
  // For n = 256 this gives 257 bins when wide and 129 otherwise, while half_bins is 129 in both
  // cases. mm_gain_band_smooth compares the two to choose its band count.
  st->bins = (int16_t)(wide ? n + 1 : n / 2 + 1);
  st->half_bins = (int16_t)(n / 2 + 1);
  st->len = (int16_t)len;
  const int16_t g0 = (tuning->flags & (1u << 12)) != 0 ? tuning->gain_start : 16384;
  int16_t* const exps15[] = {&st->acc_exp,          &st->mag_exp,      &st->noise_a_exp,
                             &st->noise_b_exp,      &st->noise_b2_exp, &st->noise_max_exp,
                             &st->noise_smooth_exp, &st->combined_exp, &st->aux_1_exp,
                             &st->aux_2_exp,        &st->aux_3_exp,    &st->spec_p_exp,
                             &st->floor_t_exp,      &st->aux_4_exp,    &st->aux_5_exp,
                             &st->aux_6_exp,        &st->aux_9_exp,    &st->ref_r_exp};
  for (int16_t* e : exps15) *e = 15;
  st->aux_7_exp = 0;
  st->level_q_exp = 0;
  st->level_q_started = 0;
  st->frame_count = 1;
  vx_fill16(st->noise_b, len, tuning->noise_init);
  vx_fill16(st->noise_b2, len, tuning->noise_init);
  vx_fill16(st->gain_1, len, g0);
  vx_fill16(st->gain_2, len, g0);
  vx_fill16(st->gain_target, len, g0);
  vx_fill16(st->gain, len, g0);
  vx_fill16(st->gain_copy, len, 16384);
  int16_t e = 0;
  // The reciprocal is stored once so that mm_gain_update can interpolate between two bins without
  // a division per bin.
  const int32_t m = vx_div_bfp32(1, vxf_sat16((int32_t)tuning->range_hi - tuning->range_lo), &e);
  st->inv_range = Shift16(m, e - 1);
  for (int32_t b = 0; b < MM_SPEC_BANDS; ++b) {
    // Half of what band_gain leaves of 16384, one share for each neighbour band. A band_gain of
    // 8192 gives 4096, so both neighbours together weigh as much as the centre.
    st->band_weight[b] = (int16_t)((16384 - tuning->band_gain[b]) >> 1);
  }
  uint8_t* const base = (uint8_t*)st + kRecord;
  const int32_t half = TrackerBytes(tuning);
  // Both trackers live in the caller's block right behind the record. The pointers therefore refer
  // to this very block, and a byte copy of the record elsewhere would still point into the old
  // one.
  st->tracker_a = (vpb_minstat_state_t*)base;
  st->tracker_b = (vpb_minstat_state_t*)(base + half);
  vpb_minstat_init(&tuning->tracker_cfg_a, st->tracker_a);
  vpb_minstat_init(&tuning->tracker_cfg_b, st->tracker_b);
  st->tracker_first = 1;
  st->tracker_first_b = 1;
  return 0;
}

void mm_spec_noise_update(const mm_spec_tuning_t* tuning, mm_spec_state_t* st) {
  // The smaller exponent is the common scale, so both estimates are shifted down or not at all and
  // cannot overflow.
  const int32_t e = st->noise_a_exp < st->noise_b_exp ? st->noise_a_exp : st->noise_b_exp;
  st->noise_max_exp = (int16_t)e;
  // The working scale for 32-bit values: high enough to keep extra fraction bits, but at most 16
  // above the old estimate and 14 above the magnitude.
  const int32_t w = Min(st->mag_exp + 14, st->noise_smooth_exp + 16);
  const int32_t mexp = Min(st->mag_exp, e);
  const int32_t bins = (uint16_t)st->bins > kBins ? kBins : (uint16_t)st->bins;
  int32_t fresh[kBins];
  int32_t top = 0;
  for (int32_t k = 1; k < bins; ++k) {
    const int16_t a = Shift16(st->noise_a[k], e - st->noise_a_exp);
    const int16_t b = Shift16(st->noise_b[k], e - st->noise_b_exp);
    st->noise_max[k] = a > b ? a : b;
    const int32_t p = vxf_sat32(2 * (int64_t)st->mag[k] * st->mag[k]);
    const int32_t q = vxf_sat32(2 * (int64_t)st->noise_max[k] * st->noise_max[k]);
    // The extra halving leaves room for the sum pp + qq and cancels in the quotient.
    const int32_t pp = vxf_shl32(p, 2 * (mexp - st->mag_exp) - 1);
    const int32_t qq = vxf_shl32(q, 2 * (mexp - e) - 1);
    int16_t ge = 0;
    const int32_t g = vx_div_bfp32(pp, vxf_sat32((int64_t)pp + qq), &ge);
    // This is mag² / (mag² + noise²): a magnitude equal to the noise gives one half, three times
    // the noise gives 0.9.
    const int16_t prior = vxf_round16(vxf_shl32(g, ge));
    const int32_t old = vxf_shl32(st->noise_smooth[k], w - st->noise_smooth_exp);
    int32_t v;
    // A bin that stands out from the noise keeps its old estimate, so the wanted signal does not
    // leak into it.
    if (prior > tuning->gain_thr) {
      v = old;
    } else {
      const int32_t x = vxf_shl32(vxf_sat32(2 * (int64_t)st->mag[k] * tuning->noise_beta),
                                  (w - 14) - st->mag_exp);
      const int32_t d = vxf_sat32((int64_t)old - x);
      v = vxf_sat32((int64_t)x + (((int64_t)tuning->noise_alpha * d) >> 15));
    }
    fresh[k] = v;
    if (v > top) top = v;
  }
  // The new exponent depends on the largest value of all bins, hence the second pass. If all are
  // zero, no normalising shift is used.
  const int32_t nrm = top == 0 ? 0 : vxf_norm32(top);
  const int32_t ne = Clamp(w + nrm - 16, -31, 31);
  // Stored only now, because the first pass still needs the old exponent to read the old estimate.
  st->noise_smooth_exp = (int16_t)ne;
  for (int32_t k = 1; k < bins; ++k) {
    st->noise_smooth[k] = vxf_round16(vxf_shl32(fresh[k], 16 - w + ne));
  }
}

void mm_spec_gain_slew(const mm_spec_tuning_t* tuning, mm_spec_state_t* st,
                       const mm_activity_state_t* activity) {
  st->gain[0] = 0;
  const int32_t bins = (uint16_t)st->bins > kBins ? kBins : (uint16_t)st->bins;
  for (int32_t k = 1; k < bins; ++k) {
    const int16_t g = st->gain[k];
    const int16_t t = st->gain_target[k];
    // With activity the gain jumps straight to its target; otherwise it closes only part of the
    // gap.
    if (activity->vad != 0) {
      st->gain[k] = t;
      continue;
    }
    const int16_t d = vxf_sat16((int32_t)g - t);
    const int16_t c = t <= g ? tuning->slew_down : tuning->slew_up;
    // c / 32768 of the gap remains, so a larger c is slower. From 16000 towards 8000 with c =
    // 16384 the gain becomes 12000.
    st->gain[k] = vxf_sat16(t + (vxf_sat32(2 * (int64_t)d * c) >> 16));
  }
}

void mm_gain_update(const int16_t* tuning, mm_spec_state_t* st, const int16_t* params,
                    const mm_spec_caller_t* caller, int32_t override_flag) {
  // All three conditions must hold for the thresholds to come from tuning; in any other case they
  // come from params.
  const bool own = caller->mode == 1 && override_flag == 0 && caller->mode_2 == 1;
  const int16_t low = own ? tuning[118] : params[111];
  const int16_t mid = own ? tuning[119] : params[112];
  const int16_t high = own ? tuning[120] : params[113];
  const int32_t bins = (uint16_t)st->bins > kBins ? kBins : (uint16_t)st->bins;
  if (bins < 2) return;
  const int32_t e_s = st->mag_exp;
  const int32_t e_p = st->spec_p_exp;
  for (int32_t k = 1; k < bins; ++k) {
    int16_t alpha;
    if (k < tuning[37]) {
      alpha = low;
    } else if (k < tuning[38]) {
      alpha = mid;
    } else if (k < tuning[39]) {
      const int16_t dist =
          vxf_sat16(vxf_sat32(2 * (int64_t)vxf_sat16(k - tuning[37]) * st->inv_range));
      const int32_t step = vxf_sat32(2 * (int64_t)vxf_sat16((int32_t)high - mid) * dist);
      alpha = vxf_sat16(mid + (step >> 16));
    } else {
      alpha = high;
    }
    const int16_t s = st->mag[k];
    const bool below = vxf_shl32(s, e_p - e_s) < st->spec_p[k];
    const int64_t den64 = 2 * (int64_t)(below ? s : st->spec_p[k]) * alpha;
    // The product of two 16-bit minima, doubled, is 2^31 and would not fit; the same cap protects
    // keep below.
    const int32_t den = den64 > VX_MAX32 ? VX_MAX32 : (int32_t)den64;
    int16_t e = 0;
    const int32_t r = vx_div_bfp32(s, den, &e);
    // When the magnitude is the smaller value it stands on both sides of the division and cancels,
    // leaving 1 / alpha. The exponents then play no part; otherwise their difference must be made
    // good.
    const int32_t h = below ? e + 11 : e + 12 - e_s + e_p;
    int32_t q = vxf_sat32((int64_t)vxf_shl32(r, h) + 32768) >> 16;
    if (q > 16384) q = 16384;
    const int32_t t = vxf_sat32(2 * (int64_t)vxf_sat16(q - tuning[50]) * tuning[51]);
    const int64_t keep64 = 2 * (int64_t)st->gain_1[k] * tuning[49];
    const int32_t keep = (keep64 > VX_MAX32 ? VX_MAX32 : (int32_t)keep64) >> 16;
    // Old gain times tuning[49] / 32768 plus (q - tuning[50]) * tuning[51] / 8192. An old gain of
    // 8192 with factor 16384 keeps 4096; a difference of 8192 with factor 4096 adds 4096, giving
    // 8192.
    const int16_t g =
        vxf_sat16(keep + (vxf_sat32((int64_t)vxf_sat32(4 * (int64_t)t) + 32768) >> 16));
    if (g > 16384) {
      st->gain_1[k] = 16384;
    } else if (k > tuning[37]) {
      st->gain_1[k] = g < tuning[121] ? tuning[121] : g;
    } else {
      st->gain_1[k] = g < tuning[168] ? tuning[168] : g;
    }
  }
}

void mm_gain_time_smooth(const int16_t* tuning, mm_spec_state_t* st, const uint8_t* flags,
                         const mm_dirgain_state_t* dirgain) {
  const int32_t bins = (uint16_t)st->bins > kBins ? kBins : (uint16_t)st->bins;
  const bool weighted = (flags[0] & 0x08) != 0;
  for (int32_t b = 1; b < bins; ++b) {
    int16_t a = st->gain_2[b];
    if (weighted) {
      // Both gains count 16384 as one: 8192 times 8192 gives 4096.
      const int32_t p = vxf_sat32(2 * (int64_t)vxf_sat32(2 * (int64_t)a * dirgain->gain_main[b]));
      a = (int16_t)(vxf_sat32((int64_t)p + 32768) >> 16);
    }
    int16_t& g = st->gain_target[b];
    // tuning[56] applies when the curve must rise, tuning[57] when it falls. The factor is the
    // share of the old distance that remains.
    const int16_t c = g < a ? tuning[56] : tuning[57];
    const int32_t d = vxf_sat32(2 * (int64_t)vxf_sat16((int32_t)g - a) * c);
    g = vxf_sat16(a + (vxf_sat32((int64_t)d + 32768) >> 16));
  }
}

void mm_gain_band_smooth(const int16_t* tuning, mm_spec_state_t* st, const int16_t* mask,
                         const mm_band_table_t* bands, const uint8_t* flags,
                         const mm_spec_caller_t* caller) {
  int16_t* const g = st->gain_target;
  int16_t copy[kBins];
  // The curve is overwritten in place, so the band means and the restored bins below must come
  // from this copy.
  memcpy(copy, g, sizeof(copy));
  const int32_t nb = st->half_bins < st->bins ? 19 : 16;
  // Edges kept inside the arrays: bins beyond the last entry are not read.
  int32_t edge[MM_SPEC_BANDS + 1];
  for (int32_t k = 0; k <= nb; ++k) edge[k] = Clamp(bands->edges[k], 0, kBins);
  int32_t v[MM_SPEC_BANDS];
  for (int32_t k = 0; k < nb; ++k) {
    int32_t sum = 0;
    for (int32_t b = edge[k]; b < edge[k + 1]; ++b) sum = vxf_sat32((int64_t)sum + copy[b]);
    // The weight acts as 65536 / width: four bins of 8000 with weight 16384 give a mean of 8000.
    const int32_t p = vxf_sat32((int64_t)bands->weights[k] * sum);
    v[k] = vxf_sat32((int64_t)p + 32768) >> 16;
  }
  auto round2 = [](int32_t x) {
    return vxf_sat32((int64_t)vxf_sat32(2 * (int64_t)x) + 32768) >> 16;
  };
  auto fill = [&](int32_t k, int16_t value) {
    for (int32_t b = edge[k]; b < edge[k + 1]; ++b) g[b] = value;
  };
  {
    // An edge band has a single neighbour, so it blends with that one alone; a factor of 16384
    // keeps its own mean.
    const int32_t x = vxf_sat32(2 * (int64_t)vxf_sat16(v[0] - v[1]) * tuning[58]);
    fill(0, vxf_sat16(v[1] + round2(x)));
  }
  for (int32_t k = 1; k <= nb - 2; ++k) {
    const int32_t side =
        vxf_sat32(2 * (int64_t)vxf_sat16(v[k - 1] + v[k + 1]) * st->band_weight[k]);
    const int32_t centre = vxf_sat32(2 * (int64_t)v[k] * tuning[58 + k]);
    // With means 4000, 16000, 4000, side weight 4096 and centre factor 8192, the band becomes
    // 10000.
    fill(k, vxf_sat16(round2(vxf_sat32((int64_t)side + centre))));
  }
  {
    const int32_t x =
        vxf_sat32(2 * (int64_t)vxf_sat16(v[nb - 1] - v[nb - 2]) * tuning[58 + nb - 1]);
    fill(nb - 1, vxf_sat16(v[nb - 2] + round2(x)));
  }
  const int32_t keep = Clamp(tuning[122], 0, kBins);
  // The lowest bins get their unsmoothed gain back.
  for (int32_t b = 0; b < keep; ++b) g[b] = copy[b];
  if ((flags[1] & 0x02) != 0 && caller->enable_w != 0 && caller->mode == 1 &&
      caller->channel == 1) {
    const int32_t bins = (uint16_t)st->bins > kBins ? kBins : (uint16_t)st->bins;
    for (int32_t b = keep; b < bins; ++b) {
      // In masked bins smoothing may lower the gain but not raise it.
      if (mask[b] != 0 && copy[b] < g[b]) g[b] = copy[b];
    }
  }
}

}  // extern "C"
