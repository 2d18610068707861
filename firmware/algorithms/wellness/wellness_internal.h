#ifndef WELLNESS_INTERNAL_H_
#define WELLNESS_INTERNAL_H_

#include "fft_pedometer.h"
#include "pedometer.h"
#include "wellness/activity.h"
#include "wellness/algo.h"
#include "wellness/clients.h"
#include "wellness/eda_cont.h"
#include "wellness/hr_consumers.h"
#include "wellness/hr_control.h"
#include "wellness/hrv.h"
#include "wellness/mode_manager.h"
#include "wellness/msa.h"
#include "wellness/oximetry.h"
#include "wellness/quistan.h"
#include "wellness/sampling.h"
#include "wellness/sleep.h"
#include "wellness/stair_tracker.h"
#include "wellness/steps.h"
#include "wellness/velmore.h"
#include "wellness_records/hrm_record.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ALGO_ASSERT(expr) ((expr) ? (void)0 : __xrb_assert_func("<no data>", __LINE__, #expr))
// A check whose report carries the given condition text.
#define ALGO_ASSERT_TEXT(expr, text) \
  ((expr) ? (void)0 : __xrb_assert_func("<no data>", __LINE__, text))

enum { ALGO_NUM_PERIODS = 5, ALGO_NOTIFICATION_SLOTS = 234 };

typedef struct {
  uint32_t short_steps_last_minute;
  uint32_t steps_last_minute;
  uint8_t running;  // run/walk state chosen for the next minute
  uint32_t total_mets;
  uint32_t minute_distance_mm;
  uint32_t hybrid_mets;
  uint32_t del_calorie, hr_calories, hybrid_calories;
  uint8_t altitude_correction;     // grade term from the stair tracker's height change
  int32_t ave_change_per_step_mm;  // stair tracker's average height change per step
  uint8_t sleep_buffer[2], sleep_index, sleep_count;
} calorie_state_t;

// The 20 Hz client's altimeter side for the stair tracker.
typedef struct {
  algo_accel_sample_t held;  // the last altimeter sample (pressure in Pa after the word)
  uint8_t has_held, poll_outstanding;
  uint64_t last_pushed_ms;
} stair_client_t;

typedef struct {
  uint8_t exists, initialised, started, configured, sensor;
  uint8_t has_kind, polled, poll_outstanding;
  uint32_t ticks;  // tick operations run
  uint32_t stride;
  uint8_t published_hz, requested_hz;
  uint32_t published_ch, requested_ch;
  uint8_t slot_used[ALGO_SAMPLERS_PER_SERVICE];
  uint8_t samplers[ALGO_SAMPLERS_PER_SERVICE];
  uint32_t num_samplers;
  // Accelerometer rate monitor and smoothing.
  uint8_t have_ref, stream_hz, primed;
  uint64_t ref_ms;
  uint32_t since_ref;
  uint32_t period_us;
  int16_t prev[3];
  uint8_t have_setting;  // photocurrent: a measurement setting is active
  algo_measurement_setting_t setting;
} algo_service_t;

enum { SAMPLER_PTB = 0, SAMPLER_NVD = 1, SAMPLER_DSD = 2, SAMPLER_POLLED = 3 };

typedef struct {
  uint8_t exists, kind, initialised, started, number, sensor, output_hz;
  uint32_t accepted;
  algo_client_t* clients[ALGO_CLIENTS_PER_SAMPLER];
  uint32_t channels[ALGO_CLIENTS_PER_SAMPLER];
  uint8_t used[ALGO_CLIENTS_PER_SAMPLER];
  uint32_t num_clients;
  uint8_t poll_outstanding;
  uint32_t stride;
  uint8_t input_hz;
  uint32_t ratio, phase;
  uint64_t next_out_ms;
  uint32_t period_ms;
  uint8_t have_setting;
  algo_measurement_setting_t setting;  // last published measurement setting
  uint8_t time_violation;              // 1: the clients are told before the next batch
  const void* pending;                 // samples held for the clients (dropped on a violation)
} algo_sampler_t;

struct sAlgorithmContext {
  algo_service_t services[NUM_SENSORS];
  algo_sampler_t samplers[ALGO_NUM_SAMPLERS];
  uint8_t sensor_flow_suspended;
  mode_manager_t mode_manager;
  uint8_t app_byte;

  uint16_t site_flags;
  uint32_t site_value;
  algo_body_data_t body;
  uint16_t livepace_walk_mm, livepace_run_mm;
  uint8_t* persistent;
  uint8_t hr_bpm, hr_confidence;
  uint8_t hr_confidence_source, hr_algo_bpm;  // heart-rate output: source, the algorithm's own rate
  hrm_algo_t hrm;                             // algorithm 11's object

  algo_event_callback_t event_cb[ALGO_NUM_EVENTS];
  algo_site_data_callback_t site_data_cb;
  algo_time_series_callback_t time_series_cb;
  void* cb_ctx;
  algo_notification_cb_t slots[ALGO_NOTIFICATION_SLOTS];

  algo_time_hook_t monotonic_hook, realtime_hook;
  algo_log_hook_t log_hook;

  uint8_t charging, offwrist, offwrist_suggestion, offwrist_override, offwrist_seconds;

  uint64_t logging_mask, enabled_mask, allowed_mask;

  int64_t realtime_offset_ms;
  uint64_t timeline_monotone_ms;
  uint64_t rt_boundary[ALGO_NUM_PERIODS];
  uint64_t mono_boundary[ALGO_NUM_PERIODS];
  uint32_t hrm_flushes;           // HRM record flushes (time re-alignments, timebase changes)
  hrm_record_state_t hrm_record;  // the open heart-rate record (site-data type 0)
  hrm_win_avg_t hrm_win_avg;      // the heart-rate output's window average

  algo_hr_zone_settings_t hr_zones;
  uint8_t autorun;
  uint16_t lap_swim;
  uint8_t initialised, hooks_set, body_set, logging_present, started;
  uint8_t site_set, zones_set, autorun_set, lap_swim_set;

  mimic_pedometer_t mimic;
  peak_pedometer_t ped;
  fft_pedometer_t fft_ped;
  uint8_t fft_used_last_minute;
  uint32_t fused_total;
  uint32_t unreported_fft_minute;
  uint32_t offwrist_seconds_minute;
  calorie_state_t calories;
  uint32_t steps_total;  // library step total

  wellness_client_t clients[ALGO_NUM_CLIENTS];
  // The consumers of the clients' samples, in the order each sample reaches
  // them (wiring.c).
  const wellness_consumer_t* const* consumers;
  uint32_t num_consumers;
  hr_preprocessor_state_t hrp;
  imu_preprocessor_t imu;
  uint32_t imu_samples;  // joined IMU samples handed to the swim algorithm
  algo_accel_sample_t altim_held;
  uint8_t altim_has_held;
  algo_measurement_setting_t ppg_setting;
  uint8_t ppg_have_setting;

  uint8_t sustained_offwrist, sustained_offwrist_suggestion, sustained_suggestion_pending;
  uint8_t sleep_state, sleep_state_override;
  algo_msa_norm_t msa_norm[ALGO_MSA_NORM_ENTRIES];
  uint8_t msa_skin_filter, msa_minute_override;
  settings_queue_t photo_settings;

  uint8_t exercise_settings[ALGO_EXERCISE_SETTINGS_BYTES];
  uint8_t exercise_settings_set;
  algo_skellin_thresholds_t alert_thresholds;
  uint8_t alert_thresholds_set;
  algo_skellin_override_t alert_override;
  uint64_t alert_time_ms;
  uint8_t alert_bpm, alert_kind;
  uint8_t current_hr_zone;
  algo_sleep_coefficient_t sleep_coefficient;
  algo_sprenn_features_t sprenn;
  algo_eda_cont_features_t eda_cont;
  algo_hr_at_rest_features_t hr_at_rest;
  algo_hrv_features_t hrv;
  algo_swim_lap_stats_t swim_laps;
  uint64_t hrm_timebase;
  algo_stack_check_hook_t stack_check_hook;
  uint64_t system_epoch_ms, system_monotonic_ms;  // the system-context object
  stair_tracker_t stair_tracker;                  // algorithm 9's object
  stair_client_t stair_client;
  velmore_t velmore;        // algorithm 16's object
  quistan_state_t quistan;  // algorithm 8's object
  uint8_t quistan_running;
  hr_at_rest_t hr_rest;  // heart rate at rest (runs with algorithm 27)
  uint8_t velmore_running;
  algo_therm_sample_t therm_held;
  uint8_t therm_has_held;
  eda_input_t eda_input;
  uint32_t unreported_fft_hour, unreported_fft_minutes_hour;
  void* objects[ALGO_NUM_PROCESSING];  // algorithm objects by id
  uint8_t vibe_history[40];
  uint8_t vibe_history_valid;
  uint8_t vibe_history_index;
  hrv_object_t hrv_algo;              // algorithm 12's object
  oximetry_t oximetry;                // algorithm 22's object
  dovrel_t dovrel;                    // algorithm 23's object
  uint8_t dovrel_enabled;             // both Dovrel configuration bits set
  msa_state_t msa;                    // algorithm 27's object
  eda_cont_state_t eda_cont_state;    // algorithm 28's object
  eda_cont_minute_t eda_cont_minute;  // its last minute
  uint8_t eda_cont_minute_valid;
  hrv_rr_output_t hrv_rr_output[HRV_RR_OUTPUT];  // the last 1 Hz RR output
  uint8_t hrv_rmssd_baseline[5];                 // persistent state 1
  uint8_t sleep_metric;                          // the sleep classifier's last metric
  sprenn_processor_t sprenn_proc;                // algorithm 10's object
  uint32_t sprenn_steps_seen;                    // the mimic pedometer's steps at the last sample
  sleep_metrics_t sleep;                         // algorithm 17's object
  zone_minutes_t zone_minutes;                   // algorithm 20's object
  skellin_t skellin;                             // algorithm 26's object
  micro_motion_t micro_motion;                   // algorithm 35's object
  float adc_gain_trim;                           // ADC sample correction (1: none)
  int32_t adc_offset_trim;
};

sAlgorithmContext* get_context(void);
// Building the library's graph (init) and starting it, in this order.
void algorithm_objects_init(sAlgorithmContext* ctx);
void settings_init(sAlgorithmContext* ctx);
void services_init(sAlgorithmContext* ctx);
void samplers_init(sAlgorithmContext* ctx);
void algo_wiring_init(sAlgorithmContext* ctx, wellness_client_t* clients);
void settings_start(sAlgorithmContext* ctx);
void clients_start(sAlgorithmContext* ctx);
void samplers_start(sAlgorithmContext* ctx);
// Creates the clients in the order of slots 0, 1, 2, 5, 4, 7, 9, 10, 11; each
// takes the algorithms of the consumers (ctx->consumers) that name it.
void clients_create(sAlgorithmContext* ctx, wellness_client_t* clients);
// The consumers of the clients' samples, each beside its algorithm's wiring.
extern const wellness_consumer_t heart_rate_consumer, hrv_consumer, oximetry_consumer;
extern const wellness_consumer_t sprenn_consumer, sleep_consumer, micro_motion_consumer;
extern const wellness_consumer_t pedometer_consumer, stairs_consumer, quistan_consumer;
extern const wellness_consumer_t velmore_consumer, eda_cont_consumer;
void vibe_history_init(sAlgorithmContext* ctx);
// The object of algorithm `id` (null for an algorithm without one).
void* get_algorithm_object(sAlgorithmContext* ctx, uint32_t id);
void register_processing_callback(sAlgorithmContext* ctx, uint32_t id, algo_notification_cb_t cb);
settings_queue_t* get_settings_queue(sAlgorithmContext* ctx, uint32_t id);
void calories_processing_cb(sAlgorithmContext* ctx);
void pedometer_processing_cb(sAlgorithmContext* ctx);
void pedometer_mimic_processing_cb(sAlgorithmContext* ctx);
// Activity modules: processing callbacks.
void sprenn_processing_cb(sAlgorithmContext* ctx);
void zone_minutes_processing_cb(sAlgorithmContext* ctx);
// Stair tracker: processing callback and the minute step (the calorie
// counter's height change first).
void stair_tracker_processing_cb(sAlgorithmContext* ctx);
void stair_tracker_process_60s(sAlgorithmContext* ctx);
// Swim statistics: processing callback, pause and resume of the session.
void velmore_processing_cb(sAlgorithmContext* ctx);
// Heart rate at rest: started and stopped with the stress model.
void hr_rest_processing_cb(sAlgorithmContext* ctx);
void velmore_process_pause_event(sAlgorithmContext* ctx);
void quistan_processing_cb(sAlgorithmContext* ctx);
void quistan_sprenn_features(sAlgorithmContext* ctx, const uint8_t* features);
void quistan_set_user_initiated(sAlgorithmContext* ctx, int on);
void velmore_process_resume_event(sAlgorithmContext* ctx);
void skellin_processing_cb(sAlgorithmContext* ctx);
void micro_motion_processing_cb(sAlgorithmContext* ctx);
// The detector's seam (micro_motion.cc): a state-machine signal
// (MICRO_MOTION_*), a 100 Hz accelerometer sample, the state (0 disabled,
// 1 idle, 2 processing).
void micro_motion_signal(sAlgorithmContext* ctx, uint8_t signal);
void micro_motion_accel_sample(sAlgorithmContext* ctx, uint64_t time_ns, int16_t x, int16_t y,
                               int16_t z);
uint8_t micro_motion_state(void);
// Puts the detector (one static instance) back to its disabled start, its
// block and request dropped, without touching any context: the context it
// served may be gone.
void micro_motion_reset(void);
// Type-23 site-data record (41 bytes) of a micro-motion feature.
void algo_generate_micro_motion_records(sAlgorithmContext* ctx, const uint8_t* record);
// HRV algorithm: processing callback, state-machine signals, the HRV
// subset's windows, the minute step and the 1 Hz RR buffer.
void hrv_processing_cb(sAlgorithmContext* ctx);
void hrv_process_signal(sAlgorithmContext* ctx, uint8_t signal);
// A breathing signal of the mode manager (8, 9, 11): to the HRV state
// machine while it runs, else answered with the defaults.
void hrv_breathing_signal(sAlgorithmContext* ctx, uint8_t signal);
void hrv_process_samples(sAlgorithmContext* ctx, const hrm_window_t* w);
void hrv_process_60sec_event(sAlgorithmContext* ctx);
void hrv_get_1hz_rr_buffer(sAlgorithmContext* ctx, hrv_rr_output_t out[HRV_RR_OUTPUT]);
void prv_calibration_callback(sAlgorithmContext* ctx, uint16_t value, uint8_t result);
int was_device_vibing(sAlgorithmContext* ctx, uint64_t time_ms);
// Sleep oximetry and Dovrel: processing callbacks, the state's
// active flag and the SpO2 subset's windows.
void oximetry_processing_cb(sAlgorithmContext* ctx);
void dovrel_processing_cb(sAlgorithmContext* ctx);
int is_oximetry_processing_state_active(const sAlgorithmContext* ctx);
// Pushes the window's three signals; returns whether the optical setting
// changed within it.
int oximetry_process_samples(sAlgorithmContext* ctx, const hrm_window_t* w);
// The HRV algorithm's 1 Hz RR buffer to the respiration features.
void oximetry_feed_dovrel_rr(sAlgorithmContext* ctx);
// Continuous EDA and stress: processing callbacks, the EDA
// impedance client's samples, the stress minute step and its state.
void eda_cont_processing_cb(sAlgorithmContext* ctx);
void eda_cont_feed(sAlgorithmContext* ctx, int temperature, float conductance, int32_t tenths);
void msa_processing_cb(sAlgorithmContext* ctx);
int txalg_msa_process_60_sec(sAlgorithmContext* ctx);
msa_state_t* txalg_msa_get_state(sAlgorithmContext* ctx);
void prv_msa_append_eda_cont_and_skin_temp_features_to_inputs(sAlgorithmContext* ctx);
void sleep_processing_cb(sAlgorithmContext* ctx);
// The sleep module's epoch (every 30 s) and its minute step, which starts
// logging.
void sleep_process_30s(sAlgorithmContext* ctx);
void sleep_process_60s(sAlgorithmContext* ctx);
// Type-8 site-data record (14 bytes) of a full sleep log.
void algo_generate_sleep_records(sAlgorithmContext* ctx, const uint8_t* record);
// Type-2 site-data record (15 bytes) of a feature record; also the
// context's activity features (time in seconds, then the ten bytes).
void algo_generate_sprenn_feature_records(sAlgorithmContext* ctx, const uint8_t* record);
void clients_process_10s(sAlgorithmContext* ctx);
void clients_process_60s(sAlgorithmContext* ctx);
void set_offwrist_suggestion(sAlgorithmContext* ctx, int off);
void set_sustained_offwrist_suggestion(sAlgorithmContext* ctx, int sustained);
// Sleep state from the sleep module: ignored while overridden; a change
// raises event 40 and notification 18.
void set_sleep_state(sAlgorithmContext* ctx, uint8_t state);
void clients_process_1s(sAlgorithmContext* ctx);
void services_start(sAlgorithmContext* ctx);
void services_tick(sAlgorithmContext* ctx, uint32_t period_ms);
void update_time(sAlgorithmContext* ctx);
void calories_minute(sAlgorithmContext* ctx);
void calories_sleep_30s(sAlgorithmContext* ctx, uint8_t metric);
void increment_distance_steps_q7(sAlgorithmContext* ctx, uint32_t increment_q7);
// The heart-rate record of the library's output: no record open, timebase
// 1 s, the window average reset.
void algo_hrm_record_info_init(sAlgorithmContext* ctx);
// Pads and publishes an open record and resets the window average (a
// timebase change, the wall clock jumping, the output invalidated).
int algo_hrm_record_flush(sAlgorithmContext* ctx);
// One heart-rate output at real time `realtime_ms` through the window
// average into the open record.
void algo_generate_hrm_records(sAlgorithmContext* ctx, uint64_t realtime_ms, uint8_t bpm,
                               uint8_t confidence);
// Today's distance of a source (0 steps, 1 bike, 2 swim) in Q7 metres.
uint32_t get_distance_q7(const sAlgorithmContext* ctx, uint8_t source);
void pedometer_minute(sAlgorithmContext* ctx);
void set_steps(sAlgorithmContext* ctx, uint32_t total);
void increment_decimets(sAlgorithmContext* ctx, uint32_t n);

// Exercise settings (48 bytes): the defaults that start installs have the
// exercise id 2 and 0xFF in the byte after the distance units.
enum {
  ALGO_EXERCISE_ID_OFFSET = 14,
  ALGO_EXERCISE_DISTANCE_UNITS_OFFSET = 41,
  ALGO_EXERCISE_RECORDS_OFF_OFFSET = 44,
  // The last exercise session id, in the persistent statistics.
  ALGO_PERSISTENT_EXERCISE_ID_OFFSET = 254,
};
const uint8_t* get_exercise_settings(const sAlgorithmContext* ctx);
void install_default_exercise_settings(sAlgorithmContext* ctx);
// Personalised alert thresholds from the body data.
algo_skellin_thresholds_t skellin_personalised_thresholds(const algo_body_data_t* body);

// Site flags: bit 9 stair-tracker pocket correction, bit 10 hip mode.
int is_stair_tracker_pocket_correction_enabled(const sAlgorithmContext* ctx);
int is_hip_mode_enabled(const sAlgorithmContext* ctx);
// 0 while the tracker suppresses it, else site flag 9 of the current context.
int get_pocket_correction_state(const stair_tracker_t* object);

// Context accessors of the modules.
int is_charging(const sAlgorithmContext* ctx);
int is_device_charging(const sAlgorithmContext* ctx);
int is_device_offwrist(const sAlgorithmContext* ctx);
int is_processing_enabled(const sAlgorithmContext* ctx, uint32_t id);
// Logging present and the channel's bit enabled.
int is_console_available(const sAlgorithmContext* ctx, uint32_t channel);
uint32_t get_user_mass_kg(const sAlgorithmContext* ctx);  // Q7 kg
uint16_t get_user_run_stride_b_mm(const sAlgorithmContext* ctx);
uint16_t get_user_walk_stride_b_mm(const sAlgorithmContext* ctx);
uint16_t get_user_bmr_times_10k(const sAlgorithmContext* ctx);
int is_user_female(const sAlgorithmContext* ctx);
uint64_t txalg_realtime_ms(const sAlgorithmContext* ctx);
uint32_t priv_convert_monotnonic_sec_to_realtime_sec(const sAlgorithmContext* ctx, uint32_t sec);
// ADC correction of a raw sample's low 20 bits with the stored trims:
// low x gain - offset x 1000, clamped to 20 bits; the upper 12 bits stay.
void sample_correction_set_trims(sAlgorithmContext* ctx, float gain, int32_t offset);
uint32_t sample_correction_apply(uint32_t raw, int enabled);

// Setters of the modules' results: each stores the record and publishes
// the event (and notification) that tells the host.
void set_current_hr_zone(sAlgorithmContext* ctx, uint8_t zone);
void set_sprenn_features(sAlgorithmContext* ctx, const algo_sprenn_features_t* f);     // 76, 20
void set_swim_laps_update(sAlgorithmContext* ctx, const algo_swim_lap_stats_t* laps);  // 29
void set_hr_at_rest_features(sAlgorithmContext* ctx, const algo_hr_at_rest_features_t* f);  // 80
void set_hrv_features(sAlgorithmContext* ctx, const algo_hrv_features_t* f);                // 81
void set_sleep_coefficient(sAlgorithmContext* ctx, const algo_sleep_coefficient_t* c);  // 75, 19
void set_eda_cont_features(sAlgorithmContext* ctx, const algo_eda_cont_features_t* f);  // 78, 40
// Today's elevation gain, capped at 65535 ft; event 39 only on a change.
void set_elevation_gain_ft(sAlgorithmContext* ctx, uint32_t feet);
// An alert of `kind` (1 high, 2 low) at `time_ms` with `bpm`; event 73.
void set_hr_alert(sAlgorithmContext* ctx, uint64_t time_ms, uint8_t bpm, uint8_t kind);
// Minutes credited in `zone` (1-3): today's, the minute's and the weekly
// totals; events 65 and 66.
void increment_zone_minutes(sAlgorithmContext* ctx, uint32_t minutes, uint8_t zone);
// Statistics block fields shared by the setters.
void stats_add(sAlgorithmContext* ctx, uint32_t field, uint32_t n);
uint32_t stats_today(const sAlgorithmContext* ctx, uint32_t field);
void stats_set_today(sAlgorithmContext* ctx, uint32_t field, uint32_t v);
uint32_t stats_weekly_zone_minutes(const sAlgorithmContext* ctx);
enum {
  ALGO_BLOCK_STEPS = 8,
  ALGO_BLOCK_STEP_DISTANCE = 12,
  ALGO_BLOCK_DECIMETS = 24,
  ALGO_BLOCK_ELEVATION = 28,
  ALGO_BLOCK_ZONE_MINUTES = 32,
  ALGO_BLOCK_ZONE_TOTALS = 36,
};

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_INTERNAL_H_
