#ifndef WELLNESS_HRV_BEATS_H_
#define WELLNESS_HRV_BEATS_H_

// HRV beat detection and RR acceptance: the per-sample core of the HRV
// algorithm. Each 25 Hz PPG sample is conditioned, pulse peaks are found
// with an adaptive threshold and timed to a fraction of a sample, every beat
// is graded by waveform, amplitude and interval, and accepted RR intervals
// go to the accepted-beat ring and the caller's sink. Integer arithmetic;
// times are 64-bit milliseconds.

#include <stdint.h>

#include "wellness/algo_math.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  HRV_RING = 50,  // 2 s of the normalised signal
  HRV_EXTREMA = 16,
  HRV_WAVEFORM = 18,
  HRV_R2R = 250,
  HRV_LOOK_BACK = 6,
  HRV_SAMPLE_MS = 40,
  HRV_MOTION_SECONDS = 32,
};

// Flag byte of a beat.
enum {
  HRV_BEAT_MOTION = 1u << 0,
  HRV_BEAT_VALLEY_OUTLIER = 1u << 1,
  HRV_BEAT_AMPLITUDE_OUTLIER = 1u << 2,
  HRV_BEAT_RR_OUTLIER = 1u << 3,
  HRV_BEAT_RR_RANGE = 1u << 4,
  HRV_BEAT_DROPPED = 1u << 5,  // merged away into the next beat's interval
};

enum { HRV_R2R_GAP = 1u << 12 };

typedef struct {
  uint16_t write, count;
  uint16_t ring_time_ms[HRV_EXTREMA];  // peak time in the 2-s ring
  uint64_t timestamp_ms[HRV_EXTREMA];
  uint16_t rr[HRV_EXTREMA];
  int16_t peak[HRV_EXTREMA];
  int16_t valley[HRV_EXTREMA];
  int16_t waveform[HRV_EXTREMA][HRV_WAVEFORM];
  uint8_t flags[HRV_EXTREMA];
  uint8_t score[HRV_EXTREMA];
  uint16_t diff_sum[HRV_EXTREMA];
} hrv_extrema_t;

typedef struct {
  uint32_t val;  // time since the previous accepted beat (ms)
  uint16_t rr;   // RR in the low 12 bits, HRV_R2R_GAP after a refused beat
} hrv_r2r_entry_t;

// Receives every accepted beat; a gap entry (time of the start of the
// interval, rr 0, gap 1) comes first after refused beats.
typedef void (*hrv_beat_sink_t)(void* sink_ctx, uint64_t time_ms, uint16_t rr_ms, int gap);

typedef struct {
  // Front end.
  int32_t pump_prev, pump_out;
  uint8_t have_prev;
  txalg_biquad lowpass, highpass, dc;
  int16_t accel_prev[3];
  uint16_t motion;
  // Motion history (bit 0 the current second): a second is a motion second
  // when any of its samples moved more than HRV_MOTION_LIMIT.
  uint32_t motion_history;
  uint16_t motion_second_samples;
  uint8_t motion_this_second;
  // Signal ring and the time of each of its samples.
  int16_t ring[HRV_RING];
  uint64_t ring_time[HRV_RING];
  uint8_t ring_idx;
  uint32_t samples;
  // Peak search.
  int16_t cand, threshold, valley_min;
  int16_t cand_valley;  // the trough before the candidate
  uint8_t cand_idx;
  uint64_t valley_time;
  uint16_t since_peak, since_reset;
  uint8_t armed, confirmed, valley_pending, have_accel;
  uint8_t warmup;
  hrv_extrema_t extrema;
  // Evaluation.
  uint16_t evaluated_beats;  // start-up: the look-back grows to HRV_LOOK_BACK
  int16_t ref_rr;
  int32_t ref_acc;
  int16_t template_[HRV_WAVEFORM];
  uint8_t have_template;
  uint8_t merge;
  uint8_t lenient;
  // Accepted beats.
  hrv_r2r_entry_t r2r[HRV_R2R];
  uint16_t r2r_ctr, r2r_count;
  uint64_t last_timestamp_ms;
  uint8_t ihr, ihr_prev;
  uint8_t env_low, env_high;
  uint32_t accepted, refused;
  hrv_beat_sink_t sink;
  void* sink_ctx;
} hrv_detector_t;

enum { HRV_MOTION_LIMIT = 24 };  // summed |Δaxis / 64| of one sample

void txalg_hrv_detector_init(hrv_detector_t* d, hrv_beat_sink_t sink, void* sink_ctx);
// One 25 Hz sample: PPG value, setting-changed bit, accelerometer axes.
void txalg_hrv_detector_add_sample(hrv_detector_t* d, uint64_t time_ms, int32_t ppg,
                                   int setting_changed, int16_t ax, int16_t ay, int16_t az);

// Records a detected beat in the extrema ring (the detector calls it; tests
// feed beats directly) and evaluates the beat one behind it.
void txalg_hrv_push_beat(hrv_detector_t* d, uint64_t time_ms, int16_t peak, int16_t valley,
                         const int16_t waveform[HRV_WAVEFORM], int motion);
// Median of n RRs (mean of the two middle values for even n).
uint16_t median_local_rr(const uint16_t* rr, uint32_t n);
// Score of a waveform against a template: min(255, 256 Sxy / sqrt(Sxx Syy)).
uint8_t txalg_hrv_template_score(const int16_t* templ, const int16_t* wave);
// Sub-sample offset (ms, ±40) of a peak from its neighbours.
int32_t txalg_hrv_subsample_offset_ms(int32_t before, int32_t peak, int32_t after);
// Minimum, maximum and mean instantaneous heart rate of the accepted beats of
// the last 15 s; 0 when none.
int Txalg_Hrv_GetIhrStats(const hrv_detector_t* d, uint8_t* min, uint8_t* max, uint8_t* mean);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_HRV_BEATS_H_
