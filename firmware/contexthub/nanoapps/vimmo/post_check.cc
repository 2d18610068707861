/*
 * Judges whether a full PPG buffer holds a regular pulse, by the height of its spectral peak and
 * by its autocorrelation, and provides the 256-point FFT that feature extraction uses too. The FFT
 * tables and work arrays sit in one static Scratch. GetPpgSnr passes parts of it to
 * GetPeriodogram, which uses in and out itself, so arguments must not point to those two.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "arm_math.h"
#include "vimmo/feature_extraction.h"
#include "vimmo/post_check.h"
#include "vimmo/ppg_handler.h"

namespace chre::vimmo {
namespace {

// A real FFT of 256 samples has 129 distinct bins, from 0 to half the sample rate.
constexpr uint32_t kBins = kPostCheckSamples / 2 + 1;
constexpr float kPi = 3.14159265358979f;

// Scratch of the spectra (event thread only: one check runs at a time).
struct Scratch {
  arm_rfft_fast_instance_f32 fft;
  bool ready = false;
  float in[kPostCheckSamples];
  float out[kPostCheckSamples];
  float samples[kPostCheckSamples];
  float freqs[kBins];
  float power[kBins];
  float band[kBins];
};
Scratch& GetScratch() {
  static Scratch scratch;
  return scratch;
}

void CopyOut(const RingBuffer<float, kPostCheckSamples>& buffer, float* out) {
  buffer.GetLatestTimeOrderedValues(kPostCheckSamples, out);
}

bool Ready(Scratch& s) {
  // The tables are set up on first use; after a failure the next call tries again.
  if (!s.ready) s.ready = arm_rfft_fast_init_256_f32(&s.fft) == ARM_MATH_SUCCESS;
  return s.ready;
}

}  // namespace

// The transform uses its input as work space, so the contents of in are lost.
void RealFft256(float* in, float* out) {
  Scratch& s = GetScratch();
  if (Ready(s)) arm_rfft_fast_f32(&s.fft, in, out, 0);
}

bool GetPeriodogram(const float* x, float fs, int window, float* freqs, float* power) {
  Scratch& s = GetScratch();
  if (!Ready(s)) return false;
  float mean = 0.0f;
  for (uint32_t n = 0; n < kPostCheckSamples; ++n) mean += x[n];
  mean /= static_cast<float>(kPostCheckSamples);
  // Window 0 is Hamming and 1 is Hann; other values leave the samples unweighted.
  const float alpha = window == 0 ? 0.54f : 0.5f;
  float sum_w2 = 0.0f;
  for (uint32_t n = 0; n < kPostCheckSamples; ++n) {
    float w = 1.0f;
    if (window == 0 || window == 1) {
      w = alpha - (1.0f - alpha) * std::cos(2.0f * kPi * static_cast<float>(n) /
                                            static_cast<float>(kPostCheckSamples));
    }
    sum_w2 += w * w;
    s.in[n] = (x[n] - mean) * w;
  }
  arm_rfft_fast_f32(&s.fft, s.in, s.out, 0);
  const float scale = fs * sum_w2;
  // The packed output holds the purely real first and last bins in its first two slots. They have
  // no mirror bin, so unlike the bins below they are not doubled.
  power[0] = s.out[0] * s.out[0] / scale;
  power[kBins - 1] = s.out[1] * s.out[1] / scale;
  for (uint32_t k = 1; k < kBins - 1; ++k) {
    const float re = s.out[2 * k], im = s.out[2 * k + 1];
    power[k] = (re * re + im * im) / (scale * 0.5f);
  }
  for (uint32_t k = 0; k < kBins; ++k) {
    freqs[k] = fs * static_cast<float>(k) / static_cast<float>(kPostCheckSamples);
  }
  return true;
}

float GetPpgSnr(const RingBuffer<float, kPostCheckSamples>& buffer) {
  // Infinity marks a result that could not be computed, here because the buffer is not yet full.
  if (!buffer.full()) return std::numeric_limits<float>::infinity();
  Scratch& s = GetScratch();
  CopyOut(buffer, s.samples);
  if (!GetPeriodogram(s.samples, kSampleRateHz, 0, s.freqs, s.power)) {
    return std::numeric_limits<float>::infinity();
  }
  uint32_t n = 0;
  for (uint32_t k = 0; k < kBins; ++k) {
    const float bpm = s.freqs[k] * 60.0f;
    // At 25 Hz bins are 5.86 bpm apart, so bins 7 (41 bpm) to 37 (217 bpm) pass.
    if (bpm > 40.0f && bpm < 220.0f) s.band[n++] = 20.0f * std::log10(s.power[k]);
  }
  if (n == 0) return std::numeric_limits<float>::infinity();
  std::sort(s.band, s.band + n);
  const float median = n % 2 == 1 ? s.band[n / 2] : (s.band[n / 2 - 1] + s.band[n / 2]) / 2.0f;
  // After sorting, the last value is the peak, so this is its height above the median in decibels.
  return s.band[n - 1] - median;
}

float GetPpgPeriodicity(const RingBuffer<float, kPostCheckSamples>& buffer) {
  if (!buffer.full()) return std::numeric_limits<float>::infinity();
  constexpr uint32_t kHistory = 35, kMinLag = 10, kLags = 25;
  Scratch& s = GetScratch();
  CopyOut(buffer, s.samples);
  // A new filter per call keeps earlier checks from affecting this one. Its first 35 outputs only
  // fill the history.
  VimmoPreprocessor filter;
  float history[kHistory] = {};
  float acc[kLags] = {};
  float energy = 0.0f;
  for (uint32_t n = 0; n < kPostCheckSamples; ++n) {
    const float y = filter.Process(s.samples[n]);
    // history[(n - d) % 35] is the output d samples earlier (d < 35).
    if (n >= kHistory) {
      // Lags run from 10 to 34 samples, or 0.4 to 1.36 s at 25 Hz. For n = 40 and lag 10 the slot
      // is 30.
      for (uint32_t j = 0; j < kLags; ++j) acc[j] += y * history[(n - (kMinLag + j)) % kHistory];
      energy += y * y;
    }
    history[n % kHistory] = y;
  }
  // Starting at 0 means that a signal with no positive correlation scores 0.
  float best = 0.0f;
  for (float a : acc) best = std::max(best, a);
  if (energy <= 0.0f) return 0.0f;
  return best / energy;
}

}  // namespace chre::vimmo
