#ifndef WELLNESS_EDA_CONT_H_
#define WELLNESS_EDA_CONT_H_

// Continuous EDA (algorithm 28): the skin-conductance stream through a
// decimated median stage and a Chebyshev-window low-pass into minute SCL
// values, the wrist skin temperature, a contact count and the EDA-activity
// (movement) prediction, condensed into minute features.

#include <stdint.h>

#include "wellness/activity.h"
#include "wellness/algo_ids.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EDA_MEDIAN_LEN = 1251,
  EDA_DECIMATION = 6,
  EDA_MEDIAN_EVERY = 25,
  EDA_LPF_LEN = 51,
  EDA_SCL_MAX = 11,
  EDA_SCL_MIN = 9,
  EDA_TEMP_MAX = 7,
  EDA_TEMP_MIN = 5,
  EDA_RING = 6,
  EDA_ACTIVITY_SCL = 10,
  EDA_SAMPLE_BYTES = 16,
};

enum { EDA_OK = 0, EDA_NAN = -2, EDA_TOO_FEW = -3, EDA_NULL = -4, EDA_ACTIVITY_NULL = -6 };

typedef struct {
  float prediction;
  uint8_t movement;
} eda_activity_entry_t;

typedef struct {
  uint8_t seconds;
  uint16_t bpm_sum;
  float scl[EDA_ACTIVITY_SCL];
  uint8_t scl_index, scl_count;
  activity_lr_t lr;
  eda_activity_entry_t ring[EDA_RING];
  uint8_t ring_index;
  uint8_t have_prediction;
  float delayed_prediction;
  uint8_t delayed_movement, delayed_valid;
} eda_activity_t;

typedef struct {
  float median[EDA_MEDIAN_LEN];
  float scratch[EDA_MEDIAN_LEN];  // the median's selection works on a copy
  uint16_t median_write, median_count;
  uint8_t decimation, medians;
  float lpf[EDA_LPF_LEN];
  uint8_t lpf_index, lpf_filled, lpf_count;
  const float* coeffs;
  float scl[EDA_SCL_MAX];
  uint8_t scl_count;
  float temp[EDA_TEMP_MAX];
  uint8_t temp_count;
  uint8_t contact;
  uint8_t contact_ring[EDA_RING], contact_index;
  float temp_out[EDA_RING][2];
  uint8_t temp_index;
  eda_activity_t activity;
  uint8_t initialised, active;
} eda_cont_state_t;

typedef struct {
  uint32_t monotonic_s, real_s;  // 300 s before the call
  float scl_level, scl_slope;    // the slope × 10
  float temp_level, temp_slope;  // the slope × 6
  uint8_t movement;              // phase-delayed
  uint8_t contact;
  uint8_t activity_score;  // round((1 - prediction) × 100), 255 without one
} eda_cont_minute_t;

int txalg_eda_cont_init(eda_cont_state_t* state);
int txalg_eda_cont_reset(eda_cont_state_t* state);
int txalg_eda_cont_start(eda_cont_state_t* state);
int txalg_eda_cont_stop(eda_cont_state_t* state);
int txalg_eda_cont_is_active(const eda_cont_state_t* state, uint8_t* out);
// Samples of 16 bytes: the conductance (µS) as f32 at offset 8.
int txalg_eda_cont_process_conductance_data(eda_cont_state_t* state, const uint8_t* samples,
                                            uint32_t count);
// Samples of 16 bytes: 0.1 °C as i32 at offset 8.
int txalg_eda_cont_process_skin_temp_data(eda_cont_state_t* state, const uint8_t* samples,
                                          uint32_t count);
// One second of heart rate and the eleven activity bytes.
int txalg_eda_cont_process_1sec(eda_cont_state_t* state, uint8_t bpm, uint8_t confidence,
                                const uint8_t activity[ACTIVITY_LR_INPUTS]);
int txalg_eda_cont_process_60sec(eda_cont_state_t* state, eda_cont_minute_t* out,
                                 uint32_t monotonic_s, uint32_t real_s);

void txalg_eda_cont_median_filter_reset(eda_cont_state_t* state);
void txalg_eda_cont_median_filter_add_data(eda_cont_state_t* state, float value);
int txalg_eda_cont_is_median_filter_buffer_filled(const eda_cont_state_t* state);
float txalg_eda_cont_median_filter_find_median(eda_cont_state_t* state);
void txalg_eda_cont_lpf_reset(eda_cont_state_t* state);
void txalg_eda_cont_lpf_add_data(eda_cont_state_t* state, float value);
int txalg_eda_cont_is_lpf_buffer_filled(const eda_cont_state_t* state);
float txalg_eda_cont_apply_chebyshev_lpf(const eda_cont_state_t* state);
int priv_ceda_simple_linear_regression(const float* values, uint32_t n, float* slope,
                                       float* intercept);

int txalg_eda_cont_activity_reset(eda_activity_t* a);
// Movement post-processing of a minute's activity probability p.
int prv_eda_cont_activity_run_post_processing(eda_activity_t* a, float p, float mean_bpm);
int txalg_eda_cont_activity_get_phase_delayed_movement_flag(const eda_activity_t* a, uint8_t* out);
int txalg_eda_cont_activity_get_phase_delayed_prediction(const eda_activity_t* a, float* out);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_EDA_CONT_H_
