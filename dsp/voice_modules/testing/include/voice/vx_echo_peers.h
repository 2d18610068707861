// The peers on the kit's echo scene (SpeexDSP's canceller, with or without
// its preprocessor, and WebRTC's audio processing), SpeexDSP's preprocessor
// alone, and the echo scene's two figures, for the quality tests that print a module beside them.
// Each peer is there where the test is built with it (vx_link_peers).
#pragma once

#include <cstdint>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

#if defined(VEK_HAVE_SPEEXDSP)
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#endif
#if defined(VEK_HAVE_WEBRTC_APM)
#include <memory>

#include "voice/vx_peers_common.h"
#include "webrtc/modules/audio_processing/include/audio_processing.h"
#endif

namespace vx::kit {

struct EchoFigures {
  double erle, noise_atten;
};

// ERLE over the far-only part from `erle_from`, and noise attenuation over
// the noise-only part after the echo tail (its first second left out).
inline EchoFigures ScoreEcho(const FarEcho& s, const std::vector<int16_t>& out, int32_t erle_from) {
  const int32_t f1 = s.far_only;
  const int32_t n0 = s.far_only + s.rate, n1 = s.total;
  return {ErleDb(s.mic, out, erle_from, f1), RmsDb(s.mic, n0, n1) - RmsDb(out, n0, n1)};
}
// The same with ERLE over the far-only part's second half (the cancellers
// have converged).
inline EchoFigures ScoreEcho(const FarEcho& s, const std::vector<int16_t>& out) {
  return ScoreEcho(s, out, s.far_only / 2);
}

#if defined(VEK_HAVE_SPEEXDSP)
// SpeexDSP's canceller in 10 ms frames with a `tail`-sample filter, and its
// preprocessor's suppression after it if `preprocess`. Any scene with rate,
// total, mic and far.
template <typename EchoScene>
std::vector<int16_t> RunSpeexEcho(const EchoScene& s, bool preprocess, int32_t tail) {
  const int32_t n = s.rate / 100;
  SpeexEchoState* echo = speex_echo_state_init(n, tail);
  int rate = s.rate;
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  SpeexPreprocessState* pre = nullptr;
  if (preprocess) {
    pre = speex_preprocess_state_init(n, s.rate);
    int on = 1;
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
  }
  std::vector<int16_t> out(static_cast<size_t>(s.total), 0);
  for (int32_t at = 0; at + n <= s.total; at += n) {
    speex_echo_cancellation(echo, s.mic.data() + at, s.far.data() + at, out.data() + at);
    if (pre != nullptr) speex_preprocess_run(pre, out.data() + at);
  }
  if (pre != nullptr) speex_preprocess_state_destroy(pre);
  speex_echo_state_destroy(echo);
  return out;
}

// SpeexDSP's preprocessor alone (noise suppression) on `x` in 10 ms frames;
// a last part frame stays as it is.
inline std::vector<int16_t> RunSpeexDenoise(int32_t rate, const std::vector<int16_t>& x) {
  const int32_t frame = rate / 100;
  SpeexPreprocessState* pre = speex_preprocess_state_init(frame, rate);
  int on = 1;
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
  std::vector<int16_t> out = x;
  for (size_t at = 0; at + static_cast<size_t>(frame) <= out.size();
       at += static_cast<size_t>(frame)) {
    speex_preprocess_run(pre, out.data() + at);
  }
  speex_preprocess_state_destroy(pre);
  return out;
}
#endif

#if defined(VEK_HAVE_WEBRTC_APM)
// WebRTC's echo canceller, and its noise suppression if `suppress_noise`.
// The scene's samples past its last whole 10 ms frame stay 0.
inline std::vector<int16_t> RunWebrtcEcho(const FarEcho& s, bool suppress_noise) {
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->echo_cancellation()->enable_drift_compensation(false);
  apm->echo_cancellation()->Enable(true);
  if (suppress_noise) apm->noise_suppression()->Enable(true);
  std::vector<int16_t> mic(s.mic.begin(), s.mic.begin() + s.total);
  std::vector<int16_t> far(s.far.begin(), s.far.begin() + s.total);
  return vx::peers::RunApm(*apm, mic, &far, s.rate);
}
#endif

}  // namespace vx::kit
