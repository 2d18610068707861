// HRV features over five minutes: the RR window, the outlier filter and the
// eleven statistics of the HRV record.

#include "wellness/hrv_features.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "wellness_internal.h"

void txalg_hrv_features_init(txalg_hrv_features_state* state, float percent_good_threshold) {
  ALGO_ASSERT(state != ((void*)0));
  ALGO_ASSERT((percent_good_threshold >= 0.0f) && (percent_good_threshold <= 1.0f));
  memset(state, 0, sizeof *state);
  state->percent_good_threshold = percent_good_threshold;
}

// Call order is start, any number of add_rrs, then finish. While fewer than HRV_FEATURES_MINUTES
// are finished, nothing is evicted.
void txalg_hrv_features_start_minute(txalg_hrv_features_state* state) {
  if (state->minutes >= HRV_FEATURES_MINUTES) {
    // The slot about to be reused holds the oldest minute.
    const uint32_t leaving = state->items_in_minute[state->minute_items_cur_idx];
    // Moving start forward and shrinking count by the same amount leaves the write position start
    // + count where it was, so the newer minutes stay in place. With five minutes of 60 items,
    // start moves by 60 and count drops from 300 to 240.
    state->start = (state->start + leaving) % HRV_FEATURES_ITEMS;
    state->count -= leaving;
  }
  // Cleared only after the eviction above has used the old count.
  state->items_in_minute[state->minute_items_cur_idx] = 0;
}

// A batch of bad size is refused before anything is copied, so the window is unchanged. Several
// batches may go into one minute.
int txalg_hrv_features_add_rrs(txalg_hrv_features_state* state, const txalg_hrv_rr_item* items,
                               size_t n) {
  if (n == 0 || n > HRV_FEATURES_MINUTE_ITEMS) return HRV_FEATURES_BAD_BATCH;
  for (size_t i = 0; i < n; ++i) {
    // The batch limit alone does not bound a minute filled by several batches; this check holds
    // the sum to 240 items.
    ALGO_ASSERT_TEXT(
        state->items_in_minute[state->minute_items_cur_idx] < ((size_t)(1 * 60) * (4)),
        "state->items_in_minute[ state->minute_items_cur_idx ] <= ((size_t)(1*60) * (4))");
    state->items[(state->start + state->count) % HRV_FEATURES_ITEMS] = items[i];
    ++state->count;
    ++state->items_in_minute[state->minute_items_cur_idx];
  }
  return 0;
}

// Once minutes has reached its ceiling, the slot moved to here is that of the oldest minute, which
// is what start_minute relies on when it evicts.
void txalg_hrv_features_finish_minute(txalg_hrv_features_state* state) {
  state->minute_items_cur_idx = (state->minute_items_cur_idx + 1) % HRV_FEATURES_MINUTES;
  if (state->minutes < HRV_FEATURES_MINUTES) ++state->minutes;
}

// The index counts from the oldest interval in the window, not from the start of the ring storage.
int txalg_hrv_features_was_rr_removed(const txalg_hrv_filter_result* filter, size_t index) {
  ALGO_ASSERT(index < HRV_FEATURES_ITEMS);
  return priv_get_bitvec_item(&filter->mask, (uint32_t)index);
}

// --- Outlier filter ---------------------------------------------------------------

static uint16_t median3(uint16_t a, uint16_t b, uint16_t c) {
  // After the swap a <= b, so the median is the larger of a and min(b, c). For 980, 300, 990: a =
  // 300, b = 980, result 980.
  if (a > b) {
    const uint16_t t = a;
    a = b;
    b = t;
  }
  if (b > c) b = c;
  return a > b ? a : b;
}

// The end intervals have one neighbour, which serves as the reference. Inside a steady rise or
// fall the median is the interval itself, so its deviation is 0 and a lasting change of rate is
// not taken for an outlier.
static uint16_t reference_at(const uint16_t* rr, size_t n, size_t i) {
  if (i == 0) return rr[1];
  if (i == n - 1) return rr[n - 2];
  return median3(rr[i - 1], rr[i], rr[i + 1]);
}

// Masks intervals more than 3 sigma from their local reference, shrinking sigma for up to five
// rounds, then applies the fixed range. One 300 among 224 intervals of 800 deviates by 500: the
// mean square is 250000 / 225 = 1111, sigma 33.3 and the limit 100, so it is masked.
void txalg_hrv_features_get_filter_mask(const uint16_t* rr, size_t n,
                                        txalg_hrv_filter_result* out) {
  ALGO_ASSERT_TEXT(n >= (3U), "len >= (3U)");
  ALGO_ASSERT(n <= HRV_FEATURES_ITEMS);
  memset(out, 0, sizeof *out);
  uint64_t square_sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t d = (int32_t)rr[i] - reference_at(rr, n, i);
    square_sum += (uint64_t)((int64_t)d * d);
  }
  out->mean_square = (float)square_sum / (float)n;
  float sigma = sqrtf(out->mean_square);
  out->sigma = sigma;
  for (int round = 0; round < 5; ++round) {
    for (size_t i = 0; i < n; ++i) {
      // Skipping masked intervals keeps their squares from being added to masked_square_sum twice.
      if (priv_get_bitvec_item(&out->mask, (uint32_t)i)) continue;
      const int32_t d = (int32_t)rr[i] - reference_at(rr, n, i);
      if ((float)abs(d) > 3.0f * sigma) {
        priv_set_bitvec_item(&out->mask, (uint32_t)i, 1);
        out->masked_square_sum += (uint64_t)((int64_t)d * d);
        ++out->masked;
      }
    }
    if (out->masked >= n) break;
    // Sigma of the survivors comes from subtracting the masked squares, without another pass.
    // Float rounding can push the difference below zero, hence the guard before sqrtf.
    const float remaining = (float)n * out->mean_square - (float)out->masked_square_sum;
    const float next = remaining > 0.0f ? sqrtf(remaining / (float)(n - out->masked)) : 0.0f;
    // Also keeps the division by next below from dividing by zero; sigma then stays at its last
    // positive value.
    if (!(next > 0.0f)) break;
    const float change = fabsf(next - sigma) / next;
    sigma = next;
    out->sigma = sigma;
    if (change < 0.05f) break;
  }
  // Runs last, so the range rule neither alters sigma nor adds to out->masked, which counts only
  // the sigma outliers.
  for (size_t i = 0; i < n; ++i) {
    if (rr[i] < HRV_FEATURES_RANGE_LOW_MS || rr[i] > HRV_FEATURES_RANGE_HIGH_MS)
      priv_set_bitvec_item(&out->mask, (uint32_t)i, 1);
  }
}

// --- Statistics ----------------------------------------------------------------------

int txalg_hrv_features_rr_bin(int32_t rr_ms) {
  if (rr_ms < 350 || rr_ms > 2000) return -1;
  // Bins are 5 ms wide. 2000 would give 1650 / 5 = 330, one past the end, so the upper edge is
  // folded into bin 329.
  const int bin = (rr_ms - 350) / 5;
  return bin < HRV_FEATURES_RR_BINS ? bin : HRV_FEATURES_RR_BINS - 1;
}

int txalg_hrv_features_diff_bin(int32_t diff_ms) {
  if (diff_ms < -1000 || diff_ms > 1000) return -1;
  // The offset makes the value non-negative before dividing, so truncation rounds the same way on
  // both sides of zero: -1 falls in bin 199 and 0 in bin 200.
  const int bin = (diff_ms + 1000) / 5;
  return bin < HRV_FEATURES_DIFF_BINS ? bin : HRV_FEATURES_DIFF_BINS - 1;
}

// Shannon entropy in nats. Empty bins are skipped because logf(0) is minus infinity; two equally
// full bins give ln 2, about 0.693.
static float entropy(const uint16_t* bins, size_t num_bins, uint32_t binned) {
  if (binned == 0) return 0.0f;
  float h = 0.0f;
  for (size_t b = 0; b < num_bins; ++b) {
    if (bins[b] == 0) continue;
    const float p = (float)bins[b] / (float)binned;
    h -= p * logf(p);
  }
  return h;
}

static int compare_u16(const void* a, const void* b) {
  return (int)*(const uint16_t*)a - (int)*(const uint16_t*)b;
}
static int compare_i16(const void* a, const void* b) {
  return (int)*(const int16_t*)a - (int)*(const int16_t*)b;
}

// The trimmed range [lo, hi] of the 5th to 95th percentile of n sorted values.
static void trimmed_range(size_t n, size_t* lo, size_t* hi) {
  *lo = (5 * n - 5) / 100;
  *hi = (95 * n - 95) / 100;
}

// One sorted copy of the surviving intervals serves all the statistics here. Only SDNN uses the
// trimmed range; the mean, median, percentiles and entropy draw on the untrimmed survivors.
static int rr_features(const uint16_t* rr, const txalg_hrv_filter_result* f, size_t n,
                       txalg_hrv_features* out) {
  uint16_t sorted[HRV_FEATURES_ITEMS];
  size_t m = 0;
  for (size_t i = 0; i < n; ++i)
    if (!priv_get_bitvec_item(&f->mask, (uint32_t)i)) sorted[m++] = rr[i];
  if (m < 3) return HRV_FEATURES_TOO_LITTLE_DATA;
  qsort(sorted, m, sizeof sorted[0], compare_u16);
  // Integer division picks an existing value without interpolation: for 222 survivors, 221 * 20 /
  // 100 is index 44.
  out->p20_rr = sorted[(m - 1) * 20 / 100];
  out->p80_rr = sorted[(m - 1) * 80 / 100];
  size_t lo, hi;
  trimmed_range(m, &lo, &hi);
  uint64_t sum = 0, squares = 0;
  for (size_t i = lo; i <= hi; ++i) {
    sum += sorted[i];
    squares += (uint64_t)sorted[i] * sorted[i];
  }
  const double count = (double)(hi - lo + 1);
  // Mean of squares minus squared mean, with divisor count rather than count - 1. Nearly equal
  // intervals can round to slightly below zero, which the next line turns into 0.
  const double variance = ((double)squares - (double)sum * (double)sum / count) / count;
  out->sdnn_5_95 = variance > 0.0 ? sqrtf((float)variance) : 0.0f;
  uint16_t bins[HRV_FEATURES_RR_BINS];
  memset(bins, 0, sizeof bins);
  uint32_t binned = 0;
  uint64_t total = 0;
  for (size_t i = 0; i < m; ++i) {
    total += sorted[i];
    const int bin = txalg_hrv_features_rr_bin(sorted[i]);
    // Values outside the histogram are left out of binned too, so the probabilities in entropy()
    // still sum to 1.
    if (bin < 0) continue;
    ALGO_ASSERT_TEXT((bin >= 0) && ((size_t)bin < HRV_FEATURES_RR_BINS),
                     "(bin >= 0) && ((size_t)bin < num_bins)");
    ++bins[bin];
    ++binned;
  }
  out->shen_rr = entropy(bins, HRV_FEATURES_RR_BINS, binned);
  out->mean_rr = (float)((double)total / (double)m);
  out->median_rr =
      (m % 2) ? (float)sorted[m / 2] : ((float)sorted[m / 2 - 1] + (float)sorted[m / 2]) / 2.0f;
  return 0;
}

// Works on neighbours in the window that both survived, so no difference reaches across a removed
// beat.
static int difference_features(const uint16_t* rr, const txalg_hrv_filter_result* f, size_t n,
                               txalg_hrv_features* out) {
  int16_t d[HRV_FEATURES_ITEMS];
  size_t m = 0;
  for (size_t i = 1; i < n; ++i) {
    if (priv_get_bitvec_item(&f->mask, (uint32_t)i) ||
        priv_get_bitvec_item(&f->mask, (uint32_t)(i - 1)))
      continue;
    d[m++] = (int16_t)((int32_t)rr[i] - (int32_t)rr[i - 1]);
  }
  // Can fail even when rr_features had enough data: if every other interval is masked, no pair is
  // left.
  if (m < 3) return HRV_FEATURES_TOO_LITTLE_DATA;
  qsort(d, m, sizeof d[0], compare_i16);
  uint32_t large = 0;
  uint16_t bins[HRV_FEATURES_DIFF_BINS];
  memset(bins, 0, sizeof bins);
  uint32_t binned = 0;
  for (size_t i = 0; i < m; ++i) {
    if (abs(d[i]) >= 31) ++large;
    const int bin = txalg_hrv_features_diff_bin(d[i]);
    if (bin < 0) continue;
    ALGO_ASSERT_TEXT((bin >= 0) && ((size_t)bin < HRV_FEATURES_DIFF_BINS),
                     "(bin >= 0) && ((size_t)bin < num_bins)");
    ++bins[bin];
    ++binned;
  }
  out->pnn30 = (float)large / (float)m;
  size_t lo, hi;
  trimmed_range(m, &lo, &hi);
  uint64_t squares = 0;
  // The squares are taken about zero, not about the mean. Since d is sorted by sign, trimming cuts
  // the largest falls and the largest rises.
  for (size_t i = lo; i <= hi; ++i) squares += (uint64_t)((int32_t)d[i] * d[i]);
  out->rmssd_5_95 = sqrtf((float)((double)squares / (double)(hi - lo + 1)));
  out->shen_rrd = entropy(bins, HRV_FEATURES_DIFF_BINS, binned);
  return 0;
}

// Results are built in locals and published at the end, so a failure leaves both *out and
// state->filter untouched. The value argument is only passed through to the record.
int txalg_hrv_features_compute(txalg_hrv_features_state* state, txalg_hrv_features* out,
                               float value) {
  // The count test also keeps the filter's assertion of at least three intervals from firing.
  if (state->minutes < HRV_FEATURES_MIN_MINUTES || state->count < 3)
    return HRV_FEATURES_TOO_LITTLE_DATA;
  const size_t n = state->count;
  uint16_t rr[HRV_FEATURES_ITEMS];
  // Unrolls the ring so that index 0 is the oldest interval and array neighbours are neighbours in
  // time.
  for (size_t i = 0; i < n; ++i)
    rr[i] = state->items[(state->start + i) % HRV_FEATURES_ITEMS].rr_ms;
  txalg_hrv_filter_result filter;
  txalg_hrv_features_get_filter_mask(rr, n, &filter);

  txalg_hrv_features record;
  memset(&record, 0, sizeof record);
  record.value = value;
  // Percent good: the RR time of item pairs that both survived the filter.
  const uint64_t first = state->items[state->start].timestamp_ms;
  const uint64_t last = state->items[(state->start + n - 1) % HRV_FEATURES_ITEMS].timestamp_ms;
  uint64_t good = 0;
  // Starts at 1 because the span begins at the first item's timestamp, which leaves rr[0] outside
  // it. For 225 beats of 800 ms, good and span are both 224 * 800 = 179200 ms.
  for (size_t i = 1; i < n; ++i) {
    if (!priv_get_bitvec_item(&filter.mask, (uint32_t)i) &&
        !priv_get_bitvec_item(&filter.mask, (uint32_t)(i - 1)))
      good += rr[i];
  }
  // Equal or reversed timestamps leave percent_good at 0 instead of dividing by zero or wrapping
  // the unsigned difference.
  if (last > first) {
    const uint64_t span = last - first;
    record.percent_good = (float)((double)(good < span ? good : span) / (double)span);
  }
  if (record.percent_good < state->percent_good_threshold) return HRV_FEATURES_TOO_LITTLE_GOOD_DATA;
  int rc = rr_features(rr, &filter, n, &record);
  if (rc != 0) return rc;
  rc = difference_features(rr, &filter, n, &record);
  if (rc != 0) return rc;
  state->filter = filter;
  *out = record;
  return 0;
}
