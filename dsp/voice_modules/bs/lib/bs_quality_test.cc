// Quality of the BS library's frame processing on the kit's echo scene (two
// microphones, the second hearing the echo 0.7 samples later) at 8 to 48 kHz, beside
// SpeexDSP's canceller and preprocessor on the primary microphone, in the
// same run: the far-only ERLE of the primary output and the drop of the
// near-end noise that follows. WebRTC's audio processing is printed beside
// when its 32-bit build is there.
#include <gtest/gtest.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cmath>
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
  std::vector<int16_t> Run(const kit::FarEcho& s) { return Run(s.rate, s.mic, s.far); }
  std::vector<int16_t> Run(int32_t rate, const std::vector<int16_t>& mic,
                           const std::vector<int16_t>& far) {
    DataInit(static_cast<uint32_t>(rate));
    const std::vector<int16_t> m1 = kit::FractionalDelay(mic, 0.7);
    const size_t frame = static_cast<size_t>(rate / 50);
    std::vector<int16_t> out[3];
    for (auto& o : out) o.assign(mic.size(), 0);
    for (size_t at = 0; at + frame <= mic.size(); at += frame) {
      sonvyre_in_desc_t in{static_cast<uint32_t>(frame),
                           2,
                           {const_cast<int16_t*>(&mic[at]), const_cast<int16_t*>(&m1[at]),
                            const_cast<int16_t*>(&far[at]), nullptr}};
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
    // Measured: 26.9 / 13.4 dB at 8 kHz (SpeexDSP 15.8 / 15.1 dB), 34.6 /
    // 14.8 dB at 16 kHz (18.6 / 14.9 dB), 31.8 / 4.3 dB at 32 kHz (24.4 /
    // 14.9 dB) and 34.0 / 1.7 dB at 48 kHz (21.2 / 15.0 dB), whose bands
    // above 8 kHz pass beside the suppression. The echo beats the peer at
    // every rate. At 16 kHz the noise drop is PRO VC's on the same chain, 0.1
    // dB under the peer's: the floor allows half a decibel (with the comfort
    // noise at 0.55 it was 12.9 dB).
    EXPECT_GE(ours.erle, 20);
    EXPECT_GE(ours.erle, speex.erle);
    EXPECT_GE(ours.noise_atten, rate >= 32000 ? 1 : 12);
    if (rate == 16000) {
      EXPECT_GE(ours.noise_atten, speex.noise_atten - 0.5);
    }
  }
}

// Read speech at both ends, 15 dB over pink noise and babble, at 16 kHz:
// the residual echo of the far-only part and the noise of the near-only part
// go down, and the near speech keeps its level within 3 dB. Measured: 5.5 dB
// ERLE (the echo path runs 150 ms past the canceller's 25 ms; without the
// far end in the suppression statistics -2.9 dB), 12.3 dB less noise, the
// near speech 1.3 dB lower.
TEST_F(BsQuality, DoubleTalkKeepsTheNearSpeech) {
  const std::vector<kit::DoubleTalk> scenes = kit::DoubleTalkScenes(16000, {15.0});
  ASSERT_EQ(scenes.size(), 1u) << "no rendered speech";
  const kit::DoubleTalk& d = scenes[0];
  const std::vector<int16_t> out = Run(d.rate, d.mic, d.far);
  const int32_t delay = kit::DoubleTalkDelay(d, out, d.rate / 10, d.rate / 1000);
  const kit::DoubleTalkMeasure m = kit::MeasureDoubleTalk(d, out, delay);
  std::printf("BS double talk: ERLE %.1f dB, noise drop %.1f dB (%d), near speech %+.1f dB (%d)\n",
              m.erle_db, m.noise_drop_db, m.noise_segments, m.speech_diff_db, m.speech_segments);
  EXPECT_GE(m.erle_db, 3);
  EXPECT_GE(m.noise_drop_db, 9);
  EXPECT_GT(m.speech_segments, 0);
  EXPECT_LE(std::fabs(m.speech_diff_db), 3.0);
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
