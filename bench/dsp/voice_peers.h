// The peers the voice libraries' frame benchmarks measure beside them, on
// one microphone of an EchoBenchScene: SpeexDSP's echo canceller with its
// denoiser, and WebRTC's echo canceller with its noise suppressor. Each
// records its share of real time (RealTimeShare).
#ifndef BENCH_DSP_VOICE_PEERS_H
#define BENCH_DSP_VOICE_PEERS_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#if defined(VEK_HAVE_SPEEXDSP)
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#endif

#if defined(VEK_HAVE_WEBRTC_APM)
#include <memory>

#include "webrtc/modules/audio_processing/include/audio_processing.h"
#endif

#include "counter_reporter.h"
#include "echo_bench_scene.h"

#if defined(VEK_HAVE_SPEEXDSP)
// SpeexDSP's canceller (a filter of `tail` samples) and denoiser on frames of
// `n` samples, `frames` of them per iteration, an iteration being
// `seconds` of sound.
inline void SpeexEchoDenoisePerMic(benchmark::State& state, int32_t rate, int32_t n, int32_t tail,
                                   int frames, double seconds) {
  SpeexEchoState* echo = speex_echo_state_init(n, tail);
  int r = rate;
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
  SpeexPreprocessState* pre = speex_preprocess_state_init(n, rate);
  int on = 1;
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
  const EchoBenchScene scene(rate);
  std::vector<int16_t> out(n);
  int32_t at = 0;
  for (auto _ : state) {
    for (int k = 0; k < frames; ++k) {
      speex_echo_cancellation(echo, scene.mic.data() + at, scene.far.data() + at, out.data());
      speex_preprocess_run(pre, out.data());
      benchmark::DoNotOptimize(out.data());
      at = (at + n) % (rate - n);
    }
  }
  RealTimeShare(state, seconds);
  speex_preprocess_state_destroy(pre);
  speex_echo_state_destroy(echo);
}

// SpeexDSP's canceller (a quarter-second tail), with its preprocessor when
// `preprocess`, on two 10 ms frames per iteration of a tone heard back at a
// quarter of its level.
inline void SpeexQuarterEcho(benchmark::State& state, int32_t rate, bool preprocess) {
  const int32_t frame = rate / 50;
  SpeexEchoState* echo = speex_echo_state_init(frame / 2, rate / 4);
  int r = rate;
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
  SpeexPreprocessState* pre = speex_preprocess_state_init(frame / 2, rate);
  int on = 1;
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
  const std::vector<int16_t> far = ToneWithNoise(rate, rate, 1);
  std::vector<int16_t> mic(frame / 2), out(frame / 2);
  int32_t at = 0;
  for (auto _ : state) {
    for (int32_t half = 0; half < 2; ++half) {
      for (int32_t i = 0; i < frame / 2; ++i)
        mic[static_cast<size_t>(i)] = static_cast<int16_t>(far[static_cast<size_t>(at + i)] / 4);
      speex_echo_cancellation(echo, mic.data(), far.data() + at, out.data());
      if (preprocess) speex_preprocess_run(pre, out.data());
      at = (at + frame / 2) % (rate - frame);
    }
    benchmark::DoNotOptimize(out.data());
  }
  RealTimeShare(state, 0.020);
  speex_preprocess_state_destroy(pre);
  speex_echo_state_destroy(echo);
}
#endif

#if defined(VEK_HAVE_WEBRTC_APM)
// WebRTC's audio processing with its echo canceller (no drift compensation)
// and noise suppressor on.
inline std::unique_ptr<webrtc::AudioProcessing> WebrtcEchoDenoiser() {
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->echo_cancellation()->enable_drift_compensation(false);
  apm->echo_cancellation()->Enable(true);
  apm->noise_suppression()->Enable(true);
  return apm;
}

// WebRTC's canceller and suppressor, two of its 10 ms frames per iteration.
inline void WebrtcEchoDenoisePerMic(benchmark::State& state, int32_t rate) {
  std::unique_ptr<webrtc::AudioProcessing> apm = WebrtcEchoDenoiser();
  const int32_t n = rate / 100;
  const webrtc::StreamConfig cfg(rate, 1, false);
  const EchoBenchScene scene(rate);
  std::vector<float> f(n), m(n);
  int32_t at = 0;
  for (auto _ : state) {
    for (int half = 0; half < 2; ++half) {
      for (int32_t i = 0; i < n; ++i) f[i] = scene.far[at + i] / 32768.0f;
      float* fp[1] = {f.data()};
      apm->ProcessReverseStream(fp, cfg, cfg, fp);
      apm->set_stream_delay_ms(0);
      for (int32_t i = 0; i < n; ++i) m[i] = scene.mic[at + i] / 32768.0f;
      float* mp[1] = {m.data()};
      apm->ProcessStream(mp, cfg, cfg, mp);
      benchmark::DoNotOptimize(m.data());
      at = (at + n) % (rate - n);
    }
  }
  RealTimeShare(state, 0.020);
}
#endif

#endif  // BENCH_DSP_VOICE_PEERS_H
