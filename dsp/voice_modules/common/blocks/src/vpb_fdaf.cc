// Frequency-domain adaptive filter: layout, initialisation and frame process.
#include <stddef.h>
#include <string.h>

#include "vpb_echo.h"
#include "vx_fixed.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(vpb_fdaf_state_t) == 288, "state record is 288 bytes");
static_assert(
    offsetof(vpb_fdaf_state_t, far_m) == 12 && offsetof(vpb_fdaf_state_t, far_floor) == 84 &&
        offsetof(vpb_fdaf_state_t, start1) == 104 && offsetof(vpb_fdaf_state_t, w) == 112 &&
        offsetof(vpb_fdaf_state_t, far_a) == 160 && offsetof(vpb_fdaf_state_t, det) == 196 &&
        offsetof(vpb_fdaf_state_t, far_b_frames) == 232 &&
        offsetof(vpb_fdaf_state_t, r_sum) == 264 && offsetof(vpb_fdaf_state_t, extra) == 276,
    "state record field offsets");
#endif

namespace {

inline int32_t round8(int32_t n) { return (n + 7) & ~7; }

constexpr int32_t kHeadBytes = (int32_t)((sizeof(vpb_fdaf_state_t) + 7) & ~(size_t)7);

inline int32_t word32(const int16_t* w) {
  return (int32_t)((uint32_t)(uint16_t)w[0] | ((uint32_t)(uint16_t)w[1] << 16));
}

inline bool has_ref_path(const vpb_fdaf_cfg_t* cfg, int32_t c, int32_t ref_count) {
  return c < ref_count || (word32(cfg->w) & 1) != 0;
}

// Upper word of 2 a^2, saturated.
inline int32_t upper_sq(int32_t a) { return (int32_t)(vx_shl64_sat((int64_t)a * a, 1) >> 32); }

inline int32_t mag2(int32_t re, int32_t im) {
  return vxf_sat32((int64_t)upper_sq(re) + upper_sq(im));
}

inline int16_t share(int32_t count, int16_t r) {
  const int64_t v = (int64_t)count * r;
  return (int16_t)(v > 32767 ? 32767 : v);
}

// 1 / x in Q15 through the quotient pair, rounded to 16 bits.
inline int16_t recip_q15(int32_t x) {
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(1, x, &e);
  return vxf_round16(vxf_shl32(m, e));
}

// The hangover rule with its level test replaced by a condition.
void hang_rule(vpb_fdaf_det_t* d, bool cond, int16_t hang_len, int16_t min_run) {
  if (cond) {
    d->flag = 1;
    if (d->run < 32767) ++d->run;
    return;
  }
  if (d->run > min_run) d->hang = hang_len;
  d->run = 0;
  if (d->hang > 0) {
    --d->hang;
    d->flag = 1;
  } else {
    d->flag = 0;
  }
}

int32_t layout(const vpb_fdaf_cfg_t* cfg, vpb_fdaf_state_t* st, int32_t channels, int32_t ref_count,
               int32_t b1, int32_t b2) {
  uint8_t* base = (uint8_t*)st;
  int32_t at = kHeadBytes;
  auto take = [&](int32_t bytes) -> void* {
    void* p = base != nullptr ? base + at : nullptr;
    at += round8(bytes);
    return p;
  };
  auto fill16 = [](void* p, int32_t n, int16_t v) {
    if (p != nullptr) vx_fill16((int16_t*)p, n, v);
  };
  auto clear = [](void* p, int32_t bytes) {
    if (p != nullptr) memset(p, 0, (size_t)bytes);
  };
  int32_t* far_m = (int32_t*)take(4 * b1);
  clear(far_m, 4 * b1);
  int16_t* far_e = (int16_t*)take(2 * b1);
  fill16(far_e, b1, 31);
  int16_t* far_floor = (int16_t*)take(2 * b1);
  fill16(far_floor, b1, 20480);
  int32_t* extra = (int32_t*)take(4 * b1);
  clear(extra, 4 * b1);
  if (st != nullptr) {
    st->far_m = far_m;
    st->far_e = far_e;
    st->far_floor = far_floor;
    st->extra = extra;
  }
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t b = c < ref_count ? b2 : b1;
    int32_t* w = (int32_t*)take(8 * b);
    clear(w, 8 * b);
    int32_t* r = (int32_t*)take(4 * b);
    clear(r, 4 * b);
    int32_t* s = (int32_t*)take(4 * b);
    clear(s, 4 * b);
    int32_t* mic_m = nullptr;
    int16_t* mic_e = nullptr;
    int32_t* cross = nullptr;
    int16_t* cross_e = nullptr;
    int16_t* floor = nullptr;
    if (has_ref_path(cfg, c, ref_count)) {
      mic_m = (int32_t*)take(4 * b);
      clear(mic_m, 4 * b);
      mic_e = (int16_t*)take(2 * b);
      fill16(mic_e, b, 31);
      cross = (int32_t*)take(8 * b);
      clear(cross, 8 * b);
      cross_e = (int16_t*)take(2 * b);
      fill16(cross_e, b, 31);
      floor = (int16_t*)take(2 * b);
      fill16(floor, b, 20480);
    }
    if (st != nullptr) {
      st->w[c] = w;
      st->r[c] = r;
      st->s[c] = s;
      st->mic_m[c] = mic_m;
      st->mic_e[c] = mic_e;
      st->cross[c] = cross;
      st->cross_e[c] = cross_e;
      st->mic_floor[c] = floor;
    }
  }
  return at;
}

// One call of the filter: its tuning words, band counts, far input and the
// work arrays carved from the caller's work area.
struct FdafFrame {
  const vpb_fdaf_cfg_t* cfg;
  vpb_fdaf_state_t* st;
  const int16_t* w;
  int32_t b1, b2;
  const int32_t* far;
  int32_t* far_pow;
  int16_t far_exp;
  int32_t* we;
  int32_t* wm;
  int16_t* far_dec;
  int16_t* coh;
  int16_t* dec;
  int16_t* lev;
  uint32_t flags;
  int16_t q;       // the far power's exponent
  int16_t r;       // 1 / b1 in Q15
  int16_t f2, a2;  // the microphone floors' start-up factors
  bool startup;    // the start-up coherence mode
  int32_t thr;
  vx_floor_prm_t mic_prm;
  int32_t cutoff, nsh;
};

// One channel of the call: its spectra, its filter and its arrays.
struct FdafChannel {
  int32_t c;
  bool is_main;
  int32_t bins;
  bool ref_path;
  int16_t ec, ehat;
  const int32_t* pc;
  int32_t* yc;
  int32_t* wc;
  int32_t* rc;
  int32_t* sc;
  int16_t rho;
};

// The cross spectrum of the channel's bin k with the far bin.
vx_pair32_t cross_of(const FdafFrame& f, const FdafChannel& ch, int32_t k) {
  const vx_pair32_t xv = vx_unpack_q15x2(f.far[k]);
  const vx_pair32_t yv = vx_unpack_q15x2(ch.yc[k]);
  const vx_pair32_t xs = vx_shift_pair32(xv.first, xv.second, 16);
  const vx_pair32_t ys = vx_shift_pair32(yv.first, yv.second, 16);
  return vx_cmul32_shift(ys.first, ys.second, xs.first, vxf_neg32(xs.second), 1);
}

// 2. - 3. Frame counter and far level, through the three far hangovers.
void track_far(FdafFrame& f) {
  vpb_fdaf_state_t* st = f.st;
  const int16_t* w = f.w;
  st->frames = vxf_sat16((int32_t)st->frames + 1);
  const int32_t lambda =
      vx_band_sum32(f.far_pow, f.q, f.b1, 7, st->frames == 1 ? 1 : 0, 26214, f.b2);
  const vpb_hangover_cfg_t ca = vpb_hangover_cfg_at(w + 34), cb = vpb_hangover_cfg_at(w + 38),
                           cc = vpb_hangover_cfg_at(w + 42);
  st->far_a.level = st->far_c.level = st->far_b.level = lambda;
  vpb_hangover_update(&ca, &st->far_a);
  vpb_hangover_update(&cc, &st->far_c);
  vpb_hangover_update(&cb, &st->far_b);
}

// The channel's per-bin coherence with the far input and its decisions (the
// coherence in the start-up mode, else the microphone floor's level
// decision); returns the mean coherence of the deciding bins.
int16_t channel_coherence(FdafFrame& f, FdafChannel& ch) {
  vpb_fdaf_state_t* st = f.st;
  const int16_t* w = f.w;
  const int32_t c = ch.c;
  const int32_t* pc = ch.pc;
  int32_t sum = 0, count = 0;
  for (int32_t k = 0; k < ch.bins; ++k) {
    st->mic_m[c][k] = vx_bfp_lerp(st->mic_m[c][k], &st->mic_e[c][k], pc[k], 31 - ch.ehat, w[4]);
    const vx_pair32_t p = cross_of(f, ch, k);
    const int32_t s = k < f.b2 ? st->s1 : st->s2;
    const int32_t pf = vxf_shl32(st->far_m[k], 31 - 2 * s - st->far_e[k]);
    const int32_t pm = vxf_shl32(st->mic_m[c][k], 31 - 2 * s - st->mic_e[c][k]);
    int32_t gamma = 0;
    bool formed = false;
    if (pf > f.thr && pm > f.thr) {
      vx_pair32_t cv = {st->cross[c][2 * k], st->cross[c][2 * k + 1]};
      cv = vx_bfp_clerp(cv, &st->cross_e[c][k], p, 31 - f.far_exp - ch.ec, w[4]);
      st->cross[c][2 * k] = cv.first;
      st->cross[c][2 * k + 1] = cv.second;
      const int32_t num = vxf_sat32((int64_t)vxf_sat32(((int64_t)cv.first * cv.first) >> 31) +
                                    vxf_sat32(((int64_t)cv.second * cv.second) >> 31));
      const int32_t den = vxf_sat32(((int64_t)st->far_m[k] * st->mic_m[c][k]) >> 31);
      int16_t e = 0;
      const int32_t m = vx_div_bfp32(num, den, &e);
      gamma = vxf_shl32(m, e - 2 * st->cross_e[c][k] + st->mic_e[c][k] + st->far_e[k]);
      formed = true;
    }
    const int32_t g16 = gamma >> 16;
    f.coh[k] = (g16 < 32767 ? g16 : 32767) > w[5] ? 1 : 0;
    const int32_t level = vx_db_floor_track(pc[k], ch.ehat - 14, &f.lev[k], &st->mic_floor[c][k],
                                            f.f2, f.a2, &f.mic_prm, f.coh[k]);
    f.dec[k] = (int16_t)(f.startup ? f.coh[k] : level);
    if (k >= 1 && f.dec[k] != 0 && formed) {
      sum = vxf_sat32((int64_t)sum + (gamma >> 9));
      ++count;
    }
  }
  int16_t rho = 0;
  if (count > 0) {
    int16_t e = 0;
    const int32_t m = vx_div_bfp32(sum, count, &e);
    rho = vxf_sat16(vxf_shl32(m, e - 38));
  }
  return rho;
}

// Whether bin k adapts without enough coherence: its echo-free estimate
// (the bin's power less the filtered far power), smoothed, above the
// residual level.
bool weak_coherence_adapts(const FdafFrame& f, const FdafChannel& ch, int32_t k, vx_pair32_t p1,
                           int32_t wre, int32_t wim) {
  const int16_t* w = f.w;
  const int32_t pk = ch.pc[k];
  const vx_pair32_t p2 = vx_cmul32_shift(p1.first, p1.second, wre, vxf_neg32(wim), 1);
  const int32_t wm2 = mag2(wre, wim);
  const int32_t h1 = f.q - 2 * w[14] + 62 - ch.ehat;
  const int32_t h2 = 32 - w[14] - ch.ehat + f.far_exp + ch.ec;
  const int32_t ehat_e =
      vxf_sat32((int64_t)vxf_shl32(vxf_sat32(((int64_t)f.far_pow[k] * wm2) >> 31), h1) + pk -
                vxf_shl32(p2.first, h2));
  const int32_t shat = vxf_sat32(
      (int64_t)ehat_e + vxf_sat32(((int64_t)w[13] * vxf_sat32((int64_t)ch.sc[k] - ehat_e)) >> 15));
  return vxf_sat32(((int64_t)w[11] * shat) >> 15) > ch.rc[k];
}

// The filter's step on bin k toward the cross spectrum over the far power,
// at the step size w[15].
void adapt_bin(FdafFrame& f, const FdafChannel& ch, int32_t k, vx_pair32_t p1, int32_t* wre,
               int32_t* wim) {
  const int16_t* w = f.w;
  int32_t dv = f.far_pow[k];
  int32_t ed = f.q;
  if (vxf_shl32(f.far_pow[k], f.q) <= 20) {
    dv = 21;
    ed = 0;
    f.far_pow[k] = 21;
  }
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(1, dv, &e);
  const int32_t sh = w[14] + f.far_exp + ch.ec - ed + e;
  const int32_t gre = vxf_shl32(vxf_sat32(((int64_t)p1.first * m) >> 31), sh);
  const int32_t gim = vxf_shl32(vxf_sat32(((int64_t)p1.second * m) >> 31), sh);
  const int16_t mu = w[15];
  *wre = vxf_sat32((int64_t)vxf_rnd(*wre, (int16_t)(32767 - mu)) + vxf_rnd(gre, mu));
  *wim = vxf_sat32((int64_t)vxf_rnd(*wim, (int16_t)(32767 - mu)) + vxf_rnd(gim, mu));
  ch.wc[2 * k] = *wre;
  ch.wc[2 * k + 1] = *wim;
}

// The residual level of every bin and the filter's adaptation where far
// and channel decide and the coherence allows it; the filter magnitudes
// below the cutoff into wm. Returns the bins adapted; their magnitudes'
// sum goes to msum.
int32_t adapt_filter(FdafFrame& f, FdafChannel& ch, int32_t* msum) {
  const int16_t* w = f.w;
  const int32_t c = ch.c;
  int32_t adapted = 0;
  for (int32_t k = 0; k < ch.bins; ++k) {
    const int32_t pk = ch.pc[k];
    ch.rc[k] = vxf_sat32((int64_t)pk +
                         vxf_sat32(((int64_t)w[13] * vxf_sat32((int64_t)ch.rc[k] - pk)) >> 15));
    const vx_pair32_t p1 = cross_of(f, ch, k);
    int32_t wre = ch.wc[2 * k], wim = ch.wc[2 * k + 1];
    bool go = f.far_dec[k] != 0 && f.dec[k] != 0;
    if (go) {
      bool ok = ch.rho > w[6] || (ch.rho > w[7 + c] && f.coh[k] != 0);
      if (!ok) ok = weak_coherence_adapts(f, ch, k, p1, wre, wim);
      go = ok;
    }
    if (go) {
      adapt_bin(f, ch, k, p1, &wre, &wim);
      ++adapted;
    }
    if (k >= 1 && k < f.cutoff) {
      f.wm[k] = vx_sqrt_q32(mag2(wre, wim), 62 - 2 * w[14], 31 - w[14]);
      *msum = vxf_sat32((int64_t)*msum + vxf_shl32(f.wm[k], f.nsh - 16));
    }
  }
  return adapted;
}

// Filter bins below the cutoff whose magnitude stands above w[17] times the
// mean and the floor are scaled down to the mean.
void limit_filter(FdafFrame& f, FdafChannel& ch, int32_t msum) {
  const int16_t* w = f.w;
  const int32_t cutoff = f.cutoff;
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(msum, cutoff, &e);
  const int32_t mean = vxf_shl32(m, e - 31 - (f.nsh - 16));
  const int32_t bound = (int32_t)(((int64_t)w[17] * mean) >> 16);
  const int32_t floor = word32(w + 18);
  for (int32_t k = 1; k < cutoff && k < ch.bins; ++k) {
    if (f.wm[k] > bound && f.wm[k] > floor) {
      int16_t e2 = 0;
      const int32_t m2 = vx_div_bfp32(mean, f.wm[k], &e2);
      const int16_t fk = (int16_t)(vxf_shl32(m2, e2) >> 16);
      ch.wc[2 * k] = vxf_rnd(ch.wc[2 * k], fk);
      ch.wc[2 * k + 1] = vxf_rnd(ch.wc[2 * k + 1], fk);
    }
  }
}

// 7.6 Echo subtraction; a secondary channel's bins above b2 pass at the
// common exponent, without an estimate. The counts c1 and c2 of the mix
// come back.
void subtract_echo(FdafFrame& f, FdafChannel& ch, int32_t* est, int32_t* c1, int32_t* c2) {
  const int16_t* w = f.w;
  const int16_t ec = ch.ec;
  const int16_t far_exp = f.far_exp;
  const int32_t f0 = (31 - ec) < (31 - far_exp) ? 31 - ec : 31 - far_exp;
  const int32_t sh[4] = {f0 - 15 + ec, f0 - 15 + far_exp, ch.ehat + 2 * f0 - 62,
                         ec > far_exp ? 0 : far_exp - ec};
  const int16_t pm[4] = {w[14], w[13], w[12], w[33]};
  int32_t* arrays[3] = {ch.wc, ch.rc, ch.sc};
  vx_cplx_gain_mix(pm, arrays, ch.bins, ch.yc, f.far, est, f.we, sh, (int16_t)(ch.is_main ? 1 : 0),
                   c1, c2);
  if (!ch.is_main && f.b1 > f.b2) {
    int32_t* yc = ch.yc;
    for (int32_t k = f.b2; k < f.b1; ++k) {
      const vx_pair32_t v = vx_unpack_q15x2(yc[k]);
      const int32_t re = sh[0] >= 0 ? (int32_t)((uint32_t)v.first << sh[0]) : v.first >> -sh[0];
      const int32_t im = sh[0] >= 0 ? (int32_t)((uint32_t)v.second << sh[0]) : v.second >> -sh[0];
      yc[k] = vx_pack_q15x2_shift(re, im, sh[3]);
      est[k] = 0;
    }
  }
}

// 7.7 Frame detectors of the main channel: the three far-gated detectors on
// the coherence (or the mix's first count), the fall-back detector on its
// second count.
void main_detectors(FdafFrame& f, const FdafChannel& ch, int32_t c1, int32_t c2) {
  vpb_fdaf_state_t* st = f.st;
  const int16_t* w = f.w;
  const int16_t measure = (f.flags & 2u) == 0 ? ch.rho : share(c1, f.r);
  const bool bit1 = (f.flags & 2u) != 0;
  const int16_t* d1 = bit1 ? w + 49 : w + 46;
  const vpb_hangover_t* gate[3] = {&st->far_a, &st->far_c, &st->far_b};
  const int16_t* dw[3] = {d1, w + 52, w + 49};
  for (int32_t i = 0; i < 3; ++i) {
    hang_rule(&st->det[i], gate[i]->flag != 0 && dw[i][0] > measure, dw[i][1], dw[i][2]);
    st->det[i].measure = measure;
  }
  const int16_t fb = share(c2, f.r);
  st->fallback_share = fb;
  hang_rule(&st->det[3], fb > w[55], w[56], w[57]);
  st->det[3].measure = fb;
  if (st->far_b.flag != 0) st->far_b_frames = vxf_sat32((int64_t)st->far_b_frames + 1);
}

// Band statistics of the main channel: residual and estimate sums of the
// low band (and of the high band above bin 257), their flags and ratio.
void band_statistics(FdafFrame& f, const FdafChannel& ch) {
  vpb_fdaf_state_t* st = f.st;
  const int16_t* w = f.w;
  const int32_t b1 = f.b1;
  const int32_t* rc = ch.rc;
  const int32_t* sc = ch.sc;
  int64_t rs = 0, ss = 0;
  const int32_t lo = b1 < 257 ? b1 : 257;
  for (int32_t k = 0; k < lo && k < ch.bins; ++k) {
    rs += rc[k];
    ss += sc[k];
  }
  const int32_t rl = vxf_sat32(rs >> 8), sl = vxf_sat32(ss >> 8);
  st->r_sum = rl;
  st->s_sum = sl;
  st->low_flag = (((int64_t)w[58] * rl) >> 15) > sl ? 1 : 0;
  if (b1 > f.b2) {
    int64_t rh64 = 0, sh64 = 0;
    for (int32_t k = 257; k < b1 && k < ch.bins; ++k) {
      rh64 += rc[k];
      sh64 += sc[k];
    }
    const int32_t rh = vxf_sat32(rh64 >> 8), shh = vxf_sat32(sh64 >> 8);
    st->r_sum = vxf_sat32((int64_t)(rl >> 1) + (rh >> 1));
    st->s_sum = vxf_sat32((int64_t)(sl >> 1) + (shh >> 1));
    st->high_flag = (((int64_t)w[59] * rh) >> 15) > shh ? 1 : 0;
    int16_t e = 0;
    const int32_t m = vx_div_bfp32(st->r_sum, st->s_sum, &e);
    st->ratio = vxf_round16(vxf_shl32(m, e - 10));
  }
}

// One channel: its coherence and decisions, the filter's adaptation and
// magnitude limit, the echo subtraction and, for the main channel, the
// frame detectors and band statistics.
void process_channel(FdafFrame& f, int32_t c, int32_t main_channel, int32_t* const* spec,
                     const int32_t* const* pow, int16_t* exps, int32_t* const* est,
                     int16_t* est_exps) {
  vpb_fdaf_state_t* st = f.st;
  const int16_t* w = f.w;
  FdafChannel ch{};
  ch.c = c;
  ch.is_main = c == main_channel;
  ch.bins = ch.is_main ? f.b1 : f.b2;
  // Never past the arrays laid out for this channel.
  const int32_t laid = c < st->ref_count ? f.b2 : f.b1;
  if (ch.bins > laid) ch.bins = laid;
  ch.ref_path = (ch.is_main || (f.flags & 1u) != 0) && st->mic_m[c] != nullptr;
  ch.ec = exps[c];
  ch.ehat = vxf_sat16(2 * (int32_t)ch.ec);
  ch.pc = pow[c];
  ch.yc = spec[c];
  ch.wc = st->w[c];
  ch.rc = st->r[c];
  ch.sc = st->s[c];
  ch.rho = ch.ref_path ? channel_coherence(f, ch) : 0;
  st->coh[c] = ch.rho;
  st->coh_flag[c] = ch.rho > w[7 + c] ? 1 : 0;
  int32_t msum = 0;
  const int32_t adapted = adapt_filter(f, ch, &msum);
  st->adapted[c] = share(adapted, f.r);
  if (f.cutoff > 1) limit_filter(f, ch, msum);
  int32_t c1 = 0, c2 = 0;
  subtract_echo(f, ch, est[c], &c1, &c2);
  exps[c] = ch.ec;
  est_exps[c] = ch.ec;
  if (!ch.is_main) return;
  main_detectors(f, ch, c1, c2);
  band_statistics(f, ch);
}

}  // namespace

extern "C" {

int32_t vpb_fdaf_init(const vpb_fdaf_cfg_t* cfg, vpb_fdaf_state_t* st, int32_t channels,
                      int32_t ref_count, int32_t b1, int32_t b2) {
  if (cfg == nullptr) return -1;
  if (channels < 1 || channels > VPB_FDAF_MAX_CHANNELS) return -4;
  if (b1 < 0) b1 = 0;
  if (b2 < 0) b2 = 0;
  if (st == nullptr) return layout(cfg, nullptr, channels, ref_count, b1, b2);
  for (int32_t c = 0; c < VPB_FDAF_MAX_CHANNELS; ++c) {
    st->w[c] = st->r[c] = st->s[c] = st->mic_m[c] = st->cross[c] = nullptr;
    st->mic_e[c] = st->cross_e[c] = st->mic_floor[c] = nullptr;
  }
  layout(cfg, st, channels, ref_count, b1, b2);
  st->b1 = (int16_t)b1;
  st->b2 = (int16_t)b2;
  st->ref_count = (int16_t)ref_count;
  switch (b2) {
    case 65:
      st->s1 = 9, st->s2 = 10;
      break;
    case 129:
      st->s1 = 8, st->s2 = 9;
      break;
    case 257:
      st->s1 = 7, st->s2 = 8;
      break;
    default:
      st->s1 = 0, st->s2 = 0;
      break;
  }
  st->cutoff = 0;
  if ((word32(cfg->w) & 4) != 0) {
    int16_t e = 0;
    const int32_t m = vx_div_bfp32(cfg->w[16], 4000, &e);
    const int16_t q = vxf_sat16(vxf_shl32(m, e - 16));
    st->cutoff = (int16_t)(vxf_sat32((int64_t)q * b2 * 2) >> 16);
  }
  vpb_hangover_reset(nullptr, &st->far_a);
  vpb_hangover_reset(nullptr, &st->far_b);
  vpb_hangover_reset(nullptr, &st->far_c);
  st->frames = 0;
  memset(st->det, 0, sizeof(st->det));
  st->low_flag = st->high_flag = 0;
  st->far_b_frames = 0;
  for (int32_t c = 0; c < channels; ++c) st->coh[c] = st->coh_flag[c] = st->adapted[c] = 0;
  st->far_share = st->fallback_share = 0;
  st->r_sum = st->s_sum = 0;
  st->extra16 = 0;
  return 0;
}

int32_t vpb_fdaf_process(const vpb_fdaf_cfg_t* cfg, vpb_fdaf_state_t* st, void* work,
                         int32_t work_size, const int32_t* far, int32_t* far_pow, int16_t far_exp,
                         int32_t* const* spec, const int32_t* const* pow, int16_t* exps,
                         int32_t* const* est, int16_t* est_exps, int32_t channels,
                         int32_t main_channel) {
  FdafFrame f{};
  f.cfg = cfg;
  f.st = st;
  f.w = cfg->w;
  const int16_t* w = f.w;
  f.b1 = st->b1;
  f.b2 = st->b2;
  const int32_t b1 = f.b1, b2 = f.b2;
  if (work == nullptr || work_size < 20 * b1) return -17;
  f.we = (int32_t*)work;
  f.wm = f.we + 2 * b1;
  f.far_dec = (int16_t*)(f.wm + b1);
  f.coh = f.far_dec + b1;
  f.dec = f.coh + b1;
  f.lev = f.dec + b1;
  f.far = far;
  f.far_pow = far_pow;
  f.far_exp = far_exp;
  f.flags = (uint32_t)word32(w);
  f.q = vxf_sat16(2 * (int32_t)far_exp);
  f.r = recip_q15(b1);
  track_far(f);
  // 4. Start-up factors.
  int16_t f1 = 0, a1 = 1;
  f.f2 = 0;
  f.a2 = 1;
  if (st->start1 < w[31]) {
    ++st->start1;
    f1 = 1;
    a1 = recip_q15(st->start1);
  }
  if (st->start2 < w[25]) {
    ++st->start2;
    f.f2 = 1;
    f.a2 = recip_q15(st->start2);
  }
  // 5. Far bands.
  vx_db_bands_t bands = {(int16_t)b1, (int16_t)b2, st->s1,       st->s2,
                         st->far_m,   st->far_e,   st->far_floor};
  const int32_t above = vx_db_floor_track_bands(&bands, f.far_dec, far_pow, f.q, w, f.lev, f1, a1);
  st->far_share = share(above, f.r);
  if (channels <= 0) return 0;
  if (channels > VPB_FDAF_MAX_CHANNELS) channels = VPB_FDAF_MAX_CHANNELS;
  // 6. Start-up coherence mode.
  f.startup =
      (f.flags & 8u) != 0 && st->frames < (int16_t)((uint32_t)(uint16_t)w[25] << (w[32] & 15));
  f.thr = word32(w + 2);
  f.mic_prm = {w[20], w[21], w[22], w[23], w[24]};
  f.cutoff = st->cutoff;
  // A channel without a reference path before any channel with one finds no
  // decisions (no bin adapts) rather than the last call's scratch.
  vx_fill16(f.coh, b1, 0);
  vx_fill16(f.dec, b1, 0);
  f.nsh = f.cutoff >= 2 ? vxf_norm32(f.cutoff - 1) - 16 : 0;
  for (int32_t c = 0; c < channels; ++c) {
    process_channel(f, c, main_channel, spec, pow, exps, est, est_exps);
  }
  return 0;
}

}  // extern "C"

extern "C" {

// Defaults of the tuning values: cut-off clamp on (a quarter of the band),
// coherence deciding alone for the first 200 frames (the level floors start
// high and fall only while a bin is not coherent),
// coherence above 0.3 marks an echo bin, averaging factor 0.2 for the
// estimate, level decisions 6 dB over a slowly rising floor (levels from
// -100 to +100 dB: the spectra's exponents put ordinary bins below 0 dB), far-level
// detectors with a 10-frame hangover.
void vpb_fdaf_default_cfg(vpb_fdaf_cfg_t* cfg) {
  memset(cfg, 0, sizeof(*cfg));
  int16_t* w = cfg->w;
  w[0] = 4 | 8; /* flag word: cut-off clamp, start-up coherence mode */
  w[2] = 1000;  /* power threshold */
  w[4] = 29491; /* power and cross-spectrum smoothing (old weight) */
  w[5] = 9830;  /* coherence threshold */
  w[6] = 16384; /* mean coherence for every decided bin */
  w[7] = w[8] = w[9] = w[10] = 9830;
  w[11] = 16384; /* error-power test */
  w[12] = 16384; /* error bound: fall back when the error passes 2x the mic */
  w[13] = 26214; /* mic and error power smoothing (old weight) */
  w[14] = 14;    /* estimate fraction bits */
  w[15] = 6554;  /* averaging factor of the estimate */
  w[16] = 1000;  /* cut-off: a quarter of B2 */
  w[17] = 32767; /* clamp factor */
  w[18] = 64;    /* clamp floor */
  const int16_t floor_prm[5] = {25600, -25600, 1536, 327, 6553};
  for (int32_t k = 0; k < 5; ++k) w[20 + k] = w[26 + k] = floor_prm[k];
  w[25] = 50;
  w[31] = 50;
  w[32] = 2; /* coherence decides for the first 50 << 2 frames */
  w[33] = 16384;
  const int16_t far_det[4] = {1000, 0, 10, 2};
  for (int32_t d = 0; d < 3; ++d) {
    for (int32_t k = 0; k < 4; ++k) w[34 + 4 * d + k] = far_det[k];
  }
  const int16_t frame_det[12] = {9830, 10, 2, 9830, 10, 2, 9830, 10, 2, 8192, 10, 2};
  for (int32_t k = 0; k < 12; ++k) w[46 + k] = frame_det[k];
  w[58] = 16384;
  w[59] = 16384;
}

void vpb_fdaf_flagged_cfg(vpb_fdaf_cfg_t* cfg, int32_t flag_word) {
  vpb_fdaf_default_cfg(cfg);
  memcpy(cfg->w, &flag_word, sizeof(flag_word));
}

}  // extern "C"
