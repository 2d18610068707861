// Level tracker and activity gate, and the single-microphone mute detector
// that shares its parameter and state records.
#include <stddef.h>

#include "vpb_level.h"
#include "vx_filter.h"
#include "vx_fixed.h"

// Tracks the smoothed energy of one signal, derives an activity threshold from its block minimum
// and gates a second block of samples against it. A mute detector puts the smoothed energy in
// `words[2]` and ends in vpb_level_track_update, which sets `active` and `floor_low`.
// vpb_level_gate_update reads all three, so it belongs after a detector in the same frame.
static_assert(sizeof(vpb_actgate_prm_t) == 20, "parameter record layout");
static_assert(offsetof(vpb_actgate_prm_t, floor_thr) == 12, "floor threshold at byte 12");
static_assert(offsetof(vpb_actgate_prm_t, mute_thr) == 16, "mute threshold at byte 16");
static_assert(sizeof(vpb_actgate_state_t) == 80, "state record is 80 bytes");
static_assert(offsetof(vpb_actgate_state_t, gate) == 58, "gate fields follow the user fields");

extern "C" {

void vpb_level_track_init(const vpb_actgate_prm_t* p, vpb_actgate_state_t* st) {
  for (int32_t i = 0; i < VPB_ACTGATE_WORDS; ++i) st->words[i] = VPB_ACTGATE_WORD_INIT;
  st->run_min = VX_MAX32;
  st->block_min = VX_MAX32;
  st->countdown = p->block_len;
  st->floor_low = 0;
  st->active = 1;
  for (int16_t& u : st->user) u = 0;
  st->gate = vpb_actgate_gate_t{0, 1, 1, 0, 0, 0, 0};
  for (int16_t& r : st->reserve) r = 0;
}

int32_t vpb_level_track_update(const vpb_actgate_prm_t* p, vpb_actgate_state_t* st, int32_t v) {
  st->countdown = vx_nz_or_minus1(st->countdown, p->block_len);
  vx_min_track3(&v, &st->run_min, &st->block_min, 16384, st->countdown);
  st->floor_low = st->block_min <= p->floor_thr ? 1 : 0;
  // 7372 / 4096 is about 1.8, so a `block_min` of 1000 gives 1799. A `block_min` still at VX_MAX32
  // saturates, and no level can exceed that, so `active` becomes 0.
  const int32_t t = vxf_sat32(((int64_t)st->block_min * 7372) >> 12);
  st->active = vxf_rnd(v, p->act_scale) > t ? 1 : 0;
  return t;
}

void vpb_level_gate_count(const vpb_actgate_prm_t* p, vpb_actgate_gate_t* g, int32_t gate_flag,
                          int32_t floor_low) {
  g->frames = (int16_t)(g->frames + 1);
  if (gate_flag != 0 && floor_low != 0) g->hits = (int16_t)(g->hits + 1);
  if (g->frames == p->window) {
    // A quarter of the window is enough: with `window` 50, 12 hits give 1. The decision then
    // stands until the next window closes.
    g->decision = g->hits >= (p->window >> 2) ? 1 : 0;
    g->hits = 0;
    g->frames = 0;
  }
}

void vpb_level_gate_update(const vpb_actgate_prm_t* p, vpb_actgate_state_t* st,
                           const int16_t* samples, int32_t n) {
  vpb_actgate_gate_t* g = &st->gate;
  if (g->use != 0) g->enable = (int16_t)(g->enable & g->mask);
  st->words[6] = vx_dot16_sat(samples, samples, n, 8);
  st->words[8] = vx_smooth32(st->words[8], st->words[6], 16384);
  g->flag = 0;
  // `active` is 0 or 1, so only bit 0 of `enable` counts. With `ratio_shift` 3, a tracked energy
  // of 8000 raises the flag while `words[8]` is below 1000.
  if ((st->active & g->enable) != 0 && vxf_shl32(st->words[2], -p->ratio_shift) > st->words[8])
    g->flag = 1;
  vpb_level_gate_count(p, g, g->flag, st->floor_low);
}

// Counts the muted calls in a row; `hold_len` of them raise `flag` and start
// the count again; an unmuted call clears both.
static void CountMuted(int16_t muted, int32_t hold_len, int16_t& counter, int16_t& flag) {
  if (muted != 0) {
    counter = (int16_t)(counter + 1);
  } else {
    counter = 0;
    flag = 0;
  }
  // With `hold_len` 3 the third muted call raises `flag`, which stays up through later muted calls
  // although the counter restarts.
  if (counter >= hold_len) {
    flag = 1;
    counter = 0;
  }
}

int32_t vpb_mute_detect_update_1ch(const vpb_actgate_prm_t* p, vpb_actgate_state_t* st,
                                   const int16_t* samples, int32_t n) {
  int32_t* w = st->words;
  // Saved before `w[1]` is overwritten: the smoother takes the previous energy, so a loud frame
  // reaches `w[2]` one call later.
  w[0] = w[1];
  w[1] = vx_dot16_sat(samples, samples, n, 8);
  w[2] = vx_smooth32(w[2], w[0], 16384);
  int16_t& mute = st->user[0];
  int16_t& counter = st->user[2];
  int16_t& hold = st->user[3];
  mute = w[2] < p->mute_thr ? 1 : 0;
  CountMuted(mute, p->hold_len, counter, hold);
  return vpb_level_track_update(p, st, w[2]);
}

int32_t ef_mute_detect_update(const vpb_actgate_prm_t* p, vpb_actgate_state_t* st,
                              const int16_t* first, const int16_t* second, int32_t n) {
  int32_t* w = st->words;
  w[0] = w[1];
  w[3] = w[4];
  w[1] = vx_dot16_sat(first, first, n, 8);
  w[4] = vx_dot16_sat(second, second, n, 8);
  // Each smoothed toward the previous frame's energy.
  w[2] = vx_smooth32(w[2], w[0], 16384);
  w[5] = vx_smooth32(w[5], w[3], 16384);
  int16_t& first_weak = st->user[0];
  int16_t& second_weak = st->user[1];
  int16_t& counter = st->user[2];
  int16_t& done = st->user[3];
  // Weak means over 16 times below the other input, or under the mute threshold: `w[5]` at 32000
  // gives 2000, so `w[2]` at 1999 is weak.
  first_weak = (w[5] >> 4) > w[2] || p->mute_thr > w[2] ? 1 : 0;
  second_weak = (w[2] >> 4) > w[5] || p->mute_thr > w[5] ? 1 : 0;
  // Only the first input drives the hold count and the level tracker.
  CountMuted(first_weak, p->hold_len, counter, done);
  return vpb_level_track_update(p, st, w[2]);
}

}  // extern "C"
