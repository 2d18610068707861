// Real FFT stand-in: an N/2-point radix-2 complex FFT over the even/odd
// samples packed as complex values, followed by the split step that turns it
// into the N-point real spectrum in the kit's packed layout.

#include <math.h>

#include "arm_math.h"

namespace {

constexpr uint16_t kRfftLen512 = 512;
constexpr uint16_t kRfftLen256 = 256;
constexpr double kPi = 3.14159265358979323846;

// In-place complex FFT of `half` points on interleaved re/im data; sign −1
// forward, +1 inverse (unscaled). Twiddles are cos/sin(2πk/N) with N = 2·half,
// so the half-length FFT uses every second one.
void ComplexFft(const arm_rfft_fast_instance_f32* s, float32_t* data, uint16_t half, float sign) {
  for (uint16_t i = 0; i < half; ++i) {
    const uint16_t j = s->bit_reverse[i];
    if (j > i) {
      const float32_t re = data[2 * i], im = data[2 * i + 1];
      data[2 * i] = data[2 * j];
      data[2 * i + 1] = data[2 * j + 1];
      data[2 * j] = re;
      data[2 * j + 1] = im;
    }
  }
  for (uint16_t len = 2; len <= half; len = static_cast<uint16_t>(len * 2)) {
    const uint16_t step = static_cast<uint16_t>(2 * half / len);  // twiddle stride over N
    for (uint16_t start = 0; start < half; start = static_cast<uint16_t>(start + len)) {
      for (uint16_t k = 0; k < len / 2; ++k) {
        const float32_t wr = s->twiddle_cos[k * step];
        const float32_t wi = sign * s->twiddle_sin[k * step];
        const uint16_t a = static_cast<uint16_t>(start + k);
        const uint16_t b = static_cast<uint16_t>(a + len / 2);
        const float32_t br = data[2 * b] * wr - data[2 * b + 1] * wi;
        const float32_t bi = data[2 * b] * wi + data[2 * b + 1] * wr;
        data[2 * b] = data[2 * a] - br;
        data[2 * b + 1] = data[2 * a + 1] - bi;
        data[2 * a] += br;
        data[2 * a + 1] += bi;
      }
    }
  }
}

arm_status InitRfft(arm_rfft_fast_instance_f32* S, uint16_t length) {
  if (S == nullptr) return ARM_MATH_ARGUMENT_ERROR;
  S->fftLenRFFT = length;
  const uint16_t half = static_cast<uint16_t>(length / 2);
  for (uint16_t k = 0; k < half; ++k) {
    const double angle = 2.0 * kPi * k / length;
    S->twiddle_cos[k] = static_cast<float32_t>(cos(angle));
    S->twiddle_sin[k] = static_cast<float32_t>(sin(angle));
  }
  uint16_t bits = 0;
  while ((1u << bits) < half) ++bits;
  for (uint16_t i = 0; i < half; ++i) {
    uint16_t r = 0;
    for (uint16_t b = 0; b < bits; ++b) {
      if (i & (1u << b)) r = static_cast<uint16_t>(r | (1u << (bits - 1 - b)));
    }
    S->bit_reverse[i] = r;
  }
  return ARM_MATH_SUCCESS;
}

}  // namespace

extern "C" arm_status arm_rfft_fast_init_512_f32(arm_rfft_fast_instance_f32* S) {
  return InitRfft(S, kRfftLen512);
}

extern "C" arm_status arm_rfft_fast_init_256_f32(arm_rfft_fast_instance_f32* S) {
  return InitRfft(S, kRfftLen256);
}

extern "C" void arm_rfft_fast_f32(const arm_rfft_fast_instance_f32* S, float32_t* p,
                                  float32_t* pOut, uint8_t ifftFlag) {
  const uint16_t n = S->fftLenRFFT;
  const uint16_t half = static_cast<uint16_t>(n / 2);
  if (ifftFlag == 0) {
    // p as half complex points z[m] = x[2m] + i·x[2m+1].
    ComplexFft(S, p, half, -1.0f);
    const float32_t z0r = p[0], z0i = p[1];
    pOut[0] = z0r + z0i;  // DC
    pOut[1] = z0r - z0i;  // Nyquist
    for (uint16_t k = 1; k < half; ++k) {
      const uint16_t m = static_cast<uint16_t>(half - k);
      const float32_t ar = p[2 * k], ai = p[2 * k + 1];
      const float32_t br = p[2 * m], bi = -p[2 * m + 1];  // conj(Z[half − k])
      const float32_t er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
      // Odd part (Z[k] − conj(Z[half−k])) / 2i.
      const float32_t orr = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
      const float32_t wr = S->twiddle_cos[k], wi = -S->twiddle_sin[k];  // e^{−2πik/N}
      pOut[2 * k] = er + (orr * wr - oi * wi);
      pOut[2 * k + 1] = ei + (orr * wi + oi * wr);
    }
    return;
  }
  // Inverse: rebuild Z[k] = Ze[k] + i·Zo[k] from the packed spectrum.
  const float32_t dc = p[0], nyquist = p[1];
  pOut[0] = 0.5f * (dc + nyquist);
  pOut[1] = 0.5f * (dc - nyquist);
  for (uint16_t k = 1; k < half; ++k) {
    const uint16_t m = static_cast<uint16_t>(half - k);
    const float32_t ar = p[2 * k], ai = p[2 * k + 1];
    const float32_t br = p[2 * m], bi = -p[2 * m + 1];  // conj(X[half − k])
    const float32_t er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
    const float32_t dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
    const float32_t wr = S->twiddle_cos[k], wi = S->twiddle_sin[k];  // e^{+2πik/N}
    const float32_t orr = dr * wr - di * wi, oi = dr * wi + di * wr;
    pOut[2 * k] = er - oi;  // Ze + i·Zo
    pOut[2 * k + 1] = ei + orr;
  }
  ComplexFft(S, pOut, half, 1.0f);
  const float32_t scale = 1.0f / static_cast<float32_t>(half);
  for (uint16_t i = 0; i < n; ++i) pOut[i] *= scale;
}
