// Energy voice-activity detector: smoothed frame energy against the floor
// followed by a one-bin minimum-statistics tracker, with hang-over.
#include <stddef.h>
#include <stdint.h>

#include "vpb_noise.h"
#include "vx_fixed.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Decides frame by frame whether voice is present: the energy is limited from below, smoothed and
// divided by a tracked noise floor, and the ratio drives the active flag and the hang counter.
// Every update entry point ends in vad_step, which works through pointers, so a detector's fields
// may sit in their own record, in the noise-control record or apart. Run vpb_vad_init before the
// first vpb_vad_update, since the step uses the tracker pointer unchecked.
static_assert(sizeof(vpb_vad_cfg_t) == 26, "detector parameters are 13 fields");
static_assert(sizeof(vpb_vad_state_t) == 20 && offsetof(vpb_vad_state_t, energy_s) == 8 &&
                  offsetof(vpb_vad_state_t, tracker) == 16,
              "detector state layout");
#endif

// The state keeps tracker_mem as a pointer, so that memory must stay alive as long as st is used.
void vpb_vad_init(const vpb_vad_cfg_t* cfg, vpb_vad_state_t* st, void* tracker_mem) {
  st->first_frame = 1;
  st->active = 0;
  st->hang = 0;
  st->energy_s = 0;
  st->ratio = 0;
  st->tracker = static_cast<vpb_minstat_state_t*>(tracker_mem);
  vpb_minstat_init(&cfg->tracker_cfg, tracker_mem);
}

namespace {

// The fields one detector reads and writes, wherever its record lives.
struct VadView {
  uint8_t* first_frame;
  int16_t* active;
  int16_t* hang;
  int32_t* energy_s;
  int32_t* ratio;
  vpb_minstat_state_t* tracker;
};

void vad_step(const VadView& v, const vpb_minstat_cfg_t* tcfg, int16_t smooth, int16_t thr,
              uint16_t hang_len, int32_t floor, int32_t energy, int32_t split) {
  // smooth weighs the old value in units of 1/16384: with 8192, an old value of 1000 and e = 2000
  // the result is 2000 - 500 = 1500. A weight of 0 follows e at once.
  const int32_t e = energy > floor ? energy : floor;
  *v.energy_s =
      vxf_sat32((int64_t)e + (((int64_t)smooth * vxf_sat32((int64_t)*v.energy_s - e)) >> 14));
  vpb_minstat_state_t* tr = v.tracker;
  vpb_minstat_process(tcfg, tr, &e, 0, 1, *v.first_frame, split);
  const int32_t nf = tr->noise[0];
  const int32_t n = vxf_shl32(nf, -tr->e_noise);
  int32_t num = *v.energy_s, den = n;
  if (n > *v.energy_s) {
    // The floor is pulled halfway towards the smoothed energy.
    num = vxf_shl32(*v.energy_s, tr->e_noise);
    // Stored back, so the tracker goes on from the lowered floor. Halving before adding avoids
    // overflow; at exponent 0, energy 100 and floor 300 give 200.
    den = tr->noise[0] = (num >> 1) + (nf >> 1);
  }
  const int16_t hl = (int16_t)hang_len;
  if (den == 0) {
    *v.active = 1;
    *v.hang = hl;
  } else {
    *v.ratio = vx_div_q32(num, den, 23);
    if (*v.ratio > thr) {
      *v.active = 1;
      *v.hang = hl;
    } else if (*v.hang > 0) {
      // A hang length of 2 gives two more active frames after the last ratio above thr.
      --*v.hang;
      *v.active = 1;
    } else {
      *v.active = 0;
    }
  }
  if (*v.first_frame) *v.first_frame = 0;
}

VadView view(vpb_vad_state_t* st) {
  return {&st->first_frame, &st->active, &st->hang, &st->energy_s, &st->ratio, st->tracker};
}

// Low half first. The uint16_t casts stop sign extension: the halves {-1, 0} give 65535, not -1.
int32_t i32_at(const int16_t* f, int32_t idx) {
  return (int32_t)((uint32_t)(uint16_t)f[idx] | ((uint32_t)(uint16_t)f[idx + 1] << 16));
}

}  // namespace

extern "C" {

void vpb_vad_step(uint8_t* first_frame, int16_t* active, int16_t* hang, int32_t* energy_s,
                  int32_t* ratio, vpb_minstat_state_t* tracker, const vpb_minstat_cfg_t* tcfg,
                  int16_t smooth, int16_t thr, uint16_t hang_len, int32_t floor, int32_t energy,
                  int32_t split) {
  vad_step(VadView{first_frame, active, hang, energy_s, ratio, tracker}, tcfg, smooth, thr,
           hang_len, floor, energy, split);
}

vpb_vad_cfg_t vpb_vad_defaults(void) { return {0, 512, 1, vpb_minstat_defaults(0, 0)}; }

void vpb_vad_update(const vpb_vad_cfg_t* cfg, vpb_vad_state_t* st, int32_t energy, int32_t split) {
  vad_step(view(st), &cfg->tracker_cfg, cfg->smooth, cfg->ratio_thr, (uint16_t)cfg->hang_len, 1,
           energy, split);
}

void vpb_vad_update_moded(const vpb_nsctl_cfg_t* cfg, vpb_nsctl_state_t* st, int32_t energy,
                          int32_t mode) {
  if (st->vad_tracker == nullptr) return;  // the record was laid out without it
  const int16_t* f = cfg->f;
  const VadView v = {&st->vad_first_frame, &st->vad_active, &st->vad_hang,
                     &st->vad_energy_s,    &st->vad_ratio,  st->vad_tracker};
  const auto* tcfg = reinterpret_cast<const vpb_minstat_cfg_t*>(f + 49);
  // Mode 1 has its own threshold and hang length; every other mode value shares the second pair.
  vad_step(v, tcfg, f[44], mode == 1 ? f[45] : f[46], (uint16_t)(mode == 1 ? f[47] : f[48]),
           i32_at(f, 42), energy, st->n_bins_half);
}

void vpb_vad_update_floored(const vpb_nsctl_cfg_t* cfg, vpb_nsctl_state_t* st, int32_t energy,
                            int32_t split) {
  if (st->vad1.tracker == nullptr) return;
  const int32_t fl = i32_at(cfg->f, 42);
  // vpb_vad_update applies its own floor of 1 on top, so the effective minimum is the larger of fl
  // and 1.
  st->energy_floored = energy > fl ? energy : fl;
  const auto* vcfg = reinterpret_cast<const vpb_vad_cfg_t*>(cfg->f + 154);
  vpb_vad_update(vcfg, &st->vad1, st->energy_floored, split);
}

}  // extern "C"
