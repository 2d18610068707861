#ifndef WELLNESS_HRV_FEATURES_H_
#define WELLNESS_HRV_FEATURES_H_

// HRV features over five minutes: accepted RR intervals collected minute by
// minute into a five-minute window; at a five-minute boundary an outlier
// filter masks doubtful intervals and eleven statistics are computed.

#include <stddef.h>
#include <stdint.h>

#include "wellness/algo_math.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  HRV_FEATURES_MINUTES = 5,
  HRV_FEATURES_ITEMS_PER_SECOND = 4,
  HRV_FEATURES_MINUTE_ITEMS = 60 * HRV_FEATURES_ITEMS_PER_SECOND,         // 240
  HRV_FEATURES_ITEMS = HRV_FEATURES_MINUTES * HRV_FEATURES_MINUTE_ITEMS,  // 1200
  HRV_FEATURES_MIN_MINUTES = 3,
  HRV_FEATURES_RR_BINS = 330,    // 5 ms from 350 to 2000 ms
  HRV_FEATURES_DIFF_BINS = 400,  // 5 ms from -1000 to 1000 ms
  HRV_FEATURES_RANGE_LOW_MS = 429,
  HRV_FEATURES_RANGE_HIGH_MS = 1499,
};

// Error results.
enum {
  HRV_FEATURES_BAD_BATCH = -1,
  HRV_FEATURES_TOO_LITTLE_DATA = -2,
  HRV_FEATURES_TOO_LITTLE_GOOD_DATA = -3,
};

typedef struct __attribute__((packed)) {
  uint64_t timestamp_ms;
  uint16_t rr_ms;
} txalg_hrv_rr_item;  // 10 bytes

typedef struct {
  float mean_square;           // of the deviations from the local reference
  uint32_t masked;             // items masked by the sigma rounds
  uint64_t masked_square_sum;  // their squared deviations
  float sigma;
  txalg_bitvec mask;  // bit i: window item i removed
} txalg_hrv_filter_result;

typedef struct {
  txalg_hrv_rr_item items[HRV_FEATURES_ITEMS];
  uint32_t start, count;
  uint32_t items_in_minute[HRV_FEATURES_MINUTES];
  uint32_t minute_items_cur_idx;
  uint32_t minutes;
  txalg_hrv_filter_result filter;
  float percent_good_threshold;
} txalg_hrv_features_state;

// The record, in order (44 bytes).
typedef struct {
  float value;  // caller-supplied, copied unchanged
  float percent_good;
  float pnn30;
  float rmssd_5_95;
  float p20_rr;
  float p80_rr;
  float sdnn_5_95;
  float shen_rr;
  float shen_rrd;
  float median_rr;
  float mean_rr;
} txalg_hrv_features;

void txalg_hrv_features_init(txalg_hrv_features_state* state, float percent_good_threshold);
void txalg_hrv_features_start_minute(txalg_hrv_features_state* state);
// 0, or -1 for n = 0 or n > 240.
int txalg_hrv_features_add_rrs(txalg_hrv_features_state* state, const txalg_hrv_rr_item* items,
                               size_t n);
void txalg_hrv_features_finish_minute(txalg_hrv_features_state* state);
// 0 with the record in `out`; -2 with fewer than 3 minutes (or too few
// intervals), -3 when the share of good data is below the threshold. The
// state is not changed by a failing computation.
int txalg_hrv_features_compute(txalg_hrv_features_state* state, txalg_hrv_features* out,
                               float value);
int txalg_hrv_features_was_rr_removed(const txalg_hrv_filter_result* filter, size_t index);

// The outlier filter over n ≥ 3 intervals (window order).
void txalg_hrv_features_get_filter_mask(const uint16_t* rr, size_t n, txalg_hrv_filter_result* out);
// Histogram bins: an RR in 350..2000 ms (2000 in the last bin) and a
// difference in -1000..1000 ms (1000 in the last bin); -1 outside.
int txalg_hrv_features_rr_bin(int32_t rr_ms);
int txalg_hrv_features_diff_bin(int32_t diff_ms);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_HRV_FEATURES_H_
