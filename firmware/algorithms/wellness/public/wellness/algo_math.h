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

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_ALGO_MATH_H_
