#ifndef WELLNESS_ALGO_MATH_H_
#define WELLNESS_ALGO_MATH_H_

// Numeric toolkit of the wellness library's modules: circular buffer,
// five-minute EWMA, percentiles, regression moments, counter unwrapping.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Index -1 is the newest element, -k the k-th newest, 0 the oldest.
typedef struct {
  uint8_t* storage;
  uint16_t capacity;
  uint16_t element_size;
  uint16_t head;
} txalg_cbuf;

void txalg_cbuf_init(txalg_cbuf* buf, void* storage, uint16_t element_size, uint16_t capacity);
void txalg_cbuf_push(txalg_cbuf* buf, const void* element);
void* txalg_cbuf_get_addr(txalg_cbuf* buf, int32_t i);
uint16_t txalg_cbuf_slot(const txalg_cbuf* buf, int32_t i);
// The element at index i, and a copy into it.
void* txalg_cbuf_get(txalg_cbuf* buf, int32_t i);
void txalg_cbuf_set(txalg_cbuf* buf, int32_t i, const void* element);
// Copies the i16 or i32 elements (element size 2 or 4) from index `start`
// (0 the oldest, negative from the newest) to the newest into `out` as
// floats; returns how many.
uint32_t prv_convert_buf_to_linear_float(txalg_cbuf* buf, int32_t start, float* out);

// First-in first-out sample buffer over caller storage.
typedef struct {
  uint8_t* storage;
  uint16_t capacity, element_size, head, count;
} txalg_sample_buffer;
void txalg_sample_buffer_init(txalg_sample_buffer* b, void* storage, uint16_t element_size,
                              uint16_t capacity);
// 0, or -12 when full.
int txalg_sample_buffer_push(txalg_sample_buffer* b, const void* element);
// The oldest sample, null when empty.
void* priv_get_buffer_head(txalg_sample_buffer* b);
// Drops the oldest sample; the buffer must not be empty.
void priv_remove_head_sample_from_buffer(txalg_sample_buffer* b);

void txalg_ewma_5min_init(float* v);
float txalg_ewma_5min_update(float* v, float x);

// n in 1..16384, p in [0, 1]; exact: in-place selection of the element at
// round(p(n-1)); otherwise linear interpolation between order statistics.
float txalg_stat_percentile(float* values, uint32_t n, int exact, float p);
float txalg_stat_median(float* values, uint32_t n);

int64_t slope_from_moments_32bit(int32_t sx, int32_t sy, int64_t sxx, int64_t syy, int64_t sxy,
                                 int32_t n, uint32_t f);

typedef struct {
  int32_t total;
  uint16_t last;
  uint8_t primed;
} unwrap_state_t;
int32_t unwrap(unwrap_state_t* state, uint16_t x);

uint8_t scale_score(uint32_t v);
// a × b / c on magnitudes with the product's sign, truncated, saturated.
int32_t q_mul(int32_t a, int32_t b, uint32_t c);

// --- Filters -------------------------------------------------------------------

// Q13 biquad: b[3] feed-forward, a[3] feedback with a[0] = 8192 the scale;
// y = (b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2) rounded by `shift`.
typedef struct {
  int16_t b[3], a[3];
  int32_t x1, x2;
  int32_t y1, y2;
} txalg_biquad;
void txalg_biquad_init(txalg_biquad* f, const int16_t b[3], const int16_t a[3]);
int32_t txalg_biquad_filter(txalg_biquad* f, int32_t x, uint32_t shift);

// Float biquad cascade, five coefficients a section (b0, b1, b2, a1, a2 with
// y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2) and four state floats a section
// (x1, x2, y1, y2). An optional delay table, times its scale, is added to
// the outputs of the first samples.
typedef struct {
  const float* coefficients;
  float* state;
  uint8_t sections;
  const float* delay;
  float delay_scale;
  uint32_t delay_length, delay_position;
} spo2_biquad_filter_t;
void spo2_biquad_filter_init(spo2_biquad_filter_t* f, const float* coefficients, float* state,
                             uint8_t sections);
// -1 on null pointers.
int spo2_biquad_filter(spo2_biquad_filter_t* f, const float* in, float* out, uint32_t n);
// -2 unless length is four floats a section.
int spo2_biquad_filter_set_state(spo2_biquad_filter_t* f, const float* state, uint32_t length);
void spo2_biquad_filter_set_filter_delay(spo2_biquad_filter_t* f, const float* table, float scale,
                                         uint32_t length);

// --- Detectors --------------------------------------------------------------------

// Minimum of the last `capacity` samples.
typedef struct {
  float* storage;
  uint16_t capacity, write, count;
  float minimum;
} txalg_min_detector_f32;
void txalg_min_detector_f32_init(txalg_min_detector_f32* d, float* storage, uint16_t capacity);
void txalg_min_detector_f32_reset(txalg_min_detector_f32* d);
void txalg_min_detector_f32_push_sample(txalg_min_detector_f32* d, float x);
float txalg_min_detector_f32_get_min(const txalg_min_detector_f32* d);

// The centre of an odd window is a peak when it is the window's maximum and
// the sample before it is lower; a valley likewise with the minimum.
typedef struct {
  int16_t* storage;
  uint8_t window, write, count;
  int32_t minimum, maximum;
} txalg_peak_detector;
void Txalg_initializePeakDetector(txalg_peak_detector* d, int16_t* storage, uint8_t window);
void Txalg_resetPeakDetector(txalg_peak_detector* d);
void Txalg_pushPeakCounterSample(txalg_peak_detector* d, int16_t x);
int Txalg_isCurrentTargetPeak(const txalg_peak_detector* d);
int Txalg_isCurrentTargetValley(const txalg_peak_detector* d);
int16_t Txalg_getCenterValue(const txalg_peak_detector* d);

// --- Statistics and regression ---------------------------------------------------------

float txalg_math_mean_stdev(float mean, float mean_square);
float txalg_math_mean_variance(float mean, float mean_square);
float txalg_math_saturate_float(float x, float lo, float hi);
int32_t txalg_math_saturate_int32(int64_t x, int32_t lo, int32_t hi);
int32_t saturate_I32(int64_t x);
int32_t txalg_math_signum(int32_t x);
int32_t sgn(int32_t x);
int16_t s16_abs(int16_t x);  // -32768 gives 32767
int32_t s32_abs(int32_t x);  // INT32_MIN gives INT32_MAX
uint32_t txalg_math_max_unsigned(uint32_t a, uint32_t b);

// Least squares on mean-removed data; r only when sum(x^2) sum(y^2) != 0
// (else 0).
void txalg_stat_simple_linear_regression(const float* x, const float* y, uint32_t n,
                                         float* intercept, float* slope, float* r);
int32_t slope_from_moments_16bit(int32_t sx, int32_t sy, int32_t sxx, int32_t syy, int32_t sxy,
                                 int32_t n, uint32_t f);
// r^2 in Q(f) carrying the sign of the correlation; 0 when Sxx or Syy is 0.
int64_t r_squared_from_moments_32bit(int32_t sx, int32_t sy, int64_t sxx, int64_t syy, int64_t sxy,
                                     int32_t n, uint32_t f);
int32_t r_squared_from_moments_16bit(int32_t sx, int32_t sy, int32_t sxx, int32_t syy, int32_t sxy,
                                     int32_t n, uint32_t f);
// Variance of at most 25 values scaled by 1/32 (integer).
int32_t ComputeVariance(const int32_t* values, uint32_t n);
// Integer square root; above 2^24 one Newton step from the float root,
// capped at 32000.
uint32_t approxRoot(uint32_t x);
uint32_t approxRootG(uint32_t x);
// Mean of a sum over a count, x1000; 0xFFFFFFFF without samples.
uint32_t stats_get_pace_avg(uint32_t sum, uint32_t count);

// --- Vectors and indices ---------------------------------------------------------------

float txalg_vector_sum(const float* v, uint32_t n);
int32_t txalg_i16_vector_sum(const int16_t* v, uint32_t n);
void txalg_vector_abs(const float* in, float* out, uint32_t n);
void txalg_vector_cumsum_f32(const float* in, float* out, uint32_t n);
void txalg_vector_reverse_f32(float* v, uint32_t n);
void txalg_vector_convert_i16_to_float(const int16_t* in, float* out, uint32_t n);
void txalg_vector_convert_i32_to_float(const int32_t* in, float* out, uint32_t n);
void prv_initialize_x_array(float* out, uint32_t n);
// Index of the first maximum of values[start..end) (start when empty).
uint32_t FindMaxInd(const float* values, uint32_t start, uint32_t end);
// -60..59 into 0..59.
uint32_t calculate_wrapped_index(int32_t i);

// Pearson correlation of the byte windows buffer[0, length) and
// buffer[lag, lag + length) of an n-byte buffer, in Q8 (256 = 1), from
// rounded integer means; 0 when the windows do not fit, are shorter than
// two or one is flat.
int32_t pearson_correlation(const uint8_t* buffer, uint32_t lag, uint32_t length, uint32_t n);
// Removes the least-squares quadratic trend from the series in place
// (rounded, saturated); up to three values are fitted exactly (all 0).
void detrend_quad(int16_t* series, uint32_t n);

// Tables of window entries, one row per entry: invalid (NaN) values of a
// column are replaced by linear interpolation between the valid values
// around them; a run at either end without a valid neighbour stays.
enum { TXALG_WINDOW_ROWS = 31 };
void prv_interpolate_nan_values(float* table, uint32_t columns, uint32_t column);

// Accumulator entries of eight groups (sum, sum of squares, count);
// clear_buffer clears the groups of entry `index` whose bit is set in mask.
enum { TXALG_ACC_GROUPS = 8 };
typedef struct {
  int32_t sum;
  int64_t sum_squares;
  uint32_t count;
} txalg_acc_group;
typedef struct {
  txalg_acc_group group[TXALG_ACC_GROUPS];
} txalg_acc_entry;
void clear_buffer(txalg_acc_entry* buffers, uint32_t index, uint8_t mask);

enum { TXALG_BITVEC_BITS = 1200 };
typedef struct {
  uint8_t bits[TXALG_BITVEC_BITS / 8];
} txalg_bitvec;
int priv_get_bitvec_item(const txalg_bitvec* v, uint32_t i);
void priv_set_bitvec_item(txalg_bitvec* v, uint32_t i, int value);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_ALGO_MATH_H_
