// Tuning payloads of the EF library: storing them in the instance, turning
// them into the core configuration and back, limiting what was written and
// converting bin indices between the spectrum resolutions.
#ifndef VOICE_EF_PARAMS_H_
#define VOICE_EF_PARAMS_H_

#include <stdint.h>

#include "ef_lib_impl.h"

#ifdef __cplusplus
extern "C" {
#endif

// Stores a tuning payload of `pid`: 0 stored, 1 not a settable id, 2 a
// calibration record the calibrator refused, 3 wrong size or a list that
// runs past its payload.
int32_t ef_params_set(ef_lib_t* lib, uint32_t pid, const void* payload, uint32_t size);
// Reads a tuning payload, its default or a calibration block: 0, 1 unknown
// id or nothing to read, 2 calibration block unavailable, 3 buffer too small.
int32_t ef_params_get(ef_lib_t* lib, uint32_t pid, void* buffer, uint32_t buffer_size,
                      uint32_t* actual);

int32_t ef_param_to_cfg(ef_core_cfg_t* cfg, const ef_lib_t* lib, uint32_t pid);
int32_t ef_cfg_to_param(const ef_core_cfg_t* cfg, uint32_t pid, void* payload);
int32_t ef_param_get_default(uint32_t pid, void* payload);
int32_t ef_cfg_clamp_block(ef_core_cfg_t* cfg, uint32_t pid, uint32_t sample_rate);
void ef_cfg_clamp_bins(ef_core_cfg_t* cfg, uint32_t sample_rate);
void ef_cfg_clamp_pid10_block(ef_core_cfg_t* cfg);
void ef_cfg_rescale_bins_main(ef_core_cfg_t* cfg, int32_t shift);
void ef_cfg_rescale_bins_tuning(ef_core_cfg_t* cfg, int32_t shift);
void ef_param_rescale_bins(uint8_t* pid6_payload, int32_t shift);
// Applies every pending payload to the instance's core configuration; when
// the configuration starts again from the defaults, every payload received
// so far is applied again. 0, or the first failure of ef_param_to_cfg.
int32_t ef_params_apply_pending(ef_core_cfg_t* cfg, ef_lib_t* lib);
// A status record of the live blocks: 0, 1 null memory or record or an
// unknown id, 3 buffer too small.
int32_t ef_lib_get_monitor(const void* data, const ef_core_cfg_t* cfg, const sonvyre_io_cfg_t* io,
                           uint32_t pid, void* buffer, uint32_t size, uint32_t* actual);
// Q15 fraction of 4000 Hz, saturated and rounded half away from zero.
int16_t ef_hz_to_q15(int32_t hz);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_EF_PARAMS_H_
