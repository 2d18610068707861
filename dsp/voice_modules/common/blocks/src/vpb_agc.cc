// Level-and-ratio estimator with gain control: a decibel level followed by a
// peak and a valley tracker, an activity decision from their ratio (or from
// outside), a held energy level and the gain that brings it to the target.
#include "vpb_level.h"
#include "vx_fixed.h"

namespace {

// v x 2^k saturated; a negative k shifts right with round half up.
int32_t Scale(int32_t v, int32_t k) { return k >= 0 ? vxf_shl32(v, k) : vxf_shr_rnd32(v, -k); }

// sat32((a x w) >> e) with the product exact in 64 bits.
int32_t WeightedTerm(int32_t a, int32_t w, int32_t e) {
  return vxf_sat32(vxf_asr64((int64_t)a * w, e));
}

// The two weights add up to 32767, so with e = 15 a steady input settles a fraction of 1/32768
// short of itself. A larger w follows the new level faster.
int32_t Track(int32_t kept, int32_t lev, int16_t w, int32_t e) {
  return vxf_sat32((int64_t)WeightedTerm(kept, 32767 - w, e) + WeightedTerm(lev, w, e));
}

}  // namespace

extern "C" {

void vx_blk_init(const vx_blk_cfg_t* c, vx_blk_state_t* st) {
  if (c == nullptr || st == nullptr) return;
  *st = vx_blk_state_t{};
  st->e0 = 15;
  st->o = 8;
  st->e4 = 15;
  st->e6 = 15;
  st->e8 = 10;
  // Above any level, since levels here are at most 0, so the first frame pulls the valley straight
  // to its own level. The peak starts at 0 and decays downwards.
  st->valley = 0x3FFFFFFF;
}

// The value takes part in the decision only while VX_BLK_MODE_DECIDES is set in the configuration.
void vx_blk_set_mode(const vx_blk_cfg_t* /*c*/, vx_blk_state_t* st, int32_t v) {
  if (st != nullptr) st->mode = v;
}

// Changes the caller's configuration, not the state; from then on the peak-to-valley ratio
// decides.
void vx_blk_clear_flag(vx_blk_cfg_t* c) {
  if (c != nullptr) c->flags &= ~(uint32_t)VX_BLK_MODE_DECIDES;
}

// A disabled block writes a zero gain and leaves the trackers, held level and hangover as they
// were. Otherwise the steps run from level to trackers, decision, raw gain and limited gain, and
// most results are stored at the end.
void vx_blk_process(const vx_blk_cfg_t* c, vx_blk_state_t* st, int32_t e, int32_t q, int32_t k) {
  if (c == nullptr || st == nullptr) return;
  const uint32_t f = c->flags;
  if ((f & VX_BLK_ENABLE) == 0) {
    st->gain = 0;
    st->gain_q = 0;
    return;
  }
  const int32_t e0 = st->e0, o = st->o, e4 = st->e4, e6 = st->e6, e8 = st->e8;
  const int32_t offset = Scale(c->offset, q - 31);
  const int32_t target = Scale(c->target, q - 15);
  const int32_t goff = Scale(c->gain_offset, q - 15);
  const int16_t wp = vxf_lo16(Scale(c->peak_w, e0 - 15));
  const int16_t wv = vxf_lo16(Scale(c->valley_w, e0 - 15));
  const int32_t thr = Scale(c->ratio_thr, e4 - 15);
  const int16_t wr = vxf_lo16(Scale(c->rise_w, e6 - 15));
  const int16_t wf = vxf_lo16(Scale(c->fall_w, e6 - 15));
  // The held level is read back in the current q without rescaling, so successive calls must use
  // the same q unless k = 1 restarts it from init_held.
  const int32_t held = k == 1 ? Scale(c->init_held, q - 15) : st->held;

  // Level in dB, Q(31 - O); a positive logarithm reads as -2.
  const int32_t l = vx_log_q32(vxf_sat32((int64_t)e + offset), 31 - q, o, 4932);
  const int32_t lev = l > 0 ? -2 : vxf_sat32((int64_t)10 * l);

  // A level above the peak, or below the valley, replaces the kept value at once; in the other
  // direction the tracker drifts by its weight.
  const int32_t peak = Track(st->peak > lev ? st->peak : lev, lev, wp, e0);
  const int32_t valley = Track(st->valley < lev ? st->valley : lev, lev, wv, e0);

  // Both values are decibels at or below 0, so a wide spread gives a small ratio: a peak of -20
  // over a valley of -60 is a third, about 10923. Activity means a ratio under the threshold.
  const int32_t r = vxf_sat16(vx_div_q32(peak, valley, 31 - e4));
  const int32_t ratio_flag = thr > r ? 1 : 0;

  int32_t d = (f & VX_BLK_MODE_DECIDES) != 0 ? st->mode : ratio_flag;
  // The shift floors to whole decibels, so the test catches peaks below -60 dB; exactly -60 still
  // passes.
  if ((f & VX_BLK_QUIET_INACTIVE) != 0 && (peak >> (31 - o)) <= -61) d = 0;

  int32_t active;
  int8_t hang = st->hangover;
  if ((f & VX_BLK_HANGOVER) != 0) {
    if (d == 1) {
      // Ten counts give nine more active frames, since the step from 1 to 0 already reads as
      // inactive.
      hang = 10;
      active = 1;
    } else if (hang > 0) {
      --hang;
      active = hang > 0 ? 1 : 0;
    } else {
      hang = 0;
      active = 0;
    }
  } else {
    active = d != 0 ? 1 : 0;
  }

  // Gain 1 in the e8 format, less one step: 1023 for e8 = 10.
  const int32_t unity = (int32_t)((1u << e8) - 1u);
  int32_t decision, g, held_new;
  if (active != 0) {
    decision = (f & VX_BLK_HANGOVER) != 0 ? 1 : d;
    held_new = e;
    if ((f & VX_BLK_SLOW_RELEASE) != 0) {
      // The held level rises at once and falls by a share of the gap: held 1000, e 200 and
      // release_w 16384 give 600.
      const int32_t gap = vxf_sat32((int64_t)(held > e ? held : e) - e);
      held_new = vxf_sat32((int64_t)e + (((int64_t)gap * c->release_w) >> 15));
    }
    g = vxf_sat16(vx_div_q32(target, vxf_sat32((int64_t)held_new + goff), 31 - e8));
    if ((f & VX_BLK_UNITY_FLOOR) != 0 && g < unity) g = unity;
  } else {
    decision = 0;
    g = unity;
    held_new = (f & VX_BLK_RESET_HELD) != 0 ? target : held;
  }

  const int32_t old = st->gain;
  int32_t gnew;
  if ((f & VX_BLK_STEP_LIMIT) == 0) {
    // A falling gain uses the fall weight, a rising one the rise weight.
    const int32_t w = old > g ? wf : wr;
    gnew = vxf_sat16(((int64_t)old * (32767 - w) + (int64_t)g * w) >> e6);
  } else {
    const int32_t a = (c->rise_w >> 1) < 16384 ? (c->rise_w >> 1) : 16384;
    const int32_t b = (c->fall_w >> 1) < 16384 ? (c->fall_w >> 1) : 16384;
    const int32_t u16 = vxf_sat16(unity);
    // The limits are relative to at least unity; otherwise a gain of 0 could not climb. For gm =
    // 1023 and both weights 1638, the new gain stays between 972 and 1074.
    const int32_t gm = old > u16 ? old : u16;
    const int32_t hi = vxf_round16(vxf_sat32((int64_t)4 * vxf_sat16(16384 + a) * gm));
    const int32_t lo = vxf_round16(vxf_sat32((int64_t)4 * (16384 - b) * gm));
    gnew = g < hi ? g : hi;
    if (gnew < lo) gnew = lo;
  }

  // Once an active gain has met its raw value, it is frozen for further active frames. An inactive
  // frame clears converged and lets the gain move again.
  if ((f & VX_BLK_FREEZE) != 0) {
    if (decision == 1 && st->converged == 1) {
      gnew = old;
    } else if (decision == 0) {
      st->converged = 0;
    } else if (st->converged == 0 && gnew == g) {
      st->converged = 1;
    }
  }

  st->decision = decision;
  st->ratio_flag = ratio_flag;
  st->raw_gain = g;
  st->energy = e;
  st->energy_q = (int16_t)q;
  st->level = lev;
  st->peak = peak;
  st->valley = valley;
  st->gain = gnew;
  st->gain_q = (int16_t)e8;
  st->ratio = r;
  st->held = held_new;
  st->hangover = hang;
}

}  // extern "C"
