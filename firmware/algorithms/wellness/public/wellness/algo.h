#ifndef WELLNESS_ALGO_H_
#define WELLNESS_ALGO_H_

// The wellness library's flat API. All state lives in the caller's context
// (algo_get_context_byte_size() bytes, suitably aligned); no heap, no
// threads. Functions suffixed _unsafe must be called from the one thread
// that drives the library. Returns: 0, or -12 no free slot, -13 wrong state,
// -16 not ready, -19 no such object, -22 invalid argument, -61 no data,
// -134 not supported.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "wellness/algo_events.h"
#include "wellness/algo_ids.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sAlgorithmContext sAlgorithmContext;

enum {
  ALGO_OK = 0,
  ALGO_ENOMEM = -12,
  ALGO_EACCES = -13,
  ALGO_EBUSY = -16,
  ALGO_ENODEV = -19,
  ALGO_EINVAL = -22,
  ALGO_ENODATA = -61,
  ALGO_ENOTSUP = -134,
};

enum {
  ALGO_NUM_EVENTS = 85,
  ALGO_NUM_NOTIFICATIONS = 42,
  ALGO_NUM_PROCESSING = 39,
  ALGO_PERSISTENT_STATS_BYTES = 264,
  ALGO_PERSISTENT_MARKER = 12,
  ALGO_PERSISTENT_STATE0_BYTES = 22,
  ALGO_PERSISTENT_STATE1_BYTES = 5,
  ALGO_EXERCISE_SETTINGS_BYTES = 48,
};

typedef uint64_t (*algo_time_hook_t)(void);
typedef void (*algo_event_callback_t)(void* cb_ctx, uint32_t event_id, const void* payload,
                                      size_t size);
typedef void (*algo_site_data_callback_t)(void* cb_ctx, uint32_t type, const void* record,
                                          size_t size);
// Time series (4: the 1 Hz RR output, 5: the heart-rate output's extra
// value): one callback for all of them, given the series' number.
typedef void (*algo_time_series_callback_t)(void* cb_ctx, uint32_t series, const void* data,
                                            size_t size);
enum { ALGO_TIME_SERIES_RR = 4, ALGO_TIME_SERIES_HRM_EXTRA = 5 };
// Console logging hook: level, tag, printf-style format and its arguments.
typedef void (*algo_log_hook_t)(int level, const char* tag, const char* format, va_list args);
typedef void (*algo_notification_cb_t)(sAlgorithmContext* ctx);

// Body data (23 bytes, packed in this order).
typedef struct __attribute__((packed)) {
  uint16_t walk_stride_mm;
  uint16_t run_stride_mm;
  uint16_t bmr_times_10k;
  uint8_t age;
  uint16_t height_mm;
  uint8_t is_female;
  uint16_t stride_walk_2;
  uint16_t stride_run_2;
  uint16_t reserved;
  uint16_t weight_dg;
  uint8_t resting_hr;
  uint8_t pad[4];
} algo_body_data_t;

// HR zone settings (6 bytes): three zone lower bounds, a byte, the maximum
// heart rate, a byte.
typedef struct {
  uint8_t zone1, zone2, zone3, reserved0, max_hr, reserved1;
} algo_hr_zone_settings_t;

// Site settings: a flag word and a value.
typedef struct {
  uint16_t flags;
  uint32_t value;
} algo_site_settings_t;

size_t algo_get_context_byte_size(void);
size_t algo_get_persistent_stats_byte_size(void);
uint32_t get_version(void);

int algo_init_unsafe(sAlgorithmContext* ctx);
int algo_set_time_hooks_unsafe(sAlgorithmContext* ctx, algo_time_hook_t monotonic_ms,
                               algo_time_hook_t realtime_ms);
int algo_set_console_logging_hook_unsafe(sAlgorithmContext* ctx, algo_log_hook_t hook);
int algo_enable_console_logging_unsafe(sAlgorithmContext* ctx, uint32_t module, int enable);
// Dumps the heart-rate/accelerometer synchronisation buffers through
// console logging module 11 (data_logging: the heart-rate pre-processor
// holds a measurement setting).
void log_context(sAlgorithmContext* ctx);
int algo_set_callback_context_unsafe(sAlgorithmContext* ctx, void* cb_ctx);
// An id of 85 or more is refused (-22) and nothing is written.
int algo_set_event_callback_unsafe(sAlgorithmContext* ctx, uint32_t id, algo_event_callback_t fn);
int algo_set_site_data_callback_unsafe(sAlgorithmContext* ctx, algo_site_data_callback_t fn);
int algo_set_time_series_callback_unsafe(sAlgorithmContext* ctx, algo_time_series_callback_t fn);
int algo_set_persistent_stats_ptr_unsafe(sAlgorithmContext* ctx, uint8_t* buf);
int algo_reset_persistent_stats_unsafe(sAlgorithmContext* ctx, int daily, int weekly);
int algo_start_unsafe(sAlgorithmContext* ctx);
int algo_process_tick_unsafe(sAlgorithmContext* ctx, uint32_t period_ms);
int algo_enable_processing_unsafe(sAlgorithmContext* ctx, uint32_t id, int enable);
int algo_is_processing_enabled_unsafe(const sAlgorithmContext* ctx, uint32_t id);
int algo_init_research_logging(void);

int algo_set_offwrist_unsafe(sAlgorithmContext* ctx, int off);
int algo_override_offwrist_unsafe(sAlgorithmContext* ctx, int off);
int algo_set_charging_unsafe(sAlgorithmContext* ctx, int charging);
int algo_is_sustained_offwrist(const sAlgorithmContext* ctx);
// Sleep states: 0 awake, 1 asleep, 2 off wrist, 3 error. Enabling the
// override sets the state and holds it against the sleep module.
int algo_override_sleep_state_unsafe(sAlgorithmContext* ctx, uint8_t state, int enable);
uint8_t algo_get_sleep_state_unsafe(const sAlgorithmContext* ctx);

// Stress normalisation entries: two statistics and the entry's index.
enum { ALGO_MSA_NORM_ENTRIES = 16 };
typedef struct {
  float mean, std, index;
} algo_msa_norm_t;
// Copies at most `n` (and at most 16) entries.
int algo_get_msa_user_normalization_params_unsafe(const sAlgorithmContext* ctx,
                                                  algo_msa_norm_t* out, uint32_t n);
// Takes all 16 entries.
int algo_set_msa_user_normalization_params_unsafe(sAlgorithmContext* ctx,
                                                  const algo_msa_norm_t* params);
int algo_set_msa_skin_temperature_filter_unsafe(sAlgorithmContext* ctx, int on);
int algo_process_set_msa_minute_override_unsafe(sAlgorithmContext* ctx, uint8_t value);
uint8_t algo_get_msa_minute_override(const sAlgorithmContext* ctx);
int algo_set_heartrate_bpm_unsafe(sAlgorithmContext* ctx, uint8_t bpm, uint8_t confidence);
int algo_increment_step_override_unsafe(sAlgorithmContext* ctx, uint64_t timestamp_ns);

int algo_set_body_data_unsafe(sAlgorithmContext* ctx, const algo_body_data_t* body);
int algo_get_body_data_unsafe(const sAlgorithmContext* ctx, algo_body_data_t* out);

// Settings: a null pointer installs the default; an unchanged value raises
// nothing, a change raises the setting's notification.
int algo_set_hr_zone_settings_unsafe(sAlgorithmContext* ctx, const algo_hr_zone_settings_t* z);
int algo_get_hr_zone_settings_unsafe(const sAlgorithmContext* ctx, algo_hr_zone_settings_t* out);
int algo_set_autorun_settings_unsafe(sAlgorithmContext* ctx, const uint8_t* autorun);
int algo_set_site_settings_unsafe(sAlgorithmContext* ctx, const algo_site_settings_t* site);
int algo_get_site_settings_unsafe(const sAlgorithmContext* ctx, algo_site_settings_t* out);
int algo_set_lap_swim_settings_unsafe(sAlgorithmContext* ctx, const uint16_t* settings);
int algo_get_lap_swim_settings_unsafe(const sAlgorithmContext* ctx, uint16_t* out);

// Heart-rate alert thresholds (bpm). Valid when high > low, low within
// 36..70 and high at least 70.
typedef struct {
  float high_bpm, low_bpm;
} algo_skellin_thresholds_t;
// Alert overrides: deliver regardless of the cooldown, of the wrist state.
typedef struct {
  uint8_t ignore_cooldown, ignore_wrist;
} algo_skellin_override_t;

// A null set installs the thresholds personalised from the body data;
// a change raises notification 38.
int algo_set_skellin_thresholds_unsafe(sAlgorithmContext* ctx, const algo_skellin_thresholds_t* t);
// After start without a set: the personalised thresholds.
int algo_get_skellin_thresholds_unsafe(const sAlgorithmContext* ctx,
                                       algo_skellin_thresholds_t* out);
// 0 when valid, -1 otherwise (also for null).
int algo_check_skellin_thresholds_valid_unsafe(const sAlgorithmContext* ctx,
                                               const algo_skellin_thresholds_t* t);
int algo_process_skellin_override_unsafe(sAlgorithmContext* ctx,
                                         const algo_skellin_override_t* override_flags);

// The HRM record's time base; changing it flushes the record.
int algo_set_hrm_timebase(sAlgorithmContext* ctx, uint64_t base);
uint64_t algo_get_hrm_timebase(const sAlgorithmContext* ctx);

// Stack check: algo_debug_stack_check_assert() calls the hook when set.
typedef void (*algo_stack_check_hook_t)(void);
int algo_set_stack_check_hook_unsafe(sAlgorithmContext* ctx, algo_stack_check_hook_t hook);
void algo_debug_stack_check_assert(void);

// Time of the system-context object of the current context (ms): the
// real time and the monotonic time of the last time update.
uint64_t systemcontext_getEpochTime(void);
uint64_t systemcontext_getMonotonicTime(void);

// --- Results ------------------------------------------------------------------

// Sleep coefficient (6 bytes): real time (s), level and flag.
typedef struct __attribute__((packed)) {
  uint32_t time_s;
  uint8_t level;
  uint8_t flag;
} algo_sleep_coefficient_t;
// Feature records of the modules, kept as they hand them over.
typedef struct {
  uint8_t bytes[14];
} algo_sprenn_features_t;
typedef struct {
  uint32_t words[6];
} algo_eda_cont_features_t;
typedef struct {
  uint8_t bytes[32];
} algo_hr_at_rest_features_t;
typedef struct {
  uint8_t bytes[44];
} algo_hrv_features_t;
// The last swim-lap update: four values of the lap counter.
typedef struct {
  uint32_t values[4];
} algo_swim_lap_stats_t;
// The last heart-rate alert: its time and heart rate, its kind (1 high,
// 2 low; 0 none yet) and the current real time.
typedef struct {
  uint64_t alert_time_ms;
  uint8_t bpm;
  uint8_t kind;
  uint64_t now_ms;
} algo_hr_alert_info_t;

uint32_t algo_get_steps(const sAlgorithmContext* ctx);
uint32_t algo_get_steps_unsafe(const sAlgorithmContext* ctx);
uint32_t algo_get_decimets_unsafe(const sAlgorithmContext* ctx);
uint32_t algo_get_calories(const sAlgorithmContext* ctx);
// Today's distances in metres with 7 fractional bits.
uint32_t algo_get_distance_steps_m_q7(const sAlgorithmContext* ctx);
uint32_t algo_get_distance_bike_m_q7(const sAlgorithmContext* ctx);
uint32_t algo_get_distance_swim_m_q7(const sAlgorithmContext* ctx);
uint32_t algo_get_elevation_gain_ft_unsafe(const sAlgorithmContext* ctx);
uint32_t algo_get_zone_minutes_unsafe(const sAlgorithmContext* ctx);
uint32_t algo_get_zone_minutes_weekly_unsafe(const sAlgorithmContext* ctx);
// Today's minutes in zones 1, 2 and 3.
int algo_get_zone_minutes_zone_totals_unsafe(const sAlgorithmContext* ctx, uint32_t out[3]);
uint8_t algo_get_hr_bpm_unsafe(const sAlgorithmContext* ctx);
uint8_t algo_get_bpm_confidence_unsafe(const sAlgorithmContext* ctx);
uint8_t algo_get_current_hr_zone(const sAlgorithmContext* ctx);
// Feature getters: copy the last record out; -22 for null.
int algo_get_sleep_coefficient_unsafe(const sAlgorithmContext* ctx, algo_sleep_coefficient_t* out);
int algo_get_sprenn_features_unsafe(const sAlgorithmContext* ctx, algo_sprenn_features_t* out);
int algo_get_eda_cont_features_unsafe(const sAlgorithmContext* ctx, algo_eda_cont_features_t* out);
int algo_get_hr_at_rest_features_unsafe(const sAlgorithmContext* ctx,
                                        algo_hr_at_rest_features_t* out);
int algo_get_hrv_features_unsafe(const sAlgorithmContext* ctx, algo_hrv_features_t* out);
int algo_get_swim_lap_stats_unsafe(const sAlgorithmContext* ctx, algo_swim_lap_stats_t* out);
int algo_get_hr_alert_info_unsafe(const sAlgorithmContext* ctx, algo_hr_alert_info_t* out);
// Cardio load is not computed on this device: does nothing.
void algo_get_cardio_load_unsafe(const sAlgorithmContext* ctx);

// Internal registry, open to the library's modules (and tests).
int register_notification(sAlgorithmContext* ctx, uint32_t id, algo_notification_cb_t fn);
int deregister_notification(sAlgorithmContext* ctx, uint32_t id, algo_notification_cb_t fn);
// Logs through the hook when `module`'s bit is enabled.
void priv_console_log(sAlgorithmContext* ctx, uint32_t module, int level, const char* tag,
                      const char* format, ...) __attribute__((format(printf, 5, 6)));
void broadcast_notification(sAlgorithmContext* ctx, uint32_t id);
// Saved module state in the statistics buffer: state 0 (22 bytes) or 1
// (5 bytes). -13 without a buffer, -22 for another id; `num_bytes` must be
// the state's size (asserted).
int get_persistent_state(sAlgorithmContext* ctx, uint32_t id, void* buf, size_t num_bytes);
int set_persistent_state(sAlgorithmContext* ctx, uint32_t id, const void* buf, size_t num_bytes);
void publish_event(sAlgorithmContext* ctx, uint32_t id, const void* payload, size_t size);
void publish_time_series(sAlgorithmContext* ctx, uint32_t series, const void* data, size_t size);
// HRM record flushes so far (wall-clock re-alignments, timebase changes).
uint32_t algo_get_hrm_flush_count(const sAlgorithmContext* ctx);
uint64_t get_realtime_context_ms(const sAlgorithmContext* ctx);
uint64_t get_monotone_context_ms(const sAlgorithmContext* ctx);

// Platform assertion: does not return.
void __xrb_assert_func(const char* file, int line, const char* expression)
    __attribute__((noreturn));

#ifdef __cplusplus
}

namespace systemcontext {
inline uint64_t getEpochTime() { return systemcontext_getEpochTime(); }
inline uint64_t getMonotonicTime() { return systemcontext_getMonotonicTime(); }
}  // namespace systemcontext
#endif

#endif  // WELLNESS_ALGO_H_
