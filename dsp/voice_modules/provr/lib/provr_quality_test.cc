// PRO VR echo cancellation beside SpeexDSP and WebRTC (their i386 builds) on
// the same echo scene, in the same run.
#include <cmath>
#include <cstdio>

#include "provr_beam_scene.h"
#include "provr_test_fixture.h"
#include "voice/vx_echo_peers.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace provr_test {
namespace {

using Samples = std::vector<int16_t>;

// The scene's microphone on three near channels; the primary (output 0,
// the reference channel after the time-domain canceller and the spectral
// path) and the echo output (output 2). Far-only ERLE after 2 s.
TEST_F(ProvrFrame, EchoSceneErleBesideThePeers) {
  const vx::kit::FarEcho s = vx::kit::EchoScene(16000);
  ASSERT_GT(s.total, 0);
  SetBlock2(PROVR_F_LEC);
  Start(16000);
  const Channels near(3, Samples(s.mic.begin(), s.mic.begin() + s.total));
  const Samples far(s.far.begin(), s.far.begin() + s.total);
  const Channels out = Run(16000, near, far);
  const int32_t from = 2 * s.rate, to = s.far_only;
  const double primary = vx::kit::ErleDb(near[0], out[0], from, to);
  const double echo_out = vx::kit::ErleDb(near[0], out[2], from, to);
  std::printf("echo scene ERLE: primary %.1f dB, echo output %.1f dB\n", primary, echo_out);
  EXPECT_GE(echo_out, 20.0);
  // The suppression chain on the same scene.
  SetBlock2(PROVR_F_LEC | PROVR_F_SUPPRESS | PROVR_F_SUP_GATE);
  Start(16000);
  const double chain = vx::kit::ErleDb(near[0], Run(16000, near, far)[0], from, to);
  std::printf("                 primary with the suppression chain %.1f dB\n", chain);
  EXPECT_GE(chain, primary + 3.0);
#if defined(VEK_HAVE_SPEEXDSP)
  const double speex =
      vx::kit::ErleDb(s.mic, vx::kit::RunSpeexEcho(s, false, s.rate * 3 / 16), from, to);
  std::printf("                 SpeexDSP %.1f dB\n", speex);
  EXPECT_GE(primary, speex);
#endif
#if defined(VEK_HAVE_WEBRTC_APM)
  std::printf("                 WebRTC %.1f dB\n",
              vx::kit::ErleDb(s.mic, vx::kit::RunWebrtcEcho(s, false), from, to));
#endif
}

// The frequency-domain canceller on the same scene: the primary and the
// echo output (the canceller's spectrum of the reference channel).
TEST_F(ProvrFrame, FrequencyDomainCancellerOnTheEchoScene) {
  const vx::kit::FarEcho s = vx::kit::EchoScene(16000);
  ASSERT_GT(s.total, 0);
  SetBlock2(PROVR_F_LEC | PROVR_F_LEC_FD);
  Start(16000);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  ASSERT_NE(h->lec_fd, nullptr);
  const Channels near(3, Samples(s.mic.begin(), s.mic.begin() + s.total));
  const Samples far(s.far.begin(), s.far.begin() + s.total);
  const Channels out = Run(16000, near, far);
  const int32_t from = 2 * s.rate, to = s.far_only;
  const double primary = vx::kit::ErleDb(near[0], out[0], from, to);
  const double echo_out = vx::kit::ErleDb(near[0], out[2], from, to);
  std::printf("frequency-domain canceller ERLE: primary %.1f dB, echo output %.1f dB\n", primary,
              echo_out);
  EXPECT_GE(primary, 10.0);
  EXPECT_GE(echo_out, 10.0);
}

// The frequency-domain canceller on a white-noise echo at 16 kHz through a
// path short against the frame (48 taps), noise 30 dB below the echo: half
// the echo lies in the upper band, which the primary's filter spans (while
// it covered the lower band's bins only, at most 3 dB were cancelled).
TEST_F(ProvrFrame, FrequencyDomainCancellerOnAWhiteNoiseEcho) {
  SetBlock2(PROVR_F_LEC | PROVR_F_LEC_FD);
  Start(16000);
  const int32_t n = 6 * 16000;
  const Samples far = vx::kit::WhiteNoise16(n, 3000, 3);
  std::vector<double> h(48);
  for (int32_t k = 0; k < 48; ++k) {
    h[static_cast<size_t>(k)] = 0.4 * std::exp(-k / 8.0) * (k % 3 == 1 ? -1 : 1);
  }
  const Samples mic = vx::kit::AddNoiseBelow(vx::kit::Convolve(far, h), 30, 9);
  const Channels out = Run(16000, Channels(3, mic), far);
  const double primary = vx::kit::ErleDb(mic, out[0], 3 * 16000, n);
  std::printf("frequency-domain canceller, white-noise echo: ERLE %.1f dB\n", primary);
  EXPECT_GE(primary, 20.0);  // measured 25.5 dB (0.8 dB with the bin counts swapped)
}

// The suppression chain on the double-talk scene (15 dB SNR, the scene's
// microphone on three near channels): beside the time-domain canceller
// alone, it takes more of the residual echo over the far-only part and more
// of the noise over the near-only part, and keeps the near speech.
TEST_F(ProvrFrame, SuppressionChainOnTheDoubleTalkScene) {
  const std::vector<vx::kit::DoubleTalk> scenes = vx::kit::DoubleTalkScenes(16000, {15.0});
  ASSERT_EQ(scenes.size(), 1u) << "no rendered speech";
  const vx::kit::DoubleTalk& d = scenes[0];
  const Channels near(3, d.mic);
  auto score = [&](const char* name, uint32_t flags) {
    SetBlock2(flags);
    Start(16000);
    const Channels out = Run(16000, near, d.far);
    const int32_t delay = vx::kit::DoubleTalkDelay(d, out[0], d.rate / 10, d.rate / 1000);
    const vx::kit::DoubleTalkMeasure m = vx::kit::MeasureDoubleTalk(d, out[0], delay);
    std::printf(
        "double talk, %s: ERLE %.1f dB, noise drop %.1f dB (%d), near speech %+.1f dB (%d)\n", name,
        m.erle_db, m.noise_drop_db, m.noise_segments, m.speech_diff_db, m.speech_segments);
    return m;
  };
  const vx::kit::DoubleTalkMeasure lec = score("canceller", PROVR_F_LEC);
  const vx::kit::DoubleTalkMeasure chain =
      score("canceller and suppression chain", PROVR_F_LEC | PROVR_F_SUPPRESS | PROVR_F_SUP_GATE);
  EXPECT_GE(chain.erle_db, lec.erle_db - 0.5);
  EXPECT_GE(chain.noise_drop_db, lec.noise_drop_db + 3.0);
  EXPECT_GT(chain.speech_segments, 0);
  EXPECT_LE(std::fabs(chain.speech_diff_db), 3.0);
}

// Talker-to-noise on the steered-beam scene beside the peers' noise
// suppression on microphone 0 (SpeexDSP's preprocessor, WebRTC's noise
// suppression): each output against the talker as it carries it, the
// peers' against the talker at microphone 0 at their best lag up to 20 ms.
TEST_F(ProvrBeamFrame, TalkerToNoiseBesideThePeers) {
  const BeamScene b = MakeBeamScene();
  ConfigureBeamStage(b);
  const Samples out = Run(b.rate, b.near, {})[0];
  const double mic = TalkerToNoiseDb(b, b.near[0], b.talker[0]);
  const double ours = TalkerToNoiseDb(b, out, TalkerThroughTheFrame(b));
  std::printf("beam scene talker-to-noise: microphone 0 %.1f dB, PRO VR %.1f dB\n", mic, ours);
  EXPECT_GE(ours - mic, 1.0);
  // The gain path after the stage, its noise tracking gated by the activity
  // detector.
  SetUp();
  ConfigureBeamStage(b, GainPathOn);
  const Samples gained = Run(b.rate, b.near, {})[0];
  const double with_gains = TalkerToNoiseDb(b, gained, TalkerThroughTheFrame(b));
  std::printf("                            PRO VR with the gain path %.1f dB\n", with_gains);
  // The stage's noise-floor gain ahead of the gain path.
  SetUp();
  ConfigureBeamStage(b, [](std::vector<uint8_t>& p6) {
    NoiseFloorOn(p6);
    GainPathOn(p6);
  });
  const Samples floored = Run(b.rate, b.near, {})[0];
  const double with_floor = TalkerToNoiseDb(b, floored, TalkerThroughTheFrame(b));
  std::printf("                            with the stage's noise-floor gain too %.1f dB\n",
              with_floor);
  EXPECT_GE(with_gains - mic, 5.0);
  EXPECT_GE(with_floor - mic, 6.0);
#if defined(VEK_HAVE_SPEEXDSP)
  const Samples sp = vx::kit::RunSpeexDenoise(static_cast<int32_t>(b.rate), b.near[0]);
  const double speex = BestTalkerToNoiseDb(b, sp, b.talker[0], 320);
  std::printf("                            SpeexDSP preprocessor %.1f dB\n", speex);
  EXPECT_GE(with_floor, speex);
#endif
#if defined(VEK_HAVE_WEBRTC_APM)
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->noise_suppression()->Enable(true);
  const Samples wo = vx::peers::RunApm(*apm, b.near[0], nullptr, static_cast<int32_t>(b.rate));
  std::printf("                            WebRTC noise suppression %.1f dB\n",
              BestTalkerToNoiseDb(b, wo, b.talker[0], 320));
#endif
}

}  // namespace
}  // namespace provr_test
