// Band level deviation detector: band levels followed by two attack/release
// smoothers, the deviations of each band from them, their running ranges from
// four minimum-statistics trackers, the count of bands whose placed deviation
// passes a threshold, and two hang-over decisions on the smoothed counts.
#include <stddef.h>
#include <stdint.h>

#include "vpb_noise.h"
#include "vpb_suppress.h"
#include "vx_fixed.h"

// Turns one spectrum into two on/off decisions about bands lying above or below their usual level.
// vpb_band_snr_update sums the spectrum into weighted bands, lets two smoothers follow each band,
// and smooths the distances from them into deviations. The squared deviations feed four trackers,
// whose minima give each deviation's range; deviations placed beyond a per-band threshold are
// counted, and the smoothed counts drive the decisions. State persists between calls in the
// control state and its trackers, and band_first makes the next complete call seed it.
static_assert(sizeof(vpb_band_snr_arrays_t) == 304, "band detector arrays fill bytes 26..329");
static_assert(sizeof(vpb_band_snr_decisions_t) == 88, "band decisions fill bytes 348..435");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(vpb_nsctl_state_t, band_arrays) == 26 &&
                  offsetof(vpb_nsctl_state_t, band_decisions) == 348,
              "band detector views (32-bit)");
#endif

namespace {

constexpr int32_t kMaxCount = 15;  // flagged bands representable in Q11 within 16 bits

const vpb_minstat_cfg_t* TrackerCfg(const vpb_nsctl_cfg_t* cfg, int32_t idx) {
  return reinterpret_cast<const vpb_minstat_cfg_t*>(&cfg->f[idx]);
}

// A positive s shifts left with saturation; a negative one shifts right arithmetically, so -3
// shifted by -1 gives -2.
int64_t Sh64(int64_t x, int32_t s) { return s >= 0 ? vx_shl64_sat(x, s) : vxf_asr64(x, -s); }

// A 64-bit value in Q14 at exponent e, brought back to a 16-bit mantissa.
void Normalise(int64_t v, int32_t e, int16_t* m, int16_t* pe) {
  if (v == 0) {
    *m = 0;
    *pe = (int16_t)e;
    return;
  }
  // A level of 16384 arrives as 2^28, with norm 34, so t is 14 and the exponent stays put; smaller
  // values get a larger exponent, which keeps quiet bands precise.
  const int32_t t = 48 - vxf_norm64(v);  // right shift leaving 15 significant bits
  *m = vxf_sat16(Sh64(v, -t));
  *pe = (int16_t)(e - (t - 14));
}

// One smoother: returns the difference x - level formed at the level's
// exponent (before the update) and updates the level.
int64_t Follow(int16_t b, int32_t eb, int16_t* lvl, int16_t* e_lvl, int16_t rise, int16_t fall) {
  const int64_t x = Sh64(b, *e_lvl - eb);
  const int64_t d = x - *lvl;
  // The weights are Q14 shares of the step: level 1000, input 1400 and weight 4096 give 1100.
  const int64_t w = x > *lvl ? rise : fall;
  Normalise((int64_t)*lvl * 16384 + w * d, *e_lvl, lvl, e_lvl);
  return d;
}

// dev = dev + w (d - dev) at the working exponent min(e, 11), back to Q11.
int16_t Deviate(int16_t dev, int64_t d, int32_t e, int16_t w) {
  // Capping the exponent at 11 means both the difference and the old deviation are only shifted
  // right here, so neither can overflow before mixing.
  const int32_t ew = e < 11 ? e : 11;
  const int64_t dw = Sh64(d, ew - e);
  const int64_t vw = Sh64(dev, ew - 11);
  const int64_t acc = vw * 16384 + (int64_t)w * (dw - vw);
  const int64_t q16 = Sh64(acc, 11 - ew + 2);  // Q11 with 16 more fraction bits
  return vxf_sat16(vxf_sat32(q16 + 32768) >> 16);
}

// Where a deviation lies in its range: (num - lo) / sqrt(hi - lo), Q27 inputs.
int16_t Place(int32_t num, int32_t lo, int32_t range) {
  // The range passed in is already the square root. Shifting by e - 3 leaves the quotient in Q12,
  // so a ratio of 1.0 gives 4096.
  int16_t e = 0;
  const int32_t q = vx_div_bfp32(vxf_sat32((int64_t)num - lo), range, &e);
  return vxf_round16(vxf_shl32(q, e - 3));
}

int16_t SmoothCount(int16_t s, int32_t count, int16_t w) {
  // Sixteen bands would be 32768 in Q11 and no longer fit, hence the clamp to 15.
  const int16_t c = (int16_t)((count > kMaxCount ? kMaxCount : count) * 2048);
  // Doubling makes w a Q14 weight: from 0 with three bands flagged and w = 4096, the count moves
  // to 1536, a quarter of 6144. A gap of 8 bands or more saturates here, which bounds the step.
  const int16_t d = vxf_sat16(2 * (int32_t)vxf_sat16((int32_t)c - s));
  return vxf_sat16((int32_t)s + vxf_hi16(vxf_sat32((int64_t)d * w * 2)));
}

void Decide(int16_t cnt, int16_t thr, int16_t hang, int16_t* det, int16_t* left) {
  if (cnt >= thr) {
    *det = 1;
    *left = hang;
  } else if (*left > 0) {
    // With a hang of 3 the decision stays set for three more calls below the threshold, then
    // clears.
    --*left;
    *det = 1;
  } else {
    *det = 0;
  }
}

}  // namespace

extern "C" {

vpb_band_snr_arrays_t* vpb_band_snr_arrays(vpb_nsctl_state_t* st) {
  return reinterpret_cast<vpb_band_snr_arrays_t*>(st->band_arrays);
}

vpb_band_snr_decisions_t* vpb_band_snr_decisions(vpb_nsctl_state_t* st) {
  return reinterpret_cast<vpb_band_snr_decisions_t*>(st->band_decisions);
}

void vpb_band_snr_update(const vpb_nsctl_cfg_t* cfg, vpb_nsctl_state_t* st, const int16_t* spec,
                         int16_t e_x) {
  for (int32_t t = 0; t < 4; ++t) {
    // Checked before anything is written, so band_first survives an early return and seeding waits
    // for a complete call.
    if (st->band_trk[t] == nullptr) return;
  }
  const int16_t* p = cfg->f;
  vpb_band_snr_arrays_t* a = vpb_band_snr_arrays(st);
  vpb_band_snr_decisions_t* dc = vpb_band_snr_decisions(st);
  const vpb_minstat_cfg_t* tc[4] = {TrackerCfg(cfg, 109), TrackerCfg(cfg, 119),
                                    TrackerCfg(cfg, 129), TrackerCfg(cfg, 139)};
  // The first tracker's range governs the band loops for all four trackers, and the clamps keep it
  // inside the fixed arrays.
  int32_t first = tc[0]->first_bin, last = tc[0]->last_bin;
  if (first < 0) first = 0;
  if (last > VPB_BAND_SNR_BANDS - 1) last = VPB_BAND_SNR_BANDS - 1;
  if (first > last) return;
  // Exponents count fraction bits here: e_x = 3 gives band levels with 12 of them.
  const int32_t eb = 15 - e_x;
  const bool same = p[59] == p[61] && p[60] == p[62];

  int16_t band[VPB_BAND_SNR_BANDS] = {0};
  for (int32_t b = first; b <= last; ++b) {
    int32_t sum = 0;
    for (int32_t k = p[2 + b]; k < p[3 + b]; ++k) sum = vxf_sat32((int64_t)sum + spec[k]);
    // The weight acts as a Q16 factor: a sum of 40000 with weight 16384 gives 10000.
    band[b] = vxf_round16(vxf_sat32((int64_t)sum * p[22 + b]));
  }
  if (st->band_first != 0) {
    for (int32_t b = 0; b < VPB_BAND_SNR_BANDS; ++b) {
      // Seeding both levels with the current band makes the first differences zero, so a start
      // does not look like a deviation.
      a->lvl1[b] = a->lvl2[b] = band[b];
      a->e_lvl1[b] = a->e_lvl2[b] = (int16_t)eb;
      a->dev1[b] = a->dev2[b] = a->place1[b] = a->place2[b] = 0;
      dc->dev1_flag[b] = dc->dev2_flag[b] = 0;
    }
    dc->cnt1_s = dc->cnt2_s = dc->det1 = dc->det1_left = dc->det2 = dc->det2_left = 0;
  }

  int32_t sq[4][VPB_BAND_SNR_BANDS] = {{0}};
  for (int32_t b = first; b <= last; ++b) {
    // The difference is formed at the exponent from before the update, and Follow overwrites that
    // exponent, so it is read first.
    const int32_t e1 = a->e_lvl1[b];
    const int64_t d1 = Follow(band[b], eb, &a->lvl1[b], &a->e_lvl1[b], p[59], p[60]);
    int64_t d2 = d1;
    int32_t e2 = e1;
    // With equal weights, identical seeds and the same input, the second smoother would repeat the
    // first, so its result is copied.
    if (same) {
      a->lvl2[b] = a->lvl1[b];
      a->e_lvl2[b] = a->e_lvl1[b];
    } else {
      e2 = a->e_lvl2[b];
      d2 = Follow(band[b], eb, &a->lvl2[b], &a->e_lvl2[b], p[61], p[62]);
    }
    a->dev1[b] = Deviate(a->dev1[b], d1, e1, p[63]);
    a->dev2[b] = Deviate(a->dev2[b], d2, e2, p[64]);
    const int32_t s1 = vxf_mul16(a->dev1[b], a->dev1[b]);
    const int32_t s2 = vxf_mul16(a->dev2[b], a->dev2[b]);
    sq[0][b] = s1;
    // Subtracting from the maximum turns a minimum tracker into a maximum tracker. Deviations that
    // are not positive enter as a zero square, so only positive ones widen the upper end.
    sq[1][b] = a->dev1[b] > 0 ? VX_MAX32 - s1 : VX_MAX32;
    sq[2][b] = s2;
    sq[3][b] = a->dev2[b] < 0 ? VX_MAX32 - s2 : VX_MAX32;
  }
  for (int32_t t = 0; t < 4; ++t) {
    vpb_minstat_process(tc[t], st->band_trk[t], sq[t], 0, 1, st->band_first, st->n_bins);
  }

  int32_t c1 = 0, c2 = 0;
  for (int32_t b = first; b <= last; ++b) {
    const vpb_minstat_state_t* t1 = st->band_trk[0];
    const vpb_minstat_state_t* t2 = st->band_trk[1];
    const vpb_minstat_state_t* t3 = st->band_trk[2];
    const vpb_minstat_state_t* t4 = st->band_trk[3];
    const int32_t lo1 = vx_sqrt_q32(t1->noise[b], 8 - t1->e_noise, 4);
    // Undoes the subtraction made when feeding the tracker, then takes the root to return from
    // squares to deviations.
    const int32_t hi1 =
        vx_sqrt_q32(vxf_sat32((int64_t)VX_MAX32 - vxf_shl32(t2->noise[b], -t2->e_noise)), 8, 4);
    const int32_t r1 = vx_sqrt_q32(vxf_sat32((int64_t)hi1 - lo1), 4, 4);
    const int32_t lo2 = vx_sqrt_q32(t3->noise[b], 8 - t3->e_noise, 4);
    const int32_t hi2 =
        vx_sqrt_q32(vxf_sat32((int64_t)VX_MAX32 - vxf_shl32(t4->noise[b], -t4->e_noise)), 8, 4);
    const int32_t r2 = vx_sqrt_q32(vxf_sat32((int64_t)hi2 - lo2), 4, 4);
    const int16_t pl1 = a->dev1[b] > 0 ? Place((int32_t)a->dev1[b] * 65536, lo1, r1) : (int16_t)0;
    // Squaring lost the sign, so the lower end is negated: a deviation of -3.0 with lo2 at 1.0
    // gives -2.0 over the range.
    const int16_t pl2 = a->dev2[b] < 0 ? Place((int32_t)a->dev2[b] * 65536, -lo2, r2) : (int16_t)0;
    a->place1[b] = pl1;
    a->place2[b] = pl2;
    dc->dev1_flag[b] = pl1 > p[67 + b];
    dc->dev2_flag[b] = pl2 < p[86 + b];
    c1 += dc->dev1_flag[b];
    c2 += dc->dev2_flag[b];
  }
  dc->cnt1_s = SmoothCount(dc->cnt1_s, c1, p[65]);
  dc->cnt2_s = SmoothCount(dc->cnt2_s, c2, p[66]);
  Decide(dc->cnt1_s, p[105], p[107], &dc->det1, &dc->det1_left);
  Decide(dc->cnt2_s, p[106], p[108], &dc->det2, &dc->det2_left);
  // Cleared last, because the trackers above also take it as an argument.
  st->band_first = 0;
}

}  // extern "C"
