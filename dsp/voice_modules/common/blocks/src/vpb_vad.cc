// Energy voice-activity detector: smoothed frame energy against the floor
// followed by a one-bin minimum-statistics tracker, with hang-over.
#include <stddef.h>
#include <stdint.h>

#include "vpb_noise.h"
#include "vx_fixed.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(vpb_vad_cfg_t) == 26, "detector parameters are 13 fields");
static_assert(sizeof(vpb_vad_state_t) == 20 && offsetof(vpb_vad_state_t, energy_s) == 8 &&
                  offsetof(vpb_vad_state_t, tracker) == 16,
              "detector state layout");
#endif

extern "C" {

void vpb_vad_init(const vpb_vad_cfg_t* cfg, vpb_vad_state_t* st, void* tracker_mem) {
  st->first_frame = 1;
  st->active = 0;
  st->hang = 0;
  st->energy_s = 0;
  st->ratio = 0;
  st->tracker = static_cast<vpb_minstat_state_t*>(tracker_mem);
  vpb_minstat_init(&cfg->tracker_cfg, tracker_mem);
}

void vpb_vad_update(const vpb_vad_cfg_t* cfg, vpb_vad_state_t* st, int32_t energy,
                    int32_t split) {
  const int32_t e = energy > 1 ? energy : 1;
  st->energy_s = vxf_sat32((int64_t)e + (((int64_t)cfg->smooth * vxf_sat32((int64_t)st->energy_s - e)) >> 14));
  vpb_minstat_state_t* tr = st->tracker;
  vpb_minstat_process(&cfg->tracker_cfg, tr, &e, 0, 1, st->first_frame, split);
  const int32_t nf = tr->noise[0];
  const int32_t n = vxf_shl32(nf, -tr->e_noise);
  int32_t num = st->energy_s, den = n;
  if (n > st->energy_s) {
    // The floor is pulled halfway towards the smoothed energy.
    num = vxf_shl32(st->energy_s, tr->e_noise);
    den = tr->noise[0] = (num >> 1) + (nf >> 1);
  }
  const int16_t hang_len = (int16_t)cfg->hang_len;
  if (den == 0) {
    st->active = 1;
    st->hang = hang_len;
  } else {
    st->ratio = vx_div_q32(num, den, 23);
    if (st->ratio > cfg->ratio_thr) {
      st->active = 1;
      st->hang = hang_len;
    } else if (st->hang > 0) {
      --st->hang;
      st->active = 1;
    } else {
      st->active = 0;
    }
  }
  if (st->first_frame) st->first_frame = 0;
}

}  // extern "C"
