// One second of far-end sound (a 440 Hz tone with noise) and its echo 5 ms
// later with a little near-end noise, at `rate`, for the voice libraries'
// frame benchmarks; `mic2` is a second microphone hearing half the echo.
#ifndef BENCH_DSP_ECHO_BENCH_SCENE_H
#define BENCH_DSP_ECHO_BENCH_SCENE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

struct EchoBenchScene {
  std::vector<int16_t> far, mic, mic2;
  explicit EchoBenchScene(int32_t rate) : far(rate), mic(rate), mic2(rate) {
    uint32_t s = 1;
    for (int32_t i = 0; i < rate; ++i) {
      s = s * 1664525u + 1013904223u;
      far[i] = (int16_t)(6000 * std::sin(2 * M_PI * 440 * i / rate) + ((int32_t)s >> 20));
      const int32_t echo = i >= 240 ? far[i - 240] / 3 : 0;
      mic[i] = (int16_t)(echo + ((int32_t)(s * 69069u) >> 24));
      mic2[i] = (int16_t)(echo / 2 + ((int32_t)(s * 22695477u) >> 24));
    }
  }
};

// `n` samples of a 440 Hz tone with noise at `rate`, the noise drawn from
// `seed`.
inline std::vector<int16_t> ToneWithNoise(int32_t n, int32_t rate, uint32_t seed) {
  std::vector<int16_t> x(static_cast<size_t>(n));
  uint32_t s = seed;
  for (int32_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    x[static_cast<size_t>(i)] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * i / rate) +
                                                     (static_cast<int32_t>(s) >> 20));
  }
  return x;
}

// The reference line under a library's share of real time: SpeexDSP's
// canceller and denoiser on the same frames (`ref`, a share; 0 when the
// build has no SpeexDSP) and the library's ratio to it.
inline void PrintSpeexEchoDenoiseShare(double ours, double ref) {
  if (ref > 0) {
    std::printf(
        "  SpeexDSP echo canceller + denoise on the same frames: %.3f %% of real time; "
        "ratio %.2f x\n",
        100 * ref, ours / ref);
  } else {
    std::printf("  (no SpeexDSP in this build)\n");
  }
}

#endif  // BENCH_DSP_ECHO_BENCH_SCENE_H
