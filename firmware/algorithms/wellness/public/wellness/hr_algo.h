#ifndef WELLNESS_HR_ALGO_H_
#define WELLNESS_HR_ALGO_H_

// The optical heart-rate algorithm: integer PPG conditioning and spectra,
// motion analysis, tracking (Kalman filter, SRP table and histogram,
// signal quality), peak selection and the one-second pipeline. Every
// module is a plain record inside `hr_state_t` with functions on it;
// nothing allocates. Heart rates are Q8 bpm (bpm × 256) unless a name says
// bpm; one PPG spectrum bin is 1500 Q8 units. Divisions truncate toward
// zero, shifts of signed values are arithmetic.

#include <stdint.h>

#include "arm_math.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  HR_SAMPLES = 25,
  HR_SPECTRUM_SAMPLES = 250,
  HR_FFT_POINTS = 256,
  HR_ACCEL_SPECTRUM_SAMPLES = 64,
  HR_BIN_Q8 = 1500,
  HR_PSD_BINS = 130,  // bins 0 .. 129 (beyond 220 bpm + 1)
  HR_ACCEL_PSD_BINS = 33,
};

// --- PPG conditioning ------------------------------------------------------------

typedef struct {
  int32_t previous;  // -1 = none
  int32_t last;
  uint8_t restart;
} hralgo_preprocessing_t;
void hralgo_preprocessing_init(hralgo_preprocessing_t* s);
int32_t hralgo_preprocessing_process_sample(hralgo_preprocessing_t* s, int32_t x, int changed,
                                            uint32_t gain);

typedef struct {
  uint16_t level;
  uint32_t ac;
  uint32_t gain;
} hralgo_normalization_t;
void hralgo_normalization_init(hralgo_normalization_t* s);
uint32_t hralgo_normalization_update_gain(hralgo_normalization_t* s,
                                          const uint32_t values[HR_SAMPLES], uint32_t changed,
                                          int use_level, int level_always, int use_ac, int no_slew);
void hralgo_normalization_update_AC(hralgo_normalization_t* s, const int32_t values[HR_SAMPLES],
                                    int unscaled);

typedef struct {
  int32_t previous;  // INT32_MIN = none
  int32_t high_passed;
  int32_t mean;
} hralgo_prefilt_t;
void hralgo_prefilt_conditioning_init(hralgo_prefilt_t* s);
int32_t hralgo_prefilt_conditioning_process(hralgo_prefilt_t* s, int32_t x);

typedef struct {
  int32_t s0, s1;
} hralgo_linfilter_t;
extern const int16_t butterworth_A_coefficients[7][3];
extern const int16_t butterworth_B_coefficients[7][3];
int32_t hralgo_linfilter_process(hralgo_linfilter_t* s, int32_t x, uint32_t row);

typedef struct {
  int32_t history[50];
  int32_t last_raw;
  uint8_t fill_index;
  uint8_t fresh;
  uint8_t spike_first_half, spike_second_half;
} hralgo_spikesmasher_t;
void hralgo_spikesmasher_init(hralgo_spikesmasher_t* s);
void hralgo_spikesmasher_shift(hralgo_spikesmasher_t* s, const int32_t values[HR_SAMPLES]);
void hralgo_spikesmasher_detrend(hralgo_spikesmasher_t* s, uint16_t threshold);
void hralgo_spikesmasher_revert(hralgo_spikesmasher_t* s, const int32_t values[HR_SAMPLES]);

typedef struct {
  int32_t ring[49];
  uint8_t index;
} hralgo_savgol_t;
extern const int16_t COEFF_ORDER4[25];
int32_t hralgo_savgolfilter_process(hralgo_savgol_t* s, int32_t x);

// Beat-interval estimator on the filtered series.
typedef struct {
  uint16_t intervals[10];  // ms
  int8_t ages[10];
  int32_t template_[16];
  int32_t ring[16];
  uint8_t ring_index;
  uint8_t since_peak;  // saturating at 41
  int32_t minimum;
  uint8_t minimum_position;
  uint8_t crossings, crossing_positions[2];
  int16_t largest_difference, smallest_difference;
  uint8_t read, write, stored;
  uint8_t matches;
  uint8_t output_flag;
  uint32_t samples;  // samples seen (the ring's fill)
} hralgo_timedomain_t;
void hralgo_timedomain_init(hralgo_timedomain_t* t);
// Q8 bpm, 0 when no beat was accepted this second.
int32_t hralgo_timedomain_process(hralgo_timedomain_t* t, const int32_t values[HR_SAMPLES]);

// --- Spectrum ---------------------------------------------------------------------

extern const uint8_t hamming_window[129];

typedef struct {
  int32_t* buffer;
  uint16_t size;
  int32_t roughness;
  uint8_t rough;
} hralgo_spectrum_t;
void hralgo_spectrum_init(hralgo_spectrum_t* s, int32_t* buffer, uint16_t n);
void hralgo_spectrum_shift_samples(hralgo_spectrum_t* s, const int32_t* values, uint32_t n);
void hralgo_spectrum_stitch_samples(hralgo_spectrum_t* s, const int32_t* values, uint32_t n);
int32_t hralgo_spectrum_buffer_maxmin(const hralgo_spectrum_t* s);
int32_t hralgo_spectrum_mean(const int32_t* values, uint32_t n);
// N × d must be 256. complex: interleaved (re, 0) pairs.
void hralgo_spectrum_window(const int32_t* x, uint32_t count, uint32_t fft_size,
                            uint32_t window_ds_factor, uint32_t offset, int complex_layout,
                            q15_t* out);
// PSD of the 250-sample buffer over bins 0 .. last + 1 into psd; returns the
// power-scale code s × 256 + 6. Roughness is updated over first .. last.
int32_t hralgo_spectrum_compute_psd(hralgo_spectrum_t* s, q15_t work[2 * HR_FFT_POINTS],
                                    uint32_t first, uint32_t last, int raw_power,
                                    int32_t psd[HR_PSD_BINS]);
void hralgo_spectrum_accel_compute_psd(const int32_t buffer[HR_ACCEL_SPECTRUM_SAMPLES], uint32_t hi,
                                       int32_t* psd);
uint32_t hralgo_spectrum_dragmin_calculate(const int32_t* psd, uint32_t start, uint32_t n);
uint32_t hralgo_spectrum_dragmin(int32_t* psd, uint32_t start, uint32_t n);
void hralgo_spectrum_sharpen(int32_t* psd, uint32_t last, uint32_t lowest);
int32_t hralgo_spectrum_get_value(const int32_t* psd, int32_t bin, uint32_t lowest);
int32_t hralgo_spectrum_find_max(const int32_t* psd, uint32_t from, uint32_t to, uint32_t lowest);
uint32_t hralgo_spectrum_find_max_ind(const int32_t* psd, uint32_t from, uint32_t to,
                                      uint32_t lowest);
uint32_t hralgo_spectrum_freq8_to_ind(int32_t q8);
uint32_t hralgo_spectrum_freq_to_ind(int32_t bpm);

typedef struct {
  const int32_t* psd;
  uint16_t first, last;
  uint16_t off_first;
  int16_t off_last;
  int16_t delta;
  int16_t min_height;
  uint8_t lowest;
} hralgo_peak_query_t;
typedef struct {
  int16_t bin;
  int32_t value;
  uint8_t found;
  uint16_t count;
  int32_t off_peak;
  int32_t frequency;  // Q8 bpm
  uint64_t mask;
} hralgo_peak_result_t;
void hralgo_spectralpeaks_find(hralgo_peak_result_t* r, const hralgo_peak_query_t* q);
void hralgo_spectralpeaks_full_find(hralgo_peak_result_t* r, const hralgo_peak_query_t* q);

typedef struct {
  int32_t wiggle;
  int32_t logratio;
} hralgo_thirdharmonic_t;
void hralgo_thirdharmonic_init(hralgo_thirdharmonic_t* t);
// s1, s2: smoothed stride rate and its peak hold (× 128).
int hralgo_thirdharmonic_avoid_compute(hralgo_thirdharmonic_t* t, int32_t candidate,
                                       const int32_t ppg[HR_SAMPLES], uint32_t s1, uint32_t s2,
                                       const int32_t* psd, uint32_t lowest);
// log2 of a Q(precision) value in Q(precision) (the calibration maths').
int32_t hr_log2fix(uint32_t x, uint32_t precision);

// --- Motion analysis ---------------------------------------------------------------

typedef struct {
  int32_t previous_reference[HR_SAMPLES];
  int16_t weights[HR_SAMPLES];
} hralgo_lmsfilter_t;
typedef struct {
  uint8_t normalised;
  uint16_t numerator;
  int16_t weight_limit;
  uint8_t max_step;
} hralgo_lms_params_t;
void hralgo_lmsfilter_init(hralgo_lmsfilter_t* f);
void hralgo_lmsfilter_params_accel(hralgo_lms_params_t* p, int normalised, int variant);
void hralgo_lmsfilter_process(hralgo_lmsfilter_t* f, const int32_t input[HR_SAMPLES],
                              const int32_t reference[HR_SAMPLES], const hralgo_lms_params_t* p,
                              int32_t output[HR_SAMPLES]);

// Motion statistics of one axis and the flags the pipeline reads.
typedef struct {
  int32_t slow_variance, baseline, energy;
  uint16_t quiet_counter;  // seconds since the last burst (to 250)
  uint16_t non_quiet_seconds;
  uint16_t quiet_seconds;
  uint8_t still_seconds;
  int32_t activity_level;
  uint16_t hold_off;
  uint8_t recent_motion;
  int32_t last_level;  // this second's variance term
  uint8_t activity, still, quiet, long_activity, long_activity_60, onset, hold_off_flag,
      walking_permission;
} hralgo_motion_state_t;
void hralgo_motion_state_init(hralgo_motion_state_t* m);
void hralgo_motion_state_calc_update(hralgo_motion_state_t* m, const int32_t x[HR_SAMPLES],
                                     uint32_t c);

typedef struct {
  hralgo_linfilter_t band, envelope, low;
  hralgo_lmsfilter_t canceller_a, canceller_b;
} hralgo_accel_filterbank_t;
void hralgo_accel_filterbank_init(hralgo_accel_filterbank_t* b);
// Cancels the motion of the three axes from ppg in place and updates the
// axes' motion states; returns the index of the current motion state.
uint32_t hralgo_accel_filterbank_process(hralgo_accel_filterbank_t banks[3],
                                         const int16_t* const accel[3], int32_t ppg[HR_SAMPLES],
                                         hralgo_motion_state_t states[3], uint32_t row,
                                         int canceller_on, uint32_t c);

typedef struct {
  uint32_t s, h;
  uint8_t hold_counter;
  int32_t last;
  int32_t repeat_value;
  uint8_t repeat_count;
  int32_t slow[10], fast[10];
  uint8_t slow_index, fast_index, calls;
  int32_t slow_variance, fast_variance;
  uint8_t run;
  uint16_t cadence_seconds, no_cadence_seconds;
  uint8_t stepping_count, stepping;
} hralgo_stepratemetrics_t;
void hralgo_stepratemetrics_init(hralgo_stepratemetrics_t* m);
int hralgo_stepratemetrics_compute(hralgo_stepratemetrics_t* m, int32_t c);

typedef struct {
  uint8_t rest_seconds;
  uint8_t phase;
  uint8_t ring[36];
  uint8_t ring_index;
  uint8_t walking_seconds;
  int32_t level, deviation;
  uint16_t fast, slow;
  uint8_t last_c;
  uint16_t change_average;
  uint8_t unsteady;
  uint16_t score;
  uint16_t since_walking;
  uint8_t not_walking;
} hralgo_walkdetector_t;
void hralgo_walkdetector_init(hralgo_walkdetector_t* w);
void hralgo_walkdetector_process_20Hz_samples(hralgo_walkdetector_t* w, uint8_t motion);
int hralgo_walkdetector_process(hralgo_walkdetector_t* w, const hralgo_motion_state_t* m, int32_t c,
                                int low_activity);

typedef struct {
  uint8_t cls, previous;
  float intensity, magnitude;
  uint32_t run_count;
  float average;
  uint32_t drop_count;
  float drop_average;
  float last_frequency;
  float effort;
} hralgo_walkrunclassifier_t;
void hralgo_walkrunclassifier_init(hralgo_walkrunclassifier_t* w);
void hralgo_walkrunclassifier_process(hralgo_walkrunclassifier_t* w, const int16_t* x,
                                      const int16_t* y, const int16_t* z, float step_frequency);

typedef struct {
  float x, g, r, v, floor, spare;
  float rise_gain, fall_gain, fall_smoothing, floor_drift, tracked;
  float constants[4];
  float floor_minimum, effort_low, hr_high, effort_high;
  float last_reported;  // the estimate of the previous second (PDA prediction)
  uint8_t has_previous;
} hralgo_dynamic_model_t;
void hralgo_dynamic_model_init(hralgo_dynamic_model_t* m, float rate);
void hralgo_dynamic_model_process(hralgo_dynamic_model_t* m, const hralgo_walkrunclassifier_t* w,
                                  float reset_rate);

typedef struct {
  hralgo_linfilter_t decimation;
  uint8_t phase;
  uint8_t counters[32];
  int32_t buffer[HR_ACCEL_SPECTRUM_SAMPLES];
  int32_t psd[HR_ACCEL_PSD_BINS];  // the last accelerometer spectrum, bins 0-31
} hralgo_cadence_track_t;
void hralgo_cadence_track_init(hralgo_cadence_track_t* t);
uint32_t hralgo_cadence_track_calc_lower_bound(hralgo_cadence_track_t* t,
                                               const int16_t values[HR_SAMPLES],
                                               uint32_t first_bin);

typedef struct {
  int32_t energies[10];
  int64_t sum;
  uint8_t index;
  int32_t z, y;
  int32_t accumulator;
  uint8_t count;
} hralgo_slb_t;
typedef struct {
  int32_t p[7];
} hralgo_slb_params_t;
extern const hralgo_slb_params_t slb_params_biking;
extern const hralgo_slb_params_t slb_params_workout;
void hralgo_slb_init(hralgo_slb_t* s);
void hralgo_slb_process_20Hz_samples(hralgo_slb_t* s, uint8_t motion);
int32_t hralgo_slb_compute_bound(hralgo_slb_t* s, int32_t c, int32_t resting_bpm,
                                 const hralgo_slb_params_t* p);

// --- Tracking ------------------------------------------------------------------------

typedef struct {
  int32_t x, P, q;
  uint16_t history[10];  // oldest first, 0 = none
  uint8_t trusted[10];
} hralgo_kalmanfilter_t;
typedef struct {
  uint8_t count, above, below;
  int32_t mean;
  uint8_t tight;
} hralgo_tracker_summary_t;
void hralgo_kalmanfilter_init(hralgo_kalmanfilter_t* kf);
int32_t hralgo_kalmanfilter_run(hralgo_kalmanfilter_t* kf, int32_t observation, int32_t q,
                                int32_t R);
void hralgo_kalmanfilter_record_obs(hralgo_kalmanfilter_t* kf, int32_t observation, int trusted);
int hralgo_kalmanfilter_check_close_to_track(const hralgo_kalmanfilter_t* kf);
void hralgo_kalmanfilter_tracker_summary(hralgo_tracker_summary_t* s,
                                         const hralgo_kalmanfilter_t* kf);

enum { HR_SRP_ENTRIES = 19, HR_SRP_PERSIST_BYTES = 20, HR_PERSIST_BYTES = 22 };
typedef struct {
  uint16_t entries[HR_SRP_ENTRIES];
  uint8_t lock;
  int32_t learning_count;
  uint32_t learned_mask;
  uint16_t in_range;
} hralgo_srp_t;
void hralgo_srp_init(hralgo_srp_t* s);
int hralgo_srp_acc_in_table(int32_t c);
int hralgo_srp_acc_in_table_populated(const hralgo_srp_t* s, int32_t c);
int32_t hralgo_srp_tablehr_lookup(const hralgo_srp_t* s, int32_t c);
int32_t get_hr_table(const hralgo_srp_t* s, int32_t index, int interpolate);
void update_hr_table(hralgo_srp_t* s, int32_t index, int32_t hr);
void hralgo_srp_tablehr_learn(hralgo_srp_t* s, int32_t c, int32_t hr);
int hralgo_srp_update(hralgo_srp_t* s, int32_t c, int allow);
void hralgo_srp_save_persist(const hralgo_srp_t* s, uint8_t bytes[HR_SRP_PERSIST_BYTES]);
void hralgo_srp_load_persist(hralgo_srp_t* s, const uint8_t bytes[HR_SRP_PERSIST_BYTES]);

typedef struct {
  int32_t bins[23];  // spectrum bins 18 .. 40
  uint8_t last;      // 255 = none
} hralgo_srp_histogram_t;
void hralgo_srp_histogram_init(hralgo_srp_histogram_t* h);
void hralgo_srp_histogram_decay(hralgo_srp_histogram_t* h);
void hralgo_srp_histogram_update(hralgo_srp_histogram_t* h, int32_t bin, int32_t amount);
uint32_t hralgo_srp_histogram_getmax(const hralgo_srp_histogram_t* h);

typedef struct {
  int32_t ring[10];
  uint8_t index;
  int32_t variance;
} hralgo_zf_variance_t;
int32_t hralgo_srp_update_zf_variance(hralgo_zf_variance_t* z, int32_t value);

typedef struct {
  uint16_t fast_a, slow_a, fast_b, slow_b;
  uint8_t primed;
} hralgo_sqe_t;
typedef struct {
  int32_t model;
  int32_t w[7];
} hralgo_sqe_coef_t;
extern const hralgo_sqe_coef_t sqe_walk_coef, sqe_run_coef, sqe_biking_coef, sqe_workout_coef;
void hralgo_signal_quality_est_init(hralgo_sqe_t* s);
void hralgo_signal_quality_est_process(hralgo_sqe_t* s, int32_t a, int32_t b);
int hralgo_signal_quality_est_calculate(const hralgo_sqe_t* s, const hralgo_sqe_coef_t* c,
                                        int32_t p, int32_t q);

enum { HR_PDA_MAX_PEAKS = 6 };
typedef struct {
  float estimate, variance, process_variance, measurement_variance, innovation_variance;
  float gate_low, gate_high, detection_probability, existence_probability;
  float beta0;
  uint8_t calls;
  float compensated[31];  // bins 7 .. 37
  uint8_t persistence[31];
  float peak_frequency[HR_PDA_MAX_PEAKS], peak_height[HR_PDA_MAX_PEAKS];
  uint8_t peaks;
  uint8_t confidence;
  float last_model;
  uint8_t has_last_model;
} hralgo_pdatracker_t;
void hralgo_pdatracker_init(hralgo_pdatracker_t* t, float bpm);
// psd: the PPG spectrum of this second; floor_bpm: the caller's low floor;
// hypothesis_bpm: where the two extra hypotheses sit.
void hralgo_pdatracker_process(hralgo_pdatracker_t* t, const hralgo_dynamic_model_t* model,
                               const int32_t* psd, float floor_bpm, float hypothesis_bpm);

// --- Peak selection and pipeline --------------------------------------------------

enum {
  HR_MODE_DEFAULT = 0,
  HR_MODE_RUN = 1,
  HR_MODE_WORKOUT = 2,
  HR_MODE_BIKE = 3,
  HR_MODE_DISABLED = 4,
  HR_MODE_INTERVAL_RUN = 5,
  HR_MODE_WALK = 6
};

typedef struct {
  uint8_t mode;
  const uint32_t* ppg;  // signal A, 25 values (converted)
  uint32_t changed;     // bit i: setting changed at sample i
  const int16_t* x;
  const int16_t* y;
  const int16_t* z;
  int16_t steps_10s;
  uint8_t resting_hr;
  uint32_t activity[2];
  int16_t age;
  int16_t mass_dg;
  int16_t height_mm;
  uint8_t female;
} hr_input_t;

typedef struct {
  float max_hr_a, max_hr_b;
} hr_config_t;
const hr_config_t* hralgo_get_config_constants(void);

// Output of peak selection.
typedef struct {
  int32_t observation;
  uint8_t path, reason;
  uint8_t high_confidence, histogram_window;
  int32_t off_peak;
  int32_t q, R;
  int32_t bin;
} hr_selection_t;

typedef struct {
  int32_t ratio;                 // R
  uint8_t seconds;               // since start, to 250
  uint8_t since_setting_change;  // to 10
  uint8_t since_restart;         // since the last pre-processing restart, to 250
  uint8_t quality_count;
  uint8_t period;
  int32_t background;
  int32_t previous_c;
  int32_t motion_floor;
  int32_t low_estimate;
  int32_t last_output;
  int32_t rest_bound;  // resting-bound tracker (bpm)
  uint8_t rest_count;
  uint8_t last_resting;
  uint8_t last_conf3_age;  // seconds since the last confidence-3 output without activity
  int32_t last_conf3;
  uint8_t last_path, last_reason, last_confidence;
  // The power at the observed rate over the median power of the band, × 16,
  // averaged over about 4 s.
  int32_t pulse_ratio;
} hr_bookkeeping_t;

typedef struct {
  uint8_t walk_detector, sharpening, slb, spike_detrend, running, cadence, quality, resting_band,
      raw_power;
  const hralgo_slb_params_t* slb_params;
} hr_flags_t;

typedef struct {
  hr_flags_t flags;
  hralgo_slb_t slb;
  hralgo_walkdetector_t walk;
  hralgo_stepratemetrics_t steps;
  hralgo_normalization_t norm;
  hralgo_preprocessing_t pre;
  hralgo_spikesmasher_t smasher;
  hralgo_prefilt_t prefilt;
  hralgo_linfilter_t band;
  hralgo_accel_filterbank_t banks[3];
  hralgo_savgol_t savgol;
  hralgo_timedomain_t timedomain;
  hralgo_motion_state_t motion[3];
  uint8_t current_motion;
  int32_t ppg_buffer[HR_SPECTRUM_SAMPLES];
  hralgo_spectrum_t spectrum;
  int32_t previous_raw[HR_SAMPLES];  // this second's filtered values (third-harmonic test)
  // The previous second's pre-processed values before the filters and the
  // gain they were scaled with (0 before the first second): filtered again
  // after a setting change.
  int32_t previous_pre[HR_SAMPLES];
  uint32_t previous_gain;
  hralgo_thirdharmonic_t third;
  hralgo_srp_t srp;
  hralgo_srp_histogram_t histogram;
  hralgo_zf_variance_t zf;
  hralgo_kalmanfilter_t kf;
  hralgo_walkrunclassifier_t walkrun;
  hralgo_dynamic_model_t model;
  hralgo_pdatracker_t pda;
  hralgo_sqe_t sqe;
  hralgo_cadence_track_t cadence;
  hr_bookkeeping_t book;
  arm_cfft_instance_q15 ppg_fft;
  arm_rfft_instance_q15 accel_fft;
  int32_t walking;
  int32_t td_estimate;  // this second's time-domain estimate (Q8)
  uint8_t saturated;
  int32_t psd[HR_PSD_BINS];
} hr_state_t;

void hr_algo_init(hr_state_t* s);
// Result word: bits 0-7 bpm, 8-15 confidence, 16-23 source, bit 24 SRP changed.
uint32_t hr_algo_process_samples_1Hz(hr_state_t* s, const hr_input_t* in, const hr_config_t* c);
void hr_algo_process_samples_20Hz(hr_state_t* s, uint8_t motion);
void hr_algo_save_persist(const hr_state_t* s, uint8_t out[HR_PERSIST_BYTES]);
// Only a record whose first byte is 2 is used; returns 1 when loaded.
int hr_algo_load_persist(hr_state_t* s, const uint8_t in[HR_PERSIST_BYTES]);
void hr_algo_clear_persist(hr_state_t* s);
// Restarts the dynamic model and PDA tracker at the Kalman estimate.
void hr_algo_restart_trackers(hr_state_t* s);

// The high-confidence rule of peak selection: o the observation, x the
// Kalman estimate, value the peak's and low the largest of bins 1-5 and
// level the off-peak power (all shifted to the second's power scale).
typedef struct {
  int32_t o, x, value, low, level;
  uint16_t peaks;
  uint8_t since_restart;
  int32_t ratio;
  int32_t walking;
} hr_confidence_check_t;
int hr_high_confidence(const hr_confidence_check_t* check, const hralgo_motion_state_t* ms);

// Peak selection of one second (stage 9).
void hr_select_peak(hr_state_t* s, const hr_input_t* in, int32_t c, uint32_t first, uint32_t last,
                    uint32_t upper, uint32_t dragmin, int32_t slb_bound, uint32_t cadence_bin,
                    int32_t scale, hr_selection_t* out);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_HR_ALGO_H_
