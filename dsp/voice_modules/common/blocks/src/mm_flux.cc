// Spectral-change history: the rise of the spectrum above a quiet-frame
// reference, kept for 40 frames split by periodicity, two tracked levels,
// and the quiet decision that renews the reference.
#include <string.h>

#include "mm_pitch.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(mm_flux_state_t) == MM_FLUX_BYTES, "spectral-change record on the DSP");
#endif

namespace {

int32_t Shift7(int32_t s) { return (int32_t)(int8_t)(uint8_t)((s & 0x7F) << 1) >> 1; }

int32_t LevelOf(const vpb_minstat_state_t* t) { return vxf_shl32(t->noise[0], -t->e_noise); }

// The shared division's value: its mantissa shifted by (exponent - 31).
int32_t Mean(int32_t num, int32_t den) {
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(num, den, &e);
  return vxf_shl32(m, e - 31);
}

// Its mantissa shifted by its exponent taken as a 7-bit amount.
int32_t Ratio(int32_t num, int32_t den) {
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(num, den, &e);
  return vxf_shl32(m, Shift7(e));
}

}  // namespace

extern "C" int32_t mm_flux_init(const vpb_minstat_cfg_t* cfg, mm_flux_state_t* st, int32_t wide) {
  if (cfg == nullptr) return -1;
  const uint32_t a = vx_level_tracker_init(&cfg[0], nullptr);
  const uint32_t b = vx_level_tracker_init(&cfg[1], nullptr);
  if (st == nullptr) return (int32_t)(sizeof(mm_flux_state_t) + a + b);
  memset(st, 0, sizeof(*st));
  uint8_t* at = reinterpret_cast<uint8_t*>(st) + sizeof(mm_flux_state_t);
  st->tracker_a = reinterpret_cast<vpb_minstat_state_t*>(at);
  vx_level_tracker_init(&cfg[0], at);
  st->tracker_b = reinterpret_cast<vpb_minstat_state_t*>(at + a);
  vx_level_tracker_init(&cfg[1], at + a);
  st->scale = 196608;
  st->level_min = 27000;
  st->level_floor = vxf_sat32((int64_t)27000 - 5400);
  st->bins = (int16_t)(wide == 1 ? 513 : 257);
  return 0;
}

extern "C" void mm_flux_update(const mm_flux_params_t* params, mm_pitch_t* per,
                               const vpb_minstat_cfg_t* cfg, mm_flux_state_t* st, int32_t shift,
                               const int16_t* x) {
  const int32_t s = Shift7(shift);
  int32_t n = per->bins;
  if (n > 257) n = 257;  // the reference holds 257 entries
  // 1. Spectral change against the reference.
  int32_t sum = 0, c = 0;
  if (n > 0) {
    for (int32_t i = 0; i < n; ++i) {
      sum = vxf_sat32((int64_t)sum + vxf_shl32(x[i], s));
      const int16_t ref = vxf_sat16(vxf_shl32(st->reference[i], -s));
      c = vxf_sat32((int64_t)c + vxf_shl32(vxf_sat16((int32_t)x[i] - ref), s));
    }
    if (c < 0) c = 54;
  }
  st->sum_all = sum;
  // 2. This frame's class.
  st->change = c;
  st->count_quiet_class = 0;
  st->count_periodic_class = 0;
  const int32_t f = per->position >= params->p_thr ? 1 : 0;
  // 3. History.
  if (st->hist_count < MM_FLUX_HISTORY) {
    st->hist_change[st->hist_count] = c;
    st->hist_periodic[st->hist_count] = f;
    st->hist_count = (int16_t)(st->hist_count + 1);
  } else {
    if (st->hist_periodic[0] == 0) {
      st->count_quiet_class = -1;
    } else {
      st->count_periodic_class = -1;
    }
    memmove(st->hist_change, st->hist_change + 1, sizeof(int32_t) * (MM_FLUX_HISTORY - 1));
    memmove(st->hist_periodic, st->hist_periodic + 1, sizeof(int32_t) * (MM_FLUX_HISTORY - 1));
    st->hist_change[MM_FLUX_HISTORY - 1] = c;
    st->hist_periodic[MM_FLUX_HISTORY - 1] = f;
  }
  // 4. Recount.
  int32_t s0 = 0, s1 = 0;
  for (int32_t i = 0; i < st->hist_count; ++i) {
    if (st->hist_periodic[i] == 0) {
      s0 = vxf_sat32((int64_t)s0 + st->hist_change[i]);
      st->count_quiet_class = (int16_t)(st->count_quiet_class + 1);
    } else {
      s1 = vxf_sat32((int64_t)s1 + st->hist_change[i]);
      st->count_periodic_class = (int16_t)(st->count_periodic_class + 1);
    }
  }
  // 5. Class means.
  const int32_t m0 =
      st->count_quiet_class > 0 ? Mean(s0, st->count_quiet_class) : st->mean_quiet_prev;
  const int32_t m1 = st->count_periodic_class > 0 ? Mean(s1, st->count_periodic_class) : s1;
  // 6, 7. Excess of the periodic frames.
  const int32_t ex = vxf_sat32((int64_t)m1 - m0);
  st->excess = ex > 0 ? ex : 0;
  st->mean_quiet = st->mean_quiet_prev = c < m0 ? c : m0;
  // No excess is no ratio, whatever the divisor (0 / 0 would read as the
  // largest ratio and keep a silent input from ever being quiet).
  st->excess_ratio =
      st->excess == 0 ? 0 : Ratio(st->excess, vxf_sat32(128 * (int64_t)st->mean_quiet_prev));
  // 8. Tracker A (its first frame is the periodicity record's).
  // The trackers read their configured bins: the result word is entry 0,
  // any further bin reads 0 rather than past the word.
  int32_t value[VPB_MINSTAT_MAX_BINS] = {st->tracker_a_out};
  vx_level_tracker_update(&cfg[0], st->tracker_a, value, 0, 1, per->started == 0, n);
  per->started = 1;
  st->level_a = LevelOf(st->tracker_a);
  // 9. Minimum after the first 130 frames.
  int32_t l = st->level_min;
  if (st->frames_seen <= 129) {
    st->frames_seen = (int16_t)(st->frames_seen + 1);
  } else {
    l = st->level_a < st->level_min ? st->level_a : st->level_min;
    st->level_min = l;
  }
  st->level_floor = vxf_sat32((int64_t)l - 5400);
  // 10. Quiet decision.
  const int32_t limit = vxf_sat32((int64_t)10000 + st->level_floor);
  if (st->level_a < limit && st->excess_ratio == 0) {
    st->quiet_run = (int16_t)(st->quiet_run + 1);
    if (st->quiet_run > params->quiet_len) {
      st->quiet_run = (int16_t)(params->quiet_len + 1);
      st->is_quiet = 1;
      st->since_quiet = 0;
      if (l >= st->level_a) {
        for (int32_t i = 0; i < n; ++i) st->reference[i] = vxf_sat16(vxf_shl32(x[i], s));
      }
    }
  } else {
    const int16_t base = st->is_quiet == 1                     ? st->since_quiet
                         : st->since_quiet < params->since_cap ? st->since_quiet
                                                               : params->since_cap;
    st->since_quiet = vxf_sat16((int32_t)base + 1);
    st->is_quiet = 0;
    st->quiet_run = 0;
  }
  // 11. Tracker B.
  value[0] = st->tracker_b_out;
  vx_level_tracker_update(&cfg[1], st->tracker_b, value, 0, 1, 0, n);
  st->level_b = LevelOf(st->tracker_b);
}
