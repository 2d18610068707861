#ifndef WELLNESS_ALGO_EVENTS_H_
#define WELLNESS_ALGO_EVENTS_H_

// The library's event ids, the one table of them: what publish_event() hands
// the host's callback set by algo_set_event_callback_unsafe() for that id.
// Ids below ALGO_NUM_EVENTS (85) only; the ones not listed are not raised.

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  ALGO_EVENT_OFFWRIST = 7,
  ALGO_EVENT_ONWRIST = 8,
  ALGO_EVENT_APP_NOTIFICATION = 9,  // payload: the byte for the app
  ALGO_EVENT_CALIBRATION = 10,      // the mode manager's calibration states
  // The exercise session: its start (payload: the mode byte, none at the
  // library's start), its fields (13-26, all raised once when it starts)
  // and its record having started.
  ALGO_EVENT_EXERCISE_START = 11,
  ALGO_EVENT_EXERCISE_TIME = 12,
  ALGO_EVENT_EXERCISE_FIELD_FIRST = 13,
  ALGO_EVENT_EXERCISE_STEPS = 13,  // payload: the step total
  ALGO_EVENT_EXERCISE_DISTANCE = 14,
  ALGO_EVENT_EXERCISE_HEART_RATE = 16,
  ALGO_EVENT_EXERCISE_HEART_RATE_ZONE = 17,  // follows its heart rate
  ALGO_EVENT_EXERCISE_PACE = 18,             // follows a distance change
  ALGO_EVENT_EXERCISE_LAP_UPDATE = 22,
  ALGO_EVENT_EXERCISE_LAP_STATS = 23,
  ALGO_EVENT_EXERCISE_INTERVAL = 24,
  ALGO_EVENT_EXERCISE_LAP = 25,
  ALGO_EVENT_EXERCISE_GOAL = 26,
  ALGO_EVENT_EXERCISE_FIELD_LAST = 26,
  ALGO_EVENT_EXERCISE_STARTED = 82,
  ALGO_EVENT_HEART_RATE = 28,  // the heart-rate output changed or was cleared
  ALGO_EVENT_SWIM_LAP = 29,    // payload: algo_swim_lap_stats_t
  // The HRV session: its calibration, each session second, its score.
  ALGO_EVENT_HRV_CALIBRATION = 30,
  ALGO_EVENT_HRV_PROGRESS = 31,
  ALGO_EVENT_HRV_SCORE = 32,
  ALGO_EVENT_CALORIES = 33,          // payload: the decimet total
  ALGO_EVENT_STEPS = 35,             // payload: the step total
  ALGO_EVENT_ELEVATION_GAIN = 39,    // payload: today's gain (ft)
  ALGO_EVENT_SLEEP_STATE = 40,       // payload: the state byte
  ALGO_EVENT_SITE_HRM_REVOKED = 41,  // the site cleared its heart-rate permission
  // A sensor's sampling frequency to set (by eSensor; the host asks the
  // library for it), and the photocurrent's channel mask.
  ALGO_EVENT_FREQUENCY_ACCELEROMETER = 42,
  ALGO_EVENT_FREQUENCY_ALTIMETER = 43,
  ALGO_EVENT_FREQUENCY_PHOTOCURRENT = 44,
  ALGO_EVENT_FREQUENCY_SENSOR_6 = 45,
  ALGO_EVENT_FREQUENCY_SENSOR_7 = 46,
  ALGO_EVENT_FREQUENCY_IMU_ACCELEROMETER = 47,
  ALGO_EVENT_FREQUENCY_IMU_GYROMETER = 48,
  ALGO_EVENT_FREQUENCY_IMU_QUATERNION = 49,
  ALGO_EVENT_FREQUENCY_SENSOR_8 = 50,
  ALGO_EVENT_FREQUENCY_THERMOMETER_WRIST = 51,
  ALGO_EVENT_FREQUENCY_EDA = 52,
  ALGO_EVENT_FREQUENCY_EDA_IMPEDANCE = 53,
  ALGO_EVENT_FREQUENCY_SENSOR_12 = 54,
  ALGO_EVENT_PHOTOCURRENT_CHANNELS = 55,
  ALGO_EVENT_ZONE_MINUTES = 65,         // payload: today's zone minutes
  ALGO_EVENT_ZONE_MINUTES_WEEKLY = 66,  // payload: the week's zone minutes
  ALGO_EVENT_ZONE_THRESHOLDS = 70,      // payload: the three zone bounds
  ALGO_EVENT_OXIMETRY_WINDOW = 71,      // a window with an unchanged optical setting
  ALGO_EVENT_OXIMETRY_ACTIVE = 72,      // the oximetry started or stopped
  ALGO_EVENT_HR_ALERT = 73,             // payload: the kind byte
  ALGO_EVENT_HR_ALERT_THRESHOLDS = 74,  // payload: algo_skellin_thresholds_t
  ALGO_EVENT_SLEEP_COEFFICIENT = 75,    // payload: algo_sleep_coefficient_t
  ALGO_EVENT_SPRENN_FEATURES = 76,      // payload: algo_sprenn_features_t
  ALGO_EVENT_EDA_CONT_FEATURES = 78,    // payload: algo_eda_cont_features_t
  ALGO_EVENT_HR_AT_REST_FEATURES = 80,  // payload: algo_hr_at_rest_features_t
  ALGO_EVENT_HRV_FEATURES = 81,         // payload: algo_hrv_features_t
} algo_event_id_t;

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_ALGO_EVENTS_H_
