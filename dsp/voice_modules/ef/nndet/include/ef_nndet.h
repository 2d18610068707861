// EF/NN neural detector: each 160-sample block of the resampled signal runs
// the model once (efnn_model.h) and its score turns into up to six held
// yes/no decisions.
#ifndef VOICE_EF_NNDET_H_
#define VOICE_EF_NNDET_H_

#include <stdint.h>

#include "efnn_model.h"
#include "vx_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EF_ND_DECISIONS 6
#define EF_ND_MASKED_DECISIONS 4  // decisions 1-4, enabled by the mask bits

// One held decision's parameters: word 1 the hold count, word 2 the
// threshold; words 0 and 3 are not read by the detector.
typedef struct ef_nd_decision_cfg_t {
  uint32_t word0;
  uint32_t hold;
  int32_t threshold;
  uint32_t word3;
} ef_nd_decision_cfg_t;

// The detector's configuration, forty 32-bit words of the core configuration.
typedef struct ef_nd_cfg_t {
  uint32_t accel_handle;  // word 0, from PID 25
  uint32_t words1_4[4];
  uint32_t enable;  // word 5, written by the data-memory layout
  uint32_t word6;
  uint32_t model_blob;  // words 7 and 8: the model (PID 49), a 32-bit address
  uint32_t model_size;
  uint32_t model_rate;     // word 9
  uint32_t resamp_frame;   // word 10: input samples per push
  uint32_t input_rate;     // word 11
  uint32_t decision_mask;  // word 12: bits 0-3 enable decisions 1-4
  uint32_t word13;
  ef_nd_decision_cfg_t decisions[4];  // words 14-29; word 29 is the output-gain word
  uint32_t words30_31[2];
  ef_nd_decision_cfg_t gain_decisions[2];  // words 32-39: decisions 5 and 6
} ef_nd_cfg_t;
#define EF_ND_OUTPUT_GAIN(nd) ((nd).decisions[3].word3)

// One decision's state: the block's own decision, the held one and the
// blocks left to hold (negative: none).
typedef struct ef_nd_decision_t {
  int32_t instant;
  int32_t held;
  int32_t counter;
} ef_nd_decision_t;

// The detector's fixed state (in the data memory's header).
typedef struct ef_nndet_state_t {
  efnn_model_t* runner;
  vpb_resamp_state_t resamp_cfg;
  void* resamp_mem;
  uint32_t resamp_size;
  int16_t* block;       // resampled samples of the last push
  uint32_t block_size;  // bytes
  ef_nd_decision_t decisions[EF_ND_DECISIONS];
  int32_t score;
  int32_t full_scale;    // 32767
  int32_t prev_held[2];  // decisions 5 and 6 before the last block
  uint32_t debug;
} ef_nndet_state_t;

// With no state or region: *size_out the region's bytes (the runner, the
// resampled-block buffer and the resampler's memory). Otherwise lays them out
// in the region and sets the state up: 0, or 1 when the runner or the
// resampler cannot be set up or the region is too small (*size_out still the
// bytes needed).
int32_t ef_nndet_setup(const ef_nd_cfg_t* cfg, ef_nndet_state_t* state, void* region,
                       uint32_t region_size, uint32_t* size_out, uint32_t debug);
// Resamples one frame of `count` samples into the block buffer; nothing when
// `flag` is non-zero, the detector is disabled or no decision is asked for.
// 0, or 1 for a null argument or a frame the resampler refuses.
int32_t ef_nndet_push(const ef_nd_cfg_t* cfg, ef_nndet_state_t* state, int32_t flag,
                      const int16_t* samples, int32_t count);
// Runs the model on every 160-sample block of the buffer and updates the
// decisions asked for. 0, or 1 when a block failed: that block leaves the
// decisions as they were.
int32_t ef_nndet_run(const ef_nd_cfg_t* cfg, ef_nndet_state_t* state, int32_t flag);
// The runner's score against one decision: a score above the threshold
// triggers it and holds it for hold + 1 blocks. 0, or 4 for a null argument.
int32_t efnn_hold_update(const efnn_model_t* runner, const ef_nd_decision_cfg_t* params,
                         ef_nd_decision_t* state);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(ef_nd_cfg_t) == 160, "neural detector record is forty words");
#endif

#endif  // VOICE_EF_NNDET_H_
