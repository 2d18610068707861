#ifndef WELLNESS_LIVEPACE_H_
#define WELLNESS_LIVEPACE_H_

// Live-pace recorder: one 3-byte entry a second (steps, distance, altitude
// change) during an exercise, sixteen to a 53-byte site-data record.
// Samples that the pedometer still holds as speculative are kept back and
// recorded once it decides.

#include <stdint.h>

#include "wellness/algo.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LIVEPACE_RECORD_TYPE = 5,
  LIVEPACE_RECORD_BYTES = 53,
  LIVEPACE_ENTRIES = 16,
  LIVEPACE_HELD = 30,
  LIVEPACE_MAX_GAP = 10,
};

typedef struct {
  uint32_t time_s;
  uint32_t distance_q7;  // metres, 7 fractional bits
  uint32_t step_total;
  int32_t altitude;
  uint8_t hold;      // speculative steps the pedometer still holds
  uint8_t counting;  // the pedometer counts steps
  uint8_t is_bike;
} livepace_sample_t;

typedef struct {
  uint32_t time_s;
  int32_t altitude;
  uint8_t hold;
} livepace_held_t;

typedef struct {
  uint32_t last_step_total;
  uint32_t last_distance_cm;
  int32_t last_altitude;
  uint8_t num_held;
  livepace_held_t held[LIVEPACE_HELD];
  uint32_t held_step_total, held_distance_q7;
  uint8_t record[LIVEPACE_RECORD_BYTES];
} livepace_state_t;

void start_recording_livepace(sAlgorithmContext* ctx, livepace_state_t* state, uint32_t step_total,
                              uint32_t distance_q7, int32_t altitude);
void stop_recording_livepace(sAlgorithmContext* ctx, livepace_state_t* state);
void generate_livepace_records(sAlgorithmContext* ctx, livepace_state_t* state,
                               const livepace_sample_t* input);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_LIVEPACE_H_
