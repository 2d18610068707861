// The NN library's two-microphone level-difference detector, its hold, the
// microphone selection tracker and the secondary microphone's echo-path flag.
#ifndef VOICE_NN_DETECT_H_
#define VOICE_NN_DETECT_H_

#include <stdint.h>

#include "ef_nndet.h"
#include "voice/nn_library.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NnIldConfig {
  uint32_t flags;      // bit 0: selection tracker on
  int16_t weight[2];   // Q15 per microphone; 0: no weighting
  int16_t logSmooth;   // Q15 fraction of the log difference
  int16_t diffSmooth;  // Q15
  int32_t energyFloor;
  int32_t holdThreshold;
  int32_t holdLength;
  int32_t deadBand;
  int32_t returnThreshold;
  int32_t stepHeld;
  int32_t stepFree;
  int32_t positionLimit;
  int32_t decision;
  int32_t release;
} NnIldConfig;

typedef struct NnIldState {
  int32_t energy[2];
  int32_t smoothed[2];
  int32_t minimum;
  int32_t difference;          // 10 log10(E0 / E1), dB in Q11
  int32_t smoothedDifference;  // dB in Q11
  int16_t firstFrame;
  int16_t hold;
  int32_t holdCounter;
  int32_t position;
  int16_t freeze;
  int16_t selection;  // 0 neutral, 1 keep, 2 swap
} NnIldState;

// NnEchoFlagConfig and NnEchoFlag: voice/nn_library.h.

// Scratch of the detector: two microphones of up to two 160-sample blocks.
typedef struct NnIldScratch {
  int16_t copy[2][320];
} NnIldScratch;

// The neural detector models: mode 0 on the primary microphone, 2 on the
// secondary one, 1 on the primary output.
#define NN_DETECTOR_MODES 3

typedef struct NnDetectorConfig {
  uint32_t modelConfig;
  uint32_t enable;
  uint32_t frameSamples;               // samples a frame hands to the input stage
  uint32_t flags;                      // bit 2: mode-0 thresholds, bit 5: mode-2 thresholds
  uint32_t count;                      // highest mode allowed
  ef_nd_decision_cfg_t thresholds[4];  // modes 0 and 2, then mode 1's three
} NnDetectorConfig;

typedef struct NnDetectorState {
  efnn_model_t* models[NN_DETECTOR_MODES];
  const vpb_resamp_state_t* converter;
  void* converterState[NN_DETECTOR_MODES];
  int16_t* input[NN_DETECTOR_MODES];
  uint32_t inputBytes;  // one size for all modes
  ef_nd_decision_t hold0;
  ef_nd_decision_t hold2;
  ef_nd_decision_t hold1[3];
  int32_t held1Before;  // mode 1's second record, before and after its update
  int32_t held1After;
  int32_t score[NN_DETECTOR_MODES];
} NnDetectorState;

// Converts the frame's samples into the mode's model input: 1 for a null
// argument or a mode outside 0 .. count, 0 otherwise (nothing done when
// `skip` is set or the detectors are off).
int32_t nn_detector_prepare(const NnDetectorConfig* config, NnDetectorState* state, int32_t skip,
                            const int16_t* samples, int32_t mode);
// Runs the mode's model on every 160-sample chunk of its input and updates
// its hold records: 1 when a step fails, else 0.
int32_t nn_detector_run(const NnDetectorConfig* config, NnDetectorState* state, int32_t skip,
                        int32_t mode);

void nn_ild_state_init(NnIldState* state);
void nn_ild_detect(const NnIldConfig* config, NnIldState* state, const ef_frame_desc_t* mics,
                   int32_t block_limit, int32_t near_channels, NnIldScratch* scratch);
void nn_ild_hold(const NnIldConfig* config, NnIldState* state, int32_t score);
void nn_mic_select_track(const NnIldConfig* config, NnIldState* state);
// One echo-path flag of the secondary microphone from one of the echo
// canceller's path records: the path's microphone energy (statistic S4) and
// foreground-error energy (S3) of the frame are smoothed, and the flag is
// set while the error stays below the microphone times the Q15 ratio (the
// canceller takes the echo on that path down by more than the ratio).
// Nothing for a null argument.
void nn_mic_echo_flag(const NnEchoFlagConfig* config, NnEchoFlag* flag, const vpb_lec_path_t* path);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_NN_DETECT_H_
