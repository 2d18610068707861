// Filters, detectors, regressions and vector helpers of the maths toolkit.

#include <float.h>
#include <math.h>
#include <string.h>

#include "wellness/algo_math.h"
#include "wellness_internal.h"

// Gathers integer and float biquad filters, sliding-window minimum and peak detectors, regression
// statistics and small vector helpers. The filters and detectors keep history between calls, so
// they need their init function first and samples in time order. The float filter and the
// detectors hold pointers to arrays of the caller, which must stay alive as long as the object is
// used. The statistics and vector functions keep no state, and the integer ones largely rely on
// saturate_I32 to bring wide results back into 32 bits.
void txalg_biquad_init(txalg_biquad* f, const int16_t b[3], const int16_t a[3]) {
  ALGO_ASSERT(f != NULL);
  ALGO_ASSERT(b != NULL);
  ALGO_ASSERT(a != NULL);
  memset(f, 0, sizeof *f);
  memcpy(f->b, b, sizeof f->b);
  memcpy(f->a, a, sizeof f->a);
}

// The coefficients are fixed-point numbers scaled by 2^shift. a[0] is not read: the shift takes
// its place as the divisor, so it must match the scale of the set given to the init.
int32_t txalg_biquad_filter(txalg_biquad* f, int32_t x, uint32_t shift) {
  int64_t acc = (int64_t)f->b[0] * x + (int64_t)f->b[1] * f->x1 + (int64_t)f->b[2] * f->x2 -
                (int64_t)f->a[1] * f->y1 - (int64_t)f->a[2] * f->y2;
  // Adding half of the divisor before the shift rounds to nearest instead of always down; a shift
  // of 0 needs neither.
  if (shift > 0) acc = (acc + ((int64_t)1 << (shift - 1))) >> shift;
  int32_t y = saturate_I32(acc);
  // The older value moves first; in the other order both slots would end up with the newest
  // sample. The saturated output is what gets fed back.
  f->x2 = f->x1;
  f->x1 = x;
  f->y2 = f->y1;
  f->y1 = y;
  return y;
}

void spo2_biquad_filter_init(spo2_biquad_filter_t* f, const float* coefficients, float* state,
                             uint8_t sections) {
  // Clears a delay table set earlier as well, so spo2_biquad_filter_set_filter_delay has to be
  // called after this. The state array needs four floats per section.
  memset(f, 0, sizeof *f);
  f->coefficients = coefficients;
  f->state = state;
  f->sections = sections;
  if (state != NULL) memset(state, 0, sizeof(float) * 4u * sections);
}

int spo2_biquad_filter(spo2_biquad_filter_t* f, const float* in, float* out, uint32_t n) {
  if (f == NULL || in == NULL || out == NULL || f->coefficients == NULL || f->state == NULL) {
    return -1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    float v = in[i];
    for (uint32_t s = 0; s < f->sections; ++s) {
      const float* c = f->coefficients + 5 * s;
      float* st = f->state + 4 * s;
      // Five coefficients per section: three for the input and its two predecessors, two for
      // earlier outputs. The feedback terms are added here, while the integer filter subtracts
      // them, so the signs of the two kinds of table are opposite.
      float y = c[0] * v + c[1] * st[0] + c[2] * st[1] + c[3] * st[2] + c[4] * st[3];
      st[1] = st[0];
      st[0] = v;
      st[3] = st[2];
      st[2] = y;
      v = y;
    }
    // Adds one scaled table entry to each output until the table is used up. The position is kept
    // between calls, so a signal split into several blocks gets the same result as one block.
    if (f->delay != NULL && f->delay_position < f->delay_length) {
      v += f->delay_scale * f->delay[f->delay_position++];
    }
    out[i] = v;
  }
  return 0;
}

int spo2_biquad_filter_set_state(spo2_biquad_filter_t* f, const float* state, uint32_t length) {
  if (f == NULL || state == NULL || f->state == NULL) return -1;
  // The length must match exactly, for example 8 floats for two sections; a mismatch returns -2
  // and leaves the state alone.
  if (length != 4u * f->sections) return -2;
  memcpy(f->state, state, sizeof(float) * length);
  return 0;
}

void spo2_biquad_filter_set_filter_delay(spo2_biquad_filter_t* f, const float* table, float scale,
                                         uint32_t length) {
  f->delay = table;
  f->delay_scale = scale;
  f->delay_length = length;
  f->delay_position = 0;
}

// --- Detectors ---------------------------------------------------------------------

void txalg_min_detector_f32_init(txalg_min_detector_f32* d, float* storage, uint16_t capacity) {
  ALGO_ASSERT(storage != NULL && capacity > 0);
  d->storage = storage;
  d->capacity = capacity;
  txalg_min_detector_f32_reset(d);
}

void txalg_min_detector_f32_reset(txalg_min_detector_f32* d) {
  d->write = 0;
  d->count = 0;
  d->minimum = FLT_MAX;
}

void txalg_min_detector_f32_push_sample(txalg_min_detector_f32* d, float x) {
  // Read before the slot is overwritten. While the window is still filling nothing leaves, and
  // FLT_MAX stands for that.
  const float leaving = d->count == d->capacity ? d->storage[d->write] : FLT_MAX;
  d->storage[d->write] = x;
  d->write = (uint16_t)((d->write + 1) % d->capacity);
  if (d->count < d->capacity) ++d->count;
  // A new sample at or below the minimum settles the matter without a scan, even if the old
  // minimum is just leaving. With 1, 5, 4 in a window of three, pushing 6 drops the 1 and the scan
  // finds 4.
  if (x <= d->minimum) {
    d->minimum = x;
  } else if (leaving == d->minimum) {
    // The minimum left the window: scan what remains.
    float m = FLT_MAX;
    for (uint16_t i = 0; i < d->count; ++i) m = d->storage[i] < m ? d->storage[i] : m;
    d->minimum = m;
  }
}

float txalg_min_detector_f32_get_min(const txalg_min_detector_f32* d) { return d->minimum; }

void Txalg_initializePeakDetector(txalg_peak_detector* d, int16_t* storage, uint8_t window) {
  ALGO_ASSERT(storage != NULL);
  // An odd window has a true middle sample with equally many neighbours on both sides, and at
  // least one on each.
  ALGO_ASSERT(window >= 3 && (window & 1u) == 1u);
  d->storage = storage;
  d->window = window;
  Txalg_resetPeakDetector(d);
}

void Txalg_resetPeakDetector(txalg_peak_detector* d) {
  d->write = 0;
  d->count = 0;
  // The extremes start at the far ends so that the first sample replaces them.
  d->minimum = 0x7FFF;
  d->maximum = (int32_t)0x80000000u;
}

// k-th newest sample (0 the newest).
static int16_t peak_sample(const txalg_peak_detector* d, uint32_t k) {
  // Adding the window length before subtracting k keeps the sum from going below zero, provided k
  // is less than the window.
  return d->storage[(d->write + d->window - 1u - k) % d->window];
}

void Txalg_pushPeakCounterSample(txalg_peak_detector* d, int16_t x) {
  d->storage[d->write] = x;
  d->write = (uint8_t)((d->write + 1u) % d->window);
  if (d->count < d->window) ++d->count;
  d->minimum = 0x7FFF;
  d->maximum = (int32_t)0x80000000u;
  for (uint32_t k = 0; k < d->count; ++k) {
    const int16_t v = peak_sample(d, k);
    if (v < d->minimum) d->minimum = v;
    if (v > d->maximum) d->maximum = v;
  }
}

int16_t Txalg_getCenterValue(const txalg_peak_detector* d) {
  // The judged sample is half a window old: with a window of 5, a peak is reported two pushes
  // after it happened.
  return peak_sample(d, d->window / 2u);
}

int Txalg_isCurrentTargetPeak(const txalg_peak_detector* d) {
  if (d->count < d->window) return 0;
  const int16_t c = Txalg_getCenterValue(d);
  // The sample before the centre must be strictly lower, so a flat top counts once, at its first
  // sample. In 1, 3, 3, 2, 1 the centre has an equal predecessor and is not reported again.
  return c == d->maximum && peak_sample(d, d->window / 2u + 1u) < c;
}

int Txalg_isCurrentTargetValley(const txalg_peak_detector* d) {
  if (d->count < d->window) return 0;
  const int16_t c = Txalg_getCenterValue(d);
  // The mirror of the peak test: a flat bottom counts at its first sample.
  return c == d->minimum && peak_sample(d, d->window / 2u + 1u) > c;
}

// --- Statistics -------------------------------------------------------------------------

float txalg_math_mean_variance(float mean, float mean_square) { return mean_square - mean * mean; }

float txalg_math_mean_stdev(float mean, float mean_square) {
  const float v = txalg_math_mean_variance(mean, mean_square);
  // Rounding can leave the difference slightly below zero for nearly constant data; sqrtf would
  // then give NaN, so 0 is returned.
  return v > 0.0f ? sqrtf(v) : 0.0f;
}

float txalg_math_saturate_float(float x, float lo, float hi) {
  // Both comparisons are false for NaN, so a NaN input comes back unchanged.
  return x < lo ? lo : x > hi ? hi : x;
}

int32_t txalg_math_saturate_int32(int64_t x, int32_t lo, int32_t hi) {
  return x < lo ? lo : x > hi ? hi : (int32_t)x;
}

int32_t saturate_I32(int64_t x) { return txalg_math_saturate_int32(x, INT32_MIN, INT32_MAX); }

int32_t txalg_math_signum(int32_t x) { return (x > 0) - (x < 0); }
int32_t sgn(int32_t x) { return txalg_math_signum(x); }

// -32768 has no positive counterpart in 16 bits, so it maps to 32767; s32_abs treats its own
// lowest value the same way.
int16_t s16_abs(int16_t x) { return x == INT16_MIN ? INT16_MAX : (int16_t)(x < 0 ? -x : x); }

int32_t s32_abs(int32_t x) { return x == INT32_MIN ? INT32_MAX : (x < 0 ? -x : x); }

uint32_t txalg_math_max_unsigned(uint32_t a, uint32_t b) { return a > b ? a : b; }

void txalg_stat_simple_linear_regression(const float* x, const float* y, uint32_t n,
                                         float* intercept, float* slope, float* r) {
  ALGO_ASSERT(x != NULL && y != NULL && n > 0);
  float mx = 0, my = 0;
  for (uint32_t i = 0; i < n; ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= (float)n;
  my /= (float)n;
  float sxx = 0, syy = 0, sxy = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const float dx = x[i] - mx, dy = y[i] - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  // When all x are equal no slope can be found; it is set to 0, and the intercept becomes the mean
  // of y. The three outputs are optional, and a NULL pointer skips one.
  const float b = sxx != 0.0f ? sxy / sxx : 0.0f;
  if (slope != NULL) *slope = b;
  if (intercept != NULL) *intercept = my - b * mx;
  if (r != NULL) *r = sxx * syy != 0.0f ? sxy / sqrtf(sxx * syy) : 0.0f;
}

int32_t slope_from_moments_16bit(int32_t sx, int32_t sy, int32_t sxx, int32_t syy, int32_t sxy,
                                 int32_t n, uint32_t f) {
  return saturate_I32(slope_from_moments_32bit(sx, sy, sxx, syy, sxy, n, f));
}

int64_t r_squared_from_moments_32bit(int32_t sx, int32_t sy, int64_t sxx, int64_t syy, int64_t sxy,
                                     int32_t n, uint32_t f) {
  if (n == 0) return 0;
  const int64_t cxx = sxx - (int64_t)(int32_t)((uint32_t)sx * (uint32_t)sx) / n;
  const int64_t cyy = syy - (int64_t)(int32_t)((uint32_t)sy * (uint32_t)sy) / n;
  const int64_t cxy = sxy - (int64_t)(int32_t)((uint32_t)sx * (uint32_t)sy) / n;
  if (cxx == 0 || cyy == 0) return 0;
  // The f fractional bits are split between the two quotients, so their product carries f again: 7
  // becomes 4 and 3.
  const uint32_t hi = (f + 1) / 2, lo = f / 2;
  const int64_t a = (int64_t)((uint64_t)cxy << hi) / cxx;
  const int64_t b = (int64_t)((uint64_t)cxy << lo) / cyy;
  const int64_t r2 = a * b;
  // The square loses the direction, so a falling relation is returned as a negative value. With
  // cxx = 2, cyy = 8, cxy = 4 and f = 8, the factors are 32 and 8 and the result is 256, a perfect
  // fit.
  return cxy < 0 ? -r2 : r2;
}

int32_t r_squared_from_moments_16bit(int32_t sx, int32_t sy, int32_t sxx, int32_t syy, int32_t sxy,
                                     int32_t n, uint32_t f) {
  return saturate_I32(r_squared_from_moments_32bit(sx, sy, sxx, syy, sxy, n, f));
}

// Uses at most the first 25 values and divides each by 32, so the result is about 1024 times
// smaller than the plain variance: 0 and 64 become 0 and 2 and give 1.
int32_t ComputeVariance(const int32_t* values, uint32_t n) {
  if (n > 25) n = 25;
  if (n == 0) return 0;
  int32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += values[i] / 32;
  const int32_t mean = sum / (int32_t)n;
  int64_t ss = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t d = values[i] / 32 - mean;
    ss += d * d;
  }
  return saturate_I32(ss / n);
}

uint32_t approxRoot(uint32_t x) {
  uint32_t r;
  // A float holds integers up to 2^24 exactly, so the two loops can correct the estimate to the
  // root rounded down. Larger values get one averaging step instead, which is close but not
  // corrected. Results stop at 32000.
  if (x <= (1u << 24)) {
    r = (uint32_t)sqrtf((float)x);
    while (r * r > x) --r;
    while ((r + 1) * (r + 1) <= x) ++r;
  } else {
    r = (uint32_t)sqrtf((float)x);
    r = (r + x / r) / 2;
  }
  return r > 32000 ? 32000 : r;
}

uint32_t approxRootG(uint32_t x) { return approxRoot(x); }

uint32_t stats_get_pace_avg(uint32_t sum, uint32_t count) {
  // Without a count there is no average, and the largest 32-bit value marks that. The same value
  // is the ceiling for results that do not fit. A sum of 3 over 2 gives 1500.
  if (count < 1) return 0xFFFFFFFFu;
  const uint64_t v = (uint64_t)sum * 1000u / count;
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)v;
}

// --- Vectors ---------------------------------------------------------------------------

float txalg_vector_sum(const float* v, uint32_t n) {
  // Four partial sums are kept and joined at the end. Float addition depends on the order, so the
  // last digits can differ from those of a simple loop.
  float a = 0, b = 0, c = 0, d = 0;
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    a += v[i];
    b += v[i + 1];
    c += v[i + 2];
    d += v[i + 3];
  }
  for (; i < n; ++i) a += v[i];
  return (a + b) + (c + d);
}

int32_t txalg_i16_vector_sum(const int16_t* v, uint32_t n) {
  int32_t s = 0;
  for (uint32_t i = 0; i < n; ++i) s += v[i];
  return s;
}

void txalg_vector_abs(const float* in, float* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = fabsf(in[i]);
}

void txalg_vector_cumsum_f32(const float* in, float* out, uint32_t n) {
  float s = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // The input is read before the output is written, so both may be the same array.
    s += in[i];
    out[i] = s;
  }
}

void txalg_vector_reverse_f32(float* v, uint32_t n) {
  for (uint32_t i = 0; i < n / 2; ++i) {
    const float t = v[i];
    v[i] = v[n - 1 - i];
    v[n - 1 - i] = t;
  }
}

void txalg_vector_convert_i16_to_float(const int16_t* in, float* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = (float)in[i];
}

void txalg_vector_convert_i32_to_float(const int32_t* in, float* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = (float)in[i];
}

void prv_initialize_x_array(float* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = (float)i;
}

// The end is exclusive. Equal values keep the earliest index, and an empty range returns start
// without reading the array.
uint32_t FindMaxInd(const float* values, uint32_t start, uint32_t end) {
  uint32_t best = start;
  for (uint32_t i = start + 1; i < end; ++i) {
    if (values[i] > values[best]) best = i;
  }
  return best;
}

uint32_t calculate_wrapped_index(int32_t i) {
  ALGO_ASSERT(i >= -60 && i < 60);
  // Maps an index into a ring of 60, counting negative ones back from the end: -1 gives 59 and -60
  // gives 0.
  return (uint32_t)(i < 0 ? i + 60 : i);
}

int priv_get_bitvec_item(const txalg_bitvec* v, uint32_t i) {
  ALGO_ASSERT(i < TXALG_BITVEC_BITS);
  // Bits are numbered from the lowest bit of byte 0 upwards, so item 10 is bit 2 of byte 1; the
  // setter uses the same layout.
  return (v->bits[i / 8] >> (i % 8)) & 1;
}

void priv_set_bitvec_item(txalg_bitvec* v, uint32_t i, int value) {
  ALGO_ASSERT(i < TXALG_BITVEC_BITS);
  // Any nonzero value sets the bit, and the other seven bits of the byte are kept.
  if (value) {
    v->bits[i / 8] = (uint8_t)(v->bits[i / 8] | (1u << (i % 8)));
  } else {
    v->bits[i / 8] = (uint8_t)(v->bits[i / 8] & ~(1u << (i % 8)));
  }
}
