#ifndef WELLNESS_MODE_MANAGER_H_
#define WELLNESS_MODE_MANAGER_H_

// Mode manager: the mode tables the algorithms read and the state machine
// that moves between all-day, detection, exercise and breathing modes.

#include <stdint.h>

#include "wellness/algo.h"
#include "wellness/livepace.h"
#include "wellness_records/exercise_session.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { NUM_MODES = 31, NUM_MODE_QUERIES = 16, MODE_QUERY_HRM = 6, NUM_APP_SIGNALS = 31 };

typedef enum {
  MM_ALL_DAY,
  MM_RUN_DETECTION,
  MM_CONNECTED_RUN_DETECTION,
  MM_CONNECTED_RUN_WAITING_FOR_ACTIVATION,
  MM_RUN_SUPPRESSION,
  MM_ACTIVITY_RECOGNITION_ACTIVE_INVISIBLE,
  MM_ACTIVITY_RECOGNITION_WAITING_FOR_ACTIVATION,
  MM_GET_GNSS_CONNECTION,
  MM_GENERIC_ACTIVE,
  MM_GENERIC_PAUSEABLE,
  MM_GENERIC_PAUSED,
  MM_GENERIC_RESUMEABLE,
  MM_GENERIC_WAITING_TO_END_ACTIVE,
  MM_GENERIC_WAITING_TO_END_PAUSEABLE,
  MM_GENERIC_WAITING_TO_END_PAUSED,
  MM_GENERIC_WAITING_TO_END_RESUMEABLE,
  MM_SWIM_ACTIVE,
  MM_SWIM_PAUSED,
  MM_BREATHE_CALIBRATION,
  MM_BREATHE_ACTIVE,
} eModeManagerState;

// The algorithms the states drive, filled by the library's wiring: the HRV
// algorithm's breathing signals (8 calibrate, 9 calibration progress, 11
// end), the swim statistics' pause and resume (Velmore) and the
// accelerometer swim lap counter's user-initiated flag (Quistan).
typedef struct {
  void (*hrv_breathing_signal)(sAlgorithmContext* ctx, uint8_t signal);
  void (*velmore_pause)(sAlgorithmContext* ctx);
  void (*velmore_resume)(sAlgorithmContext* ctx);
  void (*quistan_set_user_initiated)(sAlgorithmContext* ctx, int on);
} mode_manager_algorithms_t;

typedef struct {
  const mode_manager_algorithms_t* algorithms;
  const int8_t* table;
  uint8_t mode;
  uint8_t state, previous_state;
  uint8_t last_walk_signal, walk_confidence;
  uint8_t hrm_timebase, distance_source, live_pace, session;
  uint8_t autorun_detected;
  uint8_t was_initialized;
  // Exercise-session operations the state machine ran (counted for tests
  // and debugging; the session below does the work).
  uint32_t sessions_started, sessions_ended, pauses, resumes, laps, intervals;
  uint8_t last_automatic_kind;
  uint32_t automatic_records;
  livepace_state_t livepace;
  // The exercise session while the session flag is on: started at the
  // switch, fed the totals once a second, paused, resumed, lapped and
  // ended by the states.
  exercise_session_t exercise;
} mode_manager_t;

void mode_manager_init(mode_manager_t* self);
void mode_manager_process_request(sAlgorithmContext* ctx, uint8_t mode);
// Once a second: the exercise session's totals while a session is tracked,
// and a live-pace sample while live pace is on.
void mode_manager_process_tick(sAlgorithmContext* ctx);
void mode_manager_process_signal(sAlgorithmContext* ctx, uint8_t signal);
void mode_manager_process_algo_interaction(sAlgorithmContext* ctx, uint8_t interaction);
void mode_manager_process_sprenn(sAlgorithmContext* ctx, uint8_t signal, uint8_t value);
int8_t get_algorithm_mode(sAlgorithmContext* ctx, uint8_t query);
int track_exercise(const sAlgorithmContext* ctx);
const mode_manager_t* algo_get_mode_manager(const sAlgorithmContext* ctx);
// The next exercise session id: the low byte of the real time in ms, one
// more when it equals the last id (kept in the persistent statistics).
uint8_t algo_get_incremented_persistent_exercise_id(sAlgorithmContext* ctx);
// Publishes a 41-byte exercise-session record (site-data type 11) unless
// the records-off flag of the context's exercise settings is set.
void algo_generate_exercise_records(sAlgorithmContext* ctx, const void* record, size_t size);

int algo_process_app_interaction(sAlgorithmContext* ctx, uint8_t interaction);
// Last byte published to the app (app notification) and its count.
uint8_t algo_get_last_app_byte(const sAlgorithmContext* ctx);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_MODE_MANAGER_H_
