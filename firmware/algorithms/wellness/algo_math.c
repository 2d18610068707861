// Numeric helpers shared by the library's modules.

#include "wellness/algo_math.h"

#include <string.h>

#include "wellness_internal.h"

void txalg_cbuf_init(txalg_cbuf* buf, void* storage, uint16_t element_size, uint16_t capacity) {
  ALGO_ASSERT(buf != ((void*)0) && storage != ((void*)0) && capacity > 0);
  buf->storage = (uint8_t*)storage;
  buf->capacity = capacity;
  buf->element_size = element_size;
  buf->head = 0;
  memset(storage, 0, (size_t)element_size * capacity);
}

void txalg_cbuf_push(txalg_cbuf* buf, const void* element) {
  memcpy(buf->storage + (size_t)buf->head * buf->element_size, element, buf->element_size);
  buf->head = (uint16_t)((buf->head + 1u) % buf->capacity);
}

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
        if (j == 0) break;
        --j;
      }
    }
    if (k <= j) {
      hi = j;
    } else if (k >= i) {
      lo = i;
    } else {
      break;
    }
  }
  return v[k];
}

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
  return (int64_t)((uint64_t)Sxy << f) / Sxx;
}

int32_t unwrap(unwrap_state_t* state, uint16_t x) {
  if (!state->primed) {
    state->primed = 1;
    state->last = x;
    state->total = x;
    return state->total;
  }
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
  uint64_t ma = (uint64_t)(a < 0 ? -(int64_t)a : a), mb = (uint64_t)(b < 0 ? -(int64_t)b : b);
  uint64_t q = ma * mb / c;
  int negative = (a < 0) != (b < 0);
  if (negative) return q > 2147483648ull ? INT32_MIN : (int32_t)(-(int64_t)q);
  return q > 2147483647ull ? INT32_MAX : (int32_t)q;
}
