/*
 * Declares three independent consumers of one-second heart-rate data: zone-minute credit, the
 * high/low alert and heart rate at rest. Each keeps its whole state in a struct the caller owns
 * and passes to every stateful call, so separate instances do not interfere. The order of use is
 * the same for each: initialise, feed samples through the per-second and input functions, then run
 * the minute step, which turns what was gathered into a result.
 */
#ifndef WELLNESS_HR_CONSUMERS_H_
#define WELLNESS_HR_CONSUMERS_H_

// Heart-rate consumers of the wellness library on the one-second and
// minute boundaries: active zone minutes and the high/low heart-rate alert.

#include <stdint.h>

#include "wellness/activity.h"
#include "wellness/algo.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Zone minutes -------------------------------------------------------------------

enum { ZONE_FAT_BURN_DEFAULT = 108, ZONE_CARDIO_DEFAULT = 136, ZONE_PEAK_DEFAULT = 173 };

typedef struct {
  uint8_t enabled;
  uint8_t fat_burn, cardio, peak;  // bpm
  uint8_t seconds;
  // A 16-bit sum is enough because the minute step clears it: 60 seconds at 255 bpm come to 15300.
  // Without that step it could wrap after 257 such samples.
  uint16_t bpm_sum;
  uint16_t last_mean;
  uint8_t minutes, zone;  // credited for the last minute
} zone_minutes_t;

void algo_zone_minutes_init(zone_minutes_t* z, uint8_t fat_burn, uint8_t cardio, uint8_t peak);
void algo_zone_minutes_process_1_sec(zone_minutes_t* z, uint8_t bpm, uint8_t confidence);
// The minute's credit (0, 1 or 2 minutes, zone 0-3); sum and count clear.
void algo_zone_minutes_process_60_sec(zone_minutes_t* z, int qualifies);

// --- High/low heart-rate alert ------------------------------------------------------

enum {
  SKELLIN_RING = 30,
  SKELLIN_RING_READY = 16,
  SKELLIN_HISTORY_READY = 21,
  SKELLIN_HR_RING = 5,
  SKELLIN_SPRENN = 9,
  SKELLIN_ALERT_MINUTES = 10,
  SKELLIN_COOLDOWN_MINUTES = 60,
  SKELLIN_HOLD_MINUTES = 20,
};
enum { SKELLIN_ALERT_HIGH = 0, SKELLIN_ALERT_LOW = 1 };
// The values skip 2, so they do not form a dense index for a table.
enum { SKELLIN_STATUS_NONE = 0, SKELLIN_STATUS_DELIVERED = 1, SKELLIN_STATUS_HELD = 3 };

typedef struct {
  uint32_t time_s;
  uint8_t bpm;
  uint8_t high_minutes, low_minutes;
} skellin_alert_info_t;

typedef struct {
  uint32_t max_time_s, min_time_s;
  uint8_t max_bpm, min_bpm;
} skellin_daily_hr_t;

// kind, delivered, post-exercise hold clear, status.
typedef void (*skellin_alert_cb_t)(void* user, uint8_t kind, uint8_t delivered, uint8_t hold_clear,
                                   uint8_t status);

// The float rings hold 30 + 30 + 30 × 9 + 30 × 2 + 5 = 395 values, 1580 bytes at four bytes each,
// which matters if an instance is placed on a small stack.
typedef struct {
  uint16_t bpm_sum;
  uint8_t confident, seconds, on_wrist;
  uint32_t value_sum, value_count;
  uint16_t sleep_sum;
  uint8_t sleep_count;
  // Inputs are bytes, so even 255 rows of 255 sum to 65025 and still fit; the 8-bit count is the
  // tighter limit.
  uint16_t sprenn_sum[SKELLIN_SPRENN];
  uint8_t sprenn_count;
  uint8_t hold, cooldown;
  float sleep_ring[SKELLIN_RING], activity_ring[SKELLIN_RING];
  float sprenn_ring[SKELLIN_RING][SKELLIN_SPRENN];
  uint8_t ring_index, ring_count, ring_ready;
  float motion[SKELLIN_RING][2];
  uint8_t motion_index, history_ready;
  float hr_ring[SKELLIN_HR_RING];
  uint8_t hr_index;
  algo_skellin_thresholds_t thresholds;
  uint8_t conf_threshold;
  uint8_t high_armed, low_armed;
  uint8_t high_count, low_count;
  skellin_alert_info_t alert;
  skellin_daily_hr_t daily;
  uint8_t override_cooldown, override_on_wrist;
  uint8_t status;
  skellin_alert_cb_t cb;
  void* cb_user;
  // The minute step reports a clear flag as -1. Storage should start zeroed, as static objects do,
  // or the flag is indeterminate before init.
  uint8_t initialised;
} skellin_t;

// Needs no skellin_t, so it can run before init. The threshold setter returns void, so a caller
// who must know whether a set is valid has to ask here.
int algo_skellin_are_thresholds_valid(const algo_skellin_thresholds_t* t);
void algo_skellin_init(skellin_t* s, const algo_skellin_thresholds_t* t, skellin_alert_cb_t cb,
                       void* user);
void algo_skellin_set_hr_thresholds(skellin_t* s, const algo_skellin_thresholds_t* t);
void algo_skellin_set_hr_conf_threshold(skellin_t* s, uint8_t confidence);
void algo_skellin_process_1_sec(skellin_t* s, uint8_t bpm, uint8_t confidence, uint8_t on_wrist,
                                uint8_t value);
// The array parameter is really a pointer: its length is not checked, and the caller must supply
// SPRENN_FEATURES bytes.
void algo_skellin_process_additional_sprenn(skellin_t* s, const uint8_t features[SPRENN_FEATURES]);
void algo_skellin_process_sleep_coefficient(skellin_t* s, uint8_t level);
// The minute step at `now_s`; -1 when not initialised, else 0.
int algo_skellin_check_alerts(skellin_t* s, int exercising, uint32_t now_s);
uint8_t algo_skellin_get_alert_status(const skellin_t* s);
void algo_skellin_get_alert_info(const skellin_t* s, skellin_alert_info_t* out);
void algo_skellin_alert_info_reset(skellin_t* s);
void algo_skellin_daily_hr_init(skellin_t* s);
void algo_skellin_validation_override(skellin_t* s, uint8_t cooldown, uint8_t on_wrist);

// --- Heart rate at rest ------------------------------------------------------------

enum {
  HR_REST_OK = 0,
  // Failures are negative, so a result can be tested with `< 0`. Not ready (-3) can pass as more
  // data arrives, while not initialised (-2) needs the init call.
  HR_REST_NOT_INITIALISED = -2,
  HR_REST_NOT_READY = -3,
  HR_REST_LOGEN_RING = 5,
  HR_REST_SLEEP_RING = 7,
  HR_REST_WINDOW = 15,
  HR_REST_WRIST_RING = 16,
  HR_REST_RECORDS = 3,
};

// One type serves both series, with arrays sized for the longer one. Positions must wrap at
// `size`, not at the array length: a ring of 5 leaves two slots unused.
typedef struct {
  float value[HR_REST_SLEEP_RING];
  // Each time belongs to the value at the same position. With 10 at 100 s and 20 at 110 s, the sum
  // over (100, 103] is 11 + 12 + 13 = 36; leaving out the start second keeps adjoining spans from
  // counting it twice.
  uint32_t time[HR_REST_SLEEP_RING];
  uint8_t size, index, count, ready_after;
} hr_rest_series_t;

typedef struct {
  float entries[HR_REST_WRIST_RING];
  uint8_t size, index, count;
} hr_rest_window_t;

typedef struct {
  uint32_t time;
  float bpm, confidence, on_wrist, conf1, conf2, conf3;
  uint8_t valid;
} hr_rest_minute_t;

// The minute's output (32 bytes, the library's heart-rate-at-rest record).
typedef struct {
  uint32_t time;
  float bpm, confidence, conf1, conf2, conf3, activity_probability;
  // Four bytes of time, six floats and these four bytes make the 32 without hidden padding, so
  // changing a field here changes the record layout.
  uint8_t resting, off_wrist, reserved[2];
} hr_rest_features_t;

typedef struct {
  hr_rest_series_t logen, sleep;
  hr_rest_window_t logen_window, sleep_window, wrist_window;
  uint32_t wrist_sum, wrist_seconds, bpm_sum, conf_sum, conf1, conf2, conf3, seconds;
  uint32_t boundaries[3];
  uint8_t boundary_index, boundary_count;
  float logen_short, logen_long, sleep_short, sleep_long, wrist_long;
  uint32_t logen_len, sleep_len, wrist_len;
  hr_rest_minute_t records[HR_REST_RECORDS];
  uint8_t record_index;
  uint32_t prev_time;
  float prev_probability;
  uint8_t prev_probability_valid;
  activity_lr_t activity;
  uint8_t initialised;
} hr_at_rest_t;

int txalg_hr_at_rest_init(hr_at_rest_t* o);
int txalg_hr_at_rest_process_heart_rate(hr_at_rest_t* o, uint8_t bpm, uint8_t confidence);
int txalg_hr_at_rest_process_is_onwrist(hr_at_rest_t* o, uint8_t on_wrist);
int txalg_hr_at_rest_process_sprenn_logen(hr_at_rest_t* o, float value, uint32_t time_s);
int txalg_hr_at_rest_process_sleep_coefficient(hr_at_rest_t* o, float value, uint32_t time_s);
int txalg_hr_at_rest_process_activity_input_1_sec(hr_at_rest_t* o,
                                                  const uint8_t features[ACTIVITY_LR_INPUTS]);
// The minute step at t (s): 0 with `out` filled, -3 (out cleared) while
// the rings or the oldest minute are not ready.
int txalg_hr_at_rest_process_60_sec(hr_at_rest_t* o, hr_rest_features_t* out, uint32_t t);
// The values joined linearly between their times (held beyond the ends),
// summed at one-second steps over (start, end].
float txalg_hr_at_rest_helper_calc_short_window_sum(const hr_rest_series_t* s, uint32_t start,
                                                    uint32_t end);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_HR_CONSUMERS_H_
