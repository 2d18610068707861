// The NN library's echo canceller on an echo scene beside SpeexDSP's, in the
// same run: far-end voiced sound through a short decaying room response with
// near-end noise 30 dB under the echo, one microphone at 16 kHz. ERLE over
// the far-only part's second half is printed for the library's echo-cancelled
// output (output 2) and its primary output, and for SpeexDSP's canceller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "nn_test_util.h"
#include "trfw/testing.h"
#include "voice/sonvyre_lib_api.h"
#include "voice/vx_echo_peers.h"
#include "voice/vx_room_scenes.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
namespace rooms = vx::rooms;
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

// The network path's own suppression, records 11 and 13: the estimator
// (power smoothing 0.7, windows growing by 16 hops to 96, presence and
// noise smoothing 0.8 and 0.9, noise 1.5 x the power) and the gain
// (overestimation 0.9, instant rise, a 0.5, 4 leading bins) with the
// settings below: the presence threshold S / Smin (Q7, record 11 +40, +44,
// +48), the gain's floor (Q14, record 13 +38), fall (Q15, +42), offset
// (Q13, +44) and b (Q13, +48). The first is the tuning in use, chosen over
// the others on the tuning talkers
// (NetworkSuppressionTuningChosenOnTheRoomTalkers).
struct NetworkTuning {
  const char* name;
  uint32_t presence;
  int16_t floor, fall, offset, b;
};
constexpr NetworkTuning kNetworkTunings[] = {
    {"presence 1.5, floor 0.061, fall 0.3, offset 1.15, b 1.75", 192, 1000, 9830, 9421, 14336},
    {"presence 1.25, offset 1.1", 160, 1000, 9830, 9011, 14336},
    {"presence 2, floor 0.1, fall 0.1, offset 1, b 1", 256, 1638, 3277, 8192, 8192},
    {"presence 1.25, offset 1.1, floor 0.04", 160, 655, 9830, 9011, 14336},
};

void SetNetworkSuppression(Lib& lib, const NetworkTuning& t = kNetworkTunings[0]) {
  Bytes r11(NN_REC11_SIZE, 0);
  PutWord(r11, 0, 1u << 14);
  PutWord(r11, 52, 2000);  // presence ranges: below 2 kHz, below 5 kHz, the rest
  PutWord(r11, 56, 5000);
  const int16_t est[6] = {22938, 16, 96, 26214, 29491, 6144};
  for (int i = 0; i < 6; ++i) nn_test::PutHalf(r11, 60 + 2 * i, est[i]);
  for (int i = 0; i < 3; ++i) PutWord(r11, 40 + 4 * i, t.presence);
  EXPECT_EQ(lib.Set(11, r11), 0);
  Bytes r13(NN_REC13_SIZE, 0);
  PutWord(r13, 0, 1u << 12);
  PutWord(r13, 4, 500);
  PutWord(r13, 8, 1000);
  PutWord(r13, 12, 4000);
  for (int i = 0; i < 3; ++i) nn_test::PutHalf(r13, 16 + 2 * i, 29491);
  nn_test::PutHalf(r13, 22, 16384);
  const int16_t gain[7] = {4, t.floor, 32767, t.fall, t.offset, 16384, t.b};
  for (int i = 0; i < 7; ++i) nn_test::PutHalf(r13, 36 + 2 * i, gain[i]);
  EXPECT_EQ(lib.Set(13, r13), 0);
}

// The spectral path's suppressor, records 11 and 13: the noise update
// unscaled (record 11 +70: 1.0), the gain dividing by 4 x the noise
// magnitude in every range, half the old gain kept, new gain weight 1, with
// the floor (Q15, record 13 +38) and the offset (Q14, +44) below. The first
// is the tuning in use, chosen over the others on the tuning talkers
// (SpectralSuppressorTuningChosenOnTheRoomTalkers).
struct SpectralTuning {
  const char* name;
  int16_t floor, offset;
};
constexpr SpectralTuning kSpectralTunings[] = {
    {"floor 0.05, offset 0.375", 1638, 6144},
    {"floor 0.05, offset 0.25", 1638, 4096},
    {"floor 0.1, offset 0.25", 3277, 4096},
};

void SetSpectralSuppression(Lib& lib, const SpectralTuning& t = kSpectralTunings[0]) {
  Bytes r11(NN_REC11_SIZE, 0);
  nn_test::PutHalf(r11, 70, 4096);
  EXPECT_EQ(lib.Set(11, r11), 0);
  Bytes r13(NN_REC13_SIZE, 0);
  PutWord(r13, 4, 500);
  PutWord(r13, 8, 1000);
  PutWord(r13, 12, 4000);
  for (int i = 0; i < 3; ++i) nn_test::PutHalf(r13, 16 + 2 * i, 32767);
  nn_test::PutHalf(r13, 38, t.floor);
  nn_test::PutHalf(r13, 44, t.offset);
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

// The tunings of one run: the suppressors' records and the canceller's
// filter length (record 5 +40).
struct Tuning {
  int16_t filter;
  const NetworkTuning* network = &kNetworkTunings[0];
  const SpectralTuning* spectral = &kSpectralTunings[0];
};

Samples RunOursOn(const kit::FarEcho& s, uint32_t features, const Tuning& t) {
  const int16_t filter_length = t.filter;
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
      SetSpectralSuppression(lib, *t.spectral);
    } else {
      SetNetworkSuppression(lib, *t.network);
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

Samples RunOursOn(const kit::FarEcho& s, uint32_t features, int16_t filter_length) {
  return RunOursOn(s, features, Tuning{filter_length});
}

// The canceller's filter length (record 5) at each rate, and at 8 kHz with
// the canceller behind the converter pair (feature bit 6): chosen out of
// 100 to 800 taps as the shortest within 0.2 dB of the best mean ERLE on
// the tuning rooms (FilterLengthChosen.OnTheTuningRooms); every test but
// that one scores it on scenes that chose nothing.
struct FilterChoice {
  int32_t rate;
  uint32_t wide;
  int16_t filter;
};
constexpr FilterChoice kFilters[] = {
    {8000, 0, 200}, {8000, NN_FEAT_LEC_WIDE, 300}, {16000, 0, 300}, {48000, 0, 300}};

int16_t FilterFor(int32_t rate, uint32_t wide = 0) {
  for (const FilterChoice& c : kFilters) {
    if (c.rate == rate && c.wide == wide) return c.filter;
  }
  ADD_FAILURE() << "no filter length chosen for " << rate << " Hz";
  return 100;
}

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
// 14.9 and 15.0 dB. With the tunings chosen on the tuning rooms the
// spectral path reaches 22.5 and 23.7 dB (ERLE 30.8 and 26.6 dB, asserted
// with floors below those figures), the network path 15.5 and 18.9 dB (ERLE
// 26.9 and 22.7 dB); both asserted against SpeexDSP.
TEST(NnQuality, EchoSceneBesidePeers) {
  struct Case {
    int32_t rate;
    double erle_floor;
  };
  for (const Case& k : {Case{16000, 27.5}, Case{48000, 26.0}}) {
    SCOPED_TRACE(k.rate);
    const kit::FarEcho s = kit::EchoScene(k.rate);
    const int16_t filter = FilterFor(k.rate);
    const Figures ours =
        Score(s, RunOursOn(s, NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN, filter));
    std::printf("%5d Hz  NN: ERLE %5.1f dB, noise attenuation %5.1f dB\n", k.rate, ours.erle,
                ours.noise_atten);
    EXPECT_GT(ours.erle, k.erle_floor);
    EXPECT_GT(ours.noise_atten, 16.0);
    const Figures net =
        Score(s, RunOursOn(s, NN_FEAT_LEC | NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK, filter));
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
// past 2 s the output stays under the microphone at every level (ERLE 3.2,
// 2.7 and 2.0 dB with the 300 taps of 16 kHz, 18.75 ms of a room of RT60
// 250 ms behind 20 ms).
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
        kit::ErleDb(s.mic, RunOursOn(s, NN_FEAT_LEC, FilterFor(s.rate)), 2 * s.rate, s.far_only);
    std::printf("far end at %+5.1f dB: canceller alone, ERLE %5.1f dB\n", db, erle);
    EXPECT_GT(erle, 1.5);
  }
}

// The double-talk scene (far speech through a clipping loudspeaker and a
// room of RT60 250 ms behind 20 ms, near speech, pink noise and babble at 5
// and 15 dB SNR) at 16 and 48 kHz: the canceller, the spectral path and its
// suppressor beside SpeexDSP (canceller + preprocessor) and WebRTC, with
// the tunings chosen on the tuning rooms and talkers (16 kHz 5 dB, 16 kHz
// 15 dB, 48 kHz 5 dB, 48 kHz 15 dB). The spectral path keeps the near-only
// speech at -3.3, -1.4, -2.8 and -1.3 dB from the truth (WebRTC -3.3, -1.0,
// -3.3, -1.3; bound 3.5 dB) and takes the noise further down than SpeexDSP
// (21.2, 17.9, 19.0, 19.1 dB against 12.4, 10.1, 12.2, 10.0). The canceller
// with it, the room's tail reaching past its filter, takes the far-only
// part after 2 s 7.3, 4.6, 6.8 and 5.0 dB under the microphone (printed);
// with the echo post-filter the ERLE is 23.4, 17.8, 20.9 and 19.7 dB, past
// SpeexDSP's 17.3, 16.9, 15.2 and 12.7 (asserted), and the comfort noise
// gives back up to 0.7 dB of it. The network path with its own suppression
// (a unity mask model) and its echo post-filter reaches 17.8, 15.9, 16.6
// and 17.1 dB (asserted against SpeexDSP, or 15.5 dB where SpeexDSP is
// above that), near speech -2.1 to -1.2 dB, the noise 12.9, 14.8, 12.9 and
// 14.0 dB down (asserted against SpeexDSP, or 11.5 dB where SpeexDSP is
// above that).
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
          "NN", RunOursOn(s, NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN, FilterFor(s.rate)));
      EXPECT_LE(std::fabs(ours.speech_diff_db), 3.5);
      EXPECT_GT(ours.noise_segments, 0);
      const kit::DoubleTalkMeasure post =
          score("NN + echo post-filter",
                RunOursOn(s, NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN | NN_FEAT_POSTFILTER,
                          FilterFor(s.rate)));
      const kit::DoubleTalkMeasure post_cn =
          score("NN + echo post-filter + comfort noise",
                RunOursOn(s,
                          NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN | NN_FEAT_POSTFILTER |
                              NN_FEAT_COMFORT,
                          FilterFor(s.rate)));
      const kit::DoubleTalkMeasure net =
          score("NN network path",
                RunOursOn(s, NN_FEAT_LEC | NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK, FilterFor(s.rate)));
      const kit::DoubleTalkMeasure net_post =
          score("NN network path + echo post-filter",
                RunOursOn(s, NN_FEAT_LEC | NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK | NN_FEAT_POSTFILTER,
                          FilterFor(s.rate)));
      EXPECT_LE(std::fabs(post.speech_diff_db), 3.5);
      EXPECT_LE(std::fabs(post_cn.speech_diff_db), 3.5);
      const kit::DoubleTalkMeasure net_post_cn =
          score("NN network path + echo post-filter + comfort noise",
                RunOursOn(s,
                          NN_FEAT_LEC | NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK | NN_FEAT_POSTFILTER |
                              NN_FEAT_COMFORT,
                          FilterFor(s.rate)));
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
      EXPECT_GE(net_post.erle_db, std::min(speex.erle_db, 15.5));
      EXPECT_GE(net_post_cn.erle_db, std::min(speex.erle_db, 15.5));
      // The network path's noise drops 12.9 to 14.8 dB against SpeexDSP's
      // 10.0 to 12.4: the floor, where the peer is above it, is the figure
      // reached before these tunings (11.6 dB).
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
// 12.2 dB down, speech -0.7 and -1.3 dB). With the tunings chosen on the
// tuning talkers the network path lowers the noise by 11.1 and 11.6 dB
// (speech -1.6, -1.7), the spectral path by 19.5 and 17.4 dB (speech -1.3,
// -2.3), past the preprocessor (asserted). The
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
// pair (feature bit 6), with the filter lengths chosen on the tuning rooms
// (200 and 300 taps); both cancel the kit's echo scene at least as well as
// SpeexDSP's canceller. Floors below the figures reached, 26.5 and 22.2 dB.
TEST(NnQuality, EightKilohertzCancellerBehindTheConverterPair) {
  const kit::FarEcho s = kit::EchoScene(8000);
  struct Case {
    uint32_t wide;
    double floor;
  };
  for (const Case& k : {Case{0, 25.5}, Case{NN_FEAT_LEC_WIDE, 21.5}}) {
    const Samples out =
        RunOursOn(s, NN_FEAT_LEC | NN_FEAT_SPECTRAL | k.wide, FilterFor(8000, k.wide));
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

// ---- Tunings chosen on the room scenes, scored on others ----
// The tuning rooms (vx_room_scenes.h, seed 1): the far talker alone at -6
// dBFS through rooms of 6, 30 and 60 ms, then the near talker at -26 dBFS.
// The tuning talkers (seed 1, 16 kHz): the near talker alone at -26 dBFS
// (peak) after 2 s of pink noise, in noise at -50 and -60 dBFS RMS (about 4
// and 14 dB under the talker's active level). The held-out rooms (seed 2:
// other talkers and other tails) are of 20 and 45 ms with the far end at -3
// and -20 dBFS and talkers at -36 and -16 dBFS; they, the kit's echo,
// double-talk and noisy-speech scenes, choose nothing.
kit::FarEcho AsFarEcho(const rooms::RoomScene& r) {
  kit::FarEcho f;
  f.rate = r.spec.rate;
  f.far_only = r.far_end;
  f.total = r.total / (r.spec.rate / 50) * (r.spec.rate / 50);
  f.far = r.far;
  f.mic = r.mic;
  return f;
}

std::vector<rooms::RoomScene> TuningRooms(int32_t rate) {
  std::vector<rooms::RoomScene> out;
  for (double room : {6.0, 30.0, 60.0}) {
    rooms::RoomSpec spec;
    spec.rate = rate;
    spec.room_ms = room;
    spec.far_dbfs = -6;
    out.push_back(rooms::MakeRoomScene(spec));
  }
  return out;
}

std::vector<rooms::RoomScene> HeldOutRooms(int32_t rate) {
  struct Case {
    double room_ms, far_dbfs, talker_dbfs;
  };
  std::vector<rooms::RoomScene> out;
  for (const Case& c :
       {Case{20, -3, -36}, Case{45, -3, -16}, Case{20, -20, -16}, Case{45, -20, -36}}) {
    rooms::RoomSpec spec;
    spec.rate = rate;
    spec.room_ms = c.room_ms;
    spec.far_dbfs = c.far_dbfs;
    spec.talker_dbfs = c.talker_dbfs;
    spec.seed = 2;
    out.push_back(rooms::MakeRoomScene(spec));
  }
  return out;
}

// The room scene's echo-cancelled figures of `out` (the output's delay from
// the near talker's part).
rooms::EchoMeasure RoomEcho(const rooms::RoomScene& r, const Samples& out) {
  const int32_t lag = rooms::BestLag(r.mic, out, r.far_end, r.total, r.spec.rate / 100);
  return rooms::MeasureEcho(r, out, lag);
}

// The output's delay against the clean speech, by correlation (the framing
// and the network path's look-ahead), in steps of 16 samples up to 80 ms.
int32_t CleanDelay(const std::vector<double>& clean, const Samples& out) {
  int32_t delay = 0;
  double best = -1e300;
  for (int32_t d = 0; d <= 1280; d += 16) {
    double acc = 0;
    for (size_t i = 32000; i + d < out.size() && i < clean.size(); i += 4) {
      acc += clean[i] * out[i + d];
    }
    if (acc > best) {
      best = acc;
      delay = d;
    }
  }
  return delay;
}

// The tuning talkers as noisy speech (mix and clean speech, 16 kHz), made
// once for every tuning scored on them.
const std::vector<kit::NoisySpeech>& TuningTalkers() {
  static const std::vector<kit::NoisySpeech> talkers = [] {
    std::vector<kit::NoisySpeech> out;
    for (double noise : {-50.0, -60.0}) {
      rooms::RoomSpec spec;
      spec.rate = 16000;
      spec.far_dbfs = -100;
      spec.noise_dbfs = noise;
      spec.far_s = 2.0;
      spec.near_s = 6.0;
      const rooms::RoomScene r = rooms::MakeRoomScene(spec);
      const size_t n = static_cast<size_t>(r.total / 320 * 320);
      out.push_back({Samples(r.mic.begin(), r.mic.begin() + n),
                     std::vector<double>(r.talk.begin(), r.talk.begin() + n)});
    }
    return out;
  }();
  return talkers;
}

// A suppression path with a tuning on the tuning talkers: its mean noise
// drop, and whether the speech stays within 3 dB of the clean speech on
// every talker (the bound the tests below hold it to).
struct SuppressionScore {
  double noise_drop_db = 0;
  double worst_speech_db = 0;  // the speech's largest distance from the clean speech
  bool keeps_speech = true;
};
SuppressionScore ScoreSuppression(uint32_t features, const Tuning& t) {
  SuppressionScore score;
  const std::vector<kit::NoisySpeech>& talkers = TuningTalkers();
  for (const kit::NoisySpeech& talker : talkers) {
    kit::FarEcho s;
    s.rate = 16000;
    s.total = static_cast<int32_t>(talker.mix.size());
    s.mic = talker.mix;
    s.far.assign(talker.mix.size(), 0);
    const Samples out = RunOursOn(s, features, t);
    const kit::SuppressionMeasure m =
        kit::MeasureSuppression(talker, out, CleanDelay(talker.clean, out));
    score.noise_drop_db += m.noise_drop_db / static_cast<double>(talkers.size());
    score.worst_speech_db = std::max(score.worst_speech_db, std::fabs(m.speech_diff_db));
    score.keeps_speech = score.keeps_speech && std::fabs(m.speech_diff_db) <= 3.0;
  }
  return score;
}

// The choice of the tunings above, made again on the tuning scenes: the
// filter length of each rate is the shortest of 100 to 800 taps whose mean
// ERLE (output 0, canceller, spectral path and suppressor) over the tuning
// rooms is within 0.2 dB of the best; each suppressor's tuning is the one
// with the largest mean noise drop on the tuning talkers among those
// keeping the speech within 3 dB. The tunings in use must be those choices:
// a change of the library that moves a choice shows here, and the tuning is
// chosen again.
class FilterLengthChosen : public testing::TestWithParam<FilterChoice> {};

TEST_P(FilterLengthChosen, OnTheTuningRooms) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the choice runs 24 scenes a rate: the plain build makes it";
#endif
  const FilterChoice& c = GetParam();
  const std::vector<rooms::RoomScene> tuning = TuningRooms(c.rate);
  std::vector<double> erle;
  std::printf("%5d Hz%s, mean ERLE on the tuning rooms:", c.rate, c.wide != 0 ? " wide" : "");
  for (int16_t taps = 100; taps <= 800; taps += 100) {
    double e = 0;
    for (const rooms::RoomScene& r : tuning) {
      const Samples out =
          RunOursOn(AsFarEcho(r), NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN | c.wide, taps);
      e += RoomEcho(r, out).erle_db / static_cast<double>(tuning.size());
    }
    std::printf(" %d: %.1f", taps, e);
    erle.push_back(e);
  }
  std::printf(" dB\n");
  // The shortest filter within 0.2 dB of the best (a longer one costs
  // more and its gain is below what another scene moves).
  const double top = *std::max_element(erle.begin(), erle.end());
  const size_t shortest = static_cast<size_t>(
      std::find_if(erle.begin(), erle.end(), [&](double e) { return e >= top - 0.2; }) -
      erle.begin());
  EXPECT_EQ(100 * static_cast<int32_t>(shortest + 1), c.filter);
}

INSTANTIATE_TEST_SUITE_P(NnQuality, FilterLengthChosen, testing::ValuesIn(kFilters),
                         [](const testing::TestParamInfo<FilterChoice>& info) {
                           return "At" + std::to_string(info.param.rate) + "Hz" +
                                  (info.param.wide != 0 ? "Wide" : "");
                         });

// The index of the tuning a suppression path (`spectral` or not) would
// choose out of `count`, its scores printed.
size_t ChooseSuppression(bool spectral, size_t count) {
  const uint32_t features = NN_FEAT_NS_CHAIN | (spectral ? NN_FEAT_SPECTRAL : NN_FEAT_NETWORK);
  size_t best = count;
  double best_drop = -1e9;
  for (size_t i = 0; i < count; ++i) {
    Tuning t{FilterFor(16000)};
    const char* name = nullptr;
    if (spectral) {
      t.spectral = &kSpectralTunings[i];
      name = t.spectral->name;
    } else {
      t.network = &kNetworkTunings[i];
      name = t.network->name;
    }
    const SuppressionScore score = ScoreSuppression(features, t);
    std::printf("%s suppression, %s: noise lowered by %.1f dB, speech within %.1f dB\n",
                spectral ? "spectral" : "network", name, score.noise_drop_db,
                score.worst_speech_db);
    if (score.keeps_speech && score.noise_drop_db > best_drop) {
      best_drop = score.noise_drop_db;
      best = i;
    }
  }
  return best;
}

TEST(NnQuality, SpectralSuppressorTuningChosenOnTheRoomTalkers) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the choice runs 6 scenes: the plain build makes it";
#endif
  EXPECT_EQ(ChooseSuppression(true, std::size(kSpectralTunings)), 0u);
}

TEST(NnQuality, NetworkSuppressionTuningChosenOnTheRoomTalkers) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the choice runs 8 scenes: the plain build makes it";
#endif
  EXPECT_EQ(ChooseSuppression(false, std::size(kNetworkTunings)), 0u);
}

// The chosen tunings on the held-out rooms at 16 and 48 kHz (the canceller,
// the spectral path and its suppressor, output 0), beside SpeexDSP's
// canceller (tail 3/16 s) and WebRTC's on the same frames: the output is
// never louder than the microphone where the far end alone talks, nothing
// clips, and the ERLE holds the floor below (measured 11.0 to 13.6 dB at
// 16 kHz, 16.2 to 19.5 dB at 48 kHz; SpeexDSP 9.2 to 15.2 and 8.6 to 17.3,
// WebRTC with its suppression 23.5 to 44.1, printed).
TEST(NnQuality, HeldOutRoomsBesidePeers) {
#if defined(__SANITIZE_ADDRESS__)
  const std::vector<int32_t> rates = {16000};
#else
  const std::vector<int32_t> rates = {16000, 48000};
#endif
  for (int32_t rate : rates) {
    for (const rooms::RoomScene& r : HeldOutRooms(rate)) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, room " << r.spec.room_ms << " ms, far "
                                      << r.spec.far_dbfs << " dBFS");
      const kit::FarEcho s = AsFarEcho(r);
      const rooms::EchoMeasure ours = RoomEcho(
          r, RunOursOn(s, NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN, FilterFor(rate)));
      std::printf(
          "%5d Hz room %2.0f ms far %3.0f dBFS talker %3.0f dBFS: NN ERLE %5.1f dB, worst frame "
          "%+5.1f dB, clipped %d\n",
          rate, r.spec.room_ms, r.spec.far_dbfs, r.spec.talker_dbfs, ours.erle_db,
          ours.worst_frame_db, ours.clipped);
      EXPECT_LE(ours.worst_frame_db, 0.5);
      EXPECT_EQ(ours.clipped, 0);
      EXPECT_GE(ours.erle_db, 10.0);
#if defined(VEK_HAVE_SPEEXDSP)
      const rooms::EchoMeasure speex = RoomEcho(r, kit::RunSpeexEcho(s, false, rate * 3 / 16));
      std::printf("          SpeexDSP canceller: ERLE %5.1f dB, worst frame %+5.1f dB\n",
                  speex.erle_db, speex.worst_frame_db);
#endif
#if defined(VEK_HAVE_WEBRTC_APM)
      const rooms::EchoMeasure webrtc = RoomEcho(r, kit::RunWebrtcEcho(s, true));
      std::printf(
          "          WebRTC canceller + suppression: ERLE %5.1f dB, worst frame %+5.1f dB\n",
          webrtc.erle_db, webrtc.worst_frame_db);
#endif
    }
  }
}

}  // namespace
