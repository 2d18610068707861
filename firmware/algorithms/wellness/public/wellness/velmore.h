#ifndef WELLNESS_VELMORE_H_
#define WELLNESS_VELMORE_H_

// Swim statistics from the IMU orientation and the barometer (25 Hz): arm
// strokes from the forearm's pitch swings, laps between wall turns (the
// lap tracker of swim_features.h), each lap checked by the barometer and
// given its stroke type and METs.

#include <stdint.h>

#include "wellness/algo_math.h"
#include "wellness/imu_preprocessor.h"
#include "wellness/swim_features.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SWIM_PITCH_WINDOW = 61,
  SWIM_ANGLE_RING = 30,
  SWIM_CENTRE_DELAY = 30,  // samples between a sample and the detector's centre
  SWIM_MIN_SWING = 8192,   // 45 degrees (65536 a turn)
  SWIM_ROLL_TURN = 40001,
  VELMORE_DEFAULT_POOL_CM = 2500,
};

// Pitch (-16384..16384), heading and roll (a turn = 65536) of the forearm
// axis from a Q30 orientation quaternion (x, y, z, w).
void swim_orientation_angles(const int32_t q[4], int16_t* pitch, uint16_t* heading, uint16_t* roll);

typedef struct {
  uint32_t samples;
  int16_t pitch_storage[SWIM_PITCH_WINDOW];
  txalg_peak_detector pitch_peaks;
  int32_t heading[SWIM_ANGLE_RING], roll[SWIM_ANGLE_RING];
  uint8_t angle_index;
  unwrap_state_t heading_unwrap, roll_unwrap;
  uint8_t expect_peak;  // the stroke phase: 1 a peak is expected
  int32_t last_peak, last_valley;
  uint8_t have_extreme;
  uint32_t strokes;
  int32_t stroke_heading, stroke_roll;
  uint8_t have_stroke;
  int8_t roll_turns;
  uint32_t last_positive_turn, last_negative_turn;
  swim_lap_tracker_t laps;
  stroke_features_t features;
} swim_engine_t;

void initialize_swim_algorithms(swim_engine_t* e);
// One joined IMU sample: angles, stroke detection, stroke features.
void push_swim_lap_counter_sample(swim_engine_t* e, uint32_t time_ms, const imu_sample_t* s);

// Lap statistics handed to the lap-statistics callback.
typedef struct {
  uint32_t speed;           // lap speed: mm per second
  uint32_t total_distance;  // m
  uint32_t start_s;         // monotonic
  uint16_t duration_s;
  uint16_t lap_number;
  uint16_t lap_distance;  // m
  uint8_t strokes;
  uint8_t stroke_type;  // LDA class + 1, 0 unknown
  uint8_t decimet_minutes;
} velmore_lap_stats_t;

typedef void (*velmore_lap_stats_cb)(void* user, const velmore_lap_stats_t* lap);

typedef struct {
  swim_engine_t engine;
  uint16_t pool_cm;
  uint8_t raw_length, yards, paused;
  uint32_t sample_counter;
  uint32_t start_ms;  // the first sample's time: lap sample times count from it
  uint8_t started;
  uint16_t lap_number;
  uint32_t total_cm;
  velmore_lap_stats_t last;
  velmore_lap_stats_cb lap_stats_cb;
  void* lap_stats_user;
  void (*lap_found_cb)(void* user);
  void* lap_found_user;
} velmore_t;

// The pool length in cm: metres x 100 or yards x 91.4 (the default without a length).
uint16_t velmore_pool_cm(uint8_t pool_length, uint8_t yards);
void txalg_velmore_initialize(velmore_t* v, uint8_t pool_length, uint8_t yards,
                              velmore_lap_stats_cb stats_cb, void* stats_user,
                              void (*found_cb)(void*), void* found_user);
// 1 when the sample produced a kept lap.
int txalg_velmore_handle_imu_sample(velmore_t* v, uint32_t time_ms, const imu_sample_t* s);
void txalg_velmore_handle_altim_sample(velmore_t* v, uint32_t time_ms, int32_t pressure_pa);
// A pause closes an open lap at `time_ms` (and reports it when kept).
void txalg_velmore_pause(velmore_t* v, uint32_t time_ms);
void txalg_velmore_resume(velmore_t* v);
const velmore_lap_stats_t* txalg_velmore_get_swim_lap_stats(const velmore_t* v);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_VELMORE_H_
