#ifndef WELLNESS_SPO2_H_
#define WELLNESS_SPO2_H_

// SpO2 engine: synchronised red / infrared / third-wavelength PPG and
// accelerometer samples become one blood-oxygen value a minute with a
// confidence, and a session summary. The caller owns one context block and
// calls the engine from one thread; no heap.

#include <stddef.h>
#include <stdint.h>

#include "arm_math.h"
#include "wellness/algo_math.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SPO2_CHANNELS = 2,     // measurement channels (index 0 and 1)
  SPO2_PPG_SIGNALS = 3,  // red, infrared, third wavelength
  SPO2_SECOND = 25,      // samples a second
  SPO2_BATCH_MAX = 25,
  SPO2_QUEUE = 200,
  SPO2_SYNC_MIN_QUEUED = 50,
  SPO2_EWMAS = 38,
  SPO2_MIN_WINDOW = 300,
  SPO2_RING = 40,
  SPO2_PQ = 20,
  SPO2_SUMMARY_DELAY_S = 1500,
};

// Minute status (flags bits 6-7).
enum {
  SPO2_STATUS_LOW = 0,
  SPO2_STATUS_INVALID = 1,
  SPO2_STATUS_NO_DATA = 2,
  SPO2_STATUS_VALID = 3
};

// Results of txalg_spo2_process_unsynchronized_data and spo2_sync.
enum {
  SPO2_SYNC_NOTHING = 0,
  SPO2_SYNC_SECOND_READY = 1,
  SPO2_SYNC_WAITING = 2,
  SPO2_SYNC_ACCEL_FULL = 3,
  SPO2_SYNC_NO_ACCEL = 4,
  SPO2_SYNC_PPG_FULL = 5,
  SPO2_SYNC_FEW_PPG = 6,
  SPO2_SYNC_BATCH_TOO_LARGE = 7,
  SPO2_SYNC_OUT_OF_ORDER = 8,
  SPO2_SYNC_ACCEL_GAP = 9,
};

typedef struct {
  uint64_t time_ms;
  int16_t x, y, z;
} spo2_accel_record_t;

typedef struct {
  uint64_t time_ms;
  uint32_t ppg[SPO2_PPG_SIGNALS];
} spo2_ppg_record_t;

// A raw batch of one channel.
typedef struct {
  uint8_t accel_count, ppg_count;
  uint8_t driver_change;  // the optical driver changed with a new configuration
  spo2_accel_record_t accel[SPO2_BATCH_MAX + 1];
  spo2_ppg_record_t ppg[SPO2_BATCH_MAX + 1];
} spo2_batch_t;

// One synchronised second.
typedef struct {
  uint64_t time_ms[SPO2_SECOND];
  uint32_t ppg[SPO2_PPG_SIGNALS][SPO2_SECOND];
  int16_t accel[3][SPO2_SECOND];
  uint8_t reset;  // the channel's driver changed: its statistics restart
} spo2_second_t;

typedef void (*spo2_logger_t)(const char* line);

typedef struct {
  spo2_accel_record_t accel[SPO2_QUEUE];
  spo2_ppg_record_t ppg[SPO2_QUEUE];
  uint16_t accel_head, accel_len, ppg_head, ppg_len;
  uint64_t last_accel_ms, last_ppg_ms;
  uint8_t latency_removed, reset_pending;
  spo2_logger_t logger;
} spo2_sync_t;

// The front end's 1 Hz output (32 fields).
typedef struct {
  uint64_t time_ms;
  float ac_sum[SPO2_PPG_SIGNALS], ac_square_sum[SPO2_PPG_SIGNALS], dc_sum[SPO2_PPG_SIGNALS];
  float cross[3];  // red·IR, red·third, IR·third (filtered AC)
  float accel_mean[3], accel_mean_square[3];
  float resp_power;  // the respiration band of the infrared channel
  float dc_square_sum[SPO2_PPG_SIGNALS];
  uint8_t motion, low_signal, complete, reset;
} spo2_oximetry_output_t;

typedef struct {
  arm_biquad_cascade_df2T_instance_f32 dc[SPO2_PPG_SIGNALS], ac[SPO2_PPG_SIGNALS];
  arm_biquad_cascade_df2T_instance_f32 resp;
  float dc_state[SPO2_PPG_SIGNALS][2], ac_state[SPO2_PPG_SIGNALS][6], resp_state[4];
  double running[SPO2_PPG_SIGNALS];
  uint32_t last_raw[SPO2_PPG_SIGNALS];
  uint8_t primed[SPO2_PPG_SIGNALS];
  uint16_t motion_hold;
  spo2_oximetry_output_t out;
} spo2_oximetry_t;

// The statistics accumulator: 38 five-minute EWMAs (NaN = empty).
enum {
  E_ACC_MEAN = 0,    // 3: accelerometer axis means
  E_ACC_SQ = 3,      // 3: axis mean squares
  E_AC_MEAN = 6,     // 3: per-second AC mean of each signal
  E_AC_POW = 9,      // 3: per-second AC mean square
  E_DC = 12,         // 3: per-second DC mean
  E_DC_SQ = 15,      // 3: per-second DC mean square
  E_CROSS = 18,      // 3: red·IR, red·third, IR·third
  E_ACDC = 21,       // 2: AC mean × DC mean of red and IR (the cross terms of a and b)
  E_RATIO = 23,      // 3: AC sd / DC mean
  E_RATIO_SQ = 26,   // 3: its square
  E_R = 29,          // ratio of ratios (red / IR)
  E_PERFUSION = 30,  // IR perfusion (%)
  E_PERFUSION_CLAMPED = 31,
  E_PERFUSION_FLAG = 32,  // 1 while the clamped perfusion is at most 1.8
  E_PERFUSION_RED = 33,   // red perfusion (%), for the perfusion quotient
  E_N_AC_POW = 34,        // 3: normalised AC power, from the tenth accepted second
  E_RESP = 37,            // respiration-band power of the infrared channel
};

typedef struct {
  float ewma[SPO2_EWMAS];
  float min_storage[SPO2_MIN_WINDOW];
  txalg_min_detector_f32 minimum;  // of the per-second IR DC mean
  uint16_t motion_hold;
  uint16_t seconds;  // accepted seconds of the minute
  float running_count, second_running_count;
  float intercept, gain;  // device-specific calibration
} spo2_intermediate_t;

typedef struct {
  spo2_intermediate_t stats;
  spo2_oximetry_t oximetry;
  spo2_sync_t sync;
} spo2_channel_t;

typedef struct __attribute__((packed)) {
  uint32_t time_s;
  float spo2;
  uint8_t confidence;
  uint8_t flags;  // status << 6 | accepted seconds
  uint8_t pad[2];
} spo2_minute_t;  // 12 bytes

typedef struct {
  spo2_minute_t slot[SPO2_CHANNELS];
  uint8_t filled[SPO2_CHANNELS];
  uint32_t expected_time_s;
  uint8_t first_record;
  spo2_minute_t out;
  uint8_t new_record;
} spo2_coalescer_t;

typedef struct {
  float values[SPO2_PQ];
  uint8_t kind;  // 0 keeps the 20 highest, 1 the 20 lowest
} spo2_pq_t;

typedef struct {
  spo2_minute_t ring[SPO2_RING];
  uint16_t run, hold, written;
  uint8_t index;
} spo2_post_t;

// Delivered records.
typedef struct __attribute__((packed)) {
  uint32_t time_s;
  uint16_t code;         // SpO2 code in bits 0-8, confidence in bits 9-15
  uint8_t flags;         // bit 0 valid, bits 2-7 accepted seconds
} spo2_minute_record_t;  // 7 bytes

typedef struct __attribute__((packed)) {
  uint32_t start_s, end_s;
  uint16_t average, lower, upper;
  uint16_t zero[2];
  uint16_t records, valid_minutes;
} spo2_summary_t;

typedef void (*spo2_minute_cb_t)(void* cb_ctx, const spo2_minute_record_t* record);
typedef void (*spo2_summary_cb_t)(void* cb_ctx, const spo2_summary_t* summary);
typedef uint32_t (*spo2_realtime_cb_t)(void* cb_ctx, uint32_t monotonic_s);

typedef struct {
  spo2_channel_t channel[SPO2_CHANNELS];
  spo2_coalescer_t coalescer;
  spo2_pq_t high, low;
  spo2_post_t post;
  uint32_t session_start_s, minute_start_s, minute_end_s;
  uint8_t session_started;
  float sum;
  uint16_t count;
  spo2_minute_cb_t minute_cb;
  spo2_summary_cb_t summary_cb;
  spo2_realtime_cb_t realtime_cb;
  void* cb_ctx;
  uint8_t initialised, running;
} spo2_context_t;

size_t txalg_spo2_init(spo2_context_t* context);
// 0 done (or nothing yet), 1 refused batch, 2 null argument, 3 other.
int txalg_spo2_process_unsynchronized_data(spo2_context_t* context, const spo2_batch_t* batch,
                                           uint32_t channel);
void txalg_spo2_process_1sec_oximetry_input_data(spo2_context_t* context,
                                                 const spo2_second_t* second, uint32_t channel);
void txalg_spo2_process_state_change(spo2_context_t* context, int start);
void txalg_spo2_reset_transient_state(spo2_context_t* context);
void txalg_spo2_set_device_specific_configs(spo2_context_t* context, float intercept, float gain,
                                            uint32_t channel);
void txalg_spo2_register_minute_callback(spo2_context_t* context, spo2_minute_cb_t cb,
                                         void* cb_ctx);
void txalg_spo2_register_summary_callback(spo2_context_t* context, spo2_summary_cb_t cb);
void txalg_spo2_register_realtime_callback(spo2_context_t* context, spo2_realtime_cb_t cb);
void txalg_spo2_set_logger(spo2_context_t* context, spo2_logger_t logger);

// The per-minute calculation: SpO2 (%), confidence (0-1), status.
void txalg_spo2_calculation(const spo2_intermediate_t* acc, float* spo2, float* confidence,
                            uint8_t* status);
// Regression features and the regression itself (exposed for tests).
void spo2_regression_features(const spo2_intermediate_t* acc, float f[7]);
float spo2_regression(float intercept, const float f[7]);
// The coefficient set chosen by min(R, 2): 0 high, 1 medium, 2 low.
int spo2_coefficient_set(float r);
uint16_t spo2_code(float spo2);
uint8_t spo2_confidence_code(float confidence);

// Stages.
void spo2_sync_init(spo2_sync_t* s);
int spo2_sync(spo2_sync_t* s, const spo2_batch_t* batch, spo2_second_t* out);
void spo2_oximetry_init(spo2_oximetry_t* o);
void spo2_oximetry_push_samples(spo2_oximetry_t* o, const spo2_second_t* second);
void txalg_intermediate_init(spo2_intermediate_t* acc);
void txalg_intermediate_reset(spo2_intermediate_t* acc);
// 1 when the second was accepted.
int txalg_intermediate_update(spo2_intermediate_t* acc, const spo2_oximetry_output_t* out);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_SPO2_H_
