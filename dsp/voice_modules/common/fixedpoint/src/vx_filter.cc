// Biquad, FIR, polyphase and IIR resampling kernels on 16-bit frames.
#include "vx_filter.h"

#include <string.h>

#include "vx_fixed.h"

namespace {

// 32-by-16 product keeping bits 16 and up (truncated).
inline int32_t mul32x16_hi(int32_t b, int16_t x) { return (int32_t)(((int64_t)b * x) >> 16); }

// Upper word of the full 32-by-32 product.
inline int32_t mul32x32_hi(int32_t v, int32_t a) { return (int32_t)(((int64_t)v * a) >> 32); }

inline int32_t wrap_sub(int32_t p, int32_t q) { return (int32_t)((uint32_t)p - (uint32_t)q); }

// Doubled exact sum rounded to 16 bits.
inline int16_t round_doubled(int64_t sum) { return vxf_round16(vxf_sat32(2 * sum)); }

int64_t correlate(const int16_t* c, const int16_t* s, int32_t k) {
  int64_t acc = 0;
  for (int32_t j = 0; j < k; ++j) acc += (int32_t)c[j] * s[j];
  return acc;
}

template <bool kSaturate>
void iir_resample(const vpb_resamp_state_t* cfg, const int16_t* in, int32_t nin, int16_t* out,
                  int32_t nout, void* memory, int32_t w) {
  const vpb_resamp_mem_t* mem = (const vpb_resamp_mem_t*)memory;
  int32_t* work = mem->work;
  vx_fill32(work, w, 0);
  const int32_t l = cfg->l, m = cfg->m;
  const int32_t gl = (int32_t)((uint32_t)cfg->gain * (uint32_t)l);
  for (int32_t i = 0; i < nin && i * l < w; ++i) {
    work[i * l] = vxf_sat32(((int64_t)gl * in[i] + 0x8000) >> 16);
  }
  const int32_t ns =
      cfg->n_sections < VPB_RESAMP_MAX_SECTIONS ? cfg->n_sections : VPB_RESAMP_MAX_SECTIONS;
  for (int32_t s = 0; s < ns; ++s) {
    const int16_t* b = cfg->num[s];
    const int16_t* a = cfg->den[s];
    int32_t* xs = mem->sec_x[s];
    int32_t* ys = mem->sec_y[s];
    int32_t x1 = xs[0], x2 = xs[1], x3 = xs[2], y1 = ys[0], y2 = ys[1];
    for (int32_t n = 0; n < w; ++n) {
      const int64_t acc = 8192 + (int64_t)b[0] * work[n] + (int64_t)b[1] * x1 + (int64_t)b[2] * x2 -
                          (int64_t)a[0] * y1 - (int64_t)a[1] * y2;
      const int32_t y = kSaturate ? vxf_sat32(acc >> 14) : (int32_t)(uint32_t)(uint64_t)(acc >> 14);
      x3 = x2;
      x2 = x1;
      x1 = work[n];
      y2 = y1;
      y1 = y;
      work[n] = y;
    }
    xs[0] = x1;
    xs[1] = x2;
    xs[2] = x3;
    ys[0] = y1;
    ys[1] = y2;
  }
  for (int32_t j = 0; j < nout && j * m < w; ++j) {
    out[j] = vxf_sat16(((int64_t)(work[j * m] >> 14) + 1) >> 1);
  }
}

}  // namespace

extern "C" {

void vx_biquad16(const int16_t* in, int16_t* out, int32_t n, const int32_t* b, const int32_t* a,
                 int32_t* st, int32_t cf, int32_t cb) {
  const int32_t c = cf - 3;
  const bool sat = cf == 3;
  auto ff = [c](int32_t coef, int16_t x) { return vxf_shl32(mul32x16_hi(coef, x), c); };
  auto add = [sat](int32_t p, int32_t q) {
    return sat ? vxf_sat32((int64_t)p + q) : vxf_wrap_add(p, q);
  };
  int32_t s0 = st[0], s1 = st[1];
  for (int32_t i = 0; i < n; ++i) {
    const int16_t x = in[i];
    const int32_t v = add(s0, ff(b[0], x));
    out[i] = vxf_hi16(vxf_sat32((int64_t)vxf_wrap_add(v, 4096) * 8));
    const int32_t f1 = vxf_shl32(mul32x32_hi(v, a[0]), cb);
    const int32_t f2 = vxf_shl32(mul32x32_hi(v, a[1]), cb);
    s0 = wrap_sub(add(s1, ff(b[1], x)), f1);
    s1 = wrap_sub(ff(b[2], x), f2);
  }
  st[0] = s0;
  st[1] = s1;
}

void vx_biquad16_bfp(const int16_t* in, int16_t* out, int32_t n, const int32_t* b, const int32_t* a,
                     int32_t* st, int32_t cf, int32_t cb, int32_t e, int16_t* pe) {
  const int32_t d = e - *pe;
  st[0] = vxf_shl32(st[0], d);
  st[1] = vxf_shl32(st[1], d);
  *pe = (int16_t)e;
  vx_biquad16(in, out, n, b, a, st, cf, cb);
}

void vx_fir16_core(const int16_t* c, const int16_t* s, int16_t* y, int32_t k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) y[i] = vxf_round16(vxf_sat32(correlate(c, s + i, k)));
}

void vx_fir16_stateful(const int16_t* c, int16_t* hist, const int16_t* in, int16_t* y, int32_t k,
                       int32_t n, int16_t* work, int32_t hist_bytes, int32_t work_bytes) {
  const int32_t l = k - 1 > 0 ? k - 1 : 0;
  vx_hist_concat16(hist, in, work, hist_bytes, work_bytes, l, n);
  const int32_t n4 = n & ~3;
  vx_fir16_core(c, work, y, k, n4);
  for (int32_t i = n4; i < n; ++i) {
    int64_t acc = 0;
    for (int32_t j = 0; j < k; ++j) acc += (int32_t)(c[j] >> 1) * work[i + j];
    y[i] = round_doubled(acc);
  }
}

void vx_fir_dec2_core(const int16_t* x, const int16_t* cl, int32_t k, int32_t n, int16_t* y) {
  for (int32_t m = 0; m < n; ++m) {
    int64_t acc = 0;
    for (int32_t j = 0; j < k; ++j) acc += (int32_t)cl[-j] * x[2 * m + j];
    y[m] = round_doubled(acc);
  }
}

void vx_fir_dec3_core(const int16_t* x, const int16_t* c, int32_t n, int32_t k, int16_t* y) {
  for (int32_t m = 0; m < n; ++m) y[m] = round_doubled(correlate(c, x + 3 * m, k));
}

void vx_fir_int2_core(const int16_t* x, int16_t* y, int32_t k, int32_t n, const int16_t* ce,
                      const int16_t* co) {
  for (int32_t p = 0; p < n; ++p) {
    y[2 * p] = round_doubled(correlate(ce, x + p, k));
    y[2 * p + 1] = round_doubled(correlate(co, x + p, k));
  }
}

void vx_fir_int3_core(const int16_t* x, const int16_t* c, int32_t n4, int32_t k, int16_t* y) {
  const int32_t n = 4 * n4;
  for (int32_t p = 0; p < n; ++p) {
    for (int32_t r = 0; r < 3; ++r) y[3 * p + r] = round_doubled(correlate(c + r * k, x + p, k));
  }
}

void vx_interleave16(const int16_t* a, const int16_t* b, int32_t n, int16_t* out) {
  for (int32_t i = 0; i < n; ++i) {
    const int16_t va = a[i], vb = b[i];
    out[2 * i] = va;
    out[2 * i + 1] = vb;
  }
}

void vx_iir_resample16(const vpb_resamp_state_t* cfg, const int16_t* in, int32_t nin, int16_t* out,
                       int32_t nout, void* mem, int32_t w) {
  iir_resample<true>(cfg, in, nin, out, nout, mem, w);
}

void vx_iir_resample16_b(const vpb_resamp_state_t* cfg, const int16_t* in, int32_t nin,
                         int16_t* out, int32_t nout, void* mem, int32_t w) {
  iir_resample<false>(cfg, in, nin, out, nout, mem, w);
}

}  // extern "C"
