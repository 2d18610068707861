// Array kernels: fill, copy and overlap-safe move, signed shifts, gains,
// headroom of arrays and small frame utilities.
#include <string.h>

#include "vx_fixed.h"

namespace {

int16_t shift16_one(int16_t v, int32_t s) {
  if (s >= 0) return vxf_sat16((int64_t)vxf_shl32(v, s < 31 ? s : 31));
  const int32_t k = -s < 31 ? -s : 31;
  return vxf_sat16((int64_t)(v >> k) + ((v >> (k - 1)) & 1));
}

// Product of a 16-bit part p and a gain g scaled by 2^(s + 1): s >= -1 uses
// (p (g << (s + 1)) [+ 2^15]) >> 16, s < -1 rounds (p g) >> -(s + 1) to 16 bits.
int16_t gain_part(int16_t p, int16_t g, int32_t s, bool round) {
  if (s >= -1) {
    // Beyond 2^32 every non-zero product saturates, so the count can be capped.
    const int32_t k = s + 1 < 32 ? s + 1 : 32;
    const int64_t prod = (int64_t)p * ((int64_t)g << k);
    return vxf_sat16((prod + (round ? 0x8000 : 0)) >> 16);
  }
  const int32_t k = -(s + 1) < 31 ? -(s + 1) : 31;
  return vxf_round16(vxf_sat32(((int64_t)p * g) >> k));
}

void gain_c16(const int32_t* in, int32_t* out, int32_t n, const int16_t* gains, int16_t g,
              int32_t s, bool round) {
  for (int32_t i = 0; i < n; ++i) {
    const int16_t gi = gains ? gains[i] : g;
    const int32_t w = in[i];
    out[i] = vxf_pack16(gain_part(vxf_re16(w), gi, s, round), gain_part(vxf_im16(w), gi, s, round));
  }
}

// OR of the (saturated) magnitudes: same highest bit as the largest magnitude.
uint32_t or_mag16(const int16_t* x, int32_t n) {
  uint32_t acc = 0;
  for (int32_t i = 0; i < n; ++i) acc |= (uint32_t)vxf_abs16(x[i]);
  return acc;
}

uint32_t or_mag32(const int32_t* x, int32_t n) {
  uint32_t acc = 0;
  for (int32_t i = 0; i < n; ++i) acc |= (uint32_t)vxf_abs32(x[i]);
  return acc;
}

int32_t headroom_of16(uint32_t acc, int32_t zero_result) {
  return acc == 0 ? zero_result : 15 - vxf_bitlen32(acc);
}

int32_t headroom_of32(uint32_t acc, int32_t zero_result) {
  return acc == 0 ? zero_result : 31 - vxf_bitlen32(acc);
}

uint32_t or_mag_c16(const int32_t* x, int32_t n) {
  uint32_t acc = 0;
  for (int32_t i = 0; i < n; ++i) {
    acc |= (uint32_t)vxf_abs16(vxf_re16(x[i])) | (uint32_t)vxf_abs16(vxf_im16(x[i]));
  }
  return acc;
}

// Copy of min(capacity, size) bytes; a negative capacity or size copies nothing.
void bounded_copy(void* dst, int32_t dst_bytes, const void* src, int32_t src_bytes) {
  int32_t len = dst_bytes < src_bytes ? dst_bytes : src_bytes;
  if (len > 0) memmove(dst, src, (size_t)len);
}

}  // namespace

extern "C" {

void vx_fill16(int16_t* dst, int32_t n, int32_t v) {
  const int16_t v16 = vxf_lo16(v);
  for (int32_t i = 0; i < n; ++i) dst[i] = v16;
}

void vx_fill32(int32_t* dst, int32_t n, int32_t v) {
  for (int32_t i = 0; i < n; ++i) dst[i] = v;
}

void vx_move16(const int16_t* src, int16_t* dst, int32_t n) {
  if (n > 0) memmove(dst, src, (size_t)n * 2);
}

void vx_move32(const int32_t* src, int32_t* dst, int32_t n) {
  if (n > 0) memmove(dst, src, (size_t)n * 4);
}

void vx_move64(const void* src, void* dst, int32_t n) {
  if (n > 0) memmove(dst, src, (size_t)n * 8);
}

void vx_copy64(const void* src, void* dst, int32_t n) {
  if (n > 0) memcpy(dst, src, (size_t)n * 8);
}

void vx_shift16(const int16_t* in, int16_t* out, int32_t n, int32_t s) {
  for (int32_t i = 0; i < n; ++i) out[i] = shift16_one(in[i], s);
}

void vx_shift16_b(const int16_t* in, int16_t* out, int32_t n, int32_t s) {
  vx_shift16(in, out, n, s);
}

void vx_shift32(const int32_t* in, int32_t* out, int32_t n, int32_t s) {
  if (s >= 0) {
    for (int32_t i = 0; i < n; ++i) out[i] = vxf_shl32(in[i], s);
    return;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = vxf_shr_rnd32(in[i], -s);
}

void vx_scale16(const int16_t* in, int16_t* out, int32_t n, int32_t g, int32_t s) {
  const int16_t g16 = vxf_lo16(g);
  for (int32_t i = 0; i < n; ++i) out[i] = vxf_round16(vxf_shl32((int32_t)in[i] * g16, s + 1));
}

void vx_scale16_trunc(const int16_t* in, int16_t* out, int32_t n, int32_t g, int32_t s) {
  const int16_t g16 = vxf_lo16(g);
  for (int32_t i = 0; i < n; ++i) out[i] = vxf_hi16(vxf_shl32((int32_t)in[i] * g16, s + 1));
}

void vx_scale_c16(const int32_t* in, int32_t* out, int32_t n, int32_t g, int32_t s) {
  gain_c16(in, out, n, nullptr, vxf_lo16(g), s, true);
}

void vx_gain_c16(const int32_t* in, int32_t* out, int32_t n, const int16_t* gains, int32_t s) {
  gain_c16(in, out, n, gains, 0, s, true);
}

void vx_gain_c16_trunc(const int32_t* in, int32_t* out, int32_t n, const int16_t* gains,
                       int32_t s) {
  gain_c16(in, out, n, gains, 0, s, false);
}

int32_t vx_headroom16(const int16_t* x, int32_t n) { return headroom_of16(or_mag16(x, n), 15); }

int32_t vx_headroom16_b(const int16_t* x, int32_t n) { return vx_headroom16(x, n); }

int32_t vx_headroom16_raw(const int16_t* x, int32_t n) { return headroom_of16(or_mag16(x, n), 0); }

int32_t vx_headroom_c16(const int32_t* x, int32_t n) { return headroom_of16(or_mag_c16(x, n), 0); }

int32_t vx_headroom32(const int32_t* x, int32_t n) { return headroom_of32(or_mag32(x, n), 31); }

int32_t vx_headroom_c32(const int32_t* x, int32_t n) {
  return headroom_of32(n > 0 ? or_mag32(x, 2 * n) : 0, 0);
}

void vx_crossfade16(int16_t* x, const int16_t* y, int32_t n, int32_t a) {
  for (int32_t i = 0; i < n; ++i) x[i] = vx_mix16_q15(x[i], y[i], a);
}

void vx_move16_avg(const int16_t* src, int16_t* dst, int32_t ns, int32_t nd) {
  if (ns <= 0 || nd <= 0) return;
  if (nd == ns) {
    vx_move16(src, dst, ns);
    return;
  }
  // The last two input samples are read before anything is written, so the
  // copy also works in place.
  const int16_t last = src[ns - 1];
  const int16_t prev = ns >= 2 ? src[ns - 2] : last;  // a single sample averages with itself
  const int16_t mean = vxf_sat16(((int32_t)prev + last + 1) >> 1);
  if (nd == ns - 1) {
    vx_move16(src, dst, nd - 1);
    dst[nd - 1] = mean;
  } else if (nd == ns + 1) {
    vx_move16(src, dst, nd - 2);
    dst[nd - 2] = mean;
    dst[nd - 1] = last;
  }
  // Other length changes are not supported: nothing is written.
}

void vx_hist_concat16(int16_t* hist, const int16_t* in, int16_t* work, int32_t hist_bytes,
                      int32_t work_bytes, int32_t hlen, int32_t n) {
  if (n <= 0) return;
  const int32_t l = hlen > 0 ? hlen : 0;
  const int32_t b = 2 * l;
  bounded_copy(work, work_bytes, hist, b);
  bounded_copy(work + l, work_bytes - b, in, 2 * n);
  // The new history is read from work only as far as work holds samples.
  const int32_t avail = work_bytes - 2 * n;
  bounded_copy(hist, hist_bytes, work + n, b < avail ? b : avail);
}

}  // extern "C"
