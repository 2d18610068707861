// PRO VC on the kit's echo scene beside its peers, in the same run: far-end
// voiced sound through a decaying room response with near-end noise 30 dB
// under the echo (far-only part), then the near-end noise alone (noise-only
// part). The scene reaches three microphones at 16 kHz, and four with two
// far channels at 48 kHz, each a fraction of a sample later than the one
// before. ERLE over the far-only part and noise attenuation over the
// noise-only part are printed for the primary output, for SpeexDSP's echo
// canceller (alone, and with its preprocessor's suppression) and for
// WebRTC's audio processing, both on microphone 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "provc_lib_impl.h"
#include "voice/sonvyre_lib_api.h"
#include "voice/vx_echo_peers.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
using Samples = std::vector<int16_t>;
using Scene = kit::FarEcho;

struct Layout {
  int32_t rate;
  uint32_t near;
  uint32_t far;
  uint32_t features_on = 0;  // feature bits set on top of the defaults
  int16_t taps = 0;          // echo-canceller filter length, 0: the default
};

struct Output {
  Samples primary;
  uint32_t checksum = 0;
};

// The library as the adapter drives it: memory protocol, then 20 ms frames.
Output RunOurs(const Scene& s, const Layout& k) {
  alignas(16) static uint8_t instance[PROVC_LIB_MEM_SIZE];
  std::memset(instance, 0, sizeof(instance));
  void* h = nullptr;
  uint32_t size = 0, got = 0;
  EXPECT_EQ(provc_lib_init(&h, instance, sizeof(instance), nullptr), 0);
  provc_io_config_t io{20, 16, static_cast<uint32_t>(k.rate), k.near, k.far, 3, 2};
  EXPECT_EQ(provc_lib_set_param(h, SONVYRE_PID_IO_CFG, &io, sizeof(io)), 0);
  if (k.features_on != 0) {
    uint32_t general[7] = {};
    EXPECT_EQ(provc_lib_get_param(h, 3, general, sizeof(general), &got), 0);  // the default
    general[0] |= k.features_on;
    EXPECT_EQ(provc_lib_set_param(h, 2, general, sizeof(general)), 0);
  }
  if (k.taps != 0) {
    uint8_t lec[300];
    EXPECT_EQ(provc_lib_get_param(h, 5, lec, sizeof(lec), &got), 0);  // the default
    for (int32_t at : {40, 92, 144, 196, 248}) std::memcpy(lec + at, &k.taps, 2);
    EXPECT_EQ(provc_lib_set_param(h, 4, lec, sizeof(lec)), 0);
  }
  EXPECT_EQ(provc_lib_get_param(h, SONVYRE_PID_DATA_SIZE, &size, 4, &got), 0);
  std::vector<uint64_t> data(size / 8 + 1);
  uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())), size};
  EXPECT_EQ(provc_lib_set_param(h, SONVYRE_PID_DATA_MEM, rec, sizeof(rec)), 0);
  uint32_t scratch_size = 0;
  EXPECT_EQ(provc_lib_get_param(h, 0x200C, &scratch_size, 4, &got), 0);
  std::vector<uint64_t> scratch(scratch_size / 8 + 1);
  EXPECT_EQ(provc_lib_set_param(h, 0x200D, scratch.data(), scratch_size), 0);

  // Microphone c hears the scene c / 3 of a sample late; the second far
  // channel is the first at half level.
  std::vector<Samples> mics(k.near);
  for (uint32_t c = 0; c < k.near; ++c) {
    mics[c] = c == 0 ? s.mic : kit::FractionalDelay(s.mic, c / 3.0);
    mics[c].resize(s.mic.size());
  }
  Samples far2(s.far.size());
  for (size_t i = 0; i < far2.size(); ++i) far2[i] = static_cast<int16_t>(s.far[i] / 2);
  const int32_t n = s.rate / 50;
  Output r;
  r.primary.assign(s.total, 0);
  std::vector<Samples> work(6, Samples(n));
  Samples lec(n), nr(n);
  for (int32_t at = 0; at + n <= s.total; at += n) {
    sonvyre_in_desc_t in{};
    in.samples = static_cast<uint32_t>(n);
    in.bytes_per_sample = 2;
    for (uint32_t c = 0; c < k.near; ++c) {
      std::memcpy(work[c].data(), mics[c].data() + at, 2u * n);  // the library works in place
      in.ptrs[c] = work[c].data();
    }
    std::memcpy(work[4].data(), s.far.data() + at, 2u * n);
    std::memcpy(work[5].data(), far2.data() + at, 2u * n);
    in.ptrs[SONVYRE_MAX_NEAR_PTRS] = work[4].data();
    in.ptrs[SONVYRE_MAX_NEAR_PTRS + 1] = k.far > 1 ? work[5].data() : nullptr;
    sonvyre_out_desc_t o{static_cast<uint32_t>(n), 2, r.primary.data() + at, lec.data(), nr.data()};
    EXPECT_EQ(provc_lib_process(h, &o, 20, &in, 32), 0);
  }
  for (int16_t v : r.primary) r.checksum = r.checksum * 31u + static_cast<uint16_t>(v);
  return r;
}

using Figures = kit::EchoFigures;

TEST(ProvcQuality, EchoSceneBesidePeers) {
  // Measured: 34.8 dB ERLE and 16.2 dB less noise at 16 kHz (SpeexDSP with
  // its preprocessor 20.4 and 14.9), 36.5 and 19.3 at 48 kHz.
  struct Case {
    Layout setup;
    double min_erle;
  } cases[] = {{{16000, 3, 1}, 20.0}, {{48000, 4, 2}, 15.0}};
  for (const Case& c : cases) {
    const Layout& k = c.setup;
    SCOPED_TRACE(k.rate);
    const Scene s = kit::EchoScene(k.rate);
    const Output first = RunOurs(s, k);
    const Output second = RunOurs(s, k);
    EXPECT_EQ(first.checksum, second.checksum);
    EXPECT_EQ(first.primary, second.primary);
    const Figures ours = kit::ScoreEcho(s, first.primary);
    std::printf(
        "%5d Hz, %u microphones, %u far  PRO VC: ERLE %5.1f dB, noise attenuation %5.1f dB\n",
        k.rate, k.near, k.far, ours.erle, ours.noise_atten);
    EXPECT_GE(ours.erle, c.min_erle);
    EXPECT_GE(ours.noise_atten, 6.0);
#if defined(VEK_HAVE_SPEEXDSP)
    const Figures speex = kit::ScoreEcho(s, kit::RunSpeexEcho(s, false, s.rate * 3 / 16));
    const Figures speex_pre = kit::ScoreEcho(s, kit::RunSpeexEcho(s, true, s.rate * 3 / 16));
    std::printf("          SpeexDSP canceller: ERLE %5.1f dB, noise attenuation %5.1f dB\n",
                speex.erle, speex.noise_atten);
    // The echo against the canceller alone, the noise against the
    // canceller with the preprocessor, on microphone 0 at 16 kHz.
    if (k.rate == 16000) {
      EXPECT_GE(ours.erle, speex.erle);
      EXPECT_GE(ours.noise_atten, speex_pre.noise_atten);
    }
    std::printf(
        "          SpeexDSP canceller + preprocessor: ERLE %5.1f dB, noise attenuation "
        "%5.1f dB\n",
        speex_pre.erle, speex_pre.noise_atten);
#endif
#if defined(VEK_HAVE_WEBRTC_APM)
    const Figures webrtc = kit::ScoreEcho(s, kit::RunWebrtcEcho(s, true));
    std::printf(
        "          WebRTC canceller + suppression: ERLE %5.1f dB, noise attenuation "
        "%5.1f dB\n",
        webrtc.erle, webrtc.noise_atten);
#endif
  }
}

// At 8000 Hz the full-band echo path (feature bit 6) runs the canceller at
// twice the rate through the converters, the sub-band path on the 160-sample
// frame. With filters of the same span (200 taps at 16 kHz, 100 at 8 kHz)
// both cancel the echo alike, and the full-band path repeats itself bit for
// bit. Measured: 27.0 dB ERLE on the sub-band path, 27.3 on the full-band
// one.
TEST(ProvcQuality, EightKilohertzEchoPaths) {
  const Scene s = kit::EchoScene(8000);
  const Layout full_band{8000, 3, 1, 1u << 6, 200};
  const Output sub = RunOurs(s, {8000, 3, 1});
  const Output full = RunOurs(s, full_band);
  EXPECT_EQ(full.checksum, RunOurs(s, full_band).checksum);
  const Figures a = kit::ScoreEcho(s, sub.primary);
  const Figures b = kit::ScoreEcho(s, full.primary);
  std::printf(
      " 8000 Hz, 3 microphones, 1 far  PRO VC sub-band path: ERLE %5.1f dB, noise %5.1f dB\n",
      a.erle, a.noise_atten);
  std::printf("                                full-band path: ERLE %5.1f dB, noise %5.1f dB\n",
              b.erle, b.noise_atten);
  EXPECT_GE(b.erle, 20.0);
  EXPECT_GE(b.erle, a.erle - 3.0);
  EXPECT_GE(b.noise_atten, 6.0);
#if defined(VEK_HAVE_SPEEXDSP)
  const Figures speex = kit::ScoreEcho(s, kit::RunSpeexEcho(s, false, s.rate * 3 / 16));
  std::printf("          SpeexDSP canceller: ERLE %5.1f dB\n", speex.erle);
  EXPECT_GE(b.erle, speex.erle);
#endif
}

// Read speech in pink noise (5 dB SNR) at 16 kHz on three microphones, the
// far channel silent: the noise-only segments come out lower, the speech
// keeps its level and nothing clips, with the suppression chain alone and
// with the multi-microphone core's gains after it (which take more noise).
// SpeexDSP's preprocessor and WebRTC's noise suppression on microphone 0 are
// printed beside it.
TEST(ProvcQuality, SpeechInNoiseKeepsItsLevel) {
  const kit::NoisySpeech scene = kit::NoisySpeechScene(kit::PinkNoise(16000 * 12, 4242));
  ASSERT_GT(scene.mix.size(), 16000u * 3) << "no rendered speech";
  Scene s;
  s.rate = 16000;
  s.total = static_cast<int32_t>(scene.mix.size() / 320 * 320);
  s.mic.assign(scene.mix.begin(), scene.mix.begin() + s.total);
  s.far.assign(static_cast<size_t>(s.total), 0);
  auto measure = [&](const char* name, uint32_t features_on) {
    const Output out = RunOurs(s, {16000, 3, 1, features_on});
    int32_t delay = 0;
    double best = -1e300;
    for (int32_t d = 0; d <= 1280; d += 2) {
      double acc = 0;
      for (int32_t i = 32000; i + d < s.total; i += 4) acc += scene.clean[i] * out.primary[i + d];
      if (acc > best) {
        best = acc;
        delay = d;
      }
    }
    const kit::SuppressionMeasure m = kit::MeasureSuppression(scene, out.primary, delay);
    std::printf(
        "PRO VC%s, speech in pink noise: delay %d, noise lowered by %.1f dB, speech %+.1f dB, "
        "%d clipped\n",
        name, static_cast<int>(delay), m.noise_drop_db, m.speech_diff_db,
        static_cast<int>(m.clipped));
    EXPECT_GE(m.noise_drop_db, 6.0) << name;
    EXPECT_LE(std::fabs(m.speech_diff_db), 3.0) << name;
    EXPECT_EQ(m.clipped, 0) << name;
    return m;
  };
  const kit::SuppressionMeasure m = measure("", 0);
  // The multi-microphone stage and its core's gains on top.
  const kit::SuppressionMeasure core = measure(" with the core", PROVC_F_MM | PROVC_F_MM_CORE);
  EXPECT_GE(core.noise_drop_db, m.noise_drop_db);
#if defined(VEK_HAVE_SPEEXDSP)
  const Samples sp = kit::RunSpeexDenoise(16000, scene.mix);
  const kit::SuppressionMeasure ms = kit::MeasureSuppression(scene, sp, 0);
  std::printf("          SpeexDSP preprocessor: noise lowered by %.1f dB, speech %+.1f dB\n",
              ms.noise_drop_db, ms.speech_diff_db);
  EXPECT_GE(m.noise_drop_db, ms.noise_drop_db);
#endif
#if defined(VEK_HAVE_WEBRTC_APM)
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->noise_suppression()->Enable(true);
  const Samples wo = vx::peers::RunApm(*apm, scene.mix, nullptr, 16000);
  const kit::SuppressionMeasure mw = kit::MeasureSuppression(scene, wo, 0);
  std::printf("          WebRTC noise suppression: noise lowered by %.1f dB, speech %+.1f dB\n",
              mw.noise_drop_db, mw.speech_diff_db);
#endif
}

}  // namespace
