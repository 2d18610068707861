// Quality of the EF library's frame process on the kit's echo scene (two
// microphones, the second hearing the scene 0.7 samples later, a third 1.4
// samples later where there are three) at every rate with its default tuning, beside SpeexDSP's
// canceller with its preprocessor and WebRTC's audio processing on the first microphone, in the
// same run: the far-only ERLE and the near-end noise's drop of the primary port and of the
// echo-canceller port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ef_lib_impl.h"
#include "ef_scene_run.h"
#include "voice/vx_echo_peers.h"
#include "voice/vx_library_fixture.h"
#include "voice/vx_module_entries.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(ef_lib);

using ef_test::Ports;

class EfQuality : public vx_test::LibraryFixture<kLib, EF_LIB_MEM_SIZE> {
 protected:
  // The library as the adapter drives it, default tuning, 20 ms frames,
  // `mics` microphones, a second far channel if `far2`.
  template <typename Scene>
  Ports Run(const Scene& s, uint32_t mics = 2, const std::vector<int16_t>* far2 = nullptr) {
    std::vector<std::vector<int16_t>> fars = {s.far};
    if (far2 != nullptr) fars.push_back(*far2);
    return RunMics(s.rate, ef_test::SceneMics(s.mic, mics), fars);
  }

  // The same on a scene's own microphone and far channels.
  Ports RunMics(int32_t rate, const std::vector<std::vector<int16_t>>& mics,
                const std::vector<std::vector<int16_t>>& fars) {
    EXPECT_EQ(SetIoRecord(static_cast<uint32_t>(rate), static_cast<uint32_t>(mics.size()),
                          static_cast<uint32_t>(fars.size()), 3, 16),
              0);
    int32_t r = 0;
    const uint32_t size = DataSize(&r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Install(size), 0);
    return ef_test::ProcessFrames(kLib, h_, rate, mics, fars);
  }
};

TEST_F(EfQuality, EchoSceneBesidePeers) {
  const kit::FarEcho s = kit::EchoScene(16000);
  const Ports ours = Run(s);
  const kit::EchoFigures primary = kit::ScoreEcho(s, ours.primary);
  const kit::EchoFigures lec = kit::ScoreEcho(s, ours.lec);
  std::printf(
      "EF echo scene 16000 Hz: primary ERLE %.1f dB, noise drop %.1f dB; LEC port %.1f dB, "
      "%.1f dB\n",
      primary.erle, primary.noise_atten, lec.erle, lec.noise_atten);
#if defined(VEK_HAVE_SPEEXDSP)
  const kit::EchoFigures speex = kit::ScoreEcho(s, kit::RunSpeexEcho(s, true, s.rate / 4));
  const kit::EchoFigures speex_aec = kit::ScoreEcho(s, kit::RunSpeexEcho(s, false, s.rate / 4));
  std::printf("EF echo scene 16000 Hz: SpeexDSP %.1f dB, %.1f dB (canceller alone %.1f dB)\n",
              speex.erle, speex.noise_atten, speex_aec.erle);
  RecordProperty("ef_echo_16000", std::to_string(primary.erle) + " " +
                                      std::to_string(primary.noise_atten) + " speex " +
                                      std::to_string(speex.erle) + " " +
                                      std::to_string(speex.noise_atten));
#endif
#if defined(VEK_HAVE_WEBRTC_APM)
  const kit::EchoFigures webrtc = kit::ScoreEcho(s, kit::RunWebrtcEcho(s, true));
  std::printf("EF echo scene 16000 Hz: WebRTC %.1f dB, %.1f dB\n", webrtc.erle, webrtc.noise_atten);
#endif
  // Measured: 30.6 dB off the far-only part on the primary and 24.7 dB on
  // the canceller's port (full band), beside SpeexDSP's 18.6 dB with its
  // preprocessor (12.0 dB its canceller alone) and WebRTC's 42.0 dB; the
  // near-end noise drops 17.4 dB on the primary (SpeexDSP 14.9 dB, WebRTC
  // 12.2 dB).
  EXPECT_GE(primary.erle, 20.0);
  EXPECT_GE(lec.erle, 20.0);
  EXPECT_GE(primary.noise_atten, 10.0);
#if defined(VEK_HAVE_SPEEXDSP)
  EXPECT_GE(primary.erle, speex.erle);
  EXPECT_GE(primary.noise_atten, speex.noise_atten);
#endif
  int32_t clipped = 0;
  for (int16_t v : ours.primary) clipped += v == 32767 || v == -32768;
  EXPECT_EQ(clipped, 0);
}

// The same scene at the other rates and with three microphones, the
// canceller on the bands up to 8 kHz (above them the echo passes): the
// far-only ERLE and the noise drop of both ports, beside the peers' on the
// first microphone at the same rate with two microphones.
// Measured (primary / canceller port ERLE, dB): 8 kHz 29.9/25.2 (the
// canceller at 16 kHz through the resampler bank), 32 kHz 23.9/18.0, 48 kHz
// 23.8/16.8 with two microphones; with three 30.6/24.7 at 16 kHz and
// 23.8/16.8 at 48 kHz. The primary's noise drops 17.6, 17.8 and 18.5 dB
// (17.4 dB at 16 kHz), the canceller port's 0.2 dB at most. SpeexDSP with its
// preprocessor: 15.8, 24.4, 21.2 dB (its noise drop 15 dB); WebRTC: 23.2 dB
// at 32 kHz, 23.6 dB at 48 kHz (12 dB): the primary's ERLE is 0.5 dB behind
// SpeexDSP's at 32 kHz and ahead of both peers' elsewhere; the
// canceller port's is behind both peers' figures at 32 and 48 kHz
// (SpeexDSP's canceller alone: 17.7 and 20.0 dB). With 320 taps on the bands
// and half the step (the earlier tuning) 8 kHz gave 33.3/27.4, 32 kHz
// 24.4/19.0, 48 kHz 25.1/17.8.
struct EchoCase {
  int32_t rate;
  uint32_t mics;
  double floor_db;
};

class EfQualityRates : public EfQuality {
 protected:
  void Check(const std::vector<EchoCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.mics) + " microphones");
      const kit::FarEcho s = kit::EchoScene(c.rate);
      const Ports ours = Run(s, c.mics);
      const kit::EchoFigures primary = kit::ScoreEcho(s, ours.primary);
      const kit::EchoFigures lec = kit::ScoreEcho(s, ours.lec);
      std::printf(
          "EF echo scene %d Hz, %u mics: primary ERLE %.1f dB, noise drop %.1f dB; LEC port "
          "%.1f dB, %.1f dB\n",
          c.rate, c.mics, primary.erle, primary.noise_atten, lec.erle, lec.noise_atten);
      EXPECT_GE(primary.erle, c.floor_db);
      EXPECT_GE(lec.erle, c.floor_db);
      EXPECT_GE(primary.noise_atten, 10.0);
      int32_t clipped = 0;
      for (int16_t v : ours.primary) clipped += v == 32767 || v == -32768;
      EXPECT_EQ(clipped, 0);
      if (c.mics != 2) continue;  // the peers see the first microphone alone
#if defined(VEK_HAVE_SPEEXDSP)
      const kit::EchoFigures speex = kit::ScoreEcho(s, kit::RunSpeexEcho(s, true, s.rate / 4));
      const kit::EchoFigures speex_aec = kit::ScoreEcho(s, kit::RunSpeexEcho(s, false, s.rate / 4));
      std::printf("EF echo scene %d Hz: SpeexDSP %.1f dB, %.1f dB (canceller alone %.1f dB)\n",
                  c.rate, speex.erle, speex.noise_atten, speex_aec.erle);
      RecordProperty("ef_echo_" + std::to_string(c.rate),
                     std::to_string(primary.erle) + " speex " + std::to_string(speex.erle));
#endif
#if defined(VEK_HAVE_WEBRTC_APM)
      if (c.rate != 8000) {
        const kit::EchoFigures webrtc = kit::ScoreEcho(s, kit::RunWebrtcEcho(s, true));
        std::printf("EF echo scene %d Hz: WebRTC %.1f dB, %.1f dB\n", c.rate, webrtc.erle,
                    webrtc.noise_atten);
      }
#endif
    }
  }
};

TEST_F(EfQualityRates, EchoSceneAtTheOtherRates) {
  Check({{8000, 2, 25.0}, {32000, 2, 17.0}, {48000, 2, 15.0}});
}

TEST_F(EfQualityRates, EchoSceneWithThreeMicrophones) {
  Check({{16000, 3, 20.0}, {48000, 3, 15.0}});
}

// Three microphones and two far channels at 48000 Hz: a second voiced far
// signal, 4 dB under the first, reaches the microphones through its own
// path beside the first's. Measured: 21.8 dB on the primary, 15.9 dB on
// the canceller's port (11.6 dB with the earlier tuning when the library is
// given the first far channel alone).
TEST_F(EfQuality, EchoSceneWithTwoFarChannels) {
  kit::FarEcho s = kit::EchoScene(48000);
  std::vector<int16_t> far2 = kit::Voiced(s.far_only, s.rate, 41);
  far2.resize(s.total, 0);
  const std::vector<int16_t> echo2 =
      kit::Convolve(far2, kit::DecayingResponse(s.rate / 40, 42, 0.25));
  for (int32_t i = 0; i < s.total; ++i) {
    s.mic[i] = static_cast<int16_t>(std::clamp<int32_t>(s.mic[i] + echo2[i], -32768, 32767));
  }
  const Ports ours = Run(s, 3, &far2);
  const kit::EchoFigures primary = kit::ScoreEcho(s, ours.primary);
  const kit::EchoFigures lec = kit::ScoreEcho(s, ours.lec);
  std::printf("EF echo scene 48000 Hz, 3 mics, 2 far: primary ERLE %.1f dB; LEC port %.1f dB\n",
              primary.erle, lec.erle);
  EXPECT_GE(primary.erle, 15.0);
  EXPECT_GE(lec.erle, 15.0);
}

// The double-talk scene (far speech through a clipping loudspeaker and a
// room of RT60 250 ms, near speech from 4 s, pink noise and babble 10 dB
// under it) at 16000 Hz: the primary port's far-only ERLE after 2 s, its
// near-only noise drop and the near speech's level against the truth.
TEST_F(EfQuality, DoubleTalkOnThePrimary) {
  const std::vector<kit::DoubleTalk> scenes = kit::DoubleTalkScenes(16000, {10.0});
  ASSERT_EQ(scenes.size(), 1u) << "no rendered speech";
  const kit::DoubleTalk& s = scenes[0];
  const Ports ours = Run(s);
  const int32_t delay = kit::DoubleTalkDelay(s, ours.primary, 2000, 1);
  const kit::DoubleTalkMeasure m = kit::MeasureDoubleTalk(s, ours.primary, delay);
  const int32_t lec_delay = kit::DoubleTalkDelay(s, ours.lec, 2000, 1);
  const kit::DoubleTalkMeasure lec = kit::MeasureDoubleTalk(s, ours.lec, lec_delay);
  std::printf(
      "EF double talk 16000 Hz: primary ERLE %.1f dB, noise drop %.1f dB, speech %.1f dB "
      "(delay %d); LEC port ERLE %.1f dB, speech %.1f dB (delay %d)\n",
      m.erle_db, m.noise_drop_db, m.speech_diff_db, delay, lec.erle_db, lec.speech_diff_db,
      lec_delay);
  // Measured: ERLE 9.6 dB on the primary and 5.7 dB on the canceller's
  // port (576 taps full band, 36 ms, against a room of 20 ms delay and a
  // 150 ms tail; 0.9 dB with 480 taps), near speech -2.4 and +0.4 dB; the
  // primary's noise drops 13.6 dB.
  EXPECT_GE(m.erle_db, 3.0);
  EXPECT_GE(m.noise_drop_db, 10.0);
  EXPECT_GE(lec.erle_db, 3.0);
  EXPECT_NEAR(m.speech_diff_db, 0.0, 3.0);
  EXPECT_NEAR(lec.speech_diff_db, 0.0, 3.0);
}

// ---- Double talk in a room ------------------------------------------------------

double Pow(const std::vector<double>& x, int32_t from, int32_t to) {
  double e = 0;
  for (int32_t i = from; i < to; ++i) e += x[i] * x[i];
  return e;
}

double Pow16(const std::vector<int16_t>& x, int32_t from, int32_t to) {
  double e = 0;
  for (int32_t i = from; i < to; ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

// What is left of the echo in an output that passes the first microphone's
// near part (talker and noise) on through a short linear response (the
// front end's filters, band split and merge): that response, 64 taps about
// the output's delay, fitted by least squares over the near-only part (no
// far sound left there) and taken off the output everywhere. `fit_db`: the
// fit's error against the near part over the near-only part.
struct Residual {
  std::vector<double> echo;
  int32_t delay = 0;
  double fit_db = 0;
};

Residual ResidualEcho(const kit::RoomDoubleTalk& s, const std::vector<int16_t>& out) {
  constexpr int32_t kTaps = 64, kLead = 16;
  std::vector<double> x(s.total);
  for (int32_t i = 0; i < s.total; ++i) x[i] = s.near[i] + s.noise[i];
  const int32_t from = s.far_end + s.rate / 2, to = s.total;
  Residual r;
  double best = -1e300;
  for (int32_t d = 0; d <= s.rate / 40; ++d) {
    double acc = 0;
    for (int32_t i = from; i < to; i += 8) acc += x[i - d] * out[i];
    if (acc > best) best = acc, r.delay = d;
  }
  const int32_t base = std::max(r.delay - kLead, 0);
  // Normal equations on the near part's lags base .. base + kTaps.
  std::vector<double> a(kTaps * kTaps), b(kTaps), w(kTaps);
  std::vector<double> ac(kTaps);
  for (int32_t k = 0; k < kTaps; ++k) {
    for (int32_t i = from; i < to; ++i) ac[k] += x[i - base] * x[i - base - k];
    for (int32_t i = from; i < to; ++i) b[k] += x[i - base - k] * out[i];
  }
  for (int32_t j = 0; j < kTaps; ++j) {
    for (int32_t k = 0; k < kTaps; ++k) a[j * kTaps + k] = ac[std::abs(j - k)];
  }
  for (int32_t c = 0; c < kTaps; ++c) {  // Gaussian elimination
    for (int32_t j = c + 1; j < kTaps; ++j) {
      const double f = a[j * kTaps + c] / a[c * kTaps + c];
      for (int32_t k = c; k < kTaps; ++k) a[j * kTaps + k] -= f * a[c * kTaps + k];
      b[j] -= f * b[c];
    }
  }
  for (int32_t c = kTaps - 1; c >= 0; --c) {
    double v = b[c];
    for (int32_t k = c + 1; k < kTaps; ++k) v -= a[c * kTaps + k] * w[k];
    w[c] = v / a[c * kTaps + c];
  }
  r.echo.assign(s.total, 0.0);
  for (int32_t i = 0; i < s.total; ++i) {
    double y = 0;
    for (int32_t k = 0; k < kTaps && i - base - k >= 0; ++k) y += w[k] * x[i - base - k];
    r.echo[i] = out[i] - y;
  }
  r.fit_db = 10 * std::log10(Pow(r.echo, from, to) / Pow(x, from, to));
  return r;
}

// ERLE (dB) of the echo over [from, to): its 20 ms segments within 30 dB
// of the echo's loudest, the echo's power over the residual's.
double EchoErle(const kit::RoomDoubleTalk& s, const Residual& r, double from_s, double to_s) {
  const int32_t seg = s.rate / 50;
  double peak = 0;
  for (int32_t at = 0; at + seg <= s.far_end; at += seg) {
    peak = std::max(peak, Pow(s.echo, at, at + seg));
  }
  double e = 0, res = 0;
  for (int32_t at = static_cast<int32_t>(from_s * s.rate); at + seg <= to_s * s.rate; at += seg) {
    if (Pow(s.echo, at, at + seg) < peak * 1e-3) continue;
    e += Pow(s.echo, at, at + seg);
    res += Pow(r.echo, at + r.delay, at + r.delay + seg);
  }
  return 10 * std::log10(e / std::max(res, 1e-9));
}

// ERLE (dB) of the echo over [from_s, to_s) in the third-octave bands from
// 200 Hz to below rate / 2, each band a 1023-tap windowed-sinc band-pass on
// the echo and on the residual.
std::vector<std::pair<double, double>> BandErle(const kit::RoomDoubleTalk& s, const Residual& r,
                                                double from_s, double to_s) {
  constexpr int32_t kHalf = 511;
  const int32_t from = static_cast<int32_t>(from_s * s.rate),
                to = static_cast<int32_t>(to_s * s.rate);
  std::vector<std::pair<double, double>> out;
  for (double fc = 200; fc * std::pow(2.0, 1.0 / 6) < s.rate / 2.0; fc *= std::pow(2.0, 1.0 / 3)) {
    const double lo = fc * std::pow(2.0, -1.0 / 6) / s.rate,
                 hi = fc * std::pow(2.0, 1.0 / 6) / s.rate;
    std::vector<double> h(2 * kHalf + 1);
    for (int32_t k = -kHalf; k <= kHalf; ++k) {
      const double bp =
          k == 0 ? 2 * (hi - lo)
                 : (std::sin(2 * M_PI * hi * k) - std::sin(2 * M_PI * lo * k)) / (M_PI * k);
      h[k + kHalf] =
          bp * (0.42 + 0.5 * std::cos(M_PI * k / kHalf) + 0.08 * std::cos(2 * M_PI * k / kHalf));
    }
    double e = 0, res = 0;
    for (int32_t i = from; i < to; i += 4) {
      double ye = 0, yr = 0;
      for (int32_t k = -kHalf; k <= kHalf; ++k) {
        const int32_t a = i - k, b = i + r.delay - k;
        if (a >= 0 && a < s.total) ye += h[k + kHalf] * s.echo[a];
        if (b >= 0 && b < s.total) yr += h[k + kHalf] * r.echo[b];
      }
      e += ye * ye;
      res += yr * yr;
    }
    out.emplace_back(fc, 10 * std::log10(e / std::max(res, 1e-9)));
  }
  return out;
}

// x low-passed at 8000 Hz (a 255-tap windowed sinc, delay 127).
std::vector<int16_t> Below8k(const std::vector<int16_t>& x, int32_t rate) {
  if (rate <= 16000) return x;
  constexpr int32_t kHalf = 127;
  std::vector<double> h(2 * kHalf + 1);
  const double fc = 7800.0 / rate;
  for (int32_t k = -kHalf; k <= kHalf; ++k) {
    const double sinc = k == 0 ? 2 * fc : std::sin(2 * M_PI * fc * k) / (M_PI * k);
    h[k + kHalf] = sinc * (0.54 + 0.46 * std::cos(M_PI * k / kHalf));
  }
  const std::vector<int16_t> y = kit::Convolve(x, h);
  return std::vector<int16_t>(y.begin() + kHalf, y.end());
}

struct RoomCase {
  int32_t rate, mics, fars;
  bool far_noise;
  double erle_db;  // floors: the canceller port's far-only ERLE
  double drop_db;  // and the primary's noise drop
};

void PrintTo(const RoomCase& c, std::ostream* os) {
  *os << c.rate << " Hz, " << c.mics << " mics, " << c.fars << " far, "
      << (c.far_noise ? "noise" : "speech");
}

// The talker at 0 degrees, the loudspeaker 10 dB above it through 512 taps
// per microphone, diffuse noise 10 dB under it, double talk from 7 s to
// 10 s (the scene's layout): the canceller port's ERLE on the echo after
// 5 s of far speech, through the double talk and after it; the primary's
// noise drop and near speech in the near-only part, the NR port against the
// noise there. Measured on far speech (dB): the canceller port 24.4 far
// only, 14.4 in the double talk, 25.2 after it at 16 kHz, 18.9, 13.8 and
// 18.5 at 48 kHz with three microphones and two far channels (the taps do
// not run off while the talker speaks; with the earlier tuning, half the
// step on 320 taps, 16.9 and 15.5 dB in the double talk, and a regulariser
// of 2^24 there let the taps run off, 12.7 dB after the double talk at
// 48 kHz); the primary's noise drops 10.9 and 11.7, its speech -1.2 and
// -1.3, the NR port 0.0 and 0.3 above the noise.
class EfRoomDoubleTalk : public EfQuality, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(EfRoomDoubleTalk, CancellerHoldsThroughDoubleTalk) {
  const RoomCase c = GetParam();
  const kit::RoomDoubleTalk s = kit::RoomDoubleTalkScene(c.rate, c.mics, c.fars, c.far_noise);
  ASSERT_FALSE(s.mic.empty()) << "no rendered speech";
  const Ports ours = RunMics(s.rate, s.mic, s.far);
  const Residual lec = ResidualEcho(s, ours.lec);
  const double before = EchoErle(s, lec, 5, 7), during = EchoErle(s, lec, 7, 10),
               after = EchoErle(s, lec, 10, 12);
  const double raw = kit::ErleDb(s.mic[0], ours.lec, 5 * s.rate, 7 * s.rate);
  const double primary = kit::ErleDb(s.mic[0], ours.primary, 5 * s.rate, 7 * s.rate);
  // The primary and the NR port over the near-only part.
  kit::DoubleTalk dt;
  dt.rate = s.rate;
  dt.near_start = s.near_from;
  dt.far_end = s.far_end;
  dt.total = s.total;
  dt.mic = s.mic[0];
  dt.near = s.near;
  const int32_t delay = kit::DoubleTalkDelay(dt, ours.primary, s.rate / 16, 1);
  const kit::DoubleTalkMeasure m = kit::MeasureDoubleTalk(dt, ours.primary, delay);
  const std::vector<int16_t> mic_low = Below8k(s.mic[0], s.rate), nr_low = Below8k(ours.nr, s.rate);
  const int32_t seg = s.rate / 50;
  double peak = 0, pm = 0, pn = 0;
  for (int32_t at = s.far_end; at + seg <= s.total; at += seg) {
    peak = std::max(peak, Pow(s.near, at, at + seg));
  }
  for (int32_t at = s.far_end + s.rate / 2; at + seg <= s.total; at += seg) {
    if (Pow(s.near, at, at + seg) >= peak * 1e-4) continue;
    pm += Pow16(mic_low, at, at + seg);
    pn += Pow16(nr_low, at, at + seg);
  }
  const double nr_db = 10 * std::log10(pn / std::max(pm, 1e-9));
  std::printf(
      "EF room double talk %d Hz, %d mics, %d far %s: LEC port echo ERLE %.1f dB far only (5-7 s), "
      "%.1f dB in double talk, %.1f dB after (raw %.1f dB; delay %d, fit %.1f dB); primary ERLE "
      "%.1f dB, noise drop %.1f dB, speech %.1f dB (delay %d); NR port %.1f dB against the noise "
      "below 8 kHz\n",
      c.rate, c.mics, c.fars, c.far_noise ? "noise" : "speech", before, during, after, raw,
      lec.delay, lec.fit_db, primary, m.noise_drop_db, m.speech_diff_db, delay, nr_db);
  if (s.rate == 16000) {
    std::printf("EF room double talk %d Hz %s: LEC port ERLE by third octave (5-7 s):", c.rate,
                c.far_noise ? "noise" : "speech");
    for (const auto& [fc, db] : BandErle(s, lec, 5, 7)) std::printf(" %.0f Hz %.1f", fc, db);
    std::printf("\n");
  }
  EXPECT_LT(lec.fit_db, -25.0) << "the LEC port is not the near part passed on";
  EXPECT_GE(before, c.erle_db);
  EXPECT_GE(during, 12.0);
  EXPECT_GE(after, c.erle_db);
  EXPECT_GE(after, before - 3.0) << "the canceller lost its path in the double talk";
  EXPECT_GE(m.noise_drop_db, c.drop_db);
  EXPECT_NEAR(m.speech_diff_db, 0.0, 3.0);
  EXPECT_NEAR(nr_db, 0.0, 3.0);
}

// Far noise (pink, full band) at 16000 Hz only: the canceller port keeps
// 21.6 dB far only, 12.6 dB in the double talk and 21.3 dB after it. On the
// two 8000 Hz bands it kept 17.6 dB, 4.3 dB in the 4 kHz third octave (32.2
// dB full band): over 3.7 .. 4.3 kHz each band carries the other's echo
// folded over at -27 .. -6 dB (the 64-tap split filters' transition), a part
// no canceller running on one band can model. The primary's noise drops
// 10.2 dB after far noise (10.9 dB after far speech): on a reference that
// never pauses the canceller takes part of the near noise below 1 kHz with
// the echo (its port 5-6 dB under the near noise there, 2-4 dB with the
// earlier tuning, level with it on far speech), and the noise estimate,
// which follows a rising noise only as its minimum windows end, comes up to
// the near noise within 2 s of the far end. At 48000 Hz the noise above
// 8 kHz, where the canceller does not run, left 5.1 dB (earlier tuning).
INSTANTIATE_TEST_SUITE_P(Rates, EfRoomDoubleTalk,
#if defined(__SANITIZE_ADDRESS__)
                         // 48000 Hz takes some 100 s under the sanitizer.
                         ::testing::Values(RoomCase{16000, 2, 1, false, 15.0, 10.0},
                                           RoomCase{16000, 2, 1, true, 20.0, 10.0}),
#else
                         ::testing::Values(RoomCase{16000, 2, 1, false, 15.0, 10.0},
                                           RoomCase{16000, 2, 1, true, 20.0, 10.0},
                                           RoomCase{48000, 3, 2, false, 15.0, 10.0}),
#endif
                         [](const auto& i) {
                           return std::to_string(i.param.rate) + "Hz" +
                                  std::to_string(i.param.mics) + "mics" +
                                  std::to_string(i.param.fars) + "far" +
                                  (i.param.far_noise ? "Noise" : "Speech");
                         });

}  // namespace
