#pragma once

// Time-domain step counter and low-latency step detector over caller-owned
// state and buffers (plain C; no allocation).
//
// stepCounterProcessAccelSample takes raw three-axis accelerometer samples
// (m/s², steady-clock ns), decimates them to 50 Hz, low-passes the magnitude,
// finds peaks and valleys, estimates the walking period by autocorrelation,
// scores each peak as a step against its neighbours and releases validated
// steps. The first steps of a walking bout are held until enough consistent
// steps confirm it. Results leave synchronously through the callbacks: the
// step callback (one per released step), the cadence callback (each new
// cadence, and −1 when the cadence ends) and the detector's callback (the
// low-latency detector's steps). Every function runs on the caller's thread;
// the state is not shared.

#include <stdbool.h>
#include <stdint.h>

#include "morvel/sensors/common/signal_utils.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STEP_COUNTER_VERSION 10
#define STEP_DETECTOR_VERSION 7
#define STEP_COUNTER_MAX_STEPS_TO_CONFIRM 6

// One detected peak of the filtered magnitude.
typedef struct StepPeak {
  uint8_t valid;          // 1 once created
  uint8_t reported;       // released as a step
  uint8_t detector_step;  // reported by the low-latency detector
  uint8_t reserved0;
  float value;  // filtered magnitude at the peak
  float rise;   // peak minus the preceding valley
  float drop;   // peak minus the following valley; −1 unknown, 0 too shallow
  float score;  // 0 at creation, −1 when it is to be scored again
  uint32_t reserved1;
  int64_t timestamp_ns;
  struct StepPeak* prev_step;  // best-scoring earlier peak it follows as a step
  struct StepPeak* best_next;  // best-scoring later peak
  struct StepPeak* prev_peak;  // the peak detected before it (null: none kept)
  uint32_t reserved2;
} StepPeak;

// Storage the client owns; every array must outlive the state.
typedef struct {
  int32_t window_length;  // peak–valley window (9)
  float* window_values;
  int64_t* window_timestamps;
  int32_t peak_capacity;  // 30
  StepPeak* peaks;
  int32_t periodicity_window_length;  // 168
  float* periodicity_window;
  int32_t candidate_capacity;  // 10
  StepPeak** candidates;
} StepCounterBuffers;

typedef struct {
  float first_search_threshold;  // set before every sample from the bout's estimate count
  float half_lag_threshold;
  int32_t half_lag_width;
  float min_rms;
  int32_t min_lag;
  int32_t max_lag;
  int32_t tracking_width;
  int32_t tracking_limit;
  int32_t stride;
  float floor;
} StepPeriodicityParameters;

typedef struct {
  float peak_min_rms;
  float peak_min_amplitude;
  float peak_pending_timeout_s;
  float peak_relative_drop;
  float filter1_b[3];
  float filter1_a[3];
  float filter2_b[3];
  float filter2_a[3];
  float filter3_b[3];
  float filter3_a[3];
  float dc_blocking_alpha;
  uint32_t reserved;
  // Copied into the state from here to steps_to_confirm.
  int64_t max_input_gap_ns;
  int64_t bout_window_ns;
  float successor_horizon_s;
  int32_t samples_without_peak;
  float cadence_smoothing;
  float long_interval_amplitude_ref;
  float short_interval_amplitude_ref;
  float short_interval_limit_s;
  float near_period_tolerance;
  float amplitude_tolerance;
  float amplitude_weight;
  float step_score_threshold;
  float periodicity_hop_s;
  float successor_window_periods;
  float wait_window_periods;
  float far_period_tolerance;
  float pending_dwell_s;
  int32_t state_machine_interval;
  float min_step_period_s;
  float max_step_period_s;
  float period_change_ratio;
  float double_step_band;
  float half_amplitude_tolerance;
  float gap_ratio;
  float default_window_periods;
  float reported_predecessor_boost;
  float height_weight;
  float middle_interval_tolerance;
  float detector_step_bonus;
  float relative_height;
  float extra_wait_s;
  float periodicity_thresholds[3];
  float min_periodic_period_s;
  float large_amplitude;
  float max_cadence_change;
  float interval_consistency;
  float min_middle_fraction;
  int32_t steps_to_confirm;
  StepPeriodicityParameters periodicity;
} StepCounterConfiguration;

typedef struct {
  float min_successor_score;
  float min_interval_s;
  float max_interval_s;
  float default_period_s;
  float interval_range_start_s;
  float interval_range_end_s;
  float amplitude_threshold_short;
  float amplitude_threshold_long;
  float period_tolerance;
  float max_height_difference;
  float min_peak_height;
  float decision_delay_periods;
  float height_weight;
  float unused;
  float min_interval_above_period_s;
  float min_period_for_reporting_s;
  float amplitude_for_reporting;
} StepDetectorParameters;

typedef struct {
  int64_t timestamp_ns;
  float step_period_s;
  uint32_t reserved;
} StepCounterStepInfo;

typedef struct {
  int64_t timestamp_ns;
  float cadence_spm;  // −1 when the cadence ends
  uint32_t reserved;
} StepCadencepInfo;

typedef struct {
  int64_t timestamp_ns;
} StepDetectorStepInfo;

typedef void (*StepCounterStepCallback)(void* context, StepCounterStepInfo info);
typedef void (*StepCounterCadenceCallback)(void* context, StepCadencepInfo info);
typedef void (*StepDetectorStepCallback)(void* context, StepDetectorStepInfo info);

typedef struct {
  StepDetectorParameters params;
  StepPeak* newest;
  StepPeak* anchor;
  uint8_t anchor_is_fresh;
  StepPeak* last_reported;
  StepDetectorStepCallback callback;
  void* context;
} StepDetectorState;

typedef struct {
  float min_rms;
  float min_amplitude;
  float pending_timeout_s;
  float relative_drop;
  RingBufferIndexerData peak_indexer;
  StepPeak* peaks;
  RingBufferIndexerData window_indexer;
  float* window_values;
  int64_t* window_timestamps;
  double sum_of_squares;  // −1: to be recomputed
  float oldest_square;
  int32_t centre;
  float last_extreme;
  uint8_t phase;  // 0 nothing pending, 1 after a peak, 0xFF after a valley
} PeakValleyDetector;

typedef struct {
  RingBufferIndexerData window_indexer;
  float* window;
  int32_t window_length;
  StepPeriodicityParameters params;
  int32_t last_lag;  // −1 none
  int32_t hop;
  int32_t tracked_searches;
} StepPeriodicityEstimator;

typedef enum {
  kStepActivityIdle = 0,
  kStepActivityStarting = 1,
  kStepActivityWalking = 2,
  kStepActivityEnding = 3,
  kStepActivityPending = 4,
} StepActivityState;

typedef struct {
  bool tracking;
  bool bout_start;
  bool validation_armed;
  int32_t samples_since_state_machine;
  int32_t samples_since_peak;
  int32_t estimates_in_bout;
  float smoothed_period_s;
  float cadence_spm;
  float periodicity_period_s;
  uint8_t activity_state;
  int64_t latest_sample_ns;
  int64_t last_step_ns;
  int64_t state_entry_ns;
  // Configuration copy (maximum input gap .. steps to confirm).
  int64_t max_input_gap_ns;
  int64_t bout_window_ns;
  float successor_horizon_s;
  int32_t samples_without_peak;
  float cadence_smoothing;
  float long_interval_amplitude_ref;
  float short_interval_amplitude_ref;
  float short_interval_limit_s;
  float near_period_tolerance;
  float amplitude_tolerance;
  float amplitude_weight;
  float step_score_threshold;
  float periodicity_hop_s;
  float successor_window_periods;
  float wait_window_periods;
  float far_period_tolerance;
  float pending_dwell_s;
  int32_t state_machine_interval;
  float min_step_period_s;
  float max_step_period_s;
  float period_change_ratio;
  float double_step_band;
  float half_amplitude_tolerance;
  float gap_ratio;
  float default_window_periods;
  float reported_predecessor_boost;
  float height_weight;
  float middle_interval_tolerance;
  float detector_step_bonus;
  float relative_height;
  float extra_wait_s;
  float periodicity_thresholds[3];
  float min_periodic_period_s;
  float large_amplitude;
  float max_cadence_change;
  float interval_consistency;
  float min_middle_fraction;
  int32_t steps_to_confirm;

  PeakValleyDetector peak_valley;
  StepPeriodicityEstimator periodicity;
  StepPeak** candidates;
  RingBufferIndexerData candidate_indexer;
  StepPeak* recent_steps[STEP_COUNTER_MAX_STEPS_TO_CONFIRM];
  RingBufferIndexerData recent_indexer;
  BiQuadFilterData filters[3];
  SampleDecimatorData decimator;
  DcBlockingFilterData dc_blocker;
  StepCounterStepCallback step_callback;
  void* step_context;
  StepCounterCadenceCallback cadence_callback;
  void* cadence_context;
  StepDetectorState* detector;
} StepCounterState;

void stepCounterDefaultConfiguration(StepCounterConfiguration* config);
void getStepCounterWatchConfiguration(StepCounterConfiguration* config);
void StepDetectorDefaultConfiguration(StepDetectorParameters* params);
void getStepDetectorWatchConfiguration(StepDetectorParameters* params);

bool stepCounterInitialize(StepCounterState* state, const StepCounterConfiguration* config,
                           const StepCounterBuffers* buffers, StepCounterStepCallback callback,
                           void* context);
void stepCounterReset(StepCounterState* state);
void stepCounterProcessAccelSample(StepCounterState* state, int64_t timestamp_ns, const float* xyz);

bool stepDetectorInitialize(StepDetectorState* detector, const StepDetectorParameters* params,
                            StepDetectorStepCallback callback, void* context);
void stepDetectorReset(StepDetectorState* detector);
void stepDetectorAddPeak(StepDetectorState* detector, StepPeak* peak);
void stepDetectorProcess(StepDetectorState* detector, int64_t now_ns, float period_hint_s);

void peakValleyDetectorInitialize(PeakValleyDetector* detector,
                                  const StepCounterConfiguration* config, int32_t window_length,
                                  float* window_values, int64_t* window_timestamps, StepPeak* peaks,
                                  int32_t peak_capacity);
void peakValleyDetectorReset(PeakValleyDetector* detector);
bool peakValleyDetectorAddSampleAndDetect(PeakValleyDetector* detector, float value,
                                          int64_t timestamp_ns);

void stepPeriodicityEstimatorInitialize(StepPeriodicityEstimator* estimator,
                                        const StepPeriodicityParameters* params, float* window,
                                        int32_t window_length);
void stepPeriodicityEstimatorReset(StepPeriodicityEstimator* estimator);
bool stepPeriodicityEstimatorAddSampleAndEstimate(StepPeriodicityEstimator* estimator, float value,
                                                  bool* evaluated);
bool periodicitySearch(const StepPeriodicityEstimator* estimator, float energy,
                       float relative_threshold, int32_t lowest_lag, int32_t highest_lag,
                       int32_t* best_lag);

bool scorePeaks(StepCounterState* state);
float computeStepScore(const StepCounterState* state, const StepPeak* earlier,
                       const StepPeak* later, float period_tolerance);
float similarityScore(float reference, float tolerance, float value);
void stepValidation(StepCounterState* state);
void sendStepEvent(StepCounterState* state, StepPeak* peak, float* step_period_s);

#ifdef __cplusplus
}  // extern "C"
#endif
