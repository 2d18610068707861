// RORIRA V2 on the kit's echo scene beside its peers, in the same run:
// far-end voiced sound through a decaying room response with near-end noise
// 30 dB under the echo (far-only part), then near-end noise alone (noise-only
// part), one microphone at 8, 16 and 48 kHz. ERLE over the far-only part and noise
// attenuation over the noise-only part are printed for RORIRA V2, SpeexDSP's
// echo canceller (alone, and with its preprocessor's suppression) and
// WebRTC's audio processing (echo canceller and noise suppression).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "voice/rorira_v2.h"
#include "voice/vx_echo_peers.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
using Samples = std::vector<int16_t>;

using Scene = kit::FarEcho;

struct InRecord {
  uint32_t samples;
  uint32_t stride;
  const int16_t* near;
  const int16_t* far[2];
};

// The library as the adapter drives it: memory protocol, then frames; the
// primary output. With `spectral_echo` the spectral echo suppressor takes the
// adaptive filters' place (record 11 with feature bit 0).
Samples RunOurs(const Scene& s, bool spectral_echo = false) {
  alignas(16) static uint8_t instance[RORIRA_V2_INSTANCE_SIZE];
  void* h = nullptr;
  uint32_t mode = 1, size = 0, got = 0;
  EXPECT_EQ(rorira_v2_init(&h, instance, sizeof(instance), &mode), 0);
  if (spectral_echo) {
    uint8_t features[16] = {};
    EXPECT_EQ(rorira_v2_get_param(h, 12, features, sizeof(features), &got), 0);
    features[0] |= 1u;
    EXPECT_EQ(rorira_v2_set_param(h, 11, features, sizeof(features)), 0);
    // The noise update then follows the microphone's powers from before the
    // echo suppression (bit 6 of record 17 bytes 64-65 clear), not the
    // suppressed spectrum.
    uint8_t ns[92] = {};
    EXPECT_EQ(rorira_v2_get_param(h, 18, ns, sizeof(ns), &got), 0);
    ns[64] &= static_cast<uint8_t>(~(1u << 6));
    EXPECT_EQ(rorira_v2_set_param(h, 17, ns, sizeof(ns)), 0);
  }
  rorira_v2_io_cfg_t io{10, 16, static_cast<uint32_t>(s.rate), 1, 1, 3, 2};
  EXPECT_EQ(rorira_v2_set_param(h, 0x200A, &io, sizeof(io)), 0);
  EXPECT_EQ(rorira_v2_get_param(h, 0x200E, &size, 4, &got), 0);
  std::vector<uint64_t> data(size / 8 + 1);
  rorira_v2_mem_t m{data.data(), size};
  EXPECT_EQ(rorira_v2_set_param(h, 0x200F, &m, sizeof(m)), 0);
  uint32_t scratch_size = 0;
  EXPECT_EQ(rorira_v2_get_param(h, 0x200C, &scratch_size, 4, &got), 0);
  std::vector<uint8_t> scratch(scratch_size);
  EXPECT_EQ(rorira_v2_set_param(h, 0x200D, scratch.data(), scratch_size), 0);
  const uint32_t n = static_cast<uint32_t>(s.rate / 100);
  Samples out(s.total, 0), lec(n), second(n);
  for (int32_t at = 0; at + static_cast<int32_t>(n) <= s.total; at += static_cast<int32_t>(n)) {
    sonvyre_out_desc_t o{n, 2, out.data() + at, second.data(), lec.data()};
    InRecord in{n, 2, s.mic.data() + at, {s.far.data() + at, nullptr}};
    EXPECT_EQ(rorira_v2_process(h, &o, sizeof(o), &in, sizeof(in)), 0);
  }
  return out;
}

using Figures = kit::EchoFigures;

TEST(RoriraQuality, EchoSceneBesidePeers) {
  for (int32_t rate : {8000, 16000, 48000}) {
    const Scene s = kit::EchoScene(rate);
    const Figures ours = kit::ScoreEcho(s, RunOurs(s));
    std::printf("%5d Hz  RORIRA V2: ERLE %5.1f dB, noise attenuation %5.1f dB\n", rate, ours.erle,
                ours.noise_atten);
    EXPECT_GT(ours.erle, 10.0) << rate;
    EXPECT_GT(ours.noise_atten, 10.0) << rate;
    const Figures spectral = kit::ScoreEcho(s, RunOurs(s, true));
    std::printf(
        "          RORIRA V2, spectral echo suppressor: ERLE %5.1f dB, noise "
        "attenuation %5.1f dB\n",
        spectral.erle, spectral.noise_atten);
    EXPECT_GT(spectral.erle, 10.0) << rate;
    EXPECT_GT(spectral.noise_atten, 10.0) << rate;
#if defined(VEK_HAVE_SPEEXDSP)
    const Figures speex = kit::ScoreEcho(s, kit::RunSpeexEcho(s, false, s.rate * 3 / 16));
    const Figures speex_pre = kit::ScoreEcho(s, kit::RunSpeexEcho(s, true, s.rate * 3 / 16));
    std::printf("          SpeexDSP canceller: ERLE %5.1f dB, noise attenuation %5.1f dB\n",
                speex.erle, speex.noise_atten);
    std::printf(
        "          SpeexDSP canceller + preprocessor: ERLE %5.1f dB, noise attenuation "
        "%5.1f dB\n",
        speex_pre.erle, speex_pre.noise_atten);
    // The echo against the canceller alone; the noise against the canceller
    // with its noise suppressor.
    EXPECT_GE(ours.erle, speex.erle) << rate;
    EXPECT_GE(spectral.erle, speex.erle) << rate;
    EXPECT_GE(spectral.noise_atten, speex_pre.noise_atten) << rate;
    EXPECT_GE(ours.noise_atten, speex_pre.noise_atten) << rate;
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

// All-zero input raises the mute detector's low flag.
TEST(RoriraQuality, SilentInputRaisesTheMuteFlag) {
  alignas(16) static uint8_t instance[RORIRA_V2_INSTANCE_SIZE];
  void* h = nullptr;
  uint32_t mode = 1, size = 0, got = 0;
  ASSERT_EQ(rorira_v2_init(&h, instance, sizeof(instance), &mode), 0);
  int16_t mute[10] = {1, 10, 16384, 0, 0, 50, 100, 0, 1000, 0};  // default thresholds
  ASSERT_EQ(rorira_v2_set_param(h, 0x100B, mute, sizeof(mute)), 0);
  rorira_v2_io_cfg_t io{10, 16, 16000, 1, 1, 1, 2};
  ASSERT_EQ(rorira_v2_set_param(h, 0x200A, &io, sizeof(io)), 0);
  ASSERT_EQ(rorira_v2_get_param(h, 0x200E, &size, 4, &got), 0);
  std::vector<uint64_t> data(size / 8 + 1);
  rorira_v2_mem_t m{data.data(), size};
  ASSERT_EQ(rorira_v2_set_param(h, 0x200F, &m, sizeof(m)), 0);
  Samples zeros(160, 0), out(160);
  uint8_t rec[12] = {};
  for (int f = 0; f < 30; ++f) {
    sonvyre_out_desc_t o{160, 2, out.data(), nullptr, nullptr};
    InRecord in{160, 2, zeros.data(), {nullptr, nullptr}};
    ASSERT_EQ(rorira_v2_process(h, &o, sizeof(o), &in, sizeof(in)), 0);
  }
  ASSERT_EQ(rorira_v2_get_param(h, 0x1012, rec, sizeof(rec), &got), 0);
  uint32_t low = 0;
  std::memcpy(&low, rec, 4);
  EXPECT_EQ(low, 1u);
}

}  // namespace
