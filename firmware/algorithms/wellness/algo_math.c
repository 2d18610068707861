// Numeric helpers shared by the library's modules.

#include "wellness/algo_math.h"

#include <string.h>

#include "wellness_internal.h"

// Provides two ring buffers over storage owned by the caller, plus percentile, regression,
// correlation, detrending and gap-filling helpers. The txalg_cbuf has no fill count: it is zeroed
// here and treated as full from the start, so early reads return zeros, and its head marks both
// the next write and the oldest element. The txalg_sample_buffer is a queue with a count that
// refuses new elements when full. Several of the numeric helpers work in place and change the
// caller's array.
void txalg_cbuf_init(txalg_cbuf* buf, void* storage, uint16_t element_size, uint16_t capacity) {
  ALGO_ASSERT(buf != ((void*)0) && storage != ((void*)0) && capacity > 0);
  buf->storage = (uint8_t*)storage;
  buf->capacity = capacity;
  buf->element_size = element_size;
  buf->head = 0;
  memset(storage, 0, (size_t)element_size * capacity);
}

// Overwrites the oldest element, since the head slot is both the oldest and the next to be
// written.
void txalg_cbuf_push(txalg_cbuf* buf, const void* element) {
  memcpy(buf->storage + (size_t)buf->head * buf->element_size, element, buf->element_size);
  buf->head = (uint16_t)((buf->head + 1u) % buf->capacity);
}

// Index 0 is the oldest element and -1 the newest. With capacity 5 and head 2, index -1 becomes 4
// + 2 = 6 and wraps to slot 1, the one written last.
uint16_t txalg_cbuf_slot(const txalg_cbuf* buf, int32_t i) {
  ALGO_ASSERT(i >= -(int32_t)buf->capacity && i < (int32_t)buf->capacity);
  int32_t slot = (i < 0 ? i + buf->capacity : i) + buf->head;
  if (slot >= buf->capacity) slot -= buf->capacity;
  return (uint16_t)slot;
}

void* txalg_cbuf_get_addr(txalg_cbuf* buf, int32_t i) {
  return buf->storage + (size_t)txalg_cbuf_slot(buf, i) * buf->element_size;
}

void txalg_ewma_5min_init(float* v) { *v = __builtin_nanf(""); }

float txalg_ewma_5min_update(float* v, float x) {
  // NaN is the only value unequal to itself, so this detects the state left by the init; the first
  // sample is then taken whole instead of being averaged with nothing.
  if (*v != *v) {
    *v = x;
  } else {
    *v = 0.9933555f * *v + 0.006644518f * x;
  }
  return *v;
}

static void swap_f(float* a, float* b) {
  float t = *a;
  *a = *b;
  *b = t;
}

// k-th smallest by in-place selection.
static float select_kth(float* v, uint32_t n, uint32_t k) {
  // Needs n of at least 1, as n - 1 would wrap for 0. Each pass narrows lo..hi to the side that
  // contains rank k.
  uint32_t lo = 0, hi = n - 1;
  while (lo < hi) {
    float pivot = v[(lo + hi) / 2];
    uint32_t i = lo, j = hi;
    while (i <= j) {
      while (v[i] < pivot) ++i;
      while (v[j] > pivot) --j;
      if (i <= j) {
        swap_f(&v[i], &v[j]);
        ++i;
        // The index is unsigned, so stepping below 0 would wrap to a huge value and the loop would
        // run outside the array.
        if (j == 0) break;
        --j;
      }
    }
    if (k <= j) {
      hi = j;
    } else if (k >= i) {
      lo = i;
    } else {
      // Rank k lies between the two parts, where the elements equal the pivot, so v[k] is already
      // final.
      break;
    }
  }
  return v[k];
}

// Reorders the caller's values. The exact mode picks the nearest rank, the other interpolates
// between neighbours: for 1, 2, 3, 4 and p = 0.5 the position is 1.5, giving 3 in exact mode and
// 2.5 otherwise.
float txalg_stat_percentile(float* values, uint32_t n, int exact, float p) {
  ALGO_ASSERT(n >= 1 && n <= 16384);
  ALGO_ASSERT(p >= 0.0f && p <= 1.0f);
  float pos = p * (float)(n - 1);
  if (exact) return select_kth(values, n, (uint32_t)(pos + 0.5f));
  uint32_t below = (uint32_t)pos;
  float frac = pos - (float)below;
  float a = select_kth(values, n, below);
  if (below + 1 >= n || frac == 0.0f) return a;
  float b = select_kth(values, n, below + 1);
  return a + (b - a) * frac;
}

float txalg_stat_median(float* values, uint32_t n) {
  return txalg_stat_percentile(values, n, 0, 0.5f);
}

int64_t slope_from_moments_32bit(int32_t sx, int32_t sy, int64_t sxx, int64_t syy, int64_t sxy,
                                 int32_t n, uint32_t f) {
  (void)syy;
  if (n == 0) return 0;
  int64_t Sxx = sxx - (int64_t)(int32_t)((uint32_t)sx * (uint32_t)sx) / n;
  int64_t Sxy = sxy - (int64_t)(int32_t)((uint32_t)sx * (uint32_t)sy) / n;
  if (Sxx == 0) return 0;
  // The result carries f fractional bits. For points (0,0), (1,2), (2,4) the centred sums are Sxx
  // = 2 and Sxy = 4; with f = 8 this gives 1024 / 2 = 512, a slope of 2. The shift is done
  // unsigned because shifting a negative value left is undefined in C.
  return (int64_t)((uint64_t)Sxy << f) / Sxx;
}

int32_t unwrap(unwrap_state_t* state, uint16_t x) {
  if (!state->primed) {
    state->primed = 1;
    state->last = x;
    state->total = x;
    return state->total;
  }
  // Takes the shorter way round the 16-bit circle: from 65530 to 4 the difference is -65526,
  // corrected to +10, so the total moves on to 65540.
  int32_t d = (int32_t)x - (int32_t)state->last;
  if (d > 32768) d -= 65536;
  if (d < -32768) d += 65536;
  state->total += d;
  state->last = x;
  return state->total;
}

uint8_t scale_score(uint32_t v) {
  static const uint8_t kLimits[10] = {50, 90, 110, 130, 140, 150, 160, 170, 185, 255};
  for (uint8_t i = 0; i < 10; ++i) {
    if (v < kLimits[i]) return (uint8_t)(i + 1);
  }
  return 1;
}

int32_t q_mul(int32_t a, int32_t b, uint32_t c) {
  if (c == 0) return 0;  // no quotient to give: 0 rather than a trap
  // Magnitudes are formed in 64 bits, so INT32_MIN can be negated. The quotient is truncated
  // towards zero: -7 * 3 / 2 gives -10.
  uint64_t ma = (uint64_t)(a < 0 ? -(int64_t)a : a), mb = (uint64_t)(b < 0 ? -(int64_t)b : b);
  uint64_t q = ma * mb / c;
  int negative = (a < 0) != (b < 0);
  if (negative) return q > 2147483648ull ? INT32_MIN : (int32_t)(-(int64_t)q);
  return q > 2147483647ull ? INT32_MAX : (int32_t)q;
}

void* txalg_cbuf_get(txalg_cbuf* buf, int32_t i) { return txalg_cbuf_get_addr(buf, i); }

void txalg_cbuf_set(txalg_cbuf* buf, int32_t i, const void* element) {
  memcpy(txalg_cbuf_get_addr(buf, i), element, buf->element_size);
}

static void convert_run_to_float(const uint8_t* src, uint16_t element_size, uint32_t count,
                                 float* out) {
  for (uint32_t k = 0; k < count; ++k) {
    if (element_size == 2) {
      // The copy through a local avoids reading a 16-bit or 32-bit value from a byte pointer that
      // may not be aligned.
      int16_t v;
      memcpy(&v, src + 2u * k, sizeof v);
      out[k] = (float)v;
    } else {
      int32_t v;
      memcpy(&v, src + 4u * k, sizeof v);
      out[k] = (float)v;
    }
  }
}

// Writes the elements from start to the newest, oldest first, and returns how many. With capacity
// 5, head 2 and start -3, three elements are due: one from slot 4, then two from slots 0 and 1.
// The output must have room for that count.
uint32_t prv_convert_buf_to_linear_float(txalg_cbuf* buf, int32_t start, float* out) {
  ALGO_ASSERT(buf->element_size == 2 || buf->element_size == 4);
  const uint16_t first = txalg_cbuf_slot(buf, start);
  const int32_t logical = start < 0 ? start + buf->capacity : start;
  const uint32_t count = (uint32_t)(buf->capacity - logical);
  // The run up to the end of the storage, then the part that wrapped.
  const uint32_t to_end = (uint32_t)buf->capacity - first;
  const uint32_t tail = to_end < count ? to_end : count;
  convert_run_to_float(buf->storage + (size_t)first * buf->element_size, buf->element_size, tail,
                       out);
  convert_run_to_float(buf->storage, buf->element_size, count - tail, out + tail);
  return count;
}

void txalg_sample_buffer_init(txalg_sample_buffer* b, void* storage, uint16_t element_size,
                              uint16_t capacity) {
  ALGO_ASSERT(b != ((void*)0) && storage != ((void*)0) && capacity > 0);
  b->storage = (uint8_t*)storage;
  b->capacity = capacity;
  b->element_size = element_size;
  b->head = 0;
  b->count = 0;
}

int txalg_sample_buffer_push(txalg_sample_buffer* b, const void* element) {
  // A full queue keeps its contents and reports -12; the new element is dropped, not the oldest.
  if (b->count == b->capacity) return -12;
  const uint32_t tail = ((uint32_t)b->head + b->count) % b->capacity;
  memcpy(b->storage + (size_t)tail * b->element_size, element, b->element_size);
  ++b->count;
  return 0;
}

void* priv_get_buffer_head(txalg_sample_buffer* b) {
  // The pointer leads into the storage, so it should be used before the head is removed and its
  // slot filled again.
  return b->count == 0 ? NULL : b->storage + (size_t)b->head * b->element_size;
}

void priv_remove_head_sample_from_buffer(txalg_sample_buffer* b) {
  ALGO_ASSERT(b->count > 0);
  b->head = (uint16_t)((b->head + 1u) % b->capacity);
  --b->count;
}

// Works out the root one binary digit at a time, without floating point, and returns it rounded
// down.
static uint64_t isqrt_u64(uint64_t x) {
  uint64_t r = 0, bit = 1ull << 62;
  while (bit > x) bit >>= 2;
  while (bit != 0) {
    if (x >= r + bit) {
      x -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

// Windows are limited to 4096 bytes so that the product of the two sums
// of squares stays within 64 bits.
enum { kPearsonMaxLength = 4096 };

int32_t pearson_correlation(const uint8_t* buffer, uint32_t lag, uint32_t length, uint32_t n) {
  // The lag is compared with n before n - lag is formed, as the unsigned difference would wrap
  // otherwise. Bad arguments give 0, the same answer as no correlation.
  if (buffer == NULL || length < 2 || length > kPearsonMaxLength || lag > n || length > n - lag) {
    return 0;
  }
  uint32_t sx = 0, sy = 0;
  for (uint32_t i = 0; i < length; ++i) {
    sx += buffer[i];
    sy += buffer[lag + i];
  }
  const int32_t mx = (int32_t)((sx + length / 2) / length);
  const int32_t my = (int32_t)((sy + length / 2) / length);
  int64_t sxy = 0, sxx = 0, syy = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const int32_t dx = (int32_t)buffer[i] - mx, dy = (int32_t)buffer[lag + i] - my;
    sxy += (int64_t)dx * dy;
    sxx += (int64_t)dx * dx;
    syy += (int64_t)dy * dy;
  }
  // A constant window has no spread to correlate, and the division below would have a zero
  // divisor.
  if (sxx == 0 || syy == 0) return 0;
  const int64_t den = (int64_t)isqrt_u64((uint64_t)sxx * (uint64_t)syy);
  if (den == 0) return 0;
  int64_t r = sxy * 256 / den;
  if (r > 256) r = 256;
  if (r < -256) r = -256;
  return (int32_t)r;
}

void detrend_quad(int16_t* series, uint32_t n) {
  if (n <= 3) {
    // A quadratic goes through up to three points: nothing is left.
    for (uint32_t i = 0; i < n; ++i) series[i] = 0;
    return;
  }
  // Centred abscissa: the odd moments vanish.
  const float c = (float)(n - 1) / 2.0f;
  float s2 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const float t = (float)i - c, y = (float)series[i];
    s2 += t * t;
    s4 += t * t * t * t;
    t0 += y;
    t1 += t * y;
    t2 += t * t * y;
  }
  const float s0 = (float)n;
  // With the odd moments gone, the slope separates from the other two coefficients, which are left
  // as a two-by-two system with this determinant.
  const float det = s0 * s4 - s2 * s2;
  const float b = t1 / s2;
  const float a = (t0 * s4 - s2 * t2) / det;
  const float q = (s0 * t2 - s2 * t0) / det;
  for (uint32_t i = 0; i < n; ++i) {
    const float t = (float)i - c;
    float r = (float)series[i] - (a + b * t + q * t * t);
    // The cast below truncates, so half is added away from zero first: 2.6 becomes 3 and -2.6
    // becomes -3. The clamps keep the cast within the 16-bit range.
    r = r < 0 ? r - 0.5f : r + 0.5f;
    if (r > 32767.0f) r = 32767.0f;
    if (r < -32768.0f) r = -32768.0f;
    series[i] = (int16_t)r;
  }
}

// Fills gaps between two valid rows on a straight line: 10 in row 2 and 16 in row 5 put 12 and 14
// between them. NaNs before the first or after the last valid row stay.
void prv_interpolate_nan_values(float* table, uint32_t columns, uint32_t column) {
  ALGO_ASSERT(table != ((void*)0) && column < columns);
  int32_t last_valid = -1;
  for (int32_t row = 0; row < TXALG_WINDOW_ROWS; ++row) {
    const float v = table[(uint32_t)row * columns + column];
    if (v != v) continue;
    if (last_valid >= 0 && row - last_valid > 1) {
      const float from = table[(uint32_t)last_valid * columns + column];
      const float step = (v - from) / (float)(row - last_valid);
      for (int32_t k = last_valid + 1; k < row; ++k) {
        table[(uint32_t)k * columns + column] = from + step * (float)(k - last_valid);
      }
    }
    last_valid = row;
  }
}

void clear_buffer(txalg_acc_entry* buffers, uint32_t index, uint8_t mask) {
  ALGO_ASSERT(buffers != ((void*)0));
  for (uint32_t g = 0; g < TXALG_ACC_GROUPS; ++g) {
    // Bit g of the mask selects group g of this one entry; groups whose bit is 0 keep their sums.
    if ((mask >> g) & 1u) memset(&buffers[index].group[g], 0, sizeof buffers[index].group[g]);
  }
}
