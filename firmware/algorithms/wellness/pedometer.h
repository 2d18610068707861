#ifndef WELLNESS_PEDOMETER_H_
#define WELLNESS_PEDOMETER_H_

// Peak pedometer: a 20 Hz threshold-and-timing step detector on the
// pre-processed accelerometer signal, with speculative counting after a
// pause and adaptive thresholds every 10 s.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PED_RING = 60 };

typedef struct {
  int8_t axes[3];
  int32_t signal;
  int32_t level;
} ped_entry_t;

typedef struct {
  // Pre-processor.
  int32_t u_hist[4];  // u[n-1..n-4]
  int32_t y_hist[4];  // y[n-1..n-4]
  int32_t level;      // activity level L
  // Sample processor.
  ped_entry_t ring[PED_RING];
  uint32_t write, fill;
  int32_t initial_rms;
  int32_t sums[3], delayed_sums[3];
  uint8_t strongest, weakest, prev_strongest, prev_weakest;
  int8_t prev_strongest_sign;
  // Peak pedometer.
  uint16_t since_step;
  uint16_t intervals[3];
  int32_t last_extremum;
  uint8_t counting_allowed;
  uint32_t sensitivity_threshold;
  int32_t heights[3];
  uint8_t counting;  // 0 speculative, 1 counting
  uint8_t held, required;
  uint8_t held_heights[16];
  int32_t rise, prev_centre;
  uint32_t total, minute, last_minute;
  uint32_t large, large_prev, small_pos, small_pos_prev, submax, submax_prev;
  uint32_t short_steps, short_steps_last_minute;
  uint32_t energy_limit;
  int32_t peak_threshold;
  uint32_t step_timeout;
  uint32_t sensitivity;
  uint32_t epoch;     // steps added since the last minute
  int32_t level_max;  // highest activity level since the last minute
} peak_pedometer_t;

void txalg_pedometer_init(peak_pedometer_t* p, int dominant_wrist);
// One 20 Hz sample of three signed 8-bit axes (x, y, z).
void txalg_pedometer_process(peak_pedometer_t* p, int8_t x, int8_t y, int8_t z, int charging);
void txalg_pedometer_update_10s_metrics(peak_pedometer_t* p);
uint32_t txalg_pedometer_take_epoch(peak_pedometer_t* p);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_PEDOMETER_H_
