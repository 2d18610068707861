// Tracked feature normalisation: a feature mapped between a tracked lower and
// upper bound (shared level trackers), the range compressed by a tuned shape,
// and the bounds re-biased when the caller's gain changes.
#include <string.h>

#include "efnn_speech.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

// Scales one of three features by the distance between its tracked bounds. efnn_feature_normalise
// first moves the bounds if the gain changed, then updates the trackers (or reuses the stored
// range on hold), compresses the range and divides. Bounds, range and start-up count persist in
// the speech state per mode, while settings are read from the parameter block by byte offset. An
// early return leaves the output field at its former value, though the bounds may already have
// moved.
int16_t S16(const efnn_speech_params_t* sp, int32_t off) {
  int16_t v;
  memcpy(&v, sp->bytes + off, 2);
  return v;
}

vpb_minstat_cfg_t CfgAt(const efnn_speech_params_t* sp, int32_t off) {
  vpb_minstat_cfg_t c;
  memcpy(&c, sp->bytes + off, sizeof(c));
  return c;
}

// Sign-extends the low seven bits: 0x3F gives 63, 0x40 gives -64 and 0x7F gives -1.
int32_t Shift7(int32_t e) {
  int32_t s = e & 0x7F;
  return s >= 64 ? s - 128 : s;
}

// d added to a mantissa of an array with exponent e: d shifted left by e.
int32_t AddAt(int32_t m, int32_t d, int32_t e) {
  return vxf_sat32((int64_t)m + vxf_shl32(d, Shift7(e)));
}

int16_t LogGain(int32_t v) {
  return (
      int16_t)(vxf_sat32((int64_t)vx_log_q32(vxf_sat32((int64_t)2 * v * v), 4, 4, 4932) + 32768) >>
               16);
}

int32_t LevelOf(const vpb_minstat_state_t* t) { return vxf_shl32(t->noise[0], -t->e_noise); }

// Writes bin 0 alone, which is the bin LevelOf reads. With the exponents at 0 the mantissa is the
// level itself, so LevelOf returns v straight afterwards.
void ResetTo(vpb_minstat_state_t* t, int32_t v) {
  t->noise[0] = v;
  t->smooth[0] = v;
  t->floor_cand[0] = v;
  t->e_noise = 0;
  t->e_smooth = 0;
}

struct Mode {
  int32_t upper_cfg, lower_cfg, shape, range_floor;
};
// Byte offsets into the parameter block. Mode 3 has no lower bound; its -1 is never used as an
// offset because two_sided guards that read.
constexpr Mode kModes[3] = {{474, 454, 446, 450}, {514, 494, 448, 452}, {406, -1, 402, 404}};

}  // namespace

extern "C" {

int32_t efnn_tracker_rebias(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* t, int32_t one,
                            int32_t not_started, int32_t d) {
  if (cfg == nullptr || t == nullptr) return 2;
  if (one != 1) return 1;
  if (not_started != 0) return 0;
  const int32_t f = cfg->first_bin < 0 ? 0 : cfg->first_bin, l = cfg->last_bin;
  const int32_t w_count = cfg->n_sub;
  for (int32_t k = f; k <= l; ++k) {
    t->smooth[k] = AddAt(t->smooth[k], d, t->e_smooth);
    // The maximum at exponent 0 marks a minimum that holds no value yet. Adding a negative d would
    // turn it into an ordinary level, so both minima are left alone.
    if (t->act_min[k] == VX_MAX32 && t->e_act_min == 0) continue;
    t->act_min[k] = AddAt(t->act_min[k], d, t->e_act_min);
    t->act_min_sub[k] = AddAt(t->act_min_sub[k], d, t->e_act_min_sub);
  }
  for (int32_t w = 0; w < w_count; ++w) {
    for (int32_t k = f; k <= l; ++k) t->store[k][w] = AddAt(t->store[k][w], d, t->store_exp[w]);
  }
  // Runs after the stored minima have moved, since it rebuilds the overall minimum from them.
  for (int32_t k = f; k <= l; ++k) {
    int32_t best = VX_MAX32;
    int16_t best_e = 0;
    for (int32_t w = 0; w < w_count; ++w) {
      const int32_t m = t->store[k][w];
      const int16_t e = t->store_exp[w];
      if (w == 0) {
        best = m;
        best_e = e;
        continue;
      }
      // Compare at the smaller exponent.
      const int32_t ce = e < best_e ? e : best_e;
      // Neither shift count is positive, so no mantissa is scaled up and overflows. The winner is
      // stored with its own exponent, unshifted, and a tie keeps the earlier entry.
      const int32_t a = vxf_shl32(m, ce - e), b = vxf_shl32(best, ce - best_e);
      if (a < b) {
        best = m;
        best_e = e;
      }
    }
    t->min_u[k] = best;
    t->min_u_exp[k] = best_e;
  }
  for (int32_t k = f; k <= l; ++k) {
    t->noise[k] = AddAt(t->noise[k], d, t->e_noise);
    t->floor_cand[k] = t->noise[k];
  }
  return 0;
}

void efnn_feature_normalise(const efnn_speech_params_t* sp, efnn_speech_state_t* st, int32_t mode,
                            int32_t hold, int16_t gain) {
  if (mode < 1 || mode > 3) return;
  const int32_t i = mode - 1;
  const Mode& md = kModes[i];
  const bool two_sided = mode != 3;
  const int16_t x =
      mode == 1 ? st->band_diff_s1 : (mode == 2 ? st->band_diff_s2 : st->sector_frac[0]);
  // The suffixes do not follow the mode order: mode 2 writes level_in_c and mode 3 writes
  // level_in_b.
  int16_t* out = mode == 1 ? &st->level_in_a : (mode == 2 ? &st->level_in_c : &st->level_in_b);
  const vpb_minstat_cfg_t ucfg = CfgAt(sp, md.upper_cfg);
  vpb_minstat_cfg_t lcfg{};
  if (two_sided) lcfg = CfgAt(sp, md.lower_cfg);
  vpb_minstat_state_t* up = st->nf_upper_trk[i];
  vpb_minstat_state_t* lo = two_sided ? st->nf_lower_trk[i] : nullptr;
  int32_t c = LogGain(st->nf_gain);
  // nf_gain is only read here. Until it is updated, another call for the same mode with the same
  // new gain shifts the bounds again.
  if (two_sided && gain != st->nf_gain) {
    const int32_t gn = LogGain(gain), n = gn < 32767 ? gn : 32767, o = LogGain(st->nf_gain);
    const int32_t o16 = o < 32767 ? o : 32767;
    c = n;
    const int32_t not_started = st->nf_count[i] == 0;
    st->nf_lower[i] = vxf_sat16((int32_t)vxf_sat16(st->nf_lower[i] - n) + o16);
    efnn_tracker_rebias(&lcfg, lo, 1, not_started, o - n);
    st->nf_upper[i] = vxf_sat16((int32_t)vxf_sat16(st->nf_upper[i] - n) + o16);
    // The upper tracker follows 32767 - x, so its shift has the opposite sign. Going from o = 1000
    // to n = 1200 lowers both bounds by 200, which means -200 for the lower tracker and +200 for
    // this one.
    efnn_tracker_rebias(&ucfg, up, 1, not_started, n - o);
  }
  int32_t lower = two_sided ? st->nf_lower[i] : 0;
  int32_t r;
  if (hold != 0) {
    r = vxf_shl32(st->nf_range[i], 16);
  } else {
    if (up == nullptr || (two_sided && lo == nullptr)) return;
    if (!(st->mismatch <= S16(sp, 348) && st->nf_count[i] != 0)) {
      // Mirrored input: x = 30000 is tracked as 2767, and a level of 2767 reads back as an upper
      // bound of 30000. x = -1 gives 32768, hence the 32-bit v.
      int32_t v = 32767 - x;
      vx_level_tracker_update(&ucfg, up, &v, 0, 1, st->nf_count[i] == 0, st->nf_trk_len);
      st->nf_upper[i] = vxf_sat16(32767 - (int64_t)LevelOf(up));
    }
    int32_t span;
    if (two_sided) {
      int32_t v = x + 8192;
      vx_level_tracker_update(&lcfg, lo, &v, 0, 1, st->nf_count[i] == 0, st->nf_trk_len);
      int32_t l = vxf_sat16(LevelOf(lo)) - 8192;
      const int16_t spn = S16(sp, 436);
      // The permitted band for the lower bound moves against the log gain: spn = 4000 and c = 500
      // allow -4500 to 3500.
      const int16_t lmin = vxf_sat16(-(int32_t)spn - c), lmax = vxf_sat16((int32_t)spn - c);
      if (lmin > l) {
        l = lmin;
      } else if (lmax < l) {
        l = lmax;
      }
      st->nf_lower[i] = (int16_t)l;
      lower = l;
      span = vxf_sat16((int32_t)st->nf_upper[i] - st->nf_lower[i]);
    } else {
      lower = 0;
      span = st->nf_upper[i];
    }
    // During start-up the preset bounds are used for the output, while the trackers are pulled out
    // to x whenever it lies beyond their level. They therefore already enclose the recent input
    // when the presets stop applying.
    if (st->nf_count[i] < S16(sp, 352)) {
      if (S16(sp, 0) >= 0 || st->nf_count[i] == 0 || st->ext_active == 1) {
        st->nf_count[i] = (int16_t)(st->nf_count[i] + 1);
      }
      if (x > 32767 - (int32_t)vxf_sat16(LevelOf(up))) ResetTo(up, 32767 - x);
      if (two_sided) {
        if (LevelOf(lo) > x + 8192) ResetTo(lo, x + 8192);
        st->nf_lower[i] = S16(sp, 354);
        st->nf_upper[i] = S16(sp, 356);
        lower = st->nf_lower[i];
        span = vxf_sat16((int32_t)st->nf_upper[i] - st->nf_lower[i]);
      } else {
        st->nf_upper[i] = S16(sp, 358);
        span = st->nf_upper[i];
      }
    }
    const int16_t floor = S16(sp, md.range_floor);
    if (span < floor) span = floor;
    const int16_t shape = S16(sp, md.shape);
    const int32_t q = two_sided ? 4 : 1;
    if (shape == 4) {
      st->nf_range[i] = (int16_t)span;
      r = vxf_shl32(span, 16);
    } else {
      // q counts integer bits, so a two-sided span of 8192 stands for 4.0. Shape 1 takes the
      // fourth root (1.41), shape 2 the square root (2.0) and shape 3 the power 3/4 (2.83).
      const int32_t s1 = vx_sqrt_q32(vxf_shl32(span, 16), q, q);
      if (shape == 1) {
        r = vx_sqrt_q32(s1, q, q);
      } else if (shape == 2) {
        r = s1;
      } else if (shape == 3) {
        r = vxf_sat32(((int64_t)vx_sqrt_q32(s1, q, q) * s1) >> (31 - q));
      } else {
        return;
      }
      // A held frame divides by this rounded 16-bit value, so its result can differ slightly from
      // that of the frame that stored it.
      st->nf_range[i] = (int16_t)(vxf_sat32((int64_t)r + 32768) >> 16);
    }
  }
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(vxf_sat16(x - lower), r, &e);
  *out = (int16_t)(vxf_sat32((int64_t)vxf_shl32(m, e + 13) + 32768) >> 16);
}

}  // extern "C"
