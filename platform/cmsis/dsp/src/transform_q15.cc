// Complex Q15 FFT: radix-2 decimation in frequency, each stage scaled by one
// half, so a transform of N points divides the DFT by N in total.

#include <math.h>

#include "arm_math.h"

namespace {

constexpr uint16_t kLength256 = 256;
// cos and -sin of 2πk/256 for k < 256, interleaved, in Q15.
q15_t twiddle_256[2 * kLength256];
uint16_t bit_reverse_256[kLength256];
bool tables_ready = false;

q15_t ToQ15(double v) {
  double scaled = v * 32768.0;
  scaled = scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5;
  if (scaled > 32767.0) return 32767;
  if (scaled < -32768.0) return -32768;
  return static_cast<q15_t>(scaled);
}

void BuildTables() {
  const double two_pi = 6.283185307179586476925286766559;
  for (uint16_t k = 0; k < kLength256; ++k) {
    double angle = two_pi * static_cast<double>(k) / kLength256;
    twiddle_256[2 * k] = ToQ15(cos(angle));
    twiddle_256[2 * k + 1] = ToQ15(-sin(angle));
    uint16_t r = 0;
    for (uint16_t b = 0, v = k; b < 8; ++b, v >>= 1) r = static_cast<uint16_t>((r << 1) | (v & 1));
    bit_reverse_256[k] = r;
  }
  tables_ready = true;
}

}  // namespace

extern "C" arm_status arm_cfft_init_256_q15(arm_cfft_instance_q15* S) {
  if (S == nullptr) return ARM_MATH_ARGUMENT_ERROR;
  if (!tables_ready) BuildTables();
  S->fftLen = kLength256;
  S->pTwiddle = twiddle_256;
  S->pBitRevTable = bit_reverse_256;
  S->bitRevLength = kLength256;
  return ARM_MATH_SUCCESS;
}

extern "C" void arm_cfft_q15(const arm_cfft_instance_q15* S, q15_t* p1, uint8_t ifftFlag,
                             uint8_t bitReverseFlag) {
  const uint32_t n = S->fftLen;
  // Twiddle stride: the table holds fftLen entries.
  for (uint32_t half = n / 2, stride = 1; half >= 1; half /= 2, stride *= 2) {
    for (uint32_t start = 0; start < n; start += 2 * half) {
      for (uint32_t j = 0; j < half; ++j) {
        q15_t* a = p1 + 2 * (start + j);
        q15_t* b = p1 + 2 * (start + j + half);
        const q31_t ar = a[0] >> 1, ai = a[1] >> 1;
        const q31_t br = b[0] >> 1, bi = b[1] >> 1;
        a[0] = static_cast<q15_t>(ar + br);
        a[1] = static_cast<q15_t>(ai + bi);
        const q31_t dr = ar - br, di = ai - bi;
        const q31_t wr = S->pTwiddle[2 * j * stride];
        q31_t wi = S->pTwiddle[2 * j * stride + 1];
        if (ifftFlag) wi = -wi;
        b[0] = static_cast<q15_t>((dr * wr - di * wi) >> 15);
        b[1] = static_cast<q15_t>((dr * wi + di * wr) >> 15);
      }
    }
    if (half == 1) break;
  }
  if (bitReverseFlag) {
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t r = S->pBitRevTable[k];
      if (r > k) {
        q15_t tr = p1[2 * k], ti = p1[2 * k + 1];
        p1[2 * k] = p1[2 * r];
        p1[2 * k + 1] = p1[2 * r + 1];
        p1[2 * r] = tr;
        p1[2 * r + 1] = ti;
      }
    }
  }
}
