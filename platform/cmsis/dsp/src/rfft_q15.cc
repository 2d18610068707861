// Real Q15 FFT of 64 points computed as a direct transform with Q15
// twiddles and a 64-bit accumulator, scaled to the kit's output format; the
// Q15 power (sum of squares).

#include <math.h>

#include "arm_math.h"

namespace {

constexpr uint32_t kLength64 = 64;
// Down-scaling of the 64-point output: 1.15 in, 6.10 out.
constexpr uint32_t kUpscaleBits64 = 5;
q15_t twiddle_64[2 * kLength64];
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
  for (uint32_t k = 0; k < kLength64; ++k) {
    const double angle = two_pi * static_cast<double>(k) / kLength64;
    twiddle_64[2 * k] = ToQ15(cos(angle));
    twiddle_64[2 * k + 1] = ToQ15(-sin(angle));
  }
  tables_ready = true;
}

q15_t SaturateQ15(int64_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<q15_t>(v);
}

}  // namespace

extern "C" arm_status arm_rfft_init_64_q15(arm_rfft_instance_q15* S, uint32_t ifftFlagR,
                                           uint32_t bitReverseFlag) {
  if (S == nullptr || ifftFlagR != 0) return ARM_MATH_ARGUMENT_ERROR;
  if (!tables_ready) BuildTables();
  S->fftLenReal = kLength64;
  S->ifftFlagR = 0;
  S->bitReverseFlagR = static_cast<uint8_t>(bitReverseFlag ? 1 : 0);
  S->twidCoefRModifier = 1;
  S->pTwiddleAReal = twiddle_64;
  S->pTwiddleBReal = twiddle_64;
  S->pCfft = nullptr;
  return ARM_MATH_SUCCESS;
}

extern "C" void arm_rfft_q15(const arm_rfft_instance_q15* S, q15_t* pSrc, q15_t* pDst) {
  const uint32_t n = S->fftLenReal;
  const q15_t* w = S->pTwiddleAReal;
  for (uint32_t k = 0; k < n; ++k) {
    int64_t re = 0, im = 0;
    for (uint32_t t = 0; t < n; ++t) {
      const uint32_t j = (k * t) % n;
      re += static_cast<int64_t>(pSrc[t]) * w[2 * j];
      im += static_cast<int64_t>(pSrc[t]) * w[2 * j + 1];
    }
    // Q15 products: drop the twiddle's 15 bits and the format's upscale
    // bits (arithmetic shift: truncation toward minus infinity, as the
    // kit's shifts do).
    pDst[2 * k] = SaturateQ15(re >> (15 + kUpscaleBits64));
    pDst[2 * k + 1] = SaturateQ15(im >> (15 + kUpscaleBits64));
  }
}

extern "C" void arm_power_q15(const q15_t* pSrc, uint32_t blockSize, q63_t* pResult) {
  q63_t sum = 0;
  for (uint32_t i = 0; i < blockSize; ++i) sum += static_cast<q31_t>(pSrc[i]) * pSrc[i];
  *pResult = sum;
}
