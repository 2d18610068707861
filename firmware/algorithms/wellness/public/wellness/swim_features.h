#ifndef WELLNESS_SWIM_FEATURES_H_
#define WELLNESS_SWIM_FEATURES_H_

// Stroke features of a swim lap and the lap check: one-second groups of
// IMU and barometer sums, the lap totals between a lap's start and end
// events, the barometer validation, the LDA stroke type and the lap's
// METs.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  STROKE_GROUPS = 8,
  STROKE_FEATURES = 6,  // features 1-6 at indices 0-5
  STROKE_LOW_MARGIN_PA = 325,
  STROKE_DEFAULT_THRESHOLD_PA = 102325,
  SWIM_STROKE_UNKNOWN = 255,
};
enum { STROKE_LAP_END = 0, STROKE_LAP_START = 1, STROKE_LAP_DISCARD = -1 };

typedef struct {
  uint32_t start_ms;
  uint16_t imu_count, baro_count;
  int32_t sf, sf2, se, se2;
  int32_t sy2, low;
  int32_t baro_min;  // lowest pressure of the second (baseline rule)
  uint8_t in_totals;
} stroke_group_t;

typedef struct {
  stroke_group_t groups[STROKE_GROUPS];
  uint8_t imu_index, baro_index;
  uint8_t imu_started, baro_started;
  uint8_t lap_open;
  uint32_t lap_start_ms;
  uint32_t n, m;
  int32_t sf, se, low;
  int64_t sf2, se2, sy2;
  int32_t baseline;  // Pa, 0: none
  int32_t x_prev, y;
  uint8_t primed;
  int16_t features[STROKE_FEATURES];
  uint8_t available;
} stroke_features_t;

// Baseline rule: unless one is given, each completed second lowers the
// baseline to its lowest pressure (the arm's recoveries in air set it, so
// a reading below baseline + 325 Pa is out of the water). Before the first
// complete second the fixed threshold 102325 Pa holds.
void init_stroke_feature_extractor(stroke_features_t* x, int32_t baseline_pa);
void feed_stroke_feature_imu_sample(stroke_features_t* x, uint32_t time_ms, int16_t accel_y,
                                    int16_t gyro_y);
void feed_stroke_feature_altimeter_sample(stroke_features_t* x, uint32_t time_ms,
                                          int32_t pressure_pa);
// 1 when a lap end made the features available.
int feed_stroke_feature_lap_event(stroke_features_t* x, uint32_t time_ms, int kind);
// Copies features 1-6; 1 once per lap end, else 0.
int get_stroke_features(stroke_features_t* x, int16_t out[STROKE_FEATURES]);

typedef struct {
  uint16_t duration_s;
  uint8_t strokes;
  uint8_t stroke_type;  // LDA class 0-4, 255 unknown
  uint8_t decimet_minutes;
} swim_lap_check_t;

// The barometer validation of a lap with deviation s (feature 6) and low
// share n (feature 5): kept when s > 500, s >= 201 and n <= 9, or s >= 301
// and n <= 149.
int swim_lap_barometer_valid(int16_t deviation, int16_t low_share);
// Validates a lap of `duration` IMU samples (25 Hz); fills `out` and
// returns 1 when kept.
int swim_check_lap(const int16_t features[STROKE_FEATURES], uint32_t duration_samples,
                   uint8_t strokes, uint16_t pool_cm, swim_lap_check_t* out);

// --- Lap tracking over detected strokes (25 Hz sample times) ---------------------

enum {
  SWIM_STROKE_RING = 20,
  SWIM_STROKE_MAX_AGE = 230,
  SWIM_START_INTERVAL = 100,
  SWIM_MIN_INTERVAL = 30,
  SWIM_MAX_INTERVAL = 180,
  SWIM_YAW_BREAKOUT = 15001,
  SWIM_RATE = 25,
  SWIM_MIN_LAP_SECONDS = 7,
  SWIM_MIN_LAP_STROKES = 4,
  SWIM_MAX_ROLLBACK_S = 10,
};

typedef struct {
  uint32_t time[SWIM_STROKE_RING];
  uint8_t flipped[SWIM_STROKE_RING];
  uint8_t count, head;  // head: the next slot written
  uint8_t tracking;
  uint32_t lap_start, lap_strokes;
  uint32_t last_stroke, previous_stroke;
  uint32_t last_lap_end;
  uint8_t have_lap_end;
  uint8_t available;
  uint32_t available_start, available_duration, available_strokes;
  uint8_t rollback_s;            // seconds under water at the start of the next lap
  stroke_features_t* extractor;  // lap events (ms = samples x 40), may be null
} swim_lap_tracker_t;

void swim_lap_tracker_init(swim_lap_tracker_t* t, stroke_features_t* extractor);
// A detected stroke at sample `time`: the heading change since the previous
// stroke, whether a roll turn happened after the lap start, whether the
// stroke phase flipped.
void swim_lap_tracker_push_stroke(swim_lap_tracker_t* t, uint32_t time, int32_t heading_diff,
                                  uint8_t roll_turn, uint8_t flipped);
// Every sample: a lap whose last stroke is more than 180 samples old breaks out.
void swim_lap_tracker_tick(swim_lap_tracker_t* t, uint32_t now);
// Pause: an open lap closes at `now`.
void finalize_swim_lap_counter(swim_lap_tracker_t* t, uint32_t now);
// Once per accepted lap: its start, duration (samples) and strokes.
int lap_counter_get_available_laps(swim_lap_tracker_t* t, uint32_t* start, uint32_t* duration,
                                   uint32_t* strokes);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_SWIM_FEATURES_H_
