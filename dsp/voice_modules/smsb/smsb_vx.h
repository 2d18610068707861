// The shared voice blocks under the names this library uses for them. Each
// name forwards to the block that specifies it; argument orders are adapted
// here.
#ifndef VOICE_SMSB_VX_H_
#define VOICE_SMSB_VX_H_

#include <cstdint>

#include "vpb_blocks.h"
#include "vpb_level.h"
#include "vpb_noise.h"
#include "vpb_suppress.h"
#include "vx_fixed.h"

namespace smsb {

// Frame-energy detector settings.
inline int32_t vx_vad_energy_init(const vpb_actdet_cfg_t* cfg, vpb_actdet_state_t* st) {
  return vpb_actdet_set_cfg(cfg, st);
}
// Mute detection: the level tracker of the mute detector.
inline void vx_mute_detect_init(const vpb_actgate_prm_t* p, vpb_actgate_state_t* st) {
  vpb_level_track_init(p, st);
}
// Noise-suppression frame state (the suppression control record).
inline uint32_t vx_ns_frame_state_init(const vpb_nsctl_cfg_t* cfg, void* state, int32_t doubleRes,
                                       int32_t fftLen) {
  return vpb_nsctl_init(cfg, state, doubleRes, fftLen);
}
inline uint32_t vx_ns_init(const vpb_ns_cfg_t* cfg, void* state, const vpb_nsctl_cfg_t* ctl,
                           int32_t doubleRes, int32_t fftLen, int32_t mode) {
  return vpb_ns_init(cfg, state, ctl->f, doubleRes, fftLen, mode);
}
// One rate converter.
inline int32_t vx_rate_convert_init(vpb_resamp_state_t* st, int32_t inRate, int32_t outRate,
                                    int32_t bits, int32_t inLen, int32_t* outLen) {
  return vpb_resamp_config(st, inRate, outRate, bits, inLen, outLen);
}
inline int32_t vx_rate_convert_state_size(const vpb_resamp_state_t* st, int32_t* size) {
  return vpb_resamp_get_mem_size(st, size);
}
inline int32_t vx_rate_convert_state_init(const vpb_resamp_state_t* st, void* mem, int32_t size) {
  return vpb_resamp_init(st, mem, size);
}
// High-pass design and its one-section bank.
inline int32_t vx_hpf_design(int32_t hz, int32_t* coefs) {
  return vpb_biquad_coef_interp(hz, coefs);
}
inline void vx_biquad16_init(vpb_biquad_bank_t* bank, const int32_t* coefs) {
  vpb_biquad_bank_init(bank, coefs);
}
// Level control.
inline void vx_agc_init(const vx_blk_cfg_t* cfg, vx_blk_state_t* st) { vx_blk_init(cfg, st); }

}  // namespace smsb

#endif  // VOICE_SMSB_VX_H_
