// Noise generator of the tonal stage: xorshift128 words mixed by a 64-point
// Walsh-Hadamard transform.
#include <stdint.h>

#include "efnn_kit_ops.h"
#include "efnn_tonal.h"

// Produces 16-bit noise in blocks of 64 samples. efnn_noise_fill steps the four-word state 32
// times per block, splits each word into two values, mixes the 64 values with efnn_wht32 and
// scales them. The state is written back for each block, so successive calls continue one
// sequence.
static_assert(sizeof(efnn_noise_state_t) == 16, "noise generator state");

using namespace efnn_ops;

extern "C" {

void efnn_noise_state_init(efnn_noise_state_t* state) {
  *state = {0xF508E4A4u, 0x7C41941Au, 0xCCDF2E4Au, 0x2452A9C0u};
}

int32_t efnn_wht32(int32_t* out, const int32_t* in, int32_t p) {
  if (p < 0 || p > 15) return 0;
  const int32_t n = 1 << p;
  if (out != in) {
    for (int32_t i = 0; i < n; ++i) out[i] = in[i];
  }
  int32_t q = 1;
  // Each radix-4 pass covers two bits of p, and an odd p leaves one radix-2 pass. With p = 6, q
  // runs 1, 4, 16 and nothing remains; with p = 3 one pass is followed by the step at h = 4.
  for (; 4 * q <= n; q *= 4) {
    for (int32_t base = 0; base < n; base += 4 * q) {
      for (int32_t j = base; j < base + q; ++j) {
        const int32_t a = out[j], b = out[j + q], c = out[j + 2 * q], d = out[j + 3 * q];
        const int32_t s1 = Sat((int64_t)a + b), d1 = Sat((int64_t)a - b);
        const int32_t s2 = Sat((int64_t)c + d), d2 = Sat((int64_t)c - d);
        out[j] = Sat((int64_t)s1 + s2);
        out[j + q] = Sat((int64_t)d1 + d2);
        out[j + 2 * q] = Sat((int64_t)s1 - s2);
        out[j + 3 * q] = Sat((int64_t)d1 - d2);
      }
    }
  }
  if (p & 1) {
    const int32_t h = n >> 1;
    for (int32_t i = 0; i < h; ++i) {
      const int32_t a = out[i], b = out[i + h];
      out[i] = Sat((int64_t)a + b);
      out[i + h] = Sat((int64_t)a - b);
    }
  }
  return n;
}

int32_t efnn_noise_fill(int16_t* out, int32_t n, efnn_noise_state_t* state) {
  // Callers without a state of their own get one per thread, so that two
  // processing threads never share a sequence.
  static thread_local efnn_noise_state_t own = {0xF508E4A4u, 0x7C41941Au, 0xCCDF2E4Au, 0x2452A9C0u};
  efnn_noise_state_t* st = state != nullptr ? state : &own;
  // Just whole blocks are written: n = 150 fills and returns 128, leaving the last 22 entries
  // untouched.
  const int32_t blocks = n >> 6;
  for (int32_t b = 0; b < blocks; ++b) {
    uint32_t x = st->x, y = st->y, z = st->z, w = st->w;
    int32_t v[64];
    for (int i = 0; i < 32; ++i) {
      const uint32_t t = x ^ (x << 11);
      x = y;
      y = z;
      z = w;
      w = w ^ (w >> 19) ^ t ^ (t >> 8);
      v[i] = (int16_t)(uint16_t)(w & 0xFFFFu);
      v[32 + i] = (int32_t)w >> 16;
    }
    *st = {x, y, z, w};
    efnn_wht32(v, v, 6);
    // The clamp matters: v can reach -64 * 32768 = -2097152, which scales to -113472.
    for (int k = 0; k < 64; ++k) out[64 * b + k] = Sat16(((int64_t)v[k] * 1773 * 2 + 32768) >> 16);
  }
  return blocks > 0 ? blocks * 64 : 0;
}

}  // extern "C"
