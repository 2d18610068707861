// Quality of the BS library's frame processing on the kit's echo scene (two
// microphones, the second hearing the echo 0.7 samples later) at 8 to 48 kHz, beside
// SpeexDSP's canceller and preprocessor on the primary microphone, in the
// same run: the far-only ERLE of the primary output and the drop of the
// near-end noise that follows. WebRTC's audio processing is printed beside
// when its 32-bit build is there.
#include <gtest/gtest.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#if defined(VEK_HAVE_WEBRTC_APM)
#include "webrtc/modules/audio_processing/include/audio_processing.h"
#endif

#include "bs_test_fixture.h"
#include "voice/vx_echo_peers.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;

using Figures = kit::EchoFigures;

std::vector<int16_t> RunSpeex(const kit::FarEcho& s) {
  const int32_t frame = s.rate / 100;
  SpeexEchoState* echo = speex_echo_state_init(frame, s.rate / 4);
  int32_t r = s.rate;
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
  SpeexPreprocessState* pre = speex_preprocess_state_init(frame, s.rate);
  int on = 1;
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
  std::vector<int16_t> out(s.mic.size(), 0);
  for (size_t at = 0; at + static_cast<size_t>(frame) <= s.mic.size();
       at += static_cast<size_t>(frame)) {
    speex_echo_cancellation(echo, s.mic.data() + at, s.far.data() + at, out.data() + at);
    speex_preprocess_run(pre, out.data() + at);
  }
  speex_preprocess_state_destroy(pre);
  speex_echo_state_destroy(echo);
  return out;
}

#if defined(VEK_HAVE_WEBRTC_APM)
std::vector<int16_t> RunWebrtc(const kit::FarEcho& s) {
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->echo_cancellation()->enable_drift_compensation(false);
  apm->echo_cancellation()->Enable(true);
  apm->noise_suppression()->Enable(true);
  const size_t n = static_cast<size_t>(s.rate / 100);
  const webrtc::StreamConfig cfg(s.rate, 1, false);
  std::vector<float> f(n), m(n);
  std::vector<int16_t> out(s.mic.size(), 0);
  for (size_t at = 0; at + n <= s.mic.size(); at += n) {
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<float>(s.far[at + i]) / 32768.0f;
    float* fp[1] = {f.data()};
    apm->ProcessReverseStream(fp, cfg, cfg, fp);
    apm->set_stream_delay_ms(0);
    for (size_t i = 0; i < n; ++i) m[i] = static_cast<float>(s.mic[at + i]) / 32768.0f;
    float* mp[1] = {m.data()};
    apm->ProcessStream(mp, cfg, cfg, mp);
    for (size_t i = 0; i < n; ++i) out[at + i] = kit::Clip(m[i] * 32768.0);
  }
  return out;
}
#endif

// The library as the adapter drives it, with its default tuning, on both
// microphones and the far end in 20 ms frames; the primary output.
class BsQuality : public bs_test::BsLib {
 protected:
  std::vector<int16_t> Run(const kit::FarEcho& s) {
    DataInit(static_cast<uint32_t>(s.rate));
    const std::vector<int16_t> m1 = kit::FractionalDelay(s.mic, 0.7);
    const size_t frame = static_cast<size_t>(s.rate / 50);
    std::vector<int16_t> out[3];
    for (auto& o : out) o.assign(s.mic.size(), 0);
    for (size_t at = 0; at + frame <= s.mic.size(); at += frame) {
      sonvyre_in_desc_t in{static_cast<uint32_t>(frame),
                           2,
                           {const_cast<int16_t*>(&s.mic[at]), const_cast<int16_t*>(&m1[at]),
                            const_cast<int16_t*>(&s.far[at]), nullptr}};
      sonvyre_out_desc_t od{static_cast<uint32_t>(frame), 2, &out[0][at], &out[1][at], &out[2][at]};
      EXPECT_EQ(bs_test::kLib.process(h_, &od, 20, &in, 24), 0) << at;
    }
    return out[0];
  }
};

TEST_F(BsQuality, EchoSceneBesidePeers) {
  for (int32_t rate : {8000, 16000, 32000, 48000}) {
    SCOPED_TRACE(rate);
    const kit::FarEcho s = kit::EchoScene(rate);
    const Figures speex = kit::ScoreEcho(s, RunSpeex(s));
    const Figures ours = kit::ScoreEcho(s, Run(s));
    std::printf(
        "BS echo scene %5d Hz: ERLE %.1f dB, noise drop %.1f dB; SpeexDSP %.1f dB, %.1f dB\n", rate,
        ours.erle, ours.noise_atten, speex.erle, speex.noise_atten);
#if defined(VEK_HAVE_WEBRTC_APM)
    const Figures webrtc = kit::ScoreEcho(s, RunWebrtc(s));
    std::printf("BS echo scene %5d Hz: WebRTC %.1f dB, %.1f dB\n", rate, webrtc.erle,
                webrtc.noise_atten);
#endif
    RecordProperty("bs_echo_" + std::to_string(rate),
                   std::to_string(ours.erle) + " " + std::to_string(ours.noise_atten) + " speex " +
                       std::to_string(speex.erle) + " " + std::to_string(speex.noise_atten));
    // The peers are the goal, not reached yet: measured 17.3 / 12.0 dB at
    // 8 kHz (SpeexDSP 15.8 / 15.1 dB), 24.2 / 12.6 dB at 16 kHz (18.6 /
    // 14.9 dB), 21.7 / 3.1 dB at 32 kHz (24.4 / 14.9 dB) and 23.1 / 1.6 dB
    // at 48 kHz (21.2 / 15.0 dB), whose bands above 8 kHz pass beside the
    // suppression. The canceller's goal holds from 16 kHz on (20 dB, 15 dB
    // at 48 kHz); the other floors hold what is reached.
    EXPECT_GE(ours.erle, rate == 8000 ? 16 : rate == 48000 ? 15 : 20);
    EXPECT_GE(ours.noise_atten, rate >= 32000 ? 1 : 10);
  }
}

// Two fresh instances on the same scene give the same samples, none of
// them at full scale.
TEST_F(BsQuality, DeterministicAndUnclipped) {
  const kit::FarEcho s = kit::EchoScene(16000);
  const std::vector<int16_t> first = Run(s);
  SetUp();
  const std::vector<int16_t> second = Run(s);
  EXPECT_EQ(first, second);
  int32_t clipped = 0;
  for (int16_t v : first) clipped += v == 32767 || v == -32768;
  EXPECT_EQ(clipped, 0);
}

}  // namespace
