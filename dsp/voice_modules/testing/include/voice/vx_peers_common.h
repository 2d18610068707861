// What the voice peer tools and quality tests share: 16 kHz mono WAV output
// and running a peer's audio-processing module over 10 ms frames of 16-bit
// samples.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "webrtc/modules/audio_processing/include/audio_processing.h"

namespace vx::peers {

constexpr int32_t kRate = 16000;
constexpr int32_t kFrame = 160;

inline void Write(const std::string& path, const std::vector<int16_t>& x) {
  vx::kit::Wav w;
  w.rate = kRate;
  w.channels = 1;
  w.samples = x;
  if (!vx::kit::WriteWav(path, w)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

// Runs `apm` over x in 10 ms frames at `rate`; `far`, when given, goes
// through the reverse stream first (echo cancellers).
inline std::vector<int16_t> RunApm(webrtc::AudioProcessing& apm, const std::vector<int16_t>& x,
                                   const std::vector<int16_t>* far = nullptr,
                                   int32_t rate = kRate) {
  const int32_t n = rate / 100;
  const webrtc::StreamConfig cfg(rate, 1, false);
  std::vector<float> f(static_cast<size_t>(n)), m(static_cast<size_t>(n));
  std::vector<int16_t> out(x.size(), 0);
  for (size_t at = 0; at + static_cast<size_t>(n) <= out.size(); at += static_cast<size_t>(n)) {
    for (int32_t i = 0; i < n; ++i) m[i] = x[at + i] / 32768.0f;
    if (far != nullptr) {
      for (int32_t i = 0; i < n; ++i) f[i] = (*far)[at + i] / 32768.0f;
      float* fp[1] = {f.data()};
      apm.ProcessReverseStream(fp, cfg, cfg, fp);
      apm.set_stream_delay_ms(0);
    }
    float* mp[1] = {m.data()};
    apm.ProcessStream(mp, cfg, cfg, mp);
    for (int32_t i = 0; i < n; ++i) out[at + i] = vx::kit::Clip(m[i] * 32768.0);
  }
  return out;
}

}  // namespace vx::peers
