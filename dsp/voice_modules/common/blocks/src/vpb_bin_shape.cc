// Per-bin shaping of the EF stage's gain arrays: smoothing across frequency by
// bands, rise/fall smoothing toward a target, the gated kept copy, the stage
// enable decision that gates it, and the decaying per-bin gain floor.
#include <stddef.h>
#include <stdint.h>

#include "vpb_suppress.h"
#include "vx_fixed.h"

// Shapes per-bin gains in place on the arrays of a shared gain record. One method levels x within
// bands, one moves x toward the target z, one carries x into the kept copy a, and another raises
// the gains g where the scaled spectrum falls under a decaying floor. The stage decision is worked
// out separately from feature bits and flags; the kept copy reads that record's a_flag and mode,
// not its run result.
static_assert(sizeof(vpb_stage_decision_t) == 28, "decision record is 28 bytes");
static_assert(offsetof(vpb_stage_decision_t, mode) == 14 &&
                  offsetof(vpb_stage_decision_t, d_index) == 16 &&
                  offsetof(vpb_stage_decision_t, e_index) == 20 &&
                  offsetof(vpb_stage_decision_t, e1) == 24,
              "decision record offsets");

namespace {

// Rounded upper half: add 0x8000 with saturation, keep the upper 16 bits.
int16_t Hi(int32_t v) { return vxf_round16(v); }
// Doubling makes a Q15 factor times a 16-bit value land in the upper half, where Hi picks it up.
int32_t Q(int32_t a, int32_t b) { return vxf_sat32((int64_t)a * b * 2); }

}  // namespace

extern "C" {

// The order of tests sets their priority: the e2 test comes last and can turn the stage back on.
// With features 0x00C, mode 1, d_flag 0 and e2 set, run goes 1, 0, 1. A stage that does not run
// gets all its indices set to -1.
void vpb_stage_enable_decide(uint32_t features, vpb_stage_decision_t* d) {
  int32_t run = 1;
  if ((features & 0x001u) != 0 && (features & 0x200u) != 0) {
    run = d->a_flag != 0;
    if ((features & 0x010u) != 0 && (d->b_flag != 0 || d->c_flag != 0)) run = 1;
  }
  if (d->mode == 1) {
    if ((features & 0x004u) != 0) run = run && d->d_flag != 0;
    if ((features & 0x002u) != 0) run = run && d->e1 != 0;
    if ((features & 0x008u) != 0) run = run || d->e2 != 0;
  }
  d->run = (int16_t)run;
  if (run == 0) {
    d->a_index = d->b_index = d->c_index = d->d_index = -1;
    d->e_index = -1;
  }
}

void vpb_bin_band_smooth(const vpb_shape_cfg_t* cfg, vpb_gain_shape_t* g,
                         const vpb_shape_bands_t* bands) {
  const int32_t nb = bands->sel0 > bands->sel1 ? 19 : 16;
  int16_t saved[VPB_SHAPE_BINS];
  const int32_t keep = cfg->k_keep < VPB_SHAPE_BINS ? cfg->k_keep : VPB_SHAPE_BINS;
  // The lowest bins still count in the band means, but get their own values back at the end.
  for (int32_t k = 0; k < keep; ++k) saved[k] = g->x[k];
  int16_t v[19];
  // All means are taken before the first fill, since filling overwrites the bins they come from.
  for (int32_t b = 0; b < nb; ++b) {
    int32_t sum = 0;
    for (int32_t k = bands->e[b]; k < bands->e[b + 1]; ++k) sum = vxf_sat32((int64_t)sum + g->x[k]);
    v[b] = Hi(vxf_sat32((int64_t)bands->w[b] * sum));
  }
  auto fill = [&](int32_t b, int16_t val) {
    for (int32_t k = bands->e[b]; k < bands->e[b + 1]; ++k) g->x[k] = val;
  };
  // An edge band has one neighbour, so it is blended with that alone: means 1000 and 600 with s =
  // 16384 give 800.
  fill(0, vxf_sat16((int32_t)v[1] + Hi(Q(cfg->s[0], vxf_sat16((int32_t)v[0] - v[1])))));
  for (int32_t b = 1; b < nb - 1; ++b) {
    const int16_t nsum = vxf_sat16((int32_t)v[b - 1] + v[b + 1]);
    // With r = 8192 and s = 16384, means 400, 800 and 600 give 650 for the middle band.
    const int64_t tot = (int64_t)g->r[b] * nsum + (int64_t)cfg->s[b] * v[b];
    fill(b, Hi(vxf_sat32(2 * tot)));
  }
  fill(nb - 1, vxf_sat16((int32_t)v[nb - 2] +
                         Hi(Q(cfg->s[nb - 1], vxf_sat16((int32_t)v[nb - 1] - v[nb - 2])))));
  for (int32_t k = 0; k < keep; ++k) g->x[k] = saved[k];
}

void vpb_bin_smooth_asym(const vpb_shape_cfg_t* cfg, vpb_gain_shape_t* g) {
  const int32_t n = g->n < VPB_SHAPE_BINS ? g->n : VPB_SHAPE_BINS;
  for (int32_t k = 1; k < n; ++k) {
    int16_t t = g->z[k];
    if (k < g->m && (cfg->control & 4u) != 0 && g->t != nullptr) {
      // The scale is Q14, so 16384 leaves the target unchanged.
      t = Hi(vxf_sat32((int64_t)Q(g->z[k], g->t[k + 17]) * 2));
    }
    // The factor is the share of the old distance that is kept, so a larger one is slower: x =
    // 1000, target 2000 and 24576 give 1250.
    const int32_t c = g->x[k] < t ? cfg->c_rise : cfg->c_fall;
    const int16_t d = vxf_sat16((int32_t)g->x[k] - t);
    g->x[k] = vxf_sat16((int32_t)t + Hi(Q(c, d)));
  }
}

void vpb_bin_smooth_gated(const vpb_shape_cfg_t* cfg, vpb_gain_shape_t* g,
                          const vpb_stage_decision_t* d) {
  const int32_t n = g->n < VPB_SHAPE_BINS ? g->n : VPB_SHAPE_BINS;
  // A plain copy also restarts the smoothing, because later calls continue from a.
  const bool copy = d->a_flag != 0 || (d->mode != 0 && (cfg->override & 1u) == 0);
  for (int32_t k = 0; k < n; ++k) {
    if (copy) {
      g->a[k] = g->x[k];
      continue;
    }
    const int32_t c = g->x[k] > g->a[k] ? cfg->k_rise : cfg->k_fall;
    const int16_t diff = vxf_sat16((int32_t)g->a[k] - g->x[k]);
    g->a[k] = vxf_sat16((int32_t)g->x[k] + (Q(c, diff) >> 16));
  }
}

void vpb_bin_gain_floor(const vpb_shape_cfg_t* cfg, vpb_gain_shape_t* g) {
  const int32_t n = g->n < VPB_SHAPE_BINS ? g->n : VPB_SHAPE_BINS;
  const int32_t shift = (int32_t)g->e_s - g->e_g + 16;
  int32_t c = (int32_t)cfg->floor_start * 65536;
  for (int32_t k = 1; k < n; ++k) {
    const vx_pair32_t z = vx_cscale32(g->s[2 * k], g->s[2 * k + 1], g->g[k], shift);
    // The floor decays before its first use, so bin 1 already sees one step of decay.
    c = vxf_rnd(c, cfg->floor_decay);
    int32_t m = vxf_sat32((int64_t)vxf_abs32(z.first) + vxf_abs32(z.second));
    // At least 2 here means at least 1 after the halving below, so the divisor is never zero.
    if (m < 2) m = 2;
    if (k >= g->m) m >>= 1;
    if (c > m) {
      int16_t e = 0;
      const int32_t q = vx_div_bfp32(c, m, &e);
      const int16_t q16 = vxf_round16(q);
      // The gain grows by c / m, so 4096 at a ratio of 2 becomes 8192, with the result capped at
      // 16384. A zero gain stays zero.
      const int32_t prod = vxf_shl32((int32_t)q16 * g->g[k], e + 1);
      const int16_t r = vxf_round16(prod);
      g->g[k] = r < 16384 ? r : (int16_t)16384;
    }
  }
}

}  // extern "C"
