// Threshold detector with hangover, and the echo-path level tracker step.
#include "vpb_echo.h"
#include "vx_fixed.h"

extern "C" {

// Turns a level into a flag that outlasts short drops, and tracks how far an echo path's error
// level lies above the microphone's minimum. The detector's caller writes the level into the state
// before each update, and the run and hang counts carry over between calls.
int32_t vpb_hangover_reset(const vpb_hangover_cfg_t* /*cfg*/, vpb_hangover_t* st) {
  st->run = 0;
  st->hang = 0;
  st->flag = 0;
  return 0;
}

void vpb_hangover_update(const vpb_hangover_cfg_t* cfg, vpb_hangover_t* st) {
  if (st->level > cfg->threshold) {
    st->flag = 1;
    if (st->run < 32767) ++st->run;
    return;
  }
  // Only a run longer than min_run reloads the hang. With min_run 2 and hang_len 25, three loud
  // frames keep the flag up for 25 quiet ones, this frame included.
  if (st->run > cfg->min_run) st->hang = cfg->hang_len;
  st->run = 0;
  if (st->hang > 0) {
    --st->hang;
    st->flag = 1;
  } else {
    st->flag = 0;
  }
}

vpb_hangover_cfg_t vpb_hangover_cfg_at(const int16_t* words) {
  vpb_hangover_cfg_t c;
  c.threshold = (int32_t)((uint32_t)(uint16_t)words[0] | ((uint32_t)(uint16_t)words[1] << 16));
  c.hang_len = words[2];
  c.min_run = words[3];
  return c;
}

void efnn_level_track_step(const efnn_level_track_cfg_t* cfg, efnn_level_track_t* st,
                           const int32_t* stats) {
  const int32_t s1 = stats[1], s4 = stats[4];
  st->mic_level =
      vxf_wrap_add(st->mic_level, (int32_t)((uint32_t)s4 - (uint32_t)st->mic_level) >> 1);
  const int32_t t = vxf_wrap_add(cfg->offset >> 2, s1);
  const int32_t d = (int32_t)((uint32_t)t - (uint32_t)st->err_level);
  st->err_level = vxf_wrap_add(st->err_level, vxf_shl32(d, -cfg->shift));
  vx_minwin_update(&st->tracker, st->mic_level);
  const int32_t m = st->tracker.minimum;
  const int32_t e = st->err_level;
  int16_t v = 0;
  // The output is one minus the root of minimum over error level; it stays 0, before the floor,
  // when the minimum is larger.
  if (m <= e) {
    const int32_t r = vx_div_q32(m, e, 0);
    const int32_t q = vx_sqrt_q32(r >> 16, 16, 0);
    v = vxf_sat16(32767 - (int64_t)(q >> 16));
  }
  if (v < cfg->floor) v = cfg->floor;
  st->output = v;
  st->headroom = v == 0 ? (int16_t)0 : (int16_t)(vxf_norm32((int32_t)v * 65536) - 1);
}

}  // extern "C"
