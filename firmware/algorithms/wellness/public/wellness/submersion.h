#ifndef WELLNESS_SUBMERSION_H_
#define WELLNESS_SUBMERSION_H_

// Barometric submersion detector: decides from pressure alone (hPa, about
// one more per centimetre of water) whether the watch is under water. The
// water-detection handler feeds it at most one sample every 125 ms.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SUBMERSION_BUFFER = 40 };

// Rolling buffer of the last 40 values; its mean is taken over the raw
// values or over their absolute values.
typedef struct {
  double values[SUBMERSION_BUFFER];
  uint8_t count, head;  // head: the next slot written
  uint8_t absolute;
} submersion_buffer_t;

typedef struct {
  uint8_t baseline_valid;
  uint8_t state_changed;  // input state XOR result
  float in_water_score;   // 1.0 or 0.0
  float baseline;
  float excess;    // mean excess of the last three pressures over the baseline
  float top_diff;  // largest of the last three differences
  float mean_abs_diff;
} SubmersionDebugState;

typedef struct {
  uint8_t phase;  // 1-8, once-a-second work on the eighth
  uint8_t quiet_count;
  int8_t exit_countdown;
  uint8_t deep;
  uint8_t baseline_valid;
  double baseline;
  submersion_buffer_t pressure, diff;
  SubmersionDebugState debug;
} submersion_state_t;

void ResetSubmersionAlgorithm(submersion_state_t* s);
// One sample; returns the new state (the one passed in while either buffer
// is not yet full).
uint8_t ProcessBarometerSample(submersion_state_t* s, uint8_t submerged, double pressure_hpa);
// The baseline when valid, else 0.0.
double GetPressureBaseline(const submersion_state_t* s);
const SubmersionDebugState* GetDebugState(const submersion_state_t* s);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_SUBMERSION_H_
