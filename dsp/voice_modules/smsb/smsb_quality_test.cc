// Echo-cancellation quality on the kit's echo scene at every rate, one
// microphone, on both canceller paths, beside SpeexDSP's canceller on the
// same signals in the same run. The loudspeaker plays noise mostly below
// 8 kHz (the canceller's band at 32 and 48 kHz); the room is a decaying
// 64 ms response and the microphone adds noise 30 dB below the echo. ERLE is taken over the last
// three seconds, where only the far end talks. Noise suppression is scored
// on steady noise at the microphone, beside SpeexDSP's preprocessor. WebRTC's
// audio processing (its echo canceller, and its noise suppressor) is printed
// beside both when its 32-bit build is there.
#include <gtest/gtest.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#if defined(VEK_HAVE_WEBRTC_APM)
#include "webrtc/modules/audio_processing/include/audio_processing.h"
#endif

#include "smsb_test_util.h"
#include "voice/smsb.h"
#include "voice/vx_echo_peers.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
using smsb_test::Bytes;
using smsb_test::PutHalf;
using smsb_test::PutWord;
using smsb_test::SmsbLib;

// Noise with little power above 8 kHz: 8 kHz noise held over rate / 8000
// samples, then smoothed by a moving average of the same length.
std::vector<int16_t> FarEnd(int32_t n, int32_t rate) {
  const int32_t span = rate / 8000;
  const std::vector<int16_t> base = kit::WhiteNoise16(n / span + 1, 3000, 3);
  std::vector<int16_t> held(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    held[static_cast<size_t>(i)] = base[static_cast<size_t>(i / span)];
  if (span == 1) return held;
  std::vector<int16_t> out(static_cast<size_t>(n));
  int32_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    sum += held[static_cast<size_t>(i)];
    if (i >= span) sum -= held[static_cast<size_t>(i - span)];
    out[static_cast<size_t>(i)] = static_cast<int16_t>(sum / span);
  }
  return out;
}

// ERLE below `hz` (7.5 kHz by default) over [from, to): both signals through
// one linear-phase low-pass (a Blackman-windowed sinc of `taps` taps), the
// filter's run-in taken before `from`.
double LowBandErleDb(const std::vector<int16_t>& mic, const std::vector<int16_t>& residual,
                     int32_t rate, int32_t from, int32_t to, double hz = 7500.0,
                     int32_t kTaps = 255) {
  std::vector<double> h(static_cast<size_t>(kTaps));
  const double fc = hz / rate;
  for (int32_t i = 0; i < kTaps; ++i) {
    const double m = i - (kTaps - 1) / 2.0;
    const double sinc = m == 0 ? 2 * fc : std::sin(2 * M_PI * fc * m) / (M_PI * m);
    const double w = 0.42 - 0.5 * std::cos(2 * M_PI * i / (kTaps - 1)) +
                     0.08 * std::cos(4 * M_PI * i / (kTaps - 1));
    h[static_cast<size_t>(i)] = sinc * w;
  }
  auto power = [&](const std::vector<int16_t>& x) {
    double p = 1e-9;
    for (int32_t n = from; n < to; ++n) {
      double y = 0;
      for (int32_t i = 0; i < kTaps; ++i)
        y += h[static_cast<size_t>(i)] * x[static_cast<size_t>(n - i)];
      p += y * y;
    }
    return p;
  };
  return 10 * std::log10(power(mic) / power(residual));
}

// The library's outputs: `outputs` channels; with `secondary` >= 0 the
// secondary-output record (0x10961) asks for the echo-cancelled copy there.
// With `wholeBand` the band-limit rates of the analysis settings (0x1097A
// words 9 and 10, twice each value) are the full rate: the canceller covers
// every bin instead of those up to 8 kHz.
std::vector<std::vector<int16_t>> RunSmsbOutputs(int32_t rate, int16_t path,
                                                 const std::vector<int16_t>& far,
                                                 const std::vector<int16_t>& mic, uint32_t flags,
                                                 int outputs, int secondary,
                                                 bool wholeBand = false) {
  SmsbLib lib;
  EXPECT_EQ(lib.SetIo(rate, 1, 1, outputs), 0);
  Bytes f(12);
  PutWord(f, 0, flags);
  EXPECT_EQ(lib.Set(0x10983, f), 0);
  EXPECT_EQ(lib.SetHalf(0x1007, path), 0);
  EXPECT_EQ(lib.SetHalf(0x1005, 0), 0);  // the scene's echo has no bulk delay
  if (wholeBand) {
    Bytes b = lib.Get(0x1097A, 1024);
    PutHalf(b, 18, rate / 2);
    PutHalf(b, 20, rate / 2);
    EXPECT_EQ(lib.Set(0x1097A, b), 0);
  }
  if (secondary >= 0) {
    Bytes s(4);
    PutHalf(s, 0, 1);
    PutHalf(s, 2, secondary);
    EXPECT_EQ(lib.Set(0x10961, s), 0);
  }
  EXPECT_EQ(lib.Build(), 0);
  std::vector<uint64_t> scratch(SMSB_SCRATCH_SIZE / 8 + 1);
  EXPECT_EQ(lib.SetMemory(0x201C, scratch.data(), SMSB_SCRATCH_SIZE), 0);
  const size_t n = static_cast<size_t>(rate / 50);
  std::vector<std::vector<int16_t>> out(3, std::vector<int16_t>(mic.size(), 0));
  std::vector<int16_t> nearBuf(n), farBuf(n);
  for (size_t at = 0; at + n <= mic.size(); at += n) {
    std::copy(mic.begin() + static_cast<std::ptrdiff_t>(at),
              mic.begin() + static_cast<std::ptrdiff_t>(at + n), nearBuf.begin());
    std::copy(far.begin() + static_cast<std::ptrdiff_t>(at),
              far.begin() + static_cast<std::ptrdiff_t>(at + n), farBuf.begin());
    SmsbInputFrame in{static_cast<uint32_t>(n),
                      static_cast<uint32_t>(n),
                      0,
                      {nearBuf.data(), farBuf.data(), nullptr}};
    SmsbOutputFrame of{0, 0, {out[0].data() + at, out[1].data() + at, out[2].data() + at}};
    EXPECT_EQ(smsb_process(lib.handle(), &of, &in, sizeof(of), sizeof(in), 0, 0), 0);
  }
  out.resize(static_cast<size_t>(outputs));
  return out;
}

std::vector<int16_t> RunSmsb(int32_t rate, int16_t path, const std::vector<int16_t>& far,
                             const std::vector<int16_t>& mic, uint32_t flags = SMSB_F_EC,
                             bool wholeBand = false) {
  return RunSmsbOutputs(rate, path, far, mic, flags, 1, -1, wholeBand)[0];
}

// The default feature flags: canceller, suppressor, residual-echo stages and
// comfort noise.
constexpr uint32_t kDefaultFlags = 0x318;

std::vector<int16_t> RunSpeex(int32_t rate, const std::vector<int16_t>& far,
                              const std::vector<int16_t>& mic) {
  const int32_t frame = rate / 100;
  SpeexEchoState* echo = speex_echo_state_init(frame, rate / 4);  // 250 ms tail
  int32_t r = rate;
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
  std::vector<int16_t> out(mic.size(), 0);
  for (size_t at = 0; at + static_cast<size_t>(frame) <= mic.size();
       at += static_cast<size_t>(frame)) {
    speex_echo_cancellation(echo, mic.data() + at, far.data() + at, out.data() + at);
  }
  speex_echo_state_destroy(echo);
  return out;
}

// SpeexDSP's canceller followed by its preprocessor (noise suppression, fed
// the canceller's state for its residual-echo suppression).
std::vector<int16_t> RunSpeexWithPreprocess(int32_t rate, const std::vector<int16_t>& far,
                                            const std::vector<int16_t>& mic) {
  const int32_t frame = rate / 100;
  SpeexEchoState* echo = speex_echo_state_init(frame, rate / 4);
  int32_t r = rate;
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
  SpeexPreprocessState* pre = speex_preprocess_state_init(frame, rate);
  int on = 1;
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
  std::vector<int16_t> out(mic.size(), 0);
  for (size_t at = 0; at + static_cast<size_t>(frame) <= mic.size();
       at += static_cast<size_t>(frame)) {
    speex_echo_cancellation(echo, mic.data() + at, far.data() + at, out.data() + at);
    speex_preprocess_run(pre, out.data() + at);
  }
  speex_preprocess_state_destroy(pre);
  speex_echo_state_destroy(echo);
  return out;
}

#if defined(VEK_HAVE_WEBRTC_APM)
// WebRTC's audio processing in 10 ms frames: its echo canceller (with its
// own residual suppression) when `echo`, its noise suppressor when `noise`.
std::vector<int16_t> RunWebrtc(int32_t rate, const std::vector<int16_t>& far,
                               const std::vector<int16_t>& mic, bool echo, bool noise) {
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->echo_cancellation()->enable_drift_compensation(false);
  apm->echo_cancellation()->Enable(echo);
  apm->noise_suppression()->Enable(noise);
  const size_t n = static_cast<size_t>(rate / 100);
  const webrtc::StreamConfig cfg(rate, 1, false);
  std::vector<float> f(n), m(n);
  std::vector<int16_t> out(mic.size(), 0);
  for (size_t at = 0; at + n <= mic.size(); at += n) {
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<float>(far[at + i]) / 32768.0f;
    float* fp[1] = {f.data()};
    apm->ProcessReverseStream(fp, cfg, cfg, fp);
    apm->set_stream_delay_ms(0);
    for (size_t i = 0; i < n; ++i) m[i] = static_cast<float>(mic[at + i]) / 32768.0f;
    float* mp[1] = {m.data()};
    apm->ProcessStream(mp, cfg, cfg, mp);
    for (size_t i = 0; i < n; ++i) out[at + i] = kit::Clip(m[i] * 32768.0);
  }
  return out;
}
#endif

// One run a rate and canceller path (each within a minute under the
// sanitizers).
class SmsbErle : public ::testing::TestWithParam<std::tuple<int32_t, int16_t>> {};

TEST_P(SmsbErle, EchoReturnLossEnhancementBesideSpeex) {
  const int32_t rate = std::get<0>(GetParam());
  const int16_t path = std::get<1>(GetParam());
  const int32_t n = 8 * rate;
  const std::vector<int16_t> far = FarEnd(n, rate);
  const std::vector<double> h = kit::DecayingResponse(rate * 64 / 1000, 7, 0.3, rate / 100.0);
  const std::vector<int16_t> mic = kit::AddNoiseBelow(kit::Convolve(far, h), 30, 9);
  const std::vector<int16_t> speexOut = RunSpeex(rate, far, mic);
  const double speex = kit::ErleDb(mic, speexOut, 5 * rate, 8 * rate);
  const double speexAll =
      kit::ErleDb(mic, RunSpeexWithPreprocess(rate, far, mic), 5 * rate, 8 * rate);
  std::printf("ERLE %5d Hz: SpeexDSP canceller and preprocessor %.1f dB\n", rate, speexAll);
#if defined(VEK_HAVE_WEBRTC_APM)
  const double webrtc =
      kit::ErleDb(mic, RunWebrtc(rate, far, mic, true, false), 5 * rate, 8 * rate);
  std::printf("ERLE %5d Hz: WebRTC %.1f dB\n", rate, webrtc);
  RecordProperty("erle_webrtc_" + std::to_string(rate), std::to_string(webrtc));
#endif
  SCOPED_TRACE(std::to_string(rate) + " path " + std::to_string(path));
  const std::vector<int16_t> oursOut = RunSmsb(rate, path, far, mic);
  const double ours = kit::ErleDb(mic, oursOut, 5 * rate, 8 * rate);
  const double all =
      kit::ErleDb(mic, RunSmsb(rate, path, far, mic, kDefaultFlags), 5 * rate, 8 * rate);
  std::printf("ERLE %5d Hz path %d: SM SB %.1f dB, SpeexDSP %.1f dB; every stage %.1f dB\n", rate,
              path, ours, speex, all);
  RecordProperty("erle_" + std::to_string(rate) + "_" + std::to_string(path),
                 std::to_string(ours) + " speex " + std::to_string(speex));
  if (rate <= 16000) {
    // The whole band is the canceller's: at least the peer, the canceller
    // alone and with every stage beside the peer's preprocessor.
    EXPECT_GE(ours, speex);
    EXPECT_GE(all, speexAll);
  } else {
    // Only the bins up to 8 kHz are cancelled, on either path; the floors
    // are below the figures reached (21 and 39 dB; the peer cancels the
    // whole band: 29 dB, 43 dB with its preprocessor). The loudspeaker's
    // noise keeps 22-23 dB of its power above 8 kHz, which bounds the
    // canceller's figure over the whole band; below 7.5 kHz the
    // quarter-band canceller alone is at least the peer's there (32.4
    // and 33.5 dB against 32.0 and 32.4). The whole-band filter reaches
    // 31.9 dB at 32 kHz and 33.1 dB at 48 kHz there, within half a dB
    // of the peer.
    EXPECT_GT(ours, 20.0);
    EXPECT_GT(all, 37.0);
    const double oursLow = LowBandErleDb(mic, oursOut, rate, 5 * rate, 8 * rate);
    const double speexLow = LowBandErleDb(mic, speexOut, rate, 5 * rate, 8 * rate);
    std::printf("ERLE %5d Hz path %d below 7.5 kHz: SM SB %.1f dB, SpeexDSP %.1f dB\n", rate, path,
                oursLow, speexLow);
    RecordProperty("erle_low_band_" + std::to_string(rate) + "_" + std::to_string(path),
                   std::to_string(oursLow) + " speex " + std::to_string(speexLow));
    if (path == 0) {
      EXPECT_GE(oursLow, speexLow);
    } else {
      EXPECT_GE(oursLow, speexLow - 0.5);
    }
    // With the canceller over every bin: at least the peer with every
    // stage, and the canceller alone at least the peer's on the
    // quarter-band path (the whole-band filter: 29.3 and 29.2 dB at 32
    // and 48 kHz against the peer's 29.3 and 28.8 dB).
    const double oursWhole =
        kit::ErleDb(mic, RunSmsb(rate, path, far, mic, SMSB_F_EC, true), 5 * rate, 8 * rate);
    const double allWhole =
        kit::ErleDb(mic, RunSmsb(rate, path, far, mic, kDefaultFlags, true), 5 * rate, 8 * rate);
    std::printf(
        "ERLE %5d Hz path %d, canceller over every bin: SM SB %.1f dB; every stage "
        "%.1f dB\n",
        rate, path, oursWhole, allWhole);
    RecordProperty("erle_whole_band_" + std::to_string(rate) + "_" + std::to_string(path),
                   std::to_string(oursWhole) + " all " + std::to_string(allWhole));
    EXPECT_GE(allWhole, speexAll);
    if (path == 0) {
      EXPECT_GE(oursWhole, speex);
    } else {
      EXPECT_GE(oursWhole, speex - 0.5);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RatesAndPaths, SmsbErle,
                         ::testing::Combine(::testing::Values(8000, 16000, 32000, 48000),
                                            ::testing::Values(int16_t{0}, int16_t{1})));

// The scenes below run once a rate (each within a minute under the
// sanitizers).
class SmsbAtRate : public ::testing::TestWithParam<int32_t> {};

INSTANTIATE_TEST_SUITE_P(Rates, SmsbAtRate, ::testing::Values(8000, 16000, 32000, 48000));

// The kit's echo scene of voiced sound: five seconds of gliding-pitch voiced
// far-end sound through a decaying 25 ms room response, the microphone's
// noise 30 dB under the echo, then three seconds of that noise alone. ERLE
// over the far-only part's second half with the canceller alone, beside
// SpeexDSP's canceller; noise attenuation over the noise-only part (after
// the echo tail) with every default stage on, beside SpeexDSP's canceller
// with its preprocessor. WebRTC's canceller with its suppressor is printed
// beside both (its ERLE includes its own residual suppression, as SM SB's
// figure with every stage does).
TEST_P(SmsbAtRate, VoicedEchoSceneBesidePeers) {
  const int32_t rate = GetParam();
  const kit::FarEcho scene = kit::EchoScene(rate);
  const int32_t farOnly = scene.far_only, n = scene.total;
  const std::vector<int16_t>& far = scene.far;
  const std::vector<int16_t>& mic = scene.mic;
  auto erle = [&](const std::vector<int16_t>& out) {
    return kit::ErleDb(mic, out, farOnly / 2, farOnly);
  };
  auto atten = [&](const std::vector<int16_t>& out) {
    return kit::RmsDb(mic, farOnly + rate, n) - kit::RmsDb(out, farOnly + rate, n);
  };
  const double speexErle = erle(RunSpeex(rate, far, mic));
  const double speexAtten = atten(RunSpeexWithPreprocess(rate, far, mic));
  std::printf(
      "voiced echo scene %5d Hz: SpeexDSP ERLE %.1f dB, with its preprocessor noise "
      "attenuation %.1f dB\n",
      rate, speexErle, speexAtten);
#if defined(VEK_HAVE_WEBRTC_APM)
  const std::vector<int16_t> webrtc = RunWebrtc(rate, far, mic, true, true);
  std::printf("voiced echo scene %5d Hz: WebRTC ERLE %.1f dB, noise attenuation %.1f dB\n", rate,
              erle(webrtc), atten(webrtc));
#endif
  for (int16_t path : {int16_t{0}, int16_t{1}}) {
    SCOPED_TRACE(std::to_string(rate) + " path " + std::to_string(path));
    const double ours = erle(RunSmsb(rate, path, far, mic, SMSB_F_EC));
    const std::vector<int16_t> all = RunSmsb(rate, path, far, mic, kDefaultFlags);
    const double ns = atten(all);
    std::printf(
        "voiced echo scene %5d Hz path %d: SM SB ERLE %.1f dB (every stage %.1f dB), "
        "noise attenuation %.1f dB\n",
        rate, path, ours, erle(all), ns);
    RecordProperty("voiced_" + std::to_string(rate) + "_" + std::to_string(path),
                   std::to_string(ours) + " " + std::to_string(ns));
    EXPECT_GE(ours, speexErle);
    EXPECT_GE(ns, speexAtten);
  }
}

// The echo scene with every stage on and the echo-cancelled copy asked for in
// output slot 1: that slot carries the canceller's output before the
// suppressor and the residual-echo stage, the same samples as a run with the
// canceller alone, while the primary output is suppressed further.
TEST(SmsbQuality, SecondarySlotCarriesTheEchoCancelledSignal) {
  for (int32_t rate : {8000, 16000, 32000, 48000}) {
    for (int16_t path : {int16_t{0}, int16_t{1}}) {
      if (path == 1 && rate != 16000) continue;
      SCOPED_TRACE(std::to_string(rate) + " path " + std::to_string(path));
      const int32_t n = 4 * rate;
      const std::vector<int16_t> far = FarEnd(n, rate);
      const std::vector<double> h = kit::DecayingResponse(rate * 64 / 1000, 7, 0.3, rate / 100.0);
      const std::vector<int16_t> mic = kit::AddNoiseBelow(kit::Convolve(far, h), 30, 9);
      const auto all =
          RunSmsbOutputs(rate, path, far, mic, SMSB_F_EC | SMSB_F_NS | SMSB_F_RES, 2, 1);
      const std::vector<int16_t> cancelled = RunSmsb(rate, path, far, mic, SMSB_F_EC);
      EXPECT_EQ(all[1], cancelled);
      const double second = kit::ErleDb(mic, all[1], 2 * rate, 4 * rate);
      const double primary = kit::ErleDb(mic, all[0], 2 * rate, 4 * rate);
      std::printf("%5d Hz path %d: ERLE of the secondary slot %.1f dB, of the primary %.1f dB\n",
                  rate, path, second, primary);
      EXPECT_GT(second, 10.0);
      EXPECT_GT(primary, second + 3.0);
    }
  }
}

// Steady white noise alone at the microphone: the noise must fall at least as
// far as with the peer's suppressor (over the last three of eight seconds);
// voiced speech in such noise must come out no further from the clean speech
// than the peer's output.
TEST_P(SmsbAtRate, NoiseAttenuationBesideSpeex) {
  const int32_t rate = GetParam();
  SCOPED_TRACE(rate);
  const int32_t n = 8 * rate;
  const std::vector<int16_t> noise = kit::WhiteNoise16(n, 600, 11);
  const std::vector<int16_t> silent(static_cast<size_t>(n), 0);
  const double in = kit::RmsDb(noise, 5 * rate, 8 * rate);
  const double ours =
      in - kit::RmsDb(RunSmsb(rate, 0, silent, noise, SMSB_F_NS), 5 * rate, 8 * rate);
  const double speex = in - kit::RmsDb(kit::RunSpeexDenoise(rate, noise), 5 * rate, 8 * rate);
  std::printf("noise attenuation %5d Hz: SM SB %.1f dB, SpeexDSP %.1f dB\n", rate, ours, speex);
#if defined(VEK_HAVE_WEBRTC_APM)
  const double webrtc =
      in - kit::RmsDb(RunWebrtc(rate, silent, noise, false, true), 5 * rate, 8 * rate);
  std::printf("noise attenuation %5d Hz: WebRTC %.1f dB\n", rate, webrtc);
  RecordProperty("noise_attenuation_webrtc_" + std::to_string(rate), std::to_string(webrtc));
#endif
  RecordProperty("noise_attenuation_" + std::to_string(rate),
                 std::to_string(ours) + " speex " + std::to_string(speex));
  EXPECT_GE(ours, speex);

  // Speech in the same kind of noise at 10 dB: what comes out stays close
  // to the clean speech (output SNR against the speech, best delay).
  const std::vector<int16_t> speech = kit::Voiced(n, rate, 5);
  const kit::Mix mix = kit::MixAtSnr(speech, kit::WhiteNoise(n, 12), 10.0);
  std::vector<int16_t> clean(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    clean[static_cast<size_t>(i)] = kit::Clip(mix.speech[static_cast<size_t>(i)]);
  }
  const auto inSnr = kit::BestDelay(clean, mix.mix, 0, 2 * rate, 8 * rate);
  const auto outSnr = kit::BestDelay(clean, RunSmsb(rate, 0, silent, mix.mix, SMSB_F_NS), rate / 20,
                                     2 * rate, 8 * rate);
  const auto peerSnr =
      kit::BestDelay(clean, kit::RunSpeexDenoise(rate, mix.mix), rate / 20, 2 * rate, 8 * rate);
  std::printf(
      "speech at 10 dB SNR %5d Hz: out SNR SM SB %.1f dB (delay %d), SpeexDSP %.1f dB, in %.1f "
      "dB\n",
      rate, outSnr.second, outSnr.first, peerSnr.second, inSnr.second);
  EXPECT_GE(outSnr.second, peerSnr.second);
}

// The rendered double-talk scene (the far talker's echo as loud as the near
// talker, who joins at 4 s; the far talker stops at 7 s; pink and babble
// noise 20 dB under the talkers): the residual-echo stage takes more of the
// echo over the far-only part, while the near talker keeps his level where
// both talk, beside the same chain without the stage.
TEST(SmsbQuality, ResidualEchoStageKeepsTheNearTalker) {
  for (int32_t rate : {16000}) {
    const std::vector<kit::DoubleTalk> scenes = kit::DoubleTalkScenes(rate, {20.0});
    ASSERT_EQ(scenes.size(), 1u) << "no rendered speech";
    const kit::DoubleTalk& d = scenes[0];
    std::vector<int16_t> truth(d.near.size());
    for (size_t i = 0; i < truth.size(); ++i) truth[i] = kit::Clip(d.near[i]);
    // The near talker's level in the output against the truth over the 20 ms
    // segments where both talk and the truth is within 15 dB of its loudest.
    auto nearLevel = [&](const std::vector<int16_t>& out, int32_t delay) {
      const int32_t seg = rate / 50, from = d.near_start + rate / 2, to = d.far_end;
      double peak = -400;
      for (int32_t at = from; at + seg <= to; at += seg) {
        peak = std::max(peak, kit::RmsDb(truth, at, at + seg));
      }
      double sum = 0;
      int count = 0;
      for (int32_t at = from; at + seg + delay <= to; at += seg) {
        const double t = kit::RmsDb(truth, at, at + seg);
        if (t < peak - 15) continue;
        sum += kit::RmsDb(out, at + delay, at + delay + seg) - t;
        ++count;
      }
      return std::make_pair(count > 0 ? sum / count : -100.0, count);
    };
    auto score = [&](uint32_t flags) {
      const std::vector<int16_t> out = RunSmsb(rate, 0, d.far, d.mic, flags);
      const int32_t delay = kit::DoubleTalkDelay(d, out, rate / 10, rate / 1000);
      const double erle = kit::ErleDb(d.mic, out, 2 * rate, d.near_start);
      const auto level = nearLevel(out, delay);
      return std::make_tuple(erle, level.first, level.second);
    };
    const auto [erleWithout, levelWithout, segWithout] = score(kDefaultFlags & ~SMSB_F_RES);
    const auto [erleWith, levelWith, segWith] = score(kDefaultFlags);
    std::printf(
        "double talk %5d Hz: far-only ERLE %.1f dB with the residual-echo stage, %.1f dB without; "
        "near talker %+.1f dB (%d segments) with, %+.1f dB (%d) without\n",
        rate, erleWith, erleWithout, levelWith, segWith, levelWithout, segWithout);
    const double alone =
        kit::ErleDb(d.mic, RunSmsb(rate, 0, d.far, d.mic, SMSB_F_EC), 2 * rate, d.near_start);
    const double speex = kit::ErleDb(d.mic, RunSpeex(rate, d.far, d.mic), 2 * rate, d.near_start);
    const double speexAll =
        kit::ErleDb(d.mic, RunSpeexWithPreprocess(rate, d.far, d.mic), 2 * rate, d.near_start);
    std::printf(
        "double talk %5d Hz: far-only ERLE of the canceller SM SB %.1f dB, SpeexDSP %.1f dB; "
        "SpeexDSP with its preprocessor %.1f dB\n",
        rate, alone, speex, speexAll);
    EXPECT_GT(segWith, 20);
    EXPECT_GE(erleWith, erleWithout + 3.0);
    // Measured: 5.2 dB more echo taken, the near talker 1.9 dB lower.
    EXPECT_GE(levelWith, levelWithout - 3.0);
  }
}

// The echo scene at 48 kHz as it stands and 3.5 dB louder (the microphone
// then at -11 dBFS, under 0.1 % of its samples at full scale): the canceller keeps its figure below
// 1 kHz, where the scene's power is, on both paths (ERLE over the last two seconds, through a
// 255-tap low-pass at 1 kHz). The doubt test's regularisation follows the bank's power scale; with
// the 8 kHz bank's value at 48 kHz the louder scene put most low bins in doubt (34.1 against 35.1
// dB on the quarter-band path, 29.7 against 34.7 dB on the whole-band path).
class SmsbLouder : public ::testing::TestWithParam<int16_t> {};

TEST_P(SmsbLouder, FarEndKeepsTheLowBandAt48kHz) {
  constexpr int32_t rate = 48000;
  const int16_t path = GetParam();
  const int32_t n = 8 * rate;
  const std::vector<double> h = kit::DecayingResponse(rate * 64 / 1000, 7, 0.3, rate / 100.0);
  std::vector<int16_t> far = FarEnd(n, rate);
  std::vector<int16_t> mic = kit::AddNoiseBelow(kit::Convolve(far, h), 30, 9);
  double erle[2] = {};
  for (int louder = 0; louder < 2; ++louder) {
    if (louder != 0) {
      // The whole scene, microphone noise included, 3.5 dB up.
      const double g = std::pow(10.0, 3.5 / 20);
      for (int16_t& v : far) v = kit::Clip(v * g);
      for (int16_t& v : mic) v = kit::Clip(v * g);
    }
    erle[louder] =
        LowBandErleDb(mic, RunSmsb(rate, path, far, mic), rate, 6 * rate, 8 * rate, 1000.0);
  }
  std::printf("48000 Hz path %d, ERLE below 1 kHz: %.1f dB, %.1f dB 3.5 dB louder\n", path, erle[0],
              erle[1]);
  EXPECT_GT(erle[0], 32.0);
  EXPECT_GE(erle[1], erle[0] - 0.5);
}

INSTANTIATE_TEST_SUITE_P(Paths, SmsbLouder, ::testing::Values(int16_t{0}, int16_t{1}));

}  // namespace
