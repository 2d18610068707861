// Stress probability: the window, transforms, models, minute record,
// episodes and the EDA vetoes.

#include "wellness/msa.h"

#include <math.h>
#include <string.h>

#include "wellness/algo_math.h"
#include "wellness_internal.h"

// --- Transforms ----------------------------------------------------------------------------

#define MSA_CHECK(x, n) ALGO_ASSERT((x) != ((void*)0) && (n) > 0)

float txalg_msa_transform_sum(const float* x, uint32_t n) {
  MSA_CHECK(x, n);
  float s = 0.0f;
  for (uint32_t i = 0; i < n; ++i) s += x[i];
  return s;
}

float txalg_msa_transform_quantile(const float* x, uint32_t n, float q) {
  MSA_CHECK(x, n);
  // The copy keeps x in time order, which other transforms rely on, whatever the percentile
  // routine does to its buffer. The length check has to precede the memcpy into this fixed array.
  float copy[MSA_WINDOW];
  ALGO_ASSERT(n <= MSA_WINDOW);
  memcpy(copy, x, n * sizeof copy[0]);
  return txalg_stat_percentile(copy, n, 0, q);
}

float txalg_msa_transform_median(const float* x, uint32_t n) {
  return txalg_msa_transform_quantile(x, n, 0.5f);
}

// The successive differences telescope, so only the two end values matter: {1, 4, 3} gives (3 - 1)
// / 2 = 1. A single value has no difference and yields 0, which also avoids a division by zero.
float txalg_msa_transform_mean_change(const float* x, uint32_t n) {
  MSA_CHECK(x, n);
  return n == 1 ? 0.0f : (x[n - 1] - x[0]) / (float)(n - 1);
}

float txalg_msa_transform_number_crossing_m(const float* x, uint32_t n, float m) {
  MSA_CHECK(x, n);
  uint32_t c = 0;
  // A value equal to m counts as below it, so {0, 1, 0} with m = 0 has two crossings.
  for (uint32_t i = 0; i + 1 < n; ++i)
    if ((x[i] <= m && m < x[i + 1]) || (x[i] > m && m >= x[i + 1])) ++c;
  return (float)c;
}

float txalg_msa_transform_number_of_peaks(const float* x, uint32_t n, uint32_t k) {
  MSA_CHECK(x, n);
  // A peak needs k neighbours on both sides: with k = 3, fewer than 7 values give 0. Testing k < n
  // first keeps n - 1 - k from wrapping around.
  if (!(k > 0 && k < n && n - 1 - k >= k)) return 0.0f;
  uint32_t peaks = 0;
  for (uint32_t i = k; i <= n - 1 - k; ++i) {
    int peak = 1;
    for (uint32_t j = 1; j <= k && peak; ++j) peak = x[i] > x[i - j] && x[i] > x[i + j];
    peaks += (uint32_t)peak;
  }
  return (float)peaks;
}

float txalg_msa_transform_last_location_of_minimum(const float* x, uint32_t n) {
  MSA_CHECK(x, n);
  // The first minimum of the reversed array: the last one of x.
  uint32_t last = 0;
  for (uint32_t i = 1; i < n; ++i)
    if (x[i] <= x[last]) last = i;
  // Counts back from the end: {3, 1, 1, 2} has its last minimum at index 2, so r = 1 and the
  // result is 1 - 1/4 = 0.75. A minimum in the newest value gives 1.
  const uint32_t r = n - 1 - last;
  return 1.0f - (float)r / (float)n;
}

// Finds the fraction of the series needed to collect the share q of the summed absolute values.
// For {1, 0, 3} and q = 0.2 the target is 0.8, met by the first value, so the result is 1/3.
float txalg_msa_transform_index_mass_quantile(const float* x, uint32_t n, float q) {
  MSA_CHECK(x, n);
  float total = 0.0f;
  for (uint32_t i = 0; i < n; ++i) total += fabsf(x[i]);
  // With no mass there is no such position; the NaN runs through the sum in run_model and ends as
  // a missing probability.
  if (total == 0.0f) return NAN;
  float cum = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    cum += fabsf(x[i]);
    if (cum >= q * total) return (float)(i + 1) / (float)n;
  }
  return 1.0f;
}

float txalg_msa_transform_energy_ratio_5_chunks(const float* x, uint32_t n, uint32_t k) {
  MSA_CHECK(x, n);
  ALGO_ASSERT(k <= 4);
  if (n < 5) return 0.0f;
  float total = 0.0f, chunk = 0.0f;
  uint32_t at = 0;
  for (uint32_t c = 0; c < 5; ++c) {
    // The first n % 5 chunks take one extra value, so 7 values split into 2, 2, 1, 1, 1 and at
    // equals n after the fifth chunk.
    const uint32_t len = n / 5 + (c < n % 5 ? 1 : 0);
    for (uint32_t i = 0; i < len; ++i, ++at) {
      const float e = x[at] * x[at];
      total += e;
      if (c == k) chunk += e;
    }
  }
  return total == 0.0f ? 0.0f : chunk / total;
}

// The kind packs two choices: odd kinds set the limit at the 0.8 quantile and even ones at the
// maximum, while 3 and 4 average absolute steps instead of signed ones.
float txalg_msa_transform_change_quantiles_mean_agg(const float* x, uint32_t n, uint32_t kind) {
  MSA_CHECK(x, n);
  ALGO_ASSERT(kind >= 1 && kind <= 4);
  const int absolute = kind >= 3;
  const float qh = txalg_msa_transform_quantile(x, n, (kind % 2) ? 0.8f : 1.0f);
  float sum = 0.0f;
  uint32_t m = 0;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    // Both ends of a step must lie within the limit, so a jump into or out of a high value drops
    // out. With the maximum as the limit every step stays.
    if (x[i] > qh || x[i + 1] > qh) continue;
    const float d = x[i + 1] - x[i];
    sum += absolute ? fabsf(d) : d;
    ++m;
  }
  return m ? sum / (float)m : 0.0f;
}

static float trend(const float* y, uint32_t n, uint32_t attribute) {
  float xs[MSA_WINDOW];
  ALGO_ASSERT(n <= MSA_WINDOW);
  prv_initialize_x_array(xs, n);
  float intercept = 0.0f, slope = 0.0f, r = 0.0f;
  txalg_stat_simple_linear_regression(xs, y, n, &intercept, &slope, &r);
  return attribute == 0 ? slope : attribute == 1 ? intercept : r;
}

float txalg_msa_transform_linear_trend(const float* x, uint32_t n, uint32_t attribute) {
  MSA_CHECK(x, n);
  return trend(x, n, attribute);
}

static float txalg_msa_transform_min_helper(const float* x, uint32_t n) {
  float m = x[0];
  for (uint32_t i = 1; i < n; ++i) m = x[i] < m ? x[i] : m;
  return m;
}
static float txalg_msa_transform_max_helper(const float* x, uint32_t n) {
  float m = x[0];
  for (uint32_t i = 1; i < n; ++i) m = x[i] > m ? x[i] : m;
  return m;
}
static float txalg_msa_transform_mean_helper(const float* x, uint32_t n) {
  return txalg_msa_transform_sum(x, n) / (float)n;
}

// prv_calculate_chunked_linear_trend: chunks of `chunk` values, each
// reduced, then the line over the chunk results.
float txalg_msa_transform_agg_linear_trend(const float* x, uint32_t n, uint32_t chunk,
                                           uint32_t aggregator, uint32_t attribute) {
  MSA_CHECK(x, n);
  float reduced[MSA_WINDOW];
  uint32_t m = 0;
  // The last chunk may be short: 12 values with a chunk of 5 form groups of 5, 5 and 2. The chunk
  // size is the loop's step and must be above 0; apply_transform passes 2 or 5.
  for (uint32_t at = 0; at < n; at += chunk) {
    const uint32_t len = n - at < chunk ? n - at : chunk;
    reduced[m++] = aggregator == MSA_AGG_MIN   ? txalg_msa_transform_min_helper(x + at, len)
                   : aggregator == MSA_AGG_MAX ? txalg_msa_transform_max_helper(x + at, len)
                                               : txalg_msa_transform_mean_helper(x + at, len);
  }
  return trend(reduced, m, attribute);
}

// --- Models -----------------------------------------------------------------------------------

enum {
  T_LAST_MIN,
  T_INDEX_MASS,
  T_AGG2_R,
  T_CROSSING,
  T_AGG5_R,
  T_MEDIAN,
  T_QUANTILE,
  T_SUM,
  T_TREND,
  T_AGG5_SLOPE,
  T_AGG5_INTERCEPT,
  T_PEAKS,
  T_ENERGY,
  T_CHANGE_Q,
  T_MEAN_CHANGE,
};
typedef struct {
  uint8_t column, transform;
  // Its meaning depends on the transform, for example a quantile, a neighbour count or an
  // aggregator. apply_transform casts it back where an integer is needed.
  float param;
  // Nonzero scales the column by p->norm before the transform; the mean and scale that follow act
  // on the transform's result.
  uint8_t user_norm;
  float mean, scale, weight;
} msa_model_input_t;

#define MIN_ MSA_AGG_MIN
#define MAX_ MSA_AGG_MAX
#define MEAN_ MSA_AGG_MEAN
static const msa_model_input_t kEdaModel[] = {
    {14, T_LAST_MIN, 0, 0, 0.4271f, 0.4014f, -0.1998f},
    {15, T_INDEX_MASS, 0.2f, 0, 0.1938f, 0.1023f, -0.1622f},
    {15, T_AGG2_R, MAX_, 0, -0.2639f, 0.4627f, -0.1101f},
    {12, T_CROSSING, 0, 0, 3.64f, 2.248f, -0.0835f},
    {15, T_AGG5_R, MEAN_, 0, -0.2582f, 0.5758f, -0.02551f},
    {12, T_MEDIAN, 0, 0, 0.02071f, 0.05881f, 0.02424f},
    {12, T_QUANTILE, 0.5f, 0, 0.02071f, 0.05881f, 0.02424f},
    {12, T_SUM, 0, 0, 0.553f, 1.604f, 0.0471f},
    {14, T_TREND, 2, 0, 0.1607f, 0.7469f, 0.05413f},
    {12, T_AGG5_SLOPE, MIN_, 0, -0.004619f, 0.05052f, 0.06233f},
    {15, T_AGG5_INTERCEPT, MEAN_, 1, 0.3446f, 0.8592f, 0.07085f},
    {12, T_AGG5_R, MAX_, 0, -0.2685f, 0.4979f, 0.1145f},
    {12, T_AGG5_R, MEAN_, 0, -0.1358f, 0.5119f, 0.2395f},
};
static const msa_model_input_t kEdaHrModel[] = {
    {14, T_LAST_MIN, 0, 0, 0.4271f, 0.4014f, -0.1631f},
    {0, T_AGG5_INTERCEPT, MEAN_, 1, 0.01557f, 0.9745f, -0.09667f},
    {15, T_AGG2_R, MAX_, 0, -0.2639f, 0.4627f, -0.08736f},
    {12, T_CROSSING, 0, 0, 3.64f, 2.248f, -0.07447f},
    {15, T_INDEX_MASS, 0.2f, 0, 0.1938f, 0.1023f, -0.07401f},
    {12, T_PEAKS, 3, 0, 2.095f, 0.9985f, -0.04177f},
    {12, T_SUM, 0, 0, 0.553f, 1.604f, 0.008418f},
    {12, T_MEDIAN, 0, 0, 0.02071f, 0.05881f, 0.04033f},
    {12, T_QUANTILE, 0.5f, 0, 0.02071f, 0.05881f, 0.04033f},
    {12, T_AGG5_SLOPE, MIN_, 0, -0.004619f, 0.05052f, 0.05165f},
    {14, T_TREND, 2, 0, 0.1607f, 0.7469f, 0.05459f},
    {12, T_AGG5_R, MAX_, 0, -0.2685f, 0.4979f, 0.0559f},
    {0, T_INDEX_MASS, 0.9f, 0, 0.9115f, 0.01432f, 0.1475f},
    {15, T_AGG5_INTERCEPT, MEAN_, 1, 0.3446f, 0.8592f, 0.1727f},
    {0, T_ENERGY, 4, 0, 0.1896f, 0.03129f, 0.189f},
    {0, T_AGG5_R, MIN_, 0, 0.03183f, 0.606f, 0.2179f},
    {12, T_AGG5_R, MEAN_, 0, -0.1358f, 0.5119f, 0.2334f},
};
// The kind 2 row and the mean change row for column 13 compute the same quantity and share mean
// and scale, so it carries 0.006418 twice.
static const msa_model_input_t kEdaHrHrvModel[] = {
    {14, T_LAST_MIN, 0, 0, 0.4257f, 0.4012f, -0.2081f},
    {3, T_CHANGE_Q, 3, 1, 0.2058f, 0.07839f, -0.186f},
    {2, T_CHANGE_Q, 3, 1, 0.2997f, 0.141f, -0.1379f},
    {8, T_ENERGY, 4, 0, 0.1948f, 0.0331f, -0.08157f},
    {8, T_INDEX_MASS, 0.9f, 0, 0.9158f, 0.0171f, -0.08125f},
    {15, T_AGG2_R, MAX_, 0, -0.2649f, 0.4625f, -0.07122f},
    {12, T_CROSSING, 0, 0, 3.64f, 2.247f, -0.06726f},
    {8, T_AGG5_R, MAX_, 0, -0.07754f, 0.6389f, -0.05582f},
    {12, T_PEAKS, 3, 0, 2.102f, 0.9995f, -0.05441f},
    {15, T_INDEX_MASS, 0.2f, 0, 0.1938f, 0.1019f, -0.03913f},
    {13, T_CHANGE_Q, 2, 0, -0.001096f, 0.03106f, 0.006418f},
    {13, T_MEAN_CHANGE, 0, 0, -0.001096f, 0.03106f, 0.006418f},
    {12, T_AGG5_SLOPE, MIN_, 0, -0.004554f, 0.05042f, 0.006528f},
    {8, T_AGG5_INTERCEPT, MEAN_, 1, -0.07181f, 1.009f, 0.03067f},
    {8, T_AGG5_INTERCEPT, MIN_, 1, -0.4016f, 1.059f, 0.03476f},
    {12, T_AGG5_R, MAX_, 0, -0.2688f, 0.4969f, 0.03875f},
    {12, T_QUANTILE, 0.5f, 0, 0.02073f, 0.05882f, 0.06225f},
    {12, T_MEDIAN, 0, 0, 0.02073f, 0.05882f, 0.06225f},
    {0, T_ENERGY, 4, 0, 0.1894f, 0.03131f, 0.07328f},
    {0, T_AGG5_R, MIN_, 0, 0.02654f, 0.6065f, 0.1119f},
    {0, T_INDEX_MASS, 0.9f, 0, 0.9114f, 0.0143f, 0.1737f},
    {15, T_AGG5_INTERCEPT, MEAN_, 1, 0.35f, 0.8631f, 0.174f},
    {12, T_AGG5_R, MEAN_, 1, -0.1362f, 0.5114f, 0.2626f},
};

static float apply_transform(const msa_model_input_t* in, const float* x, uint32_t n) {
  switch (in->transform) {
    case T_LAST_MIN:
      return txalg_msa_transform_last_location_of_minimum(x, n);
    case T_INDEX_MASS:
      return txalg_msa_transform_index_mass_quantile(x, n, in->param);
    case T_AGG2_R:
      return txalg_msa_transform_agg_linear_trend(x, n, 2, (uint32_t)in->param, 2);
    case T_CROSSING:
      return txalg_msa_transform_number_crossing_m(x, n, in->param);
    case T_AGG5_R:
      return txalg_msa_transform_agg_linear_trend(x, n, 5, (uint32_t)in->param, 2);
    case T_MEDIAN:
      return txalg_msa_transform_median(x, n);
    case T_QUANTILE:
      return txalg_msa_transform_quantile(x, n, in->param);
    case T_SUM:
      return txalg_msa_transform_sum(x, n);
    case T_TREND:
      return txalg_msa_transform_linear_trend(x, n, (uint32_t)in->param);
    case T_AGG5_SLOPE:
      return txalg_msa_transform_agg_linear_trend(x, n, 5, (uint32_t)in->param, 0);
    case T_AGG5_INTERCEPT:
      return txalg_msa_transform_agg_linear_trend(x, n, 5, (uint32_t)in->param, 1);
    case T_PEAKS:
      return txalg_msa_transform_number_of_peaks(x, n, (uint32_t)in->param);
    case T_ENERGY:
      return txalg_msa_transform_energy_ratio_5_chunks(x, n, (uint32_t)in->param);
    case T_CHANGE_Q:
      return txalg_msa_transform_change_quantiles_mean_agg(x, n, (uint32_t)in->param);
    case T_MEAN_CHANGE:
      return txalg_msa_transform_mean_change(x, n);
    default:
      ALGO_ASSERT(0);
      return 0.0f;
  }
}

// Maps a table column to the flag of its group: 0 is heart rate, 1 to 10 HRV, 11 to 13 EDA, 14 and
// 15 temperature. The ranges must match those given to copy_group.
uint32_t prv_column_mask(uint32_t column) {
  if (column == 0) return MSA_HR_VALID;
  if (column <= 10) return MSA_HRV_VALID;
  if (column <= 13) return MSA_EDA_VALID;
  ALGO_ASSERT(column <= 15);
  return MSA_TEMP_VALID;
}

// Slot of the k-th entry in time order.
static uint32_t slot_in_order(const msa_processor_t* p, uint32_t k) {
  // After the wrap, index points at the oldest entry, the next to be overwritten. Before it,
  // entries begin at slot 0 and index is also their number.
  return p->wrapped ? (p->index + k) % MSA_WINDOW : k;
}
static uint32_t entries(const msa_processor_t* p) { return p->wrapped ? MSA_WINDOW : p->index; }

static int column_series(const msa_processor_t* p, uint32_t column, int user_norm, float* out) {
  const uint32_t mask = prv_column_mask(column);
  uint32_t n = 0;
  int started = 0;
  for (uint32_t k = 0; k < entries(p); ++k) {
    const uint32_t s = slot_in_order(p, k);
    // Minutes before the group's first valid one are skipped. After it the flag no longer matters:
    // copy_group may have filled a gap by interpolation, and such a value counts although its
    // minute lacks the flag.
    if (!started && !(p->flags[s] & mask)) continue;
    started = 1;
    float v = p->table[s][column];
    if (v != v) continue;
    if (user_norm) {
      ALGO_ASSERT(p->norm[column].scale != 0.0f);
      v = (v - p->norm[column].mean) / p->norm[column].scale;
    }
    out[n++] = v;
  }
  return (int)n;
}

// A logistic regression: each transform result is standardised, weighted and added to the
// intercept, then the sum is mapped into 0 to 1. In kEdaModel a crossing count of 5.888 lies one
// scale above the mean 3.64 and adds -0.0835 to z.
static float run_model(const msa_processor_t* p, const msa_model_input_t* inputs, uint32_t count,
                       float intercept) {
  float z = intercept;
  for (uint32_t i = 0; i < count; ++i) {
    float x[MSA_WINDOW];
    const int n = column_series(p, inputs[i].column, inputs[i].user_norm, x);
    if (n <= 0) return NAN;
    const float t = apply_transform(&inputs[i], x, (uint32_t)n);
    z += inputs[i].weight * (t - inputs[i].mean) / inputs[i].scale;
  }
  return 1.0f / (1.0f + expf(-z));
}

// --- Processor -----------------------------------------------------------------------------------

static const msa_norm_t population_norm_params[MSA_COLUMNS] = {{74.401268f, 13.4053698f},
                                                               {3.21916103f, 0.47150439f},
                                                               {2.93460703f, 0.580724597f},
                                                               {0.470616996f, 0.226220399f},
                                                               {63.6082001f, 63.5066185f},
                                                               {63.1164818f, 44.6051216f},
                                                               {45.0f, 25.0f},
                                                               {908.043396f, 157.145401f},
                                                               {792.687805f, 137.410294f},
                                                               {850.793579f, 146.661194f},
                                                               {857.031616f, 136.596695f},
                                                               {2.34022999f, 4.37404823f},
                                                               {-0.00775374798f, 0.367694199f},
                                                               {-0.0143555896f, 1.24744904f},
                                                               {32.4990807f, 1.87875295f},
                                                               {0.0100381197f, 0.141728893f}};
// Mean range (lo, hi) and scale range (lo, hi) per column, open intervals.
static const float expected_norm_ranges[MSA_COLUMNS][4] = {
    {0, 200, 0, 50},   {0, 5, 0, 5},       {0, 5, 0, 5},      {0, 1, 0, 1},
    {0, 1200, 0, 300}, {0, 700, 0, 200},   {0, 100, 0, 100},  {0, 2000, 0, 500},
    {0, 2000, 0, 500}, {0, 2000, 0, 500},  {0, 2000, 0, 500}, {0, 200, 0, 40},
    {-10, 10, 0, 10},  {-200, 200, 0, 40}, {18, 52, 0, 10},   {-8, 8, 0, 2}};

enum { MSA_AT_REST_ACTIVITY_LIMIT = 3 };
static const float kMinPercentGood = 0.5f;

// Buffering, generating and the normalisation calls fail until this has run. Zeroed flags mark the
// slots as unused, while the table needs NaN, since 0 would count as a reading.
int txalg_msa_processor_init(msa_processor_t* p) {
  if (p == NULL) return MSA_NULL;
  memset(p, 0, sizeof *p);
  memcpy(p->norm, population_norm_params, sizeof p->norm);
  for (uint32_t r = 0; r < MSA_WINDOW; ++r)
    for (uint32_t c = 0; c < MSA_COLUMNS; ++c) p->table[r][c] = NAN;
  txalg_msa_eda_cont_hpf_init(&p->hpf);
  txalg_msa_loose_wear_filter_init(&p->loose_wear);
  txalg_msa_water_detect_init(&p->water);
  p->check_unusable = 1;
  p->initialised = 1;
  return MSA_OK;
}

int txalg_msa_processor_set_user_normalization_params(msa_processor_t* p,
                                                      const msa_norm_t params[MSA_COLUMNS]) {
  if (p == NULL || params == NULL) return MSA_NULL;
  if (!p->initialised) return MSA_NOT_INITIALISED;
  for (uint32_t c = 0; c < MSA_COLUMNS; ++c) {
    const float* r = expected_norm_ranges[c];
    // The negated form makes NaN fail as well. All columns are checked before the copy, so a
    // rejected set, reported as MSA_NO_EPISODE, leaves the old parameters whole.
    if (!(params[c].mean > r[0] && params[c].mean < r[1] && params[c].scale > r[2] &&
          params[c].scale < r[3]))
      return MSA_NO_EPISODE;
  }
  memcpy(p->norm, params, sizeof p->norm);
  return MSA_OK;
}

int txalg_msa_processor_get_user_normalization_params(const msa_processor_t* p,
                                                      msa_norm_t params[MSA_COLUMNS]) {
  if (p == NULL || params == NULL) return MSA_NULL;
  if (!p->initialised) return MSA_NOT_INITIALISED;
  memcpy(params, p->norm, sizeof p->norm);
  return MSA_OK;
}

// Returns a yes or no, not the count: more than MSA_MIN_VALID slots must carry the flag, the slot
// being filled included.
int prv_count_valid_records(const msa_processor_t* p, uint32_t mask) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < MSA_WINDOW; ++i) n += (p->flags[i] & mask) ? 1u : 0u;
  return n > MSA_MIN_VALID;
}

static void copy_group(msa_processor_t* p, uint32_t s, uint32_t first, uint32_t last,
                       const float* values, uint32_t flag) {
  for (uint32_t c = first; c <= last; ++c) p->table[s][c] = values[c - first];
  p->flags[s] |= flag;
  // The group's history in time order fills its gaps by interpolation.
  float ordered[MSA_WINDOW][MSA_COLUMNS];
  // Slot s + 1 comes first and s itself last, so the copy runs from oldest to newest. Before the
  // wrap the slots after s are unused and put NaN rows ahead of the real data.
  for (uint32_t k = 0; k < MSA_WINDOW; ++k)
    memcpy(ordered[k], p->table[(s + 1 + k) % MSA_WINDOW], sizeof ordered[k]);
  for (uint32_t c = first; c <= last; ++c)
    prv_interpolate_nan_values(&ordered[0][0], MSA_COLUMNS, c);
  for (uint32_t k = 0; k < MSA_WINDOW; ++k) {
    const uint32_t slot = (s + 1 + k) % MSA_WINDOW;
    // Interpolation may put values into rows that never held a minute; writing back only to
    // present slots keeps those NaN.
    if (!(p->flags[slot] & MSA_PRESENT)) continue;
    for (uint32_t c = first; c <= last; ++c) p->table[slot][c] = ordered[k][c];
  }
}

static int all_finite(const float* v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (v[i] != v[i]) return 0;
  return 1;
}

// Fills one slot per call, and the order matters: the slot is cleared so that nothing of the
// overwritten minute survives, the vetoes and the high-pass run before EDA is stored, validity
// flags are set before they are counted, and index moves last, so the generator finds this minute
// just behind it.
int txalg_msa_processor_buffer_input_features(msa_processor_t* p, const msa_input_t* in) {
  if (p == NULL || in == NULL) return MSA_NULL;
  if (!p->initialised) return MSA_NOT_INITIALISED;
  const uint32_t s = p->index;
  for (uint32_t c = 0; c < MSA_COLUMNS; ++c) p->table[s][c] = NAN;
  p->flags[s] = (in->exclusion & MSA_EXCLUSIONS) | MSA_PRESENT;
  p->timestamp[s] = in->real_s;
  const int eda_valid =
      in->eda.present && in->eda.level == in->eda.level && in->eda.slope == in->eda.slope;
  // The filters advance in excluded minutes as well, since their state spans minutes. Passing 0
  // for an invalid slope breaks a pair of high slopes in the water detector.
  txalg_msa_water_detect_process_eda_cont_slope(&p->water, in->real_s,
                                                eda_valid ? in->eda.slope : 0.0f);
  txalg_msa_loose_wear_filter_process_60s(&p->loose_wear, in->eda.contact, (uint8_t)eda_valid);
  uint8_t loose = 0, water = 0;
  txalg_msa_loose_wear_filter_get_last_filtered_value(&p->loose_wear, &loose);
  txalg_msa_water_detect_get_most_recent_status(&p->water, &water);
  const int vetoed = loose || water;
  // A vetoed minute is passed as invalid: the filter still advances, but the level neither adds a
  // step nor becomes the new reference.
  txalg_msa_eda_cont_hpf_append_minute_level(&p->hpf, in->eda.level, eda_valid && !vetoed);
  if (!(in->exclusion & MSA_EXCLUSIONS)) {
    if (in->hr.count && in->hr.mean == in->hr.mean &&
        in->hr.activity <= MSA_AT_REST_ACTIVITY_LIMIT && in->hr.mean > 30.0f) {
      const float v[1] = {in->hr.mean};
      copy_group(p, s, 0, 0, v, MSA_HR_VALID);
    }
    const float* r = in->hrv.record;
    // Reorders the record into columns 1 to 10: r[7] goes to column 1, r[2] to column 3, r[1] to
    // column 6. The normalisation tables and the models index by column and depend on this order.
    const float hrv[10] = {r[7], r[8], r[2], r[3], r[6], r[1], r[5], r[4], r[9], r[10]};
    if (in->hrv.count && r[0] != 0.0f && all_finite(hrv, 10) && r[1] > kMinPercentGood)
      copy_group(p, s, 1, 10, hrv, MSA_HRV_VALID);
    if (eda_valid && !vetoed) {
      // An unusable minute gets its own flag and no values, so it stays a gap that a later valid
      // minute can fill by interpolation.
      if (p->check_unusable && in->eda.unusable) {
        p->flags[s] |= MSA_EDA_UNUSABLE;
      } else {
        // The filter value is still NaN after its first minute; column 13 is then stored as NaN
        // beside valid columns 11 and 12.
        float high = NAN;
        txalg_msa_eda_cont_hpf_get_last_filtered_value(&p->hpf, &high);
        const float v[3] = {in->eda.level, in->eda.slope, high};
        copy_group(p, s, 11, 13, v, MSA_EDA_VALID);
      }
    }
    if (in->temp.present && in->temp.a == in->temp.a && in->temp.b == in->temp.b) {
      const float v[2] = {in->temp.a, in->temp.b};
      copy_group(p, s, 14, 15, v, MSA_TEMP_VALID);
    }
    if (prv_count_valid_records(p, MSA_HR_VALID)) p->flags[s] |= MSA_HR_ENOUGH;
    if (prv_count_valid_records(p, MSA_HRV_VALID)) p->flags[s] |= MSA_HRV_ENOUGH;
    if (prv_count_valid_records(p, MSA_EDA_VALID)) p->flags[s] |= MSA_EDA_ENOUGH;
    if (prv_count_valid_records(p, MSA_TEMP_VALID)) p->flags[s] |= MSA_TEMP_ENOUGH;
  }
  p->index = (uint8_t)((p->index + 1) % MSA_WINDOW);
  if (p->index == 0) p->wrapped = 1;
  return MSA_OK;
}

// Rounds half up and clamps to 0..max so that a value fits its bit field: 2.5 becomes 3. NaN fails
// the comparison and becomes 0.
static uint32_t round_u(float v, uint32_t max) {
  if (!(v > 0.0f)) return 0;
  const float r = floorf(v + 0.5f);
  return r > (float)max ? max : (uint32_t)r;
}
static int16_t round_i16(float v) {
  if (v != v) return 0;
  const float r = v >= 0.0f ? floorf(v + 0.5f) : -floorf(-v + 0.5f);
  // Halves go away from zero, -2.5 to -3. The limits are applied to the float, because converting
  // an out-of-range float to an integer is undefined in C.
  return (int16_t)(r > 32767.0f ? 32767 : r < -32768.0f ? -32768 : r);
}
static float nan_as_zero(float v) { return v == v ? v : 0.0f; }

int txalg_msa_processor_generate_stress_probability(msa_processor_t* p,
                                                    uint8_t record[MSA_RECORD_BYTES]) {
  if (p == NULL || record == NULL) return MSA_NULL;
  if (!p->initialised) return MSA_NOT_INITIALISED;
  // The newest slot lies just behind index. Before the first minute this picks the last slot,
  // whose zero timestamp leads to MSA_NO_RECORD.
  const uint32_t s = (p->index + MSA_WINDOW - 1) % MSA_WINDOW;
  uint32_t* flags = &p->flags[s];
  float probability = NAN;
  const uint32_t f = *flags;
  // No model runs without EDA in this minute and enough of it in the window. The tests go from the
  // richest input set to the smallest: valid heart rate without HRV falls to the second model, and
  // without temperature the probability stays NaN.
  if ((f & MSA_EDA_VALID) && (f & MSA_EDA_ENOUGH)) {
    const uint32_t all = MSA_HR_VALID | MSA_HRV_VALID | MSA_HR_ENOUGH | MSA_HRV_ENOUGH |
                         MSA_TEMP_VALID | MSA_TEMP_ENOUGH;
    const uint32_t hr = MSA_HR_VALID | MSA_HR_ENOUGH | MSA_TEMP_VALID | MSA_TEMP_ENOUGH;
    const uint32_t temp = MSA_TEMP_VALID | MSA_TEMP_ENOUGH;
    if ((f & all) == all) {
      probability = run_model(p, kEdaHrHrvModel, sizeof kEdaHrHrvModel / sizeof kEdaHrHrvModel[0],
                              -0.0968996f);
      *flags |= MSA_MODEL_EDA_HR_HRV;
    } else if ((f & hr) == hr) {
      probability =
          run_model(p, kEdaHrModel, sizeof kEdaHrModel / sizeof kEdaHrModel[0], -0.0727653f);
      *flags |= MSA_MODEL_EDA_HR;
    } else if ((f & temp) == temp) {
      probability = run_model(p, kEdaModel, sizeof kEdaModel / sizeof kEdaModel[0], -0.0394572f);
      *flags |= MSA_MODEL_EDA;
    }
  }
  p->last_probability = probability;
  const float* t = p->table[s];
  memset(record, 0, MSA_RECORD_BYTES);
  uint8_t* w = record;
  memcpy(w, &p->timestamp[s], 4);
  w += 4;
  for (int c = 1; c <= 3; ++c) {
    const float v = nan_as_zero(t[c]);
    memcpy(w, &v, 4);
    w += 4;
  }
  const int16_t level = round_i16(t[11] * 100.0f), slope = round_i16(t[12] * 100.0f);
  memcpy(w, &level, 2);
  memcpy(w + 2, &slope, 2);
  w += 4;
  const uint16_t rmssd = (uint16_t)round_u(t[4], 65535), sdnn = (uint16_t)round_u(t[5], 65535);
  memcpy(w, &rmssd, 2);
  memcpy(w + 2, &sdnn, 2);
  w += 4;
  // 1023 stands for no probability. Real values end at 1000, so the two cannot collide; 0.753
  // becomes 753.
  const uint32_t code = probability == probability ? round_u(probability * 1000.0f, 1000) : 1023u;
  // The round_u limits keep column 6 in 10 bits and column 7 in 11. This word sits at byte 24,
  // where txalg_msa_post_processing_append_stress reads the probability back.
  const uint32_t word1 = code | (round_u(t[6] * 1000.0f, 1023) << 10) | (round_u(t[7], 2047) << 20);
  memcpy(w, &word1, 4);
  w += 4;
  const uint32_t word2 =
      round_u(t[8], 1023) | (round_u(t[9], 2047) << 10) | (round_u(t[10], 2047) << 21);
  memcpy(w, &word2, 4);
  w += 4;
  // The offsets shift columns 14 and 15 so that hundredths suit 12-bit fields: 32.5 becomes 1450.
  // A missing value is coded as 0 would be, -1800 and 800, and the mask stores -1800 as 2296.
  const int32_t t14 = t[14] == t[14] ? (int32_t)round_i16((t[14] - 18.0f) * 100.0f) : -1800;
  const int32_t t15 = t[15] == t[15] ? (int32_t)round_i16((t[15] + 8.0f) * 100.0f) : 800;
  const uint32_t temp = ((uint32_t)t14 & 0xFFFu) | (((uint32_t)t15 & 0xFFFu) << 12);
  w[0] = (uint8_t)temp;
  w[1] = (uint8_t)(temp >> 8);
  w[2] = (uint8_t)(temp >> 16);
  w += 3;
  const uint16_t low_flags = (uint16_t)(*flags & 0x1FFFu);
  memcpy(w, &low_flags, 2);
  w += 2;
  w[0] = (uint8_t)round_u(t[0], 255);
  w[1] = 7;
  // The record is filled even here; the result only tells the caller that the minute was excluded
  // or has no time.
  if (p->timestamp[s] == 0 || (*flags & MSA_EXCLUSIONS)) return MSA_NO_RECORD;
  return MSA_OK;
}

// --- Post-processing
// ------------------------------------------------------------------------------

int txalg_msa_post_processing_init(msa_post_t* pp) {
  if (pp == NULL) return MSA_NULL;
  memset(pp, 0, sizeof *pp);
  pp->threshold = MSA_THRESHOLD;
  pp->initialised = 1;
  return MSA_OK;
}

// Expects one record per minute in time order. run is the episode's length in minutes and hold the
// low minutes since the last high one; out is written only when the result is MSA_OK.
int txalg_msa_post_processing_append_stress(msa_post_t* pp, const uint8_t record[MSA_RECORD_BYTES],
                                            msa_episode_t* out) {
  if (pp == NULL || record == NULL || out == NULL) return MSA_NULL;
  if (!pp->initialised) return MSA_NOT_INITIALISED;
  uint32_t time, word;
  memcpy(&time, record, 4);
  memcpy(&word, record + 24, 4);
  if (time == 0) return MSA_NO_FIRST_TIMESTAMP;
  const uint32_t code = word & 0x3FFu;
  // Gives whole percent: 753 becomes 752 / 10 = 75. The missing code 1023 counts as 0, otherwise
  // it would read as 102.
  const uint32_t p = code == 1023 ? 0 : (code & 0x3FEu) / 10;
  int rc = MSA_NO_EPISODE;
  if (p >= pp->threshold) {
    if (pp->run == 0) pp->start_s = time - 60;
    pp->end_s = time;
    // Low minutes bridged by hold count as part of the run: 3 high, 2 low and another high minute
    // give 3 + 2 + 1 = 6.
    pp->run = (uint16_t)(pp->run + pp->hold + 1);
    if (pp->run == 3 || (pp->run >= 5 && pp->run % 5 == 0)) {
      out->start_s = pp->start_s;
      out->end_s = pp->end_s;
      out->threshold = (uint8_t)(pp->threshold + 100);
      out->code = MSA_EPISODE_ONGOING;
      rc = MSA_OK;
    }
  } else if (pp->run > 2) {
    // Returning here keeps hold, which the common exit clears. The fifth low minute in a row ends
    // the episode, with end_s still at the last high minute.
    if (++pp->hold < 5) return MSA_NO_EPISODE;  // the run may go on
    out->start_s = pp->start_s;
    out->end_s = pp->end_s;
    out->threshold = (uint8_t)(pp->threshold + 100);
    out->code = MSA_EPISODE_ENDED;
    rc = MSA_OK;
    pp->start_s = pp->end_s = 0;
    pp->run = 0;
  } else {
    pp->start_s = pp->end_s = 0;
    pp->run = 0;
  }
  pp->hold = 0;
  return rc;
}

// --- Vetoes and the EDA high-pass
// ---------------------------------------------------------------------

int txalg_msa_loose_wear_filter_init(msa_loose_wear_t* f) {
  if (f == NULL) return MSA_NULL;
  f->hold = 0;
  f->initialised = 1;
  return MSA_OK;
}

int txalg_msa_loose_wear_filter_process_60s(msa_loose_wear_t* f, uint8_t contact,
                                            uint8_t eda_valid) {
  if (f == NULL) return MSA_NULL;
  if (!f->initialised) return MSA_NOT_INITIALISED;
  // Low contact in a valid EDA minute marks that minute and the next five as loose: hold goes from
  // 6 down to 1 and reaches 0 in the sixth minute after. A new trigger restarts it.
  if (contact < 125 && eda_valid) {
    f->hold = 6;
  } else if (f->hold > 0) {
    --f->hold;
  }
  return MSA_OK;
}

int txalg_msa_loose_wear_filter_get_last_filtered_value(const msa_loose_wear_t* f, uint8_t* loose) {
  if (f == NULL || loose == NULL) return MSA_NULL;
  if (!f->initialised) return MSA_NOT_INITIALISED;
  *loose = f->hold != 0;
  return MSA_OK;
}

int txalg_msa_water_detect_init(msa_water_t* w) {
  if (w == NULL) return MSA_NULL;
  memset(w, 0, sizeof *w);
  w->initialised = 1;
  return MSA_OK;
}

int txalg_msa_water_detect_process_altim_stdev(msa_water_t* w, uint32_t time_s, float deviation) {
  if (w == NULL) return MSA_NULL;
  if (!w->initialised) return MSA_NOT_INITIALISED;
  w->time[w->index] = time_s;
  w->deviation[w->index] = deviation;
  w->index = (uint8_t)((w->index + 1) % MSA_WATER_RING);
  if (w->index == 0) w->full = 1;
  return MSA_OK;
}

int txalg_msa_water_detect_process_eda_cont_slope(msa_water_t* w, uint32_t time_s, float slope) {
  if (w == NULL) return MSA_NULL;
  if (!w->initialised) return MSA_NOT_INITIALISED;
  int water = 0;
  // Needs two high slopes in a row and a ring that has been filled once. An entry then confirms
  // water if its deviation is nonzero and its time lies from 360 s before to 300 s after this
  // minute.
  if (slope >= 0.3f && w->previous_slope >= 0.3f && w->full) {
    for (int i = 0; i < MSA_WATER_RING && !water; ++i) {
      const int64_t dt = (int64_t)w->time[i] - (int64_t)time_s;
      water = w->deviation[i] != 0.0f && dt >= -360 && dt <= 300;
    }
  }
  w->status = (uint8_t)water;
  w->previous_slope = slope;
  return MSA_OK;
}

int txalg_msa_water_detect_get_most_recent_status(const msa_water_t* w, uint8_t* in_water) {
  if (w == NULL || in_water == NULL) return MSA_NULL;
  if (!w->initialised) return MSA_NOT_INITIALISED;
  *in_water = w->status;
  return MSA_OK;
}

// The first three coefficients weight the input and nearly cancel, so a constant input decays to
// about 0. The last two weight earlier outputs and carry the sign for adding, as the state update
// does.
static const float filt_coef[5] = {0.928623796f, -1.85724759f, 0.928623796f, 1.85214651f,
                                   -0.862348616f};

int txalg_msa_eda_cont_hpf_init(msa_hpf_t* f) {
  if (f == NULL) return MSA_NULL;
  memset(f, 0, sizeof *f);
  f->last = NAN;
  f->initialised = 1;
  return MSA_OK;
}

int txalg_msa_eda_cont_hpf_append_minute_level(msa_hpf_t* f, float level, int valid) {
  if (f == NULL) return MSA_NULL;
  if (!f->initialised) return MSA_NOT_INITIALISED;
  float step = 0.0f;
  if (valid && level == level) {
    // Steps are taken between valid minutes, so a gap adds nothing itself and the next step spans
    // it: 2.0, invalid, 2.5 adds 0, 0 and 0.5.
    if (f->primed && f->previous_level == f->previous_level) step = level - f->previous_level;
    f->previous_level = level;
  }
  f->sum += step;
  // One section of transposed direct form II.
  const float x = f->sum, y = filt_coef[0] * x + f->d1;
  // Order matters: y needs the old d1, and d1 takes the old d2 before the next line replaces it.
  f->d1 = filt_coef[1] * x + filt_coef[3] * y + f->d2;
  f->d2 = filt_coef[2] * x + filt_coef[4] * y;
  if (!f->primed) {
    f->primed = 1;  // the first minute only primes the state
    return MSA_OK;
  }
  f->last = y;
  return MSA_OK;
}

int txalg_msa_eda_cont_hpf_get_last_filtered_value(const msa_hpf_t* f, float* out) {
  if (f == NULL || out == NULL) return MSA_NULL;
  if (!f->initialised) return MSA_NOT_INITIALISED;
  *out = f->last;
  return MSA_OK;
}
