// Microphone energy comparison over 12-frame rings (three- and two-microphone
// forms) and the two-microphone level-difference state machine.
#include <string.h>

#include "efnn_speech.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

constexpr int32_t kEnergyMin = 214;
// From zero, 25 net steps (25 * 1260 = 31500) carry the counter past the 31499 that
// efnn_mic_compare3 needs to set its decision.
constexpr int32_t kStep3 = 1260;

// Halving the factor when the frame doubles keeps their product near 32768: 80 * 409 = 32720 and
// 160 * 204 = 32640.
int32_t EnergyFactor(int32_t n) { return n == 80 ? 409 : 204; }

// 12-frame mean of a ring: sum x 2730 >> 15.
int32_t RingMean(const int32_t* ring) {
  int64_t s = 0;
  for (int32_t i = 0; i < EFNN_MIC_RING; ++i) s += ring[i];
  return vxf_sat32((s * 2730) >> 15);
}

// The rings share this index, so it may move only after each ring in use has its value for the
// frame.
void AdvanceRing(efnn_mic_cmp_t* st) {
  st->ring_index = (int16_t)(st->ring_index + 1);
  if (st->ring_index > EFNN_MIC_RING - 1) {
    st->ring_index = 0;
    st->ring_full = 1;
  }
}

// factor is Q8, so 384 stands for 1.5 and turns 1000 into 1500.
int32_t Gate(int32_t factor, int32_t v) { return vxf_sat32(((int64_t)factor * v) >> 8); }

// Rounded v / 32768, ((v << 17) + 2^31) >> 32, without the 64-bit overflow.
int32_t Scale15(int64_t v) { return (int32_t)((v + 16384) >> 15); }

int32_t DecayToZero(int32_t c, int32_t d) {
  if (c > 0) return c - d > 0 ? c - d : 0;
  if (c < 0) return c + d < 0 ? c + d : 0;
  return 0;
}

int32_t Clamp(int32_t v, int32_t lim) {
  if (v > lim) return lim;
  if (v < -lim) return -lim;
  return v;
}

}  // namespace

extern "C" {

// Puts the primary microphone's energy first; only primary == 1 swaps the first two channels. At
// most 160 samples are used, which is the length of a work row.
void efnn_mic_energies(const vpb_biquad_bank_t* prefilter, const ef_frame_desc_t* frame,
                       int32_t primary, int32_t* energies, int32_t* filter_memory,
                       int32_t mic_count, int32_t prefilter_on) {
  if (frame == nullptr || energies == nullptr) return;
  const int32_t n = frame->block_len > 160 ? 160 : frame->block_len;
  const int32_t g = EnergyFactor(n);
  int16_t work[3][160];
  const int16_t* ch[3] = {frame->ch[0], frame->ch[1], mic_count == 3 ? frame->ch[2] : nullptr};
  if (prefilter_on != 0 && prefilter != nullptr && filter_memory != nullptr) {
    const int32_t channels = frame->channel_count > 3 ? 3 : frame->channel_count;
    const int32_t per = VPB_BIQUAD_STATE_WORDS * prefilter->count;
    ef_frame_desc_t desc = {};
    desc.channel_count = (int16_t)channels;
    desc.block_count = 1;
    desc.block_len = (int16_t)n;
    for (int32_t c = 0; c < channels; ++c) desc.ch[c] = work[c];
    for (int32_t c = 0; c < channels; ++c) {
      // Quiet input is scaled up before filtering to lose less precision, short of the full
      // headroom by one bit. s can differ from frame to frame, so the cascade is given it along
      // with the filter memory.
      const int32_t s = vx_headroom16(frame->ch[c], n) - 1;
      for (int32_t i = 0; i < n; ++i) work[c][i] = vxf_sat16(vxf_shl32(frame->ch[c][i], s));
      vx_biquad_cascade(prefilter, &desc, &desc, filter_memory + per * c, c, c, 1, s);
      for (int32_t i = 0; i < n; ++i) work[c][i] = vxf_sat16(vxf_shl32(work[c][i], 1 - s));
      if (c < 3) ch[c] = work[c];
    }
  }
  const int32_t p = primary == 1 ? 1 : 0;
  energies[0] = vx_energy_scaled(ch[p], ch[p], n, g);
  energies[1] = vx_energy_scaled(ch[1 - p], ch[1 - p], n, g);
  if (mic_count == 3 && ch[2] != nullptr) energies[2] = vx_energy_scaled(ch[2], ch[2], n, g);
}

void efnn_mic_compare3(const efnn_mic_cmp_params_t* settings, efnn_mic_cmp_t* st,
                       const int32_t* energies, int32_t mic_count, int16_t* out) {
  const int32_t m = mic_count < 3 ? mic_count : 3;
  int32_t a[3] = {0, 0, 0};
  for (int32_t c = 0; c < m; ++c) {
    st->rings[c][st->ring_index] = energies[c] > kEnergyMin ? energies[c] : kEnergyMin;
    a[c] = RingMean(st->rings[c]);
  }
  int32_t r0 = 0, r1 = 0;
  // Until the rings have filled, both ratios stay 0, the first test below reads 0 >= 0 and each
  // frame steps the counter up. With two microphones a[2] is 0, so the divisor becomes 1.
  if (st->ring_full != 0) {
    const int32_t d = a[2] > 1 ? a[2] : 1;
    r0 = vx_div_q32(a[0], d, 15);
    r1 = vx_div_q32(a[1], d, 15);
  }
  if (r0 >= Gate(settings->ratio_gate, r1)) {
    st->counter = vxf_sat16((int32_t)st->counter + kStep3);
  } else if (Gate(settings->ratio_gate, r0) <= r1) {
    st->counter = vxf_sat16((int32_t)st->counter - kStep3);
  }
  const int32_t mag = ((int32_t)st->counter < 0 ? -(int32_t)st->counter : st->counter) & ~3;
  if (mag > 31499) st->decision = st->counter < 0 ? 1 : 0;
  AdvanceRing(st);
  if (out != nullptr) {
    out[0] = st->decision;
    out[1] = 2;
  }
}

void efnn_mic_compare2(const efnn_mic_cmp_params_t* settings, efnn_mic_cmp_t* st,
                       const int32_t* energies) {
  for (int32_t c = 0; c < 2; ++c) {
    st->rings[c][st->ring_index] = energies[c] > kEnergyMin ? energies[c] : kEnergyMin;
  }
  // Advancing first lets the twelfth frame after an empty start be judged at once;
  // efnn_mic_compare3 advances last and has its ratios from the thirteenth.
  AdvanceRing(st);
  if (st->ring_full == 0) return;
  const int32_t a0 = RingMean(st->rings[0]), a1 = RingMean(st->rings[1]);
  const int32_t lim = settings->count_limit;
  int32_t c = st->counter;
  // The counter rises when a0 reaches pair_gate_up times a1, falls when a1 reaches pair_gate_down
  // times a0, and otherwise holds.
  if (Gate(settings->pair_gate_up, a1) > a0) {
    if (a1 >= Gate(settings->pair_gate_down, a0)) c = c - 1 > -lim ? c - 1 : -lim;
  } else {
    c = c + 1 < lim ? c + 1 : lim;
  }
  st->counter = vxf_sat16(c);
  // An event lasts for one judged call and is raised only when pair_state really changes. Counts
  // between the two switch levels keep the old state.
  st->event_to_0 = st->event_to_1 = 0;
  if (st->counter >= settings->count_switch) {
    if (st->pair_state == 1) st->event_to_0 = 1;
    st->pair_state = 0;
  } else if (st->counter <= -(int32_t)settings->count_switch) {
    if (st->pair_state == 0) st->event_to_1 = 1;
    st->pair_state = 1;
  }
}

// Smooths both energies, turns their ratio into a level r and feeds it to one of two counters:
// counter_1 when the lower energy is under the floor, counter_2 when it is above. The other
// counter decays towards 0, and a mode set through counter_1 overrides counter_2.
int32_t efnn_level_state_machine(const efnn_level_sm_params_t* p, efnn_level_sm_t* st,
                                 const int32_t* energies, int32_t mic_count, int16_t control) {
  efnn_mic_cmp_t* events = st->events;
  const int64_t alpha = p->alpha_energy;
  const int64_t a = (int64_t)energies[0] * alpha + (32767 - alpha) * st->energy_s0;
  const int64_t b = (int64_t)energies[1] * alpha + (32767 - alpha) * st->energy_s1;
  // a and b carry a factor of 2^15 from their weights, so the floor is raised to match; a non-zero
  // control makes it 1024 times higher.
  const int64_t f = (int64_t)p->floor_energy * ((int64_t)1 << (control != 0 ? 25 : 15));
  // Both sides are lifted to the floor before the division, so two microphones below it compare as
  // equal.
  const int64_t m = a > f ? a : f;
  const int64_t nn = b < f ? f : b;
  const int64_t lo = a < b ? a : b;
  // One shared shift keeps the ratio intact while moving both values into the upper word; the
  // spare bit leaves room for the rounding term.
  const int32_t k = (vxf_norm64(m) < vxf_norm64(nn) ? vxf_norm64(m) : vxf_norm64(nn)) - 1;
  auto top = [k](int64_t v) -> int32_t {
    const int64_t t = (k >= 0 ? v << k : v >> -k) + ((int64_t)1 << 31);
    return (int32_t)(t >> 32);
  };
  const int32_t q = vx_div_q32(top(m), top(nn), 11);
  const int32_t r = vxf_sat32((int64_t)10 * vx_log_q32(q, 11, 11, 4932));
  // With control 1 the gates sit at the 32-bit maximum, which r cannot exceed.
  const int32_t gq = control == 1 ? VX_MAX32 : vxf_shl32(p->db_gate_quiet, 20);
  const int32_t gl = control == 1 ? VX_MAX32 : vxf_shl32(p->db_gate_loud, 20);
  int32_t c1 = st->counter_1;
  if (lo < f) {
    if (r > gq) {
      c1 += p->c1_step;
    } else if (r < vxf_neg32(gq)) {
      c1 -= p->c1_step;
    }
  } else {
    c1 = DecayToZero(c1, p->c1_decay);
  }
  c1 = Clamp((int16_t)c1, p->c1_limit);
  if (p->c1_enable == 0) c1 = 0;
  const int32_t old_mode = st->mode;
  int32_t mode = 0;
  if (c1 >= p->c1_switch || c1 <= -(int32_t)p->c1_switch) {
    mode = c1 > p->c1_side ? 1 : (c1 < -(int32_t)p->c1_side ? 2 : old_mode);
  }
  int32_t c2 = st->counter_2;
  if (lo > f) {
    if (r > gl) {
      c2 += p->c2_step;
    } else if (r < vxf_neg32(gl)) {
      c2 -= p->c2_step;
    }
  } else {
    c2 = DecayToZero(c2, p->c2_decay);
  }
  c2 = Clamp((int16_t)c2, p->c2_limit);
  // An active mode clears c2 but not sub_state, which still picks code 4 or 5 when mode 2 runs
  // with three microphones.
  if (mode != 0) c2 = 0;
  int32_t sub = st->sub_state;
  if (c2 > p->c2_side) {
    sub = 0;
  } else if (c2 < -(int32_t)p->c2_side) {
    sub = 1;
  }
  int32_t code;
  if (mode == 2) {
    code = mic_count == 3 ? (sub == 1 ? 4 : 5) : 3;
  } else if (mode == 1) {
    code = 2;
  } else {
    code = sub == 1 ? 1 : 0;
  }
  if (events != nullptr) {
    events->event_to_0 = events->event_to_1 = 0;
    // Only direct moves between modes 0 and 2 raise events; a move into or out of mode 1 raises
    // none.
    if (old_mode == 2 && mode == 0) events->event_to_0 = 1;
    if (old_mode == 0 && mode == 2) events->event_to_1 = 1;
  }
  st->mode = (int16_t)mode;
  st->sub_state = (int16_t)sub;
  st->counter_1 = (int16_t)c1;
  st->counter_2 = (int16_t)c2;
  st->energy_s0 = Scale15(a);
  st->energy_s1 = Scale15(b);
  st->energy_min = Scale15(lo);
  st->ratio_db = r;
  st->code = code;
  return code;
}

}  // extern "C"
