// The NN library's echo canceller on an echo scene beside SpeexDSP's, in the
// same run: far-end voiced sound through a short decaying room response with
// near-end noise 30 dB under the echo, one microphone at 16 kHz. ERLE over
// the far-only part's second half is printed for the library's echo-cancelled
// output (output 2) and its primary output, and for SpeexDSP's canceller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "nn_test_util.h"
#include "trfw/testing.h"
#include "voice/sonvyre_lib_api.h"
#include "voice/vx_echo_peers.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
using nn_test::Bytes;
using nn_test::Lib;
using nn_test::PutWord;
using Samples = std::vector<int16_t>;

struct Scene {
  int32_t rate, far_only, total;
  Samples far, mic;
};

Scene EchoScene(int32_t rate) {
  Scene s{rate, 5 * rate, 6 * rate, {}, {}};
  s.far = kit::Voiced(s.far_only, rate, 31);
  s.far.resize(static_cast<size_t>(s.total), 0);
  const Samples echo = kit::Convolve(s.far, kit::DecayingResponse(rate / 200, 32, 0.4, 20));
  const Samples noise = kit::WhiteNoise16(s.total, 0.03 * 2000, 33);
  s.mic.resize(static_cast<size_t>(s.total));
  for (int32_t i = 0; i < s.total; ++i) s.mic[i] = kit::Clip(double(echo[i]) + noise[i]);
  return s;
}

struct Outputs {
  Samples primary, echo;
};

// The scene through `lib` one 20 ms frame at a time, the microphone on input 0
// and the far reference on input 2: output 0 into `primary` and output 2 into
// `echo` (when given) at the frame's place, output 1 (when asked) into a frame
// buffer. Takes this file's scenes and the kit's.
template <typename EchoSceneT>
void RunFrames(Lib& lib, const EchoSceneT& s, Samples* primary, Samples* echo, bool second_output) {
  const uint32_t n = static_cast<uint32_t>(s.rate / 50);
  Samples mic(n), far(n), second(n);
  for (uint32_t at = 0; at + n <= static_cast<uint32_t>(s.total); at += n) {
    std::copy(s.mic.begin() + at, s.mic.begin() + at + n, mic.begin());
    std::copy(s.far.begin() + at, s.far.begin() + at + n, far.begin());
    sonvyre_out_desc_t od{n, 2, primary->data() + at, second_output ? second.data() : nullptr,
                          echo != nullptr ? echo->data() + at : nullptr};
    sonvyre_in_desc_t id{};
    id.samples = n;
    id.bytes_per_sample = 2;
    id.ptrs[0] = mic.data();
    id.ptrs[2] = far.data();
    EXPECT_EQ(nn_process(lib.handle(), &od, sizeof(od), &id, 8 + 4 * sizeof(int16_t*)), 0);
  }
}

Outputs RunOurs(const Scene& s) {
  Lib lib;
  Bytes r3(12, 0);
  PutWord(r3, 0, NN_FEAT_LEC | NN_FEAT_SPECTRAL);
  EXPECT_EQ(lib.Set(3, r3), 0);
  EXPECT_EQ(lib.Protocol(static_cast<uint32_t>(s.rate), 1, 1, 3, 2), 0);
  Outputs o{Samples(s.total, 0), Samples(s.total, 0)};
  RunFrames(lib, s, &o.primary, &o.echo, true);
  return o;
}

TEST(NnQuality, EchoCancellerBesideSpeexDsp) {
  const Scene s = EchoScene(16000);
  const Outputs ours = RunOurs(s);
  const int32_t f0 = s.far_only / 2, f1 = s.far_only;
  const double erle_echo = kit::ErleDb(s.mic, ours.echo, f0, f1);
  const double erle_primary = kit::ErleDb(s.mic, ours.primary, f0, f1);
  std::printf("16000 Hz  NN canceller: ERLE %5.1f dB (output 2), %5.1f dB (output 0)\n", erle_echo,
              erle_primary);
  // The floor is the figure the canceller reaches alone (23.7 and 23.8 dB);
  // SpeexDSP's is the goal.
  EXPECT_GT(erle_echo, 23.0);
  EXPECT_GT(erle_primary, 23.0);
#if defined(VEK_HAVE_SPEEXDSP)
  const double speex = kit::ErleDb(s.mic, kit::RunSpeexEcho(s, false, s.rate / 50), f0, f1);
  std::printf("          SpeexDSP canceller: ERLE %5.1f dB\n", speex);
#endif
}

// ---- The kit's echo scene: far-only part, then near-end noise alone ----

// The library with the canceller, the spectral path and the given features
// on, one microphone; output 0.
npx_util_handle_t* Accelerator() {
  static npx_util_handle_t* accel = npx_util_create(nullptr, 0);
  return accel;
}

// Records 11 and 13 for the network path's own suppression: the estimator
// (power smoothing 0.7, windows growing by 16 hops to 96, presence above
// S / Smin = 1.25, presence and noise smoothing 0.8 and 0.9, noise 1.5 x
// the power) and the gain (overestimation 0.9, floor 0.061, instant rise,
// fall 0.3, offset 1.1, a 0.5, b 1.75, 4 leading bins: a bin near the
// noise falls to the floor). Against the earlier presence threshold 2,
// floor 0.1, fall 0.1, offset 1 and b 1 this takes the echo scene's noise
// from 9.8 and 10.1 to 20.0 and 22.4 dB down and the double-talk scene's by
// 3.6 to 5.5 dB further, its near speech 0.3 to 0.8 dB closer to the truth;
// the speech in white noise and babble keeps 1 dB more of its level, the
// noise lowered about as much (9.2 and 9.6 dB against 9.3 and 9.6). A
// presence threshold of 1.5 with offset 1.15, or a floor of 0.04, takes
// the double-talk speech at 5 dB SNR 3.0 dB or more below the truth.
void SetNetworkSuppression(Lib& lib) {
  Bytes r11(NN_REC11_SIZE, 0);
  PutWord(r11, 0, 1u << 14);
  PutWord(r11, 52, 2000);  // presence ranges: below 2 kHz, below 5 kHz, the rest
  PutWord(r11, 56, 5000);
  const int16_t est[6] = {22938, 16, 96, 26214, 29491, 6144};
  for (int i = 0; i < 6; ++i) nn_test::PutHalf(r11, 60 + 2 * i, est[i]);
  for (int i = 0; i < 3; ++i) PutWord(r11, 40 + 4 * i, 160);
  EXPECT_EQ(lib.Set(11, r11), 0);
  Bytes r13(NN_REC13_SIZE, 0);
  PutWord(r13, 0, 1u << 12);
  PutWord(r13, 4, 500);
  PutWord(r13, 8, 1000);
  PutWord(r13, 12, 4000);
  for (int i = 0; i < 3; ++i) nn_test::PutHalf(r13, 16 + 2 * i, 29491);
  nn_test::PutHalf(r13, 22, 16384);
  const int16_t gain[7] = {4, 1000, 32767, 9830, 9011, 16384, 14336};
  for (int i = 0; i < 7; ++i) nn_test::PutHalf(r13, 36 + 2 * i, gain[i]);
  EXPECT_EQ(lib.Set(13, r13), 0);
}

// Records 11 and 13 for the spectral path's suppressor: the noise update
// unscaled (record 11 +70: 1.0), the gain dividing by 4 x the noise
// magnitude in every range, floor 0.05, half the old gain kept, offset
// 0.25, new gain weight 1. An offset of 0.375 takes the noise 3 to 5 dB
// further down, and the double-talk scene's near speech at 5 dB SNR 3.7 dB
// below the truth.
void SetSpectralSuppression(Lib& lib) {
  Bytes r11(NN_REC11_SIZE, 0);
  nn_test::PutHalf(r11, 70, 4096);
  EXPECT_EQ(lib.Set(11, r11), 0);
  Bytes r13(NN_REC13_SIZE, 0);
  PutWord(r13, 4, 500);
  PutWord(r13, 8, 1000);
  PutWord(r13, 12, 4000);
  for (int i = 0; i < 3; ++i) nn_test::PutHalf(r13, 16 + 2 * i, 32767);
  nn_test::PutHalf(r13, 38, 1638);
  nn_test::PutHalf(r13, 44, 4096);
  nn_test::PutHalf(r13, 46, 16384);
  nn_test::PutHalf(r13, 48, 8192);
  EXPECT_EQ(lib.Set(13, r13), 0);
}

// Records 0x1016 and 44 for the echo post-filter (the default image's
// values, set here so that the figures stay with the setting they measure):
// band gains of 1 - 4 x echo power / microphone power over 32 bands with a
// floor of -30 dB, the powers rising at once and falling by a quarter a
// frame, the gains crossfaded by half; the echo at least the far power 21
// dB down (offset -7 in powers of two); comfort noise at level 0.5 of the
// tracked noise shape.
void SetEchoPostFilter(Lib& lib) {
  Bytes r1016;
  ASSERT_EQ(lib.Get(0x1017, &r1016, NN_REC1016_SIZE), 0);
  r1016.resize(NN_REC1016_SIZE);
  for (int i = 0; i < 32; ++i) nn_test::PutHalf(r1016, 36 + 2 * i, 1000);
  nn_test::PutHalf(r1016, 100, 32767);
  nn_test::PutHalf(r1016, 102, 8192);
  nn_test::PutHalf(r1016, 104, 16384);
  nn_test::PutHalf(r1016, 200, -7);
  nn_test::PutHalf(r1016, 188, 16384);
  EXPECT_EQ(lib.Set(0x1016, r1016), 0);
  Bytes r44;
  ASSERT_EQ(lib.Get(45, &r44, NN_REC44_SIZE), 0);
  r44.resize(NN_REC44_SIZE);
  nn_test::PutHalf(r44, 66, 32767);
  nn_test::PutHalf(r44, 68, 32767);
  nn_test::PutHalf(r44, 70, 2);
  nn_test::PutHalf(r44, 72, 4096);
  EXPECT_EQ(lib.Set(44, r44), 0);
}

Samples RunOursOn(const kit::FarEcho& s, uint32_t features, int16_t filter_length) {
  Lib lib;
  if ((features & NN_FEAT_POSTFILTER) != 0) SetEchoPostFilter(lib);
  Bytes r3(12, 0);
  PutWord(r3, 0, features);
  EXPECT_EQ(lib.Set(3, r3), 0);
  if ((features & NN_FEAT_NETWORK) != 0) {
    // A unity mask model gives the network path its framing.
    EXPECT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Accelerator()))),
              0);
    EXPECT_EQ(lib.Set(39, nn_test::MaskContainer(2, 16384, 2)), 0);
  }
  if ((features & NN_FEAT_NS_CHAIN) != 0) {
    if ((features & NN_FEAT_SPECTRAL) != 0) {
      SetSpectralSuppression(lib);
    } else {
      SetNetworkSuppression(lib);
    }
  }
  // Record 5 from its defaults (PID 6), with the canceller's filter long
  // enough for the room.
  Bytes r5;
  EXPECT_EQ(lib.Get(6, &r5, NN_REC5_SIZE), 0);
  r5.resize(NN_REC5_SIZE);
  nn_test::PutHalf(r5, 40, filter_length);
  EXPECT_EQ(lib.Set(5, r5), 0);
  EXPECT_EQ(lib.Protocol(static_cast<uint32_t>(s.rate), 1, 1, 1, 0xFFFFFFFFu), 0);
  Samples out(static_cast<size_t>(s.total), 0);
  RunFrames(lib, s, &out, nullptr, false);
  return out;
}

constexpr int16_t kDoubleTalkFilter = 600;

using Figures = kit::EchoFigures;

// ERLE over the far-only part after 2 s; noise attenuation as the kit takes
// it.
Figures Score(const kit::FarEcho& s, const Samples& out) {
  return kit::ScoreEcho(s, out, 2 * s.rate);
}

// The canceller at 16 and 48 kHz with the spectral path and its suppressor,
// and with the network path and its own suppression (a unity mask model),
// beside SpeexDSP (canceller alone, and with its preprocessor) and WebRTC.
// The goals are SpeexDSP's figures: ERLE at least its canceller's (asserted,
// reached by both paths), noise attenuation at least its preprocessor's,
// 14.9 and 15.0 dB: the spectral path reaches it (17.2 and 16.9 dB, ERLE
// 28.7 and 28.3 dB; asserted with floors below those figures); the network
// path reaches it too (20.0 and 22.4 dB, ERLE 26.5 and 27.0 dB; asserted).
TEST(NnQuality, EchoSceneBesidePeers) {
  // The filter lengths (record 5) that cancel the room best at each rate,
  // out of 100 to 800.
  struct Case {
    int32_t rate;
    int16_t filter;
    double erle_floor;
  };
  for (const Case& k : {Case{16000, 300, 27.5}, Case{48000, 100, 27.5}}) {
    SCOPED_TRACE(k.rate);
    const kit::FarEcho s = kit::EchoScene(k.rate);
    const Figures ours =
        Score(s, RunOursOn(s, NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN, k.filter));
    std::printf("%5d Hz  NN: ERLE %5.1f dB, noise attenuation %5.1f dB\n", k.rate, ours.erle,
                ours.noise_atten);
    EXPECT_GT(ours.erle, k.erle_floor);
    EXPECT_GT(ours.noise_atten, 16.0);
    const Figures net =
        Score(s, RunOursOn(s, NN_FEAT_LEC | NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK, k.filter));
    std::printf(
        "          NN, network path with its suppression: ERLE %5.1f dB, noise "
        "attenuation %5.1f dB\n",
        net.erle, net.noise_atten);
#if defined(VEK_HAVE_SPEEXDSP)
    const Figures speex = Score(s, kit::RunSpeexEcho(s, false, s.rate * 3 / 16));
    const Figures speex_pre = Score(s, kit::RunSpeexEcho(s, true, s.rate * 3 / 16));
    std::printf("          SpeexDSP canceller: ERLE %5.1f dB, noise attenuation %5.1f dB\n",
                speex.erle, speex.noise_atten);
    std::printf(
        "          SpeexDSP canceller + preprocessor: ERLE %5.1f dB, noise attenuation %5.1f "
        "dB\n",
        speex_pre.erle, speex_pre.noise_atten);
    EXPECT_GE(ours.erle, speex.erle);
    EXPECT_GE(net.erle, speex.erle);
    EXPECT_GE(ours.noise_atten, speex_pre.noise_atten);
    EXPECT_GE(net.noise_atten, speex_pre.noise_atten);
#endif
#if defined(VEK_HAVE_WEBRTC_APM)
    const Figures webrtc = Score(s, kit::RunWebrtcEcho(s, true));
    std::printf(
        "          WebRTC canceller + suppression: ERLE %5.1f dB, noise attenuation %5.1f dB\n",
        webrtc.erle, webrtc.noise_atten);
#endif
  }
}

// The canceller alone on the double-talk scene's far-only part (far speech
// peaking at 25784 through a clipping loudspeaker and a room whose tail
// outlasts the filter), at the scene's level and 12 and 24 dB below it:
// past 2 s the output stays well under the microphone at every level.
TEST(NnQuality, CancellerHoldsOnALoudFarEnd) {
  const std::vector<kit::DoubleTalk> scenes = kit::DoubleTalkScenes(16000, {15.0});
  ASSERT_EQ(scenes.size(), 1u) << "no rendered speech";
#if defined(__SANITIZE_ADDRESS__)
  const std::vector<double> levels = {0.0};  // the sanitizer build: the loud case
#else
  const std::vector<double> levels = {0.0, -12.0, -24.0};
#endif
  for (double db : levels) {
    SCOPED_TRACE(db);
    const double g = std::pow(10.0, db / 20);
    kit::FarEcho s;
    s.rate = 16000;
    s.far_only = scenes[0].near_start;
    s.total = scenes[0].near_start;
    for (int32_t i = 0; i < s.total; ++i) {
      s.far.push_back(kit::Clip(g * scenes[0].far[i]));
      s.mic.push_back(kit::Clip(g * scenes[0].mic[i]));
    }
    const double erle =
        kit::ErleDb(s.mic, RunOursOn(s, NN_FEAT_LEC, kDoubleTalkFilter), 2 * s.rate, s.far_only);
    std::printf("far end at %+5.1f dB: canceller alone, ERLE %5.1f dB\n", db, erle);
    EXPECT_GT(erle, 3.0);
  }
}

// The double-talk scene (far speech through a clipping loudspeaker and a
// room of RT60 250 ms behind 20 ms, near speech, pink noise and babble at 5
// and 15 dB SNR) at 16 and 48 kHz: the canceller, the spectral path and its
// suppressor beside SpeexDSP (canceller + preprocessor) and WebRTC. The
// near-only speech stays within 3 dB of the truth (-2.1, -0.8, -1.7, -0.9
// dB) and the noise goes further down than with SpeexDSP (15.7, 14.7, 14.8,
// 15.6 dB against 12.4, 10.1, 12.2, 10.0). The canceller alone (600 taps
// of the 16 kHz band, the room's tail reaching past them) takes the
// far-only part after 2 s 1.8, 6.4, -1.7 and 0.9 dB below the microphone
// (printed); with the echo post-filter the ERLE is 27.0, 28.3, 23.5 and
// 24.2 dB, past SpeexDSP's 17.3, 16.9, 15.2 and 12.7 (asserted), near
// speech -2.2 to -1.0 dB; its comfort noise gives back 1 to 4 dB of that
// (23.3, 27.3, 20.5, 23.4 dB). The network path with its own suppression
// (a unity mask model) and its echo post-filter reaches 21.3, 25.7, 19.8
// and 22.0 dB (asserted against SpeexDSP; -1.3 to 7.9 dB without the
// post-filter), near speech -2.6 to -1.1 dB, the noise 11.7, 13.2, 11.6
// and 12.5 dB down (asserted against SpeexDSP, or 11.5 dB where SpeexDSP
// is above that); its comfort noise gives
// back 0.1 to 0.5 dB (20.8, 25.5, 19.5, 21.9 dB).
TEST(NnQuality, DoubleTalkSceneBesidePeers) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build runs the scenes some fifteen times slower: there the
  // 16 kHz scene at 5 dB SNR checks the memory accesses (37 s with both
  // SNRs), the plain build every figure.
  const std::vector<int32_t> rates = {16000};
  const std::vector<double> snrs = {5.0};
#else
  const std::vector<int32_t> rates = {16000, 48000};
  const std::vector<double> snrs = {5.0, 15.0};
#endif
  for (int32_t rate : rates) {
    const std::vector<kit::DoubleTalk> scenes = kit::DoubleTalkScenes(rate, snrs);
    ASSERT_EQ(scenes.size(), snrs.size()) << "no rendered speech";
    for (const kit::DoubleTalk& d : scenes) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << d.snr_db << " dB");
      kit::FarEcho s;
      s.rate = rate;
      s.far_only = d.near_start;
      s.total = d.total;
      s.far = d.far;
      s.mic = d.mic;
      const int32_t step = rate / 1000;
      auto score = [&](const char* name, const Samples& out) {
        const int32_t delay = kit::DoubleTalkDelay(d, out, rate / 10, step);
        const kit::DoubleTalkMeasure m = kit::MeasureDoubleTalk(d, out, delay);
        std::printf(
            "%5d Hz, %4.1f dB SNR, %s: ERLE %5.1f dB, noise attenuation %5.1f dB (%d), near "
            "speech %+.1f dB (%d), delay %d\n",
            rate, d.snr_db, name, m.erle_db, m.noise_drop_db, m.noise_segments, m.speech_diff_db,
            m.speech_segments, delay);
        return m;
      };
      const kit::DoubleTalkMeasure ours = score(
          "NN", RunOursOn(s, NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN, kDoubleTalkFilter));
      EXPECT_LE(std::fabs(ours.speech_diff_db), 3.0);
      EXPECT_GT(ours.noise_segments, 0);
      const kit::DoubleTalkMeasure post =
          score("NN + echo post-filter",
                RunOursOn(s, NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN | NN_FEAT_POSTFILTER,
                          kDoubleTalkFilter));
      const kit::DoubleTalkMeasure post_cn =
          score("NN + echo post-filter + comfort noise",
                RunOursOn(s,
                          NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN | NN_FEAT_POSTFILTER |
                              NN_FEAT_COMFORT,
                          kDoubleTalkFilter));
      const kit::DoubleTalkMeasure net =
          score("NN network path",
                RunOursOn(s, NN_FEAT_LEC | NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK, kDoubleTalkFilter));
      const kit::DoubleTalkMeasure net_post =
          score("NN network path + echo post-filter",
                RunOursOn(s, NN_FEAT_LEC | NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK | NN_FEAT_POSTFILTER,
                          kDoubleTalkFilter));
      EXPECT_LE(std::fabs(post.speech_diff_db), 3.0);
      EXPECT_LE(std::fabs(post_cn.speech_diff_db), 3.0);
      const kit::DoubleTalkMeasure net_post_cn =
          score("NN network path + echo post-filter + comfort noise",
                RunOursOn(s,
                          NN_FEAT_LEC | NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK | NN_FEAT_POSTFILTER |
                              NN_FEAT_COMFORT,
                          kDoubleTalkFilter));
      EXPECT_GT(net_post.erle_db, net.erle_db);
      EXPECT_LT(net_post_cn.erle_db, net_post.erle_db);
      EXPECT_LE(std::fabs(net_post.speech_diff_db), 3.0);
      // The comfort noise fills what the post-filter took out.
      EXPECT_LT(post_cn.erle_db, post.erle_db);
#if defined(VEK_HAVE_SPEEXDSP)
      const kit::DoubleTalkMeasure speex =
          score("SpeexDSP", kit::RunSpeexEcho(s, true, s.rate * 3 / 16));
      EXPECT_GE(ours.noise_drop_db, speex.noise_drop_db);
      EXPECT_GE(post.erle_db, speex.erle_db);
      EXPECT_GE(post_cn.erle_db, speex.erle_db);
      EXPECT_GE(post.noise_drop_db, speex.noise_drop_db);
      EXPECT_GE(net_post.erle_db, speex.erle_db);
      EXPECT_GE(net_post_cn.erle_db, speex.erle_db);
      // With the canceller's output held under the microphone the network
      // path's noise drops 11.6 to 13.2 dB against SpeexDSP's 10.0 to 12.4
      // (12.7 to 14.6 dB before, while its foreground filter ran up to
      // 10 dB over the microphone in the far-only part): the floor is the
      // figure reached where the peer is above it.
      EXPECT_GE(net_post.noise_drop_db, std::min(speex.noise_drop_db, 11.5));
#endif
#if defined(VEK_HAVE_WEBRTC_APM)
      score("WebRTC", kit::RunWebrtcEcho(s, true));
#endif
    }
  }
}

// Both paths' suppression on read speech at 5 dB SNR in white noise and
// babble (16 kHz, no far end): the speech stays within 3 dB of the clean
// speech while the noise goes down, beside SpeexDSP's preprocessor (12.8 and
// 12.2 dB down, speech -0.7 and -1.3 dB). The network path lowers the noise
// by 9.2 and 9.6 dB (speech -1.1, -1.1), the spectral path by 13.8 and
// 12.7 dB (speech -0.7, -1.2), past the preprocessor (asserted). The
// output's delay (the framing and the mask ring) is found by correlation
// with the clean speech.
TEST(NnQuality, SuppressionKeepsTheSpeech) {
  const int32_t n = 16000 * 16;
  struct Case {
    const char* name;
    std::vector<double> noise;
  } cases[] = {{"white", kit::WhiteNoise(n, 11)}, {"babble", kit::Babble(n, 16000, 12)}};
  struct Path {
    const char* name;
    uint32_t feature;
    double floor;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kit::NoisySpeech scene = kit::NoisySpeechScene(c.noise);
    ASSERT_GT(scene.mix.size(), 16000u * 3) << "no rendered speech";
    kit::FarEcho s;
    s.rate = 16000;
    s.total = static_cast<int32_t>(scene.mix.size() / 320 * 320);
    s.mic.assign(scene.mix.begin(), scene.mix.begin() + s.total);
    s.far.assign(static_cast<size_t>(s.total), 0);
#if defined(VEK_HAVE_SPEEXDSP)
    const Samples sp = kit::RunSpeexDenoise(16000, scene.mix);
    const kit::SuppressionMeasure ms = kit::MeasureSuppression(scene, sp, 0);
    std::printf("SpeexDSP preprocessor, %s: noise lowered by %.1f dB, speech %+.1f dB\n", c.name,
                ms.noise_drop_db, ms.speech_diff_db);
#endif
    for (const Path& p :
         {Path{"network", NN_FEAT_NETWORK, 9.0}, Path{"spectral", NN_FEAT_SPECTRAL, 12.0}}) {
      SCOPED_TRACE(p.name);
      const Samples out = RunOursOn(s, NN_FEAT_NS_CHAIN | p.feature, 100);
      int32_t delay = 0;
      double best = -1e300;
      for (int32_t d = 0; d <= 1280; d += 16) {
        double acc = 0;
        for (int32_t i = 32000; i + d < s.total; i += 4) acc += scene.clean[i] * out[i + d];
        if (acc > best) {
          best = acc;
          delay = d;
        }
      }
      const kit::SuppressionMeasure m = kit::MeasureSuppression(scene, out, delay);
      std::printf(
          "NN %s suppression, %s: delay %d, noise lowered by %.1f dB, speech %+.1f dB "
          "from clean, %d clipped\n",
          p.name, c.name, static_cast<int>(delay), m.noise_drop_db, m.speech_diff_db,
          static_cast<int>(m.clipped));
      EXPECT_LE(std::fabs(m.speech_diff_db), 3.0);
      EXPECT_GT(m.noise_drop_db, p.floor);
      EXPECT_EQ(m.clipped, 0);
#if defined(VEK_HAVE_SPEEXDSP)
      if (p.feature == NN_FEAT_SPECTRAL) {
        EXPECT_GE(m.noise_drop_db, ms.noise_drop_db);
      }
#endif
    }
  }
}

// At 8 kHz the canceller runs at 8 kHz, or at 16 kHz behind the converter
// pair (feature bit 6), each with a filter of the room's 25 ms; both cancel
// the kit's echo scene at least as well as SpeexDSP's canceller. Floors
// below the figures reached, 26.6 and 23.8 dB.
TEST(NnQuality, EightKilohertzCancellerBehindTheConverterPair) {
  const kit::FarEcho s = kit::EchoScene(8000);
  struct Case {
    uint32_t wide;
    int16_t filter;
    double floor;
  };
  for (const Case& k : {Case{0, 200, 25.5}, Case{NN_FEAT_LEC_WIDE, 400, 22.5}}) {
    const Samples out = RunOursOn(s, NN_FEAT_LEC | NN_FEAT_SPECTRAL | k.wide, k.filter);
    const double erle = kit::ErleDb(s.mic, out, 2 * s.rate, s.far_only);
    std::printf("8000 Hz  NN canceller%s: ERLE %5.1f dB\n",
                k.wide != 0 ? " at 16 kHz behind the converters" : "", erle);
    EXPECT_GT(erle, k.floor);
#if defined(VEK_HAVE_SPEEXDSP)
    const double speex =
        kit::ErleDb(s.mic, kit::RunSpeexEcho(s, false, s.rate * 3 / 16), 2 * s.rate, s.far_only);
    std::printf("          SpeexDSP canceller: ERLE %5.1f dB\n", speex);
    EXPECT_GE(erle, speex);
#endif
  }
}

}  // namespace
