#ifndef WELLNESS_STAIR_TRACKER_H_
#define WELLNESS_STAIR_TRACKER_H_

// Stair tracker: barometric pressure to height, a small tracking filter
// over the heights measured while the wearer walks, climbs that go with
// steps, and the elevation gain in feet. Heights are Q14 feet (16384 =
// 1 ft), pressures pascals. One tick per 20 Hz accelerometer sample.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  STAIR_EST = 12,                // filtered heights, newest last
  STAIR_CHG = 7,                 // filtered changes per measurement, newest last
  STAIR_RAW = 19,                // raw heights, newest last
  STAIR_FT = 16384,              // Q14 foot
  STAIR_PRESSURE_PERIOD = 1200,  // ticks between idle measurements (60 s)
};

typedef struct {
  uint8_t step_detected;        // a step on this tick
  uint8_t steps_counting;       // the pedometer counts steps
  uint8_t pedometer_restarted;  // the first step after a pause
  uint8_t pressure_present;
  uint8_t sample_unusable;
  int32_t pressure;     // Pa
  int32_t pressure_hi;  // 0 (a pressure of 0 with it is no sample)
} stair_tracker_input_t;

typedef struct {
  uint8_t mode;                      // 1 running
  int8_t direction;                  // 1 climbing, -1 descending, 0 level
  uint32_t accumulated;              // Q14 ft
  uint16_t reported, reported_base;  // units of 10 ft; the minute's base
  int32_t reference;
  int32_t est[STAIR_EST];
  int32_t chg[STAIR_CHG];
  int32_t raw[STAIR_RAW];
  uint16_t steps[STAIR_RAW];
  uint16_t step_sum;
  uint32_t climb_amount;
  uint8_t onset;
  uint8_t meas_since_reset, height_samples;
  uint16_t meas_since_event;  // since the last credit, descent or filter reset
  uint8_t meas_since_credit;
  uint16_t ticks_since_rebase;
  uint8_t ticks_since_reset, ticks_since_disturbance;
  uint8_t level_shift_hold;
  uint16_t pressure_timer, climb_timeout;
  uint8_t descend_timeout, walking_hold;
  uint8_t unstable, walking_hold_active, counting_prev, pending_steps, disturbed, jump_seen;
  uint8_t state;  // 0 idle, 1 waiting for pressure, 2 sample ready
  uint8_t restarted, step_triggered, idle_measurement, sample_valid, idle_count;
  int32_t reference_pressure;  // 0 none
  int32_t latest_height;
  int32_t allowance;
  uint8_t minute_updates;
  int32_t minute_sum;
  // Set by the library before each tick: the pocket-correction setting.
  uint8_t pocket_correction;
  uint8_t pocket_correction_suppressed;  // the tracker's own suppression of it
  // Gain sink: the elevation gain in feet after a credit, and its flag.
  uint32_t gain_ft;
  uint8_t gain_updated;
} stair_tracker_t;

void TxalgStairTracker_Initialize(stair_tracker_t* t);
void stair_tracker_reset(stair_tracker_t* t);
// 1 when a pressure sample is wanted on the next ticks, else 0.
int TxalgStairTracker_Run(stair_tracker_t* t, const stair_tracker_input_t* in);
void TxalgStairTracker_Run60sEvent(stair_tracker_t* t);
// Average height change per filter update this minute, in mm (0 before 20
// updates).
int32_t TxalgStairTracker_CalculateAveChangePerStep(const stair_tracker_t* t);
// Height of `pressure` above `reference` (Pa), in Q14 ft.
int32_t Altimeter_ComputeElevation(int32_t pressure, int32_t reference);
void updateHeightEstBuffer(stair_tracker_t* t, int32_t height, int32_t change);
void resetStairTrackerFilter(stair_tracker_t* t);
void altitudeGain(stair_tracker_t* t, int add);
void altitudeLoss(stair_tracker_t* t);
// Credits `rise` (the newest estimate over the reference) to the climb,
// added to its amount or starting it; over 35 ft the climb ends unpaid.
void stair_tracker_credit(stair_tracker_t* t, int32_t rise, int accumulate);
// Loads a gain of `feet` (entry to the tracking mode, new statistics).
void stair_tracker_load_gain(stair_tracker_t* t, uint32_t feet);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_STAIR_TRACKER_H_
