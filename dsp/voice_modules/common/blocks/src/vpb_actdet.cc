// Frame-energy activity detector: fast and slow noise floors, the spread of
// the slow floor, a four-part windowed minimum and a level-derived bound give
// a floor reference; the level's log distance to it becomes a smoothed SNR
// weight, compared with two thresholds (one with hangover).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vpb_suppress.h"
#include "vx_fixed.h"

static_assert(sizeof(vpb_actdet_state_t) == 136, "activity detector state is 136 bytes");
static_assert(offsetof(vpb_actdet_state_t, ceiling) == 16 &&
                  offsetof(vpb_actdet_state_t, level_gate) == 32 &&
                  offsetof(vpb_actdet_state_t, raw_flag) == 36 &&
                  offsetof(vpb_actdet_state_t, hang_count) == 60 &&
                  offsetof(vpb_actdet_state_t, snr_smoothed) == 64 &&
                  offsetof(vpb_actdet_state_t, minima) == 96 &&
                  offsetof(vpb_actdet_state_t, bound) == 120,
              "activity detector offsets");
// Fourteen 2-byte values; vpb_actdet_init reads indices 0 to 13, so a parameter added there
// changes this size too.
static_assert(sizeof(vpb_actdet_cfg_t) == 28, "activity detector parameters are 14 values");

namespace {

constexpr int32_t kBoundStart = 8389;

int32_t Square(int16_t c) { return vxf_mul16(c, c); }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Add(int32_t a, int32_t b) { return vxf_sat32((int64_t)a + b); }

// Runs first in a frame, so the weight, smoothed_weight and bound it reads are those the previous
// frame left behind.
void TrackFloor(vpb_actdet_state_t* st, int32_t level) {
  // The coefficient grows with the last SNR weight: 29490 at weight 0, 32734 at weight 32767.
  const int32_t a = vxf_sat16(29490 + (((int32_t)st->weight * 3244 + 16384) >> 15));
  int32_t f = st->fast_floor;
  // part is about a fifth of the floor. For f = 10000 it is 2000: a level under 2000 uses a, one
  // from 2000 to 10000 uses 32702, and one above 10000 uses 32765, and then only while
  // smoothed_weight is at most 16383, so likely activity does not lift the floor.
  const int32_t part = vxf_shl32((int32_t)(((int64_t)f * 820 * 2 + 0x8000) >> 16), 3);
  if (level < Min(f, part)) {
    f = vx_smooth32(f, level, a);
  } else if (level > Max(f, part)) {
    if (st->smoothed_weight <= 16383) f = vx_smooth32(f, level, 32765);
  } else {
    f = vx_smooth32(f, level, 32702);
  }
  // A floor of zero is reseeded from the slow floor, which at this point still has its value from
  // the previous frame.
  if (f == 0) f = st->slow_floor;
  st->fast_floor = f;
  st->slow_floor = vx_smooth32(st->slow_floor, level, a);
  st->slow_floor_avg = vx_smooth32(st->slow_floor_avg, st->slow_floor, 32440);
  st->fast_floor_avg = vx_smooth32(st->fast_floor_avg, st->fast_floor, 32440);

  // The deviation is normalised before squaring to keep its precision, and the square carries the
  // exponent 2n. For d = 1000, n is 21 and dn is 2097152000; the root taken with the exponent
  // leads back to 1000. A zero deviation takes n = 0.
  const int32_t d = vx_abs32(vxf_sat32((int64_t)st->slow_floor - st->slow_floor_avg));
  const int32_t n = d == 0 ? 0 : vxf_norm32(d);
  const int32_t dn = d << n;
  const int32_t sq = vxf_sat32(((int64_t)dn * vxf_round16(dn)) >> 15);
  st->spread = vx_bfp_smooth(st->spread, sq, 32114, &st->spread_exp, 2 * n);
  int32_t sd = vx_sqrt_q32(st->spread, -st->spread_exp, 0);
  // c11 is a factor in which 8192 means 1, so that value skips the multiplication.
  if (st->c11 != 8192) sd = vxf_shl32(vxf_rnd(sd, st->c11), 2);
  const int32_t candidate = vxf_sat32((int64_t)st->slow_floor_avg - sd);

  const int32_t c12 = st->c12;
  st->subwin_count = vx_nz_or_minus1(st->subwin_count, c12);
  const int32_t idx = st->subwin_index & 3;
  // A count of c12 - 1 opens a sub-window and overwrites the old minimum in its slot; later frames
  // can only lower it.
  if (st->subwin_count == c12 - 1) {
    st->minima[idx] = candidate;
  } else {
    st->minima[idx] = Min(st->minima[idx], candidate);
  }
  if (st->subwin_count == 0) {
    // window_min changes only when a sub-window closes. Until four have closed, unopened slots
    // still hold the 0 from init, so the minimum cannot exceed 0. The index then steps 0, 3, 2, 1,
    // 0.
    st->window_min = Min(Min(st->minima[0], st->minima[1]), Min(st->minima[2], st->minima[3]));
    st->subwin_index = (int16_t)((idx != 0 ? idx : 4) - 1);
  }
  // The candidate is an average minus a deviation and can be negative, which makes no usable
  // floor.
  if (st->window_min < 0) st->window_min = st->fast_floor_avg;
  st->floor_ref = Max(Max(st->window_min, st->fast_floor_avg), st->bound);
}

int32_t Log(int32_t x) { return vx_log_q32(x, 0, 4, 4932); }
int32_t Scaled(int32_t x) { return vxf_shl32(vxf_rnd(x, 6020), 3); }     // 1.4697 x
// 10/8: ten times a logarithm with 4 integer bits, read as decibels with 7 integer bits.
int32_t Db(int32_t diff) { return vxf_shl32(vxf_rnd(diff, 20480), 1); }  // 1.25 x

void UpdateSnr(vpb_actdet_state_t* st, int32_t level) {
  // The added 168 keeps the logarithm's argument off zero in silence; with level and floor both 0
  // the two logarithms match and the distance is 0.
  const int32_t l0 = Log(Add(level, 168));
  const int32_t l1 = Log(Add(Scaled(st->floor_ref), 168));
  const int32_t l2 = Log(Add(Scaled(st->window_min), 168));
  const int32_t u = Db(vxf_sat32((int64_t)l0 - l1));
  const int32_t v = Db(vxf_sat32((int64_t)l0 - l2));
  // The level cancels in v - u, which leaves the decibel distance of floor_ref above window_min.
  // UpdatePeak compares it with c[5] and c[6].
  st->log_ratio = vxf_round16(vxf_sat32((int64_t)v - u));
  st->snr_smoothed = vx_smooth32(st->snr_smoothed, u, st->c0_7[4]);
  // Logistic curve: 0x400000 stands for 1 and p for e to the minus SNR. An SNR of 0 makes both
  // terms of the divisor equal and gives a weight of one half; a higher SNR moves it towards 1.
  const int32_t p = vx_pow2_q32(vxf_neg32(st->snr_smoothed), 7, 9, 11819);
  const int32_t w32 = vx_div_q32(0x400000, Add(0x400000, p), 0);
  st->weight = vxf_round16(w32);
  const int32_t mix =
      vxf_sat32((int64_t)vxf_mul16(st->weight, 29490) + vxf_mul16(st->smoothed_weight, 3277));
  st->smoothed_weight = vxf_round16(mix);
}

void UpdatePeak(vpb_actdet_state_t* st, int32_t level) {
  const int16_t* c = st->c0_7;
  // The counter stops at 32767 instead of wrapping, so the start-up phase below is not entered
  // again.
  if (st->frame_count < 32767) ++st->frame_count;
  if (st->frame_count < c[7]) {
    st->bound = st->bound_init;
  } else if (st->frame_count == c[7]) {
    st->bound = st->bound_candidate;
  }
  if (st->frame_count > 10 && level > st->level_gate && st->floor_ref > kBoundStart) {
    // Uses the smoothed level of earlier frames, because this frame's level is mixed in at the end
    // of the function.
    st->bound_candidate = vxf_rnd(st->smoothed_level, c[2]);
    if (st->bound_candidate > st->bound) {
      // The bound rises at once but falls reluctantly: the candidate must be under about a
      // hundredth of it (10009 for a bound of 1000000), and reset_count must reach 6 on frames
      // with a large log_ratio. Frames with a small log_ratio count back down, even below zero.
      st->bound = st->bound_candidate;
    } else if (st->bound_candidate < (int32_t)(((int64_t)st->bound * 328) >> 15)) {
      if (st->log_ratio > c[5]) {
        if (st->reset_count < 32767) ++st->reset_count;
        if (st->reset_count > 5) {
          st->reset_count = 0;
          if (st->min_limit > st->window_min) st->bound = st->bound_candidate;
        }
      } else if (st->log_ratio < c[6]) {
        if (st->reset_count > -32768) --st->reset_count;
      }
    }
    if (st->bound > st->ceiling) st->bound = st->ceiling;
  }
  st->smoothed_level = vx_smooth32(st->smoothed_level, level, 29490);
}

void Decide(vpb_actdet_state_t* st) {
  const int16_t* c = st->c0_7;
  st->raw_flag = st->smoothed_weight > c[0];
  if (st->raw_flag) {
    if (st->run_count < 32767) ++st->run_count;
    st->active = 1;
  } else {
    // Only a run of at least five raw detections loads the hangover. This frame already uses one
    // count, so c[3] = 3 keeps active set for three frames after the run. A shorter run leaves the
    // remaining count as it was.
    if (st->run_count > 4) st->hang_count = c[3];
    if (st->hang_count > 0) {
      --st->hang_count;
      st->active = 1;
    } else {
      st->active = 0;
    }
    st->run_count = 0;
  }
  st->second_flag = st->smoothed_weight > c[1];
}

}  // namespace

extern "C" {

// Expects 14 values and a valid state. The first eight are kept as given; c[8], c[9], c[10] and
// c[13] are squared to become limits on levels.
void vpb_actdet_init(const int16_t* c, vpb_actdet_state_t* st) {
  memset(st, 0, sizeof *st);
  for (int32_t i = 0; i < 8; ++i) st->c0_7[i] = c[i];
  st->ceiling = Square(c[8]);
  st->bound_init = Square(c[9]);
  st->min_limit = Square(c[10]);
  st->c11 = c[11];
  st->c12 = c[12];
  st->level_gate = Square(c[13]);
  st->subwin_count = c[12];
  st->subwin_index = 0;
  st->bound = kBoundStart;
  st->bound_candidate = st->bound_init;
}

// Clears the whole state, so new parameters in mid-stream also discard the learned floors,
// counters and hangover.
int32_t vpb_actdet_set_cfg(const vpb_actdet_cfg_t* cfg, vpb_actdet_state_t* st) {
  if (cfg == nullptr || st == nullptr) return -1;
  vpb_actdet_init(cfg->c, st);
  return 0;
}

// The order matters: the SNR needs this frame's floor_ref and window_min, the bound needs the new
// log_ratio, and the decision needs the new smoothed_weight. The bound set here reaches floor_ref
// in the next frame.
void vpb_actdet_update(vpb_actdet_state_t* st, int32_t level) {
  TrackFloor(st, level);
  UpdateSnr(st, level);
  UpdatePeak(st, level);
  Decide(st);
}

void vpb_actdet_process_frame(vpb_actdet_state_t* st, const int32_t* values, int32_t q,
                              int32_t count, int32_t n) {
  // The 64-bit sum cannot overflow for any int32 count. For q = 20 it is shifted right by 10 when
  // n is 256 and by 9 otherwise, then saturated.
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += values[i];
  const int32_t sh = q - (n == 256 ? 30 : 29);
  const int64_t v = sh >= 0 ? vx_shl64_sat(sum, sh) : vxf_asr64(sum, -sh);
  vpb_actdet_update(st, vxf_sat32(v));
}

}  // extern "C"
