// Minima-controlled recursive averaging of the noise power spectrum, and the
// block-floating-point first-order smoother it runs on.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vpb_noise.h"
#include "vx_fixed.h"

// Estimates a noise power spectrum by averaging the input quickly where speech seems absent and
// hardly at all where it seems present. vpb_mcra_update smooths the input power, follows its
// minimum over growing windows, turns the ratio of the two into a presence value per bin, and uses
// that as the weight of the old noise. Spectra are mantissas with one shared exponent, a mantissa
// m standing for m / 2^e, and vpb_bfp_smooth does the averaging. State carries over between calls
// in the record, which sets itself up until `ready` is set.
static_assert(offsetof(vpb_mcra_state_t, win_left) == 8 && offsetof(vpb_mcra_state_t, psd) == 16 &&
                  offsetof(vpb_mcra_state_t, e_psd) == 2068 &&
                  offsetof(vpb_mcra_state_t, psd_min) == 2072 &&
                  offsetof(vpb_mcra_state_t, e_psd_min) == 4124 &&
                  offsetof(vpb_mcra_state_t, psd_tmp) == 4128 &&
                  offsetof(vpb_mcra_state_t, e_psd_tmp) == 6180 &&
                  offsetof(vpb_mcra_state_t, presence) == 6182 &&
                  offsetof(vpb_mcra_state_t, noise_psd) == 7208 &&
                  offsetof(vpb_mcra_state_t, e_noise_psd) == 9260,
              "minima-controlled update record offsets");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(vpb_ns_state_t, ns_mcra_mag) - offsetof(vpb_ns_state_t, mcra) == 9262 &&
                  offsetof(vpb_ns_state_t, mcra_skipped) - offsetof(vpb_ns_state_t, mcra) ==
                      VPB_MCRA_SKIPPED_AT &&
                  offsetof(vpb_ns_state_t, mcra_band_ratio) - offsetof(vpb_ns_state_t, mcra) ==
                      VPB_MCRA_BAND_RATIO_AT,
              "the record's tail sits behind the magnitude spectrum");
#endif

namespace {

int32_t i32_at(const int16_t* f, int32_t idx) {
  return (int32_t)((uint32_t)(uint16_t)f[idx] | ((uint32_t)(uint16_t)f[idx + 1] << 16));
}

// `w` is the Q15 weight of the old value `y`: x = 1000, y = 2000 and w = 16384 give 1500.
int32_t step(int32_t x, int32_t y, int16_t w) {
  const int64_t d = ((int64_t)w * vxf_sat32((int64_t)y - x)) >> 15;
  return vxf_sat32((int64_t)x + (d < VX_MAX32 ? d : VX_MAX32));
}

int16_t rnd_hi(int64_t v) { return (int16_t)(vxf_sat32((int64_t)vxf_sat32(v) + 32768) >> 16); }

void copy_bfp(const int32_t* a, int16_t ea, int32_t* out, int16_t* eout, int32_t n) {
  memmove(out, a, sizeof(int32_t) * (size_t)n);
  *eout = ea;
}

}  // namespace

extern "C" {

// Both operands are brought to one working exponent, averaged, and the result is normalised to its
// largest mantissa. When `per_bin` is 0 only `w[0]` is read, so a pointer to a single parameter
// will do. For n <= 0 neither `y` nor its exponent changes.
void vpb_bfp_smooth(const int32_t* x, const int16_t* ex, int32_t* y, int16_t* ey, const int16_t* w,
                    int32_t n, int32_t per_bin) {
  if (n <= 0) return;
  const int32_t e_x = *ex, e_y = *ey;
  // The vector kernels take groups of four and the scalar loop finishes the rest: n = 129 gives 32
  // groups and leaves bin 128.
  const int32_t groups = n / 4, head = 4 * groups;
  auto wt = [&](int32_t k) { return per_bin ? w[k] : w[0]; };
  int32_t e_w = e_y;
  if (e_x == e_y) {
    if (per_bin) {
      vx_smooth32_vec_w(x, y, w, groups);
    } else {
      vx_smooth32_vec(x, y, w[0], groups);
    }
    for (int32_t k = head; k < n; ++k) y[k] = step(x[k], y[k], wt(k));
  } else if (e_y < e_x) {
    for (int32_t k = 0; k < n; ++k) y[k] = step(vxf_shl32(x[k], e_y - e_x), y[k], wt(k));
  } else {
    // The input has the smaller exponent, so it is first shifted up by its own headroom to save
    // precision in `y`. With e_x = 3, e_y = 10 and headroom 4, `e_w` is 7: `x` moves left by 4 and
    // `y` right by 3.
    int32_t big = 0;
    for (int32_t k = 0; k < n; ++k) big = x[k] > big ? x[k] : big;
    e_w = vxf_sat16(e_x + vxf_norm32(big));
    e_w = e_w < e_y ? e_w : e_y;
    if (per_bin) {
      vx_smooth32_vec_shw(x, y, e_w - e_x, e_w - e_y, w, groups);
    } else {
      vx_smooth32_vec_sh(x, y, e_w - e_x, e_w - e_y, w[0], groups);
    }
    for (int32_t k = head; k < n; ++k)
      y[k] = step(vxf_shl32(x[k], e_w - e_x), vxf_shl32(y[k], e_w - e_y), wt(k));
  }
  int32_t big = 0;
  for (int32_t k = 0; k < n; ++k) big = y[k] > big ? y[k] : big;
  const int32_t s = vxf_norm32(big);
  for (int32_t k = 0; k < n; ++k) y[k] = vxf_shl32(y[k], s);
  *ey = vxf_sat16(e_w + s);
}

// Fields 144 to 147 and the seed at 150 keep their values, so a caller that sets the option bits
// using them must fill them in too.
void vpb_mcra_defaults(vpb_ns_cfg_t* cfg) {
  if (cfg == nullptr) return;
  int16_t* p = cfg->f;
  p[124] = (int16_t)(p[124] & ~0xFF);  // no option bits
  p[125] = 26214;                      // alpha_s 0.8
  p[126] = 10, p[127] = 125, p[128] = 10;
  const int32_t thr = 3 << 24;  // 3.0 in Q24, in each band
  memcpy(&p[130], &thr, sizeof thr);
  memcpy(&p[134], &thr, sizeof thr);
  memcpy(&p[138], &thr, sizeof thr);
  p[132] = 32, p[136] = 96;
  p[140] = 6554, p[141] = 31130, p[142] = 8192;
  p[148] = p[149] = 32767;
}

// `rec` must be the record inside the larger noise state, because the skip flag and band ratios
// are written at byte offsets relative to it. Null pointers return 1; held and skipped frames
// return 0 like a normal update.
int32_t vpb_mcra_update(const vpb_ns_cfg_t* cfg, vpb_mcra_state_t* rec, const int32_t* x,
                        int16_t e_x, uint8_t mode, int32_t n, int32_t level, int32_t hold) {
  if (cfg == nullptr || rec == nullptr || x == nullptr) return 1;
  const int16_t* p = cfg->f;
  if (n > VPB_NS_MAX_BINS) n = VPB_NS_MAX_BINS;
  if (n < 0) n = 0;
  const int32_t flags = p[124] & 0xFF;
  uint8_t* raw = reinterpret_cast<uint8_t*>(rec);
  int16_t skipped = 0;
  // Runs again on each call until a frame gets past the hold and level checks below, so a seed
  // takes the exponent of the latest input.
  if (!rec->ready) {
    rec->win_left = rec->win_len = p[126];
    rec->win_len = (int16_t)(p[126] + p[128] < p[127] ? p[126] + p[128] : p[127]);
    for (int32_t k = 0; k < n; ++k) rec->psd[k] = rec->psd_min[k] = rec->psd_tmp[k] = 0;
    rec->e_psd = rec->e_psd_min = rec->e_psd_tmp = 31;
    for (int32_t k = 0; k < n; ++k) rec->presence[k] = 0;
    rec->band1_end = p[132];
    rec->band2_end = p[136];
    if (rec->wide) {
      rec->band1_end = (int16_t)(2 * p[132] < n ? 2 * p[132] : n);
      rec->band2_end = (int16_t)(2 * p[136] < n ? 2 * p[136] : n);
    }
    const bool seeded = (flags & 0x80) != 0;
    for (int32_t k = 0; k < n; ++k) rec->noise_psd[k] = seeded ? i32_at(p, 150) : 0;
    rec->e_noise_psd = seeded ? e_x : (int16_t)31;
  }
  // Leaves before the skip flag is written, so that flag keeps its last value.
  if (hold) return 0;
  if (level > (mode == 1 ? p[148] : p[149])) {
    skipped = 1;
    memcpy(raw + VPB_MCRA_SKIPPED_AT, &skipped, sizeof skipped);
    return 0;
  }
  memcpy(raw + VPB_MCRA_SKIPPED_AT, &skipped, sizeof skipped);

  vpb_bfp_smooth(x, &e_x, rec->psd, &rec->e_psd, &p[125], n, 0);

  if (!rec->ready) {
    copy_bfp(rec->psd, rec->e_psd, rec->psd_min, &rec->e_psd_min, n);
    copy_bfp(rec->psd, rec->e_psd, rec->psd_tmp, &rec->e_psd_tmp, n);
    rec->ready = 1;
  } else if (rec->win_left != 0) {
    // `psd_tmp` holds the minimum since the last rollover. At a rollover it becomes `psd_min`, so
    // an old low value is forgotten after at most two windows. With the defaults the countdown
    // starts at 10, then 20, 30 and so on up to 125.
    vx_bfp_vec_min_floor(rec->psd_min, &rec->e_psd_min, rec->psd, &rec->e_psd, rec->psd_min,
                         &rec->e_psd_min, (int16_t)n);
    vx_bfp_vec_min_floor(rec->psd_tmp, &rec->e_psd_tmp, rec->psd, &rec->e_psd, rec->psd_tmp,
                         &rec->e_psd_tmp, (int16_t)n);
    --rec->win_left;
  } else {
    // Must precede the copy, which restarts `psd_tmp` from the current frame.
    vx_bfp_vec_min_floor(rec->psd_tmp, &rec->e_psd_tmp, rec->psd, &rec->e_psd, rec->psd_min,
                         &rec->e_psd_min, (int16_t)n);
    copy_bfp(rec->psd, rec->e_psd, rec->psd_tmp, &rec->e_psd_tmp, n);
    rec->win_left = rec->win_len;
    rec->win_len = (int16_t)(rec->win_len + p[128] < p[127] ? rec->win_len + p[128] : p[127]);
  }

  const int32_t r[3] = {vx_div_q32(1, rec->band1_end + 1, 2),
                        vx_div_q32(1, rec->band2_end - rec->band1_end, 2),
                        vx_div_q32(1, n - 1 - rec->band2_end, 2)};
  const int32_t thr[3] = {i32_at(p, 130), i32_at(p, 134), i32_at(p, 138)};
  const int16_t ap = p[140], ad = p[141];
  int64_t sum[3] = {0, 0, 0};
  int16_t a[VPB_NS_MAX_BINS];
  for (int32_t k = 0; k < n; ++k) {
    // Power over minimum in Q24, the scale of the thresholds; the shift makes up for the differing
    // exponents.
    const int32_t q =
        vxf_shl32(vx_div_q32(rec->psd[k], rec->psd_min[k], 7), rec->e_psd_min - rec->e_psd);
    const int b = k <= rec->band1_end ? 0 : (k <= rec->band2_end ? 1 : 2);
    sum[b] += q;
    int16_t pr = rec->presence[k];
    if (q > thr[b]) {
      // With p[140] = 6554 (0.2), a bin at 0 jumps to 26213 when over the threshold and falls back
      // to 5243 on the next frame under it.
      pr = rnd_hi((int64_t)(32767 << 16) + vxf_sat32((int64_t)(pr - 32767) * ap * 2));
    } else {
      pr = rnd_hi(vxf_sat32((int64_t)pr * ap * 2));
    }
    rec->presence[k] = pr;
    // Weight of the old noise: presence 0 gives about p[141], and presence 32767 gives 32767,
    // which all but freezes the bin.
    a[k] = rnd_hi((int64_t)((int32_t)pr << 16) + vxf_sat32((int64_t)(32767 - pr) * ad * 2));
  }
  int32_t ratio[3];
  // Mean ratio per band, still in Q24: Q14 sums times Q29 reciprocals of the bin counts, shifted
  // down by 19.
  for (int b = 0; b < 3; ++b) ratio[b] = vxf_sat32(((int64_t)vxf_sat32(sum[b] >> 10) * r[b]) >> 19);
  memcpy(raw + VPB_MCRA_BAND_RATIO_AT, ratio, sizeof ratio);

  int32_t t[VPB_NS_MAX_BINS];
  const int16_t sc = p[142], rs = p[145];
  for (int32_t k = 0; k < n; ++k) {
    // The Q13 factor is applied twice because it scales amplitude while the spectrum is power;
    // 8192 leaves it unchanged.
    t[k] = vxf_sat32(((int64_t)vxf_sat32(((int64_t)sc * rec->psd[k]) >> 13) * sc) >> 13);
    if (mode == 0 && (flags & 0x20) && k > p[146] && k <= p[147])
      t[k] = vxf_sat32(((int64_t)vxf_sat32(((int64_t)rs * t[k]) >> 13) * rs) >> 13);
  }
  int16_t e_t = rec->e_psd;
  vpb_bfp_smooth(t, &e_t, rec->noise_psd, &rec->e_noise_psd, a, n, 1);
  if (flags & 0x08) {
    // 11384 / 8192 is about 1.39, so the noise is drawn toward the smaller of itself and 1.39
    // times the scaled power, with p[144] as its own weight.
    for (int32_t k = 0; k < n; ++k) t[k] = vxf_sat32(((int64_t)t[k] * 11384) >> 13);
    vx_bfp_vec_min_floor(rec->noise_psd, &rec->e_noise_psd, t, &e_t, t, &e_t, (int16_t)n);
    vpb_bfp_smooth(t, &e_t, rec->noise_psd, &rec->e_noise_psd, &p[144], n, 0);
  }
  return 0;
}

}  // extern "C"
