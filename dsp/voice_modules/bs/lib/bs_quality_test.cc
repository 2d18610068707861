// Quality of the BS library's frame processing on the kit's echo scene (two
// microphones, the second hearing the echo 0.7 samples later) at 8 to 48 kHz, beside
// SpeexDSP's canceller and preprocessor on the primary microphone, in the
// same run: the far-only ERLE of the primary output and the drop of the
// near-end noise that follows. WebRTC's audio processing is printed beside
// when its 32-bit build is there, and so is the EF library on the same two
// microphones.
#include <gtest/gtest.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(VEK_HAVE_WEBRTC_APM)
#include "webrtc/modules/audio_processing/include/audio_processing.h"
#endif

#include "bs_status.h"
#include "bs_talker_scene.h"
#include "bs_test_fixture.h"
#include "ef_scene_run.h"
#include "voice/ef_lib.h"
#include "voice/vx_echo_peers.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
using bs_test::MakeTalkerScene;
using bs_test::TalkerScene;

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

// The EF library on the same microphones (the second 0.7 samples late) and
// far end, as the adapter drives it with its default tuning: its primary
// output.
std::vector<int16_t> RunEf(const kit::FarEcho& s) {
  static constexpr sonvyre_lib_api_t kEf = SONVYRE_LIB_API_TABLE(ef_lib);
  struct alignas(16) Instance {
    uint8_t bytes[EF_LIB_MEM_SIZE];
  };
  const auto instance = std::make_unique<Instance>();
  std::memset(instance.get(), 0, sizeof(Instance));
  void* h = nullptr;
  std::vector<int16_t> out(s.mic.size(), 0);
  if (kEf.init(&h, instance.get(), EF_LIB_MEM_SIZE, nullptr) != 0) return out;
  sonvyre_io_cfg_t io = {20, 16, static_cast<uint32_t>(s.rate), 2, 1, 3, 2};
  uint32_t size = 0, got = 0;
  if (kEf.set_param(h, SONVYRE_PID_IO_CFG, &io, sizeof(io)) != 0 ||
      kEf.get_param(h, SONVYRE_PID_DATA_SIZE, &size, 4, &got) != 0) {
    return out;
  }
  std::vector<uint64_t> data(size / 8 + 1, 0);
  uint32_t mem[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())), size};
  if (kEf.set_param(h, SONVYRE_PID_DATA_MEM, mem, sizeof(mem)) != 0) return out;
  return ef_test::ProcessFrames(kEf, h, s.rate, ef_test::SceneMics(s.mic, 2), {s.far}).primary;
}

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
    const Figures ef = kit::ScoreEcho(s, RunEf(s));
    std::printf("BS echo scene %5d Hz: EF library %.1f dB, %.1f dB\n", rate, ef.erle,
                ef.noise_atten);
    RecordProperty("bs_echo_" + std::to_string(rate),
                   std::to_string(ours.erle) + " " + std::to_string(ours.noise_atten) + " speex " +
                       std::to_string(speex.erle) + " " + std::to_string(speex.noise_atten));
    // Measured: 26.8 / 12.0 dB at 8 kHz (SpeexDSP 15.8 / 15.1 dB), 34.4 /
    // 12.9 dB at 16 kHz (18.6 / 14.9 dB), 31.6 / 4.2 dB at 32 kHz (24.4 /
    // 14.9 dB) and 33.5 / 1.6 dB at 48 kHz (21.2 / 15.0 dB), whose bands
    // above 8 kHz pass beside the suppression. The echo beats the peer at
    // every rate. The noise drop stays under the peer's with the default
    // comfort noise level (0.55): the noise it adds lies 16.5 dB under the
    // input noise, about as loud as what the gains leave of it, and holds the
    // drop at 12.9 dB at 16 kHz (14.8 dB at 0.25, the level PRO VC and PRO VR
    // take on the same chain). The floors hold what is reached. The EF
    // library beside: 33.3 / 15.2, 29.8 / 16.0, 24.4 / 16.5 and 25.1 / 17.5
    // dB.
    EXPECT_GE(ours.erle, 20);
    EXPECT_GE(ours.erle, speex.erle);
    EXPECT_GE(ours.noise_atten, rate >= 32000 ? 1 : rate == 16000 ? 12.5 : 11.5);
  }
}

// Read speech at both ends, 15 dB over pink noise and babble, at 16 kHz:
// the residual echo of the far-only part and the noise of the near-only part
// go down, and the near speech keeps its level within 3 dB. Measured: 5.4 dB
// ERLE (the echo path runs 150 ms past the canceller's 25 ms; without the
// far end in the suppression statistics -2.9 dB), 11.0 dB less noise, the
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

// The library with echo cancellation and the multi-microphone core on
// (global effect 3) and the direction settings for the scene's array
// (block 6): the hold detector on, the first direction window weighting
// the gains' time smoothing, the active configuration's pair the two
// microphones (the default's names microphones 3 and 0, which two
// microphones do not have, and scores nothing), and only the sector of the
// talker enabled. Outputs 0 (processed) and 2 (echo cancelled only).
class BsTalkers : public bs_test::BsLib {
 protected:
  // `more` changes block 6 further before it is sent.
  void Run(const TalkerScene& s, std::vector<int16_t>* out0, std::vector<int16_t>* out2,
           const std::function<void(std::vector<uint8_t>*)>& more = {}) {
    ASSERT_EQ(SetIo(static_cast<uint32_t>(s.rate)), 0);
    const uint32_t global = 3;
    ASSERT_EQ(Set(0x1009, &global, 4), 0);
    std::vector<uint8_t> b6;
    ASSERT_EQ(Get(7, &b6, 996), 0);
    bs_test::TuneForTalkerScene(&b6);
    if (more) more(&b6);
    ASSERT_EQ(Set(6, b6.data(), 996), 0);
    int32_t r = -1;
    const uint32_t size = DataSize(&r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(Install(size), 0);
    const size_t frame = static_cast<size_t>(s.rate / 50);
    std::vector<int16_t> m0 = s.mic[0], m1 = s.mic[1], far = s.far, out1(s.far.size());
    out0->assign(s.far.size(), 0);
    out2->assign(s.far.size(), 0);
    for (size_t at = 0; at + frame <= far.size(); at += frame) {
      sonvyre_in_desc_t in{static_cast<uint32_t>(frame), 2, {&m0[at], &m1[at], &far[at], nullptr}};
      sonvyre_out_desc_t od{static_cast<uint32_t>(frame), 2, &(*out0)[at], &out1[at], &(*out2)[at]};
      ASSERT_EQ(bs_test::kLib.process(h_, &od, 20, &in, 24), 0) << at;
    }
  }
};

// The talker, the interferer and the noise on the processed primary output,
// the echo on the echo-cancelled one, at 16 and 48 kHz; the first 0.2 s of
// every segment (1 s of the far end's) left out; a second instance gives
// the same samples. Measured: ERLE 22.8 and 28.4 dB; the talker 0.3 and
// 0.1 dB lower, the interferer 8.1 dB at both rates (0.3 and 0.1 dB, as the
// talker, without the hold detector or without the window's weighting);
// the noise 10.1 and 13.7 dB (1.6 dB at 48 kHz while the band above 8 kHz
// kept unity gain).
class BsTalkersRate : public BsTalkers, public ::testing::WithParamInterface<int32_t> {};

TEST_P(BsTalkersRate, TheInterfererIsLoweredMoreThanTheTalker) {
  const int32_t rate = GetParam();
  const TalkerScene s = MakeTalkerScene(rate);
  ASSERT_FALSE(s.far.empty()) << "no rendered speech";
  std::vector<int16_t> out0, out2;
  ASSERT_NO_FATAL_FAILURE(Run(s, &out0, &out2));
  bs_test::ExpectTalkerFigures("BS talkers", rate, bs_test::ScoreTalkerScene(s, rate, out0, out2));
  int32_t clipped = 0;
  for (int16_t v : out0) clipped += v == 32767 || v == -32768;
  EXPECT_EQ(clipped, 0);
  if (rate != 16000) return;  // once: the scene at 48 kHz costs three times as much
  std::vector<int16_t> again, again2;
  SetUp();
  ASSERT_NO_FATAL_FAILURE(Run(s, &again, &again2));
  EXPECT_EQ(again, out0);
}

INSTANTIATE_TEST_SUITE_P(Rates, BsTalkersRate, ::testing::Values(16000, 48000));

// The scene at 16 kHz with the steered separation (bit 4 of the direction
// record's word: the projection on the talker's direction becomes the
// primary spectrum the gains act on, at twice the copy's scale, which bit 21
// takes back), with it the equaliser (bits 0 and 10), and with the direction
// windows' spatial variant (bit 6 of the windows' word, both curves with
// bits 7 and 8); each held to the figures of the scene above. Measured:
// talker 0.9 dB, interferer 14.8 dB and noise 15.1 dB lower with the
// separation (without bit 21 the talker came out 5.0 dB louder); 0.3, 6.2
// and 9.2 dB with the spatial windows.
struct TalkerVariant {
  const char* name;
  std::function<void(std::vector<uint8_t>*)> more;
};

class BsTalkerVariants : public BsTalkers, public ::testing::WithParamInterface<TalkerVariant> {};

TEST_P(BsTalkerVariants, TheInterfererIsLoweredMoreThanTheTalker) {
  const int32_t rate = 16000;
  const TalkerScene s = MakeTalkerScene(rate);
  ASSERT_FALSE(s.far.empty()) << "no rendered speech";
  std::vector<int16_t> out0, out2;
  ASSERT_NO_FATAL_FAILURE(Run(s, &out0, &out2, GetParam().more));
  const bs_test::TalkerFigures f = bs_test::ScoreTalkerScene(s, rate, out0, out2);
  bs_test::ExpectTalkerFigures((std::string("BS talkers, ") + GetParam().name).c_str(), rate, f);
  EXPECT_LE(f.talker, 3);
  int32_t clipped = 0;
  for (int16_t v : out0) clipped += v == 32767 || v == -32768;
  EXPECT_EQ(clipped, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Talkers, BsTalkerVariants,
    ::testing::Values(TalkerVariant{"separation",
                                    [](std::vector<uint8_t>* b6) {
                                      bs_test::Wr32(b6, 644,
                                                    bs_test::Rd32(*b6, 644) | (1 << 4) | (1 << 21));
                                    }},
                      TalkerVariant{"separation and equaliser",
                                    [](std::vector<uint8_t>* b6) {
                                      bs_test::Wr32(b6, 644,
                                                    bs_test::Rd32(*b6, 644) | 1 | (1 << 4) |
                                                        (1 << 10) | (1 << 21));
                                    }},
                      TalkerVariant{"spatial windows",
                                    [](std::vector<uint8_t>* b6) {
                                      bs_test::Wr16(b6, 938,
                                                    static_cast<int16_t>(bs_test::Rd16(*b6, 938) |
                                                                         (1 << 6) | (3 << 7)));
                                    }}),
    [](const ::testing::TestParamInfo<TalkerVariant>& i) {
      std::string n = i.param.name;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// The direction estimator on the talker's segment of the scene, its busy
// count read from the debug map after every frame. With the built-in
// tuning alone the feature word (812) leaves the multi-microphone core off,
// so nothing is scored. With the core on (global effect 3) the default
// direction settings still score nothing: their active configuration (1)
// pairs microphones 3 and 0, and a pair naming a microphone the library
// does not have is skipped rather than read beyond the two spectra. Naming
// the two microphones in that pair (block 6) is all it takes for the
// estimator to become busy.
class BsDirection : public bs_test::BsLib {};

TEST_F(BsDirection, EstimatorBusyOnlyWithAPairOfItsMicrophones) {
  const TalkerScene s = MakeTalkerScene(16000);
  ASSERT_FALSE(s.far.empty()) << "no rendered speech";
  struct Case {
    const char* name;
    bool core;  // global effect 3
    bool pair;  // block 6 with pair (1, 0) in the active configuration
    bool busy;
  } cases[] = {
      {"built-in tuning", false, false, false},
      {"core on, default direction settings", true, false, false},
      {"core on, pair (1, 0)", true, true, true},
  };
  constexpr uint32_t kActive = BS_DEBUG_VALUES + 2 * 10, kBusyCount = BS_DEBUG_VALUES + 2 * 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(SetIo(16000), 0);
    if (c.core) {
      const uint32_t global = 3;
      ASSERT_EQ(Set(0x1009, &global, 4), 0);
    }
    std::vector<uint8_t> b6;
    ASSERT_EQ(Get(7, &b6, 996), 0);
    EXPECT_EQ(bs_test::Rd16(b6, 736), 3);  // the default's pair 0 of configuration 1
    EXPECT_EQ(bs_test::Rd16(b6, 738), 0);
    if (c.pair) {
      bs_test::Wr16(&b6, 736, 1);
      ASSERT_EQ(Set(6, b6.data(), 996), 0);
    }
    int32_t r = -1;
    const uint32_t size = DataSize(&r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(Install(size), 0);
    const size_t frame = 320;
    std::vector<int16_t> m0 = s.mic[0], m1 = s.mic[1], far = s.far, out(3 * frame);
    std::vector<uint8_t> dbg;
    int32_t most = 0;
    for (size_t at = static_cast<size_t>(s.far_at);
         at + frame <= static_cast<size_t>(s.interferer_at); at += frame) {
      sonvyre_in_desc_t in{static_cast<uint32_t>(frame), 2, {&m0[at], &m1[at], &far[at], nullptr}};
      sonvyre_out_desc_t od{static_cast<uint32_t>(frame), 2, &out[0], &out[frame], &out[2 * frame]};
      ASSERT_EQ(bs_test::kLib.process(h_, &od, 20, &in, 24), 0) << at;
      ASSERT_EQ(Get(0xEEEE, &dbg, 644), 0);
      most = std::max<int32_t>(most, bs_test::Rd16(dbg, kBusyCount));
    }
    EXPECT_EQ(bs_test::Rd16(dbg, kActive), dbg[BS_DEBUG_DOA] != 0 ? 1 : 0);
    std::printf("BS direction estimator, %s: largest busy count %d\n", c.name, most);
    if (c.busy) {
      EXPECT_GT(most, 50);
    } else {
      EXPECT_EQ(most, 0);
    }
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
