#ifndef WELLNESS_RECORDS_EXERCISE_SESSION_H_
#define WELLNESS_RECORDS_EXERCISE_SESSION_H_

// The wellness library's exercise session: running statistics of the
// session and of the current lap or interval, automatic laps (time,
// decimets, distance), automatic intervals, goals reported at half way once
// and at every whole multiple, and the exercise-session records (site-data
// type 11, 41 bytes). The mode manager owns the session and drives it; the
// library's events and app notifications leave through the hooks. Plain C,
// caller-owned state, no heap.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EXERCISE_RECORD_BYTES = 41,
  EXERCISE_RECORD_SITE_TYPE = 11,
  EXERCISE_RECORD_CONSTANT = 5106,
  EXERCISE_MAX_INTERVALS = 6,
  EXERCISE_POOL_SWIM = 38,
};

// Lap and goal kinds.
enum {
  EXERCISE_KIND_NONE = 0,
  EXERCISE_KIND_TIME = 5,
  EXERCISE_KIND_DECIMETS = 6,
  EXERCISE_KIND_ZONE_MINUTES = 8,
  EXERCISE_KIND_MANUAL_INTERVALS = 11,
};

// Record kinds.
enum {
  EXERCISE_RECORD_START = 1,
  EXERCISE_RECORD_END = 2,
  EXERCISE_RECORD_PAUSE = 3,
  EXERCISE_RECORD_RESUME = 4,
  EXERCISE_RECORD_AUTO_PAUSE = 5,
  EXERCISE_RECORD_AUTO_RESUME = 6,
  EXERCISE_RECORD_LAP = 7,
  EXERCISE_RECORD_INTERVAL = 8,
  EXERCISE_RECORD_SUMMARY = 9,
  EXERCISE_RECORD_SWIM_SUMMARY = 10,
  EXERCISE_RECORD_AUTO_STRIDE = 11,
};

typedef struct __attribute__((packed)) {
  uint16_t duration_s;
  uint8_t id;
  uint8_t reserved;
} exercise_interval_def_t;

// The exercise settings (as the library context keeps them).
typedef struct __attribute__((packed)) {
  uint32_t unused;
  uint32_t lap_amount;
  uint32_t goal_amount;
  uint8_t lap_kind;
  uint8_t goal_kind;
  uint8_t exercise_id;
  uint8_t reserved;
  exercise_interval_def_t intervals[EXERCISE_MAX_INTERVALS];
  uint8_t num_intervals;
  uint8_t distance_units;  // 1 metric, otherwise imperial
  uint8_t tail[6];         // tail[2]: records off
} exercise_settings_t;

typedef struct {
  uint32_t time_ms;
  uint32_t steps;
  uint32_t decimets;
  int32_t distance_mm;
  uint32_t elevation_ft;
  uint32_t bpm_sum;
  uint32_t bpm_count;
  uint8_t bpm_max;
  uint32_t zone_minutes;
} exercise_stats_t;

typedef struct {
  uint64_t time_ms;
  uint32_t steps;
  uint32_t decimets;
  int32_t distance_mm;
  uint32_t elevation_ft;
  uint32_t zone_minutes;
  float cardio_load;
} exercise_snapshot_t;

// Hooks: library events (11-26), app notifications (10-12), records.
typedef struct {
  void (*event)(void* cb_ctx, uint32_t event_id);
  void (*notify_app)(void* cb_ctx, uint32_t notification);
  void (*publish)(void* cb_ctx, uint32_t type, const void* record, size_t size);
  uint64_t (*realtime_ms)(void* cb_ctx);
  void* cb_ctx;
} exercise_hooks_t;

typedef struct {
  exercise_settings_t settings;
  uint16_t swim_settings;
  uint8_t session_id;
  uint8_t paused;
  uint32_t velocity_max;
  uint8_t bpm_max;
  exercise_snapshot_t snapshot;
  exercise_stats_t stats;
  uint64_t start_monotonic_ms;
  uint64_t start_realtime_ms;
  uint8_t goal_count;
  uint8_t lap_number;
  uint8_t interval_number;
  uint8_t interval_index;
  uint64_t lap_start_ms;
  exercise_stats_t lap_stats;
  exercise_hooks_t hooks;
} exercise_session_t;

void exercise_start(exercise_session_t* s, const exercise_settings_t* settings,
                    const uint16_t* swim_settings, const exercise_hooks_t* hooks,
                    uint8_t session_id, uint64_t monotonic_ms, uint64_t realtime_ms,
                    const exercise_snapshot_t* totals, int automatic);
void exercise_pause(exercise_session_t* s);
void exercise_resume(exercise_session_t* s);
void exercise_auto_pause(exercise_session_t* s);
void exercise_auto_resume(exercise_session_t* s);
// A session that an automatically detected activity started, continued by
// the user: its settings become `settings` with exercise id `kind`, and a
// start record carries the session's real start time (s).
void exercise_record_auto_start(exercise_session_t* s, const exercise_settings_t* settings,
                                uint8_t kind);
// Ends the session: the end record, the strides record when `strides` is
// given ({run, walk} in mm), then the summary (the swim summary for pool
// swimming).
void exercise_end(exercise_session_t* s, const uint16_t* strides);

void exercise_update_time(exercise_session_t* s, uint64_t now_ms);
void exercise_update_steps(exercise_session_t* s, uint32_t total);
void exercise_update_calories(exercise_session_t* s, uint32_t total);
void exercise_update_distance(exercise_session_t* s, int32_t total_mm);
void exercise_update_zone_minutes(exercise_session_t* s, uint32_t total);
void exercise_update_bpm(exercise_session_t* s, uint8_t bpm);

void exercise_lap_mark(exercise_session_t* s, uint64_t time_ms);
// 0 when no intervals are defined, else 1.
int exercise_interval_mark(exercise_session_t* s, uint64_t time_ms);
void exercise_check_goal(exercise_session_t* s, uint32_t new_value, uint32_t old_value);

int exercise_tracking_laps(const exercise_session_t* s);
int exercise_tracking_intervals(const exercise_session_t* s);
int exercise_tracking_manual_intervals(const exercise_session_t* s);
uint8_t exercise_stats_bpm_avg(const exercise_stats_t* stats);
uint32_t exercise_stats_velocity_avg(const exercise_stats_t* stats);
// Pace of the session statistics (minutes, seconds).
void exercise_pace(const exercise_session_t* s, uint16_t* minutes, uint16_t* seconds);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_RECORDS_EXERCISE_SESSION_H_
