// The steered-beam scene: three microphones on a 4 cm triangle at 16 kHz,
// steering vectors for beams at 0, 90 and 180 degrees; a point source of pink
// noise on beam 2 alone while the stage learns, then a talker on beam 0 whose
// active speech level is 6 dB above the noise's level, then the noise alone
// again.
#ifndef VOICE_PROVR_BEAM_SCENE_H_
#define VOICE_PROVR_BEAM_SCENE_H_

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <utility>
#include <vector>

#include "provr_beam.h"
#include "provr_test_fixture.h"
#include "voice/vx_signal_kit.h"

namespace provr_test {

// The active level of speech x (dB, 0 dB = full scale) by the usual
// active-speech-level method: the envelope of |x| smoothed twice with a
// 30 ms time constant, 200 ms of hang-over after it drops under a
// threshold, and the active level the mean power over the samples counted
// active at the threshold c for which level - c = 15.9 dB (interpolated in
// dB between the thresholds 2^0 .. 2^15 either side of that margin).
inline double ActiveLevelDb(const std::vector<int16_t>& x, double rate) {
  constexpr double kMargin = 15.9;
  constexpr int kThresholds = 16;
  const double g = std::exp(-1.0 / (rate * 0.03));
  const int64_t hang = static_cast<int64_t>(std::lround(rate * 0.2));
  int64_t active[kThresholds] = {};
  int64_t held[kThresholds];
  std::fill(std::begin(held), std::end(held), hang);
  double q = 0, p = 0, energy = 0;
  for (const int16_t v : x) {
    q = g * q + (1 - g) * std::fabs(static_cast<double>(v));
    p = g * p + (1 - g) * q;
    energy += static_cast<double>(v) * v;
    for (int j = 0; j < kThresholds; ++j) {
      if (p >= std::ldexp(1.0, j)) {
        ++active[j];
        held[j] = 0;
      } else if (held[j] < hang) {
        ++active[j];
        ++held[j];
      }
    }
  }
  const double full = 20 * std::log10(32768.0);
  double level[kThresholds], diff[kThresholds];
  for (int j = 0; j < kThresholds; ++j) {
    level[j] = active[j] > 0 ? 10 * std::log10(energy / static_cast<double>(active[j])) : -400;
    diff[j] = level[j] - 20 * std::log10(std::ldexp(1.0, j));
  }
  for (int j = 1; j < kThresholds; ++j) {
    if (diff[j] <= kMargin && diff[j - 1] > kMargin) {
      // The margin falls between thresholds j - 1 and j.
      const double t = (diff[j - 1] - kMargin) / (diff[j - 1] - diff[j]);
      return level[j - 1] + t * (level[j] - level[j - 1]) - full;
    }
  }
  return (diff[0] <= kMargin ? level[0] : -400) - full;
}

// A speech frame: one whose level is at least the active level less the
// same 15.9 dB margin (the talker speaks in it; pauses fall below).
inline bool SpeechFrame(double frame_db, double active_db) { return frame_db >= active_db - 15.9; }

struct BeamScene {
  uint32_t rate = 16000;
  int32_t learn = 2 * 16000, talk = 8 * 16000, tail = 2 * 16000;
  int32_t n = 0;
  std::vector<std::pair<double, double>> mics = {{0.0, 0.0}, {0.04, 0.0}, {0.02, 0.0346}};
  double look[3] = {0.0, 90.0, 180.0};
  std::vector<int16_t> voice;  // the talker alone over the talk
  double active_db = 0;        // the talker's active speech level
  double noise_db = 0;         // the noise's level (the talker's active level less 6 dB)
  Channels talker;             // the talker as each microphone hears it
  Channels near;               // talker and noise
};

inline BeamScene MakeBeamScene(uint32_t rate = 16000) {
  BeamScene b;
  b.rate = rate;
  b.learn = 2 * static_cast<int32_t>(rate);
  b.talk = 8 * static_cast<int32_t>(rate);
  b.tail = 2 * static_cast<int32_t>(rate);
  b.n = b.learn + b.talk + b.tail;
  std::vector<int16_t> speech(static_cast<size_t>(b.n), 0);
  b.voice = vx::kit::Speech(b.talk, b.rate, 3);
  std::copy(b.voice.begin(), b.voice.end(), speech.begin() + b.learn);
  b.active_db = ActiveLevelDb(b.voice, b.rate);
  b.noise_db = b.active_db - 6.0;
  const std::vector<double> pink = vx::kit::PinkNoise(b.n, 9);
  std::vector<int16_t> noise(static_cast<size_t>(b.n));
  for (int32_t i = 0; i < b.n; ++i) {
    noise[i] = vx::kit::Clip(pink[i] * 32768.0 * std::pow(10.0, b.noise_db / 20.0));
  }
  b.talker = vx::kit::OntoMics(speech, b.rate, b.look[0], b.mics);
  const Channels v = vx::kit::OntoMics(noise, b.rate, b.look[2], b.mics);
  b.near.assign(3, std::vector<int16_t>(static_cast<size_t>(b.n)));
  for (int c = 0; c < 3; ++c) {
    for (int32_t i = 0; i < b.n; ++i) {
      b.near[c][i] = vx::kit::Clip(double(b.talker[c][i]) + v[c][i]);
    }
  }
  return b;
}

// Talker-to-noise over the talk: the talker part of x (read `lag` samples
// later) is the least-squares multiple of `talker`; the rest counts as
// noise.
inline double TalkerToNoiseDb(const BeamScene& b, const std::vector<int16_t>& x,
                              const std::vector<int16_t>& talker, int32_t lag = 0) {
  double xr = 0, rr = 0, xx = 0;
  for (int32_t i = b.learn; i < b.learn + b.talk; ++i) {
    const double xi = x[static_cast<size_t>(i + lag)];
    xr += xi * talker[i];
    rr += double(talker[i]) * talker[i];
    xx += xi * xi;
  }
  const double a = xr / rr;
  return 10 * std::log10(a * a * rr / std::max(xx - 2 * a * xr + a * a * rr, 1e-9));
}

// The largest talker-to-noise of x over lags 0 .. max_lag: for outputs
// whose delay is not known.
inline double BestTalkerToNoiseDb(const BeamScene& b, const std::vector<int16_t>& x,
                                  const std::vector<int16_t>& talker, int32_t max_lag) {
  double best = -1e9;
  for (int32_t lag = 0; lag <= max_lag; ++lag) {
    best = std::max(best, TalkerToNoiseDb(b, x, talker, lag));
  }
  return best;
}

// The beam choice by the largest total power, in double precision and
// independent of the stage: per 20 ms frame f, spectra of the 40 ms ending
// with it (Hann window, 1024 points at 16 kHz: bin k at k x 15.625 Hz);
// the covariance of bins first <= k < end averaged over frames
// learn_first .. learn_first + learn_frames - 1 of `learn_from`, loaded
// by 1/256 of its largest diagonal entry; MVDR weights toward the scene's
// look directions (the array's plane waves); every frame the beam whose
// output carries the most power over those bins in `x`. The powers come
// back per frame and beam (RulePowers).
struct RuleModel {
  std::vector<std::vector<std::complex<double>>> w[3];  // [beam][bin][mic]
  int32_t first = 2, end = 255;
};

inline void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> t = 1;
      for (size_t j = 0; j < len / 2; ++j, t *= step) {
        const std::complex<double> u = a[i + j], v = a[i + j + len / 2] * t;
        a[i + j] = u + v;
        a[i + j + len / 2] = u - v;
      }
    }
  }
}

// Bins first <= k < end of frame f of the three channels: [bin][mic].
inline std::vector<std::vector<std::complex<double>>> FrameSpectra(const Channels& x, int32_t f,
                                                                   int32_t first, int32_t end) {
  std::vector<std::vector<std::complex<double>>> out(static_cast<size_t>(end - first),
                                                     std::vector<std::complex<double>>(3));
  for (int m = 0; m < 3; ++m) {
    std::vector<std::complex<double>> a(1024, 0.0);
    for (int32_t i = 0; i < 640; ++i) {
      const int64_t at = 320 * static_cast<int64_t>(f) - 320 + i;
      if (at < 0 || at >= static_cast<int64_t>(x[m].size())) continue;
      a[static_cast<size_t>(i)] =
          x[m][static_cast<size_t>(at)] * 0.5 * (1 - std::cos(2 * M_PI * (i + 0.5) / 640));
    }
    Fft(a);
    for (int32_t k = first; k < end; ++k)
      out[static_cast<size_t>(k - first)][m] = a[static_cast<size_t>(k)];
  }
  return out;
}

inline RuleModel LearnRuleModel(const BeamScene& b, const Channels& learn_from, int32_t first,
                                int32_t end, int32_t learn_first, int32_t learn_frames) {
  RuleModel r;
  r.first = first;
  r.end = end;
  std::vector<std::array<std::array<std::complex<double>, 3>, 3>> cov(
      static_cast<size_t>(end - first));
  for (auto& c : cov)
    for (auto& row : c) row.fill(0.0);
  for (int32_t f = learn_first; f < learn_first + learn_frames; ++f) {
    const auto x = FrameSpectra(learn_from, f, first, end);
    for (size_t k = 0; k < x.size(); ++k)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) cov[k][i][j] += x[k][i] * std::conj(x[k][j]);
  }
  for (int beam = 0; beam < 3; ++beam)
    r.w[beam].assign(cov.size(), std::vector<std::complex<double>>(3));
  for (size_t k = 0; k < cov.size(); ++k) {
    auto a = cov[k];
    double mx = 0;
    for (int i = 0; i < 3; ++i) mx = std::max(mx, a[i][i].real());
    for (int i = 0; i < 3; ++i) a[i][i] += mx / 256;
    // Inverse by cofactors.
    std::array<std::array<std::complex<double>, 3>, 3> inv;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
        inv[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
      }
    const std::complex<double> det =
        a[0][0] * inv[0][0] + a[0][1] * inv[1][0] + a[0][2] * inv[2][0];
    for (auto& row : inv)
      for (auto& v : row) v /= det;
    const double hz = static_cast<double>(first + static_cast<int32_t>(k)) * 15.625;
    for (int beam = 0; beam < 3; ++beam) {
      const double ux = std::cos(b.look[beam] * M_PI / 180),
                   uy = std::sin(b.look[beam] * M_PI / 180);
      std::complex<double> d[3], u[3], den = 0;
      for (int m = 0; m < 3; ++m) {
        const double lead = (b.mics[m].first * ux + b.mics[m].second * uy) / 343.0;
        d[m] = std::polar(1.0, 2 * M_PI * hz * lead);
      }
      for (int i = 0; i < 3; ++i) {
        u[i] = 0;
        for (int j = 0; j < 3; ++j) u[i] += inv[i][j] * d[j];
        den += std::conj(d[i]) * u[i];
      }
      for (int m = 0; m < 3; ++m) r.w[beam][k][m] = u[m] / den.real();
    }
  }
  return r;
}

// Beam powers of frame f of x: [beam].
inline std::array<double, 3> RulePowers(const RuleModel& r, const Channels& x, int32_t f) {
  const auto s = FrameSpectra(x, f, r.first, r.end);
  std::array<double, 3> t{};
  for (int beam = 0; beam < 3; ++beam) {
    for (size_t k = 0; k < s.size(); ++k) {
      std::complex<double> y = 0;
      for (int m = 0; m < 3; ++m) y += std::conj(r.w[beam][k][m]) * s[k][m];
      t[static_cast<size_t>(beam)] += std::norm(y);
    }
  }
  return t;
}

inline int RuleChoice(const std::array<double, 3>& t) {
  return static_cast<int>(std::max_element(t.begin(), t.end()) - t.begin());
}

class ProvrBeamFrame : public ProvrFrame {
 protected:
  // The stage's parameters (block 6 from byte 648): both modes over bins
  // 2 .. 255 of the 512-point transform, three microphones, three beams,
  // learning over 40 frames of the first 80, a load of 1/256; steering
  // vectors for the array; noise analysis and spatial processing on.
  void ConfigureBeamStage(const BeamScene& b,
                          const std::function<void(std::vector<uint8_t>&)>& more = {},
                          uint32_t core_control = 0) {
    ASSERT_EQ(SetIo(b.rate, 3, 1, 3), 0);
    SetBlock2(0, nullptr, 0, nullptr, core_control);
    std::vector<uint8_t> p6;
    ASSERT_EQ(Get(6, &p6, 1184), 0);
    vx_test::Wr32(&p6, 648, PROVR_BEAM_A | PROVR_BEAM_A_THREE | PROVR_BEAM_B);
    vx_test::Wr32(&p6, 656, 1 << 16);
    vx_test::Wr32(&p6, 660, 1 << 16);
    vx_test::Wr16(&p6, 672, 3);
    for (int k = 0; k < 5; ++k) vx_test::Wr16(&p6, 674 + 2 * k, k < 3 ? 1 : 0);
    vx_test::Wr16(&p6, 684, 4);     // warm-up frames
    vx_test::Wr16(&p6, 686, 8192);  // warm-up gain
    for (uint32_t at : {688u, 696u}) {
      vx_test::Wr16(&p6, at, 2);
      vx_test::Wr16(&p6, at + 2, 255);
    }
    for (uint32_t at : {692u, 700u}) {
      vx_test::Wr16(&p6, at, 40);
      vx_test::Wr16(&p6, at + 2, 80);
    }
    vx_test::Wr16(&p6, 704, 32);  // bins a frame
    if (more) more(p6);
    ASSERT_EQ(Set(6, p6.data(), 1184), 0);
    // Steering vectors: microphone m hears the look direction's plane wave
    // delayed by -(p_m . u) / c; bin k of the low band is at k x 15.625 Hz.
    const int32_t bins = 256, count = 9;
    const uint32_t one = 4 + 8 * bins;
    std::vector<uint8_t> steer(8 + count * one, 0);
    const int16_t head[2] = {bins, count};
    std::memcpy(steer.data(), head, 4);
    for (int beam = 0; beam < 3; ++beam) {
      const double ux = std::cos(b.look[beam] * M_PI / 180);
      const double uy = std::sin(b.look[beam] * M_PI / 180);
      for (int m = 0; m < 3; ++m) {
        uint8_t* at = steer.data() + 8 + (3 * beam + m) * one;
        const uint32_t id = (static_cast<uint32_t>(beam) << 16) | static_cast<uint32_t>(m);
        std::memcpy(at, &id, 4);
        const double tau = -(b.mics[m].first * ux + b.mics[m].second * uy) / 343.0;
        for (int k = 0; k < bins; ++k) {
          const std::complex<double> d = std::polar(1.0, -2 * M_PI * k * 15.625 * tau);
          const int32_t re = static_cast<int32_t>(std::lround(d.real() * (1 << 24)));
          const int32_t im = static_cast<int32_t>(std::lround(d.imag() * (1 << 24)));
          std::memcpy(at + 4 + 4 * k, &re, 4);
          std::memcpy(at + 4 + 4 * bins + 4 * k, &im, 4);
        }
      }
    }
    ASSERT_EQ(Set(8, steer.data(), static_cast<uint32_t>(steer.size())), 0);
    ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);  // noise analysis, spatial processing
    ASSERT_EQ(Install(DataSize()), 0);
  }
  // The stage's own noise-floor gain (mode B) over its bins: the noise
  // reference learned over the same 40 frames as the covariance at unity
  // scale, the gain 1 - noise / power at unity over-subtraction and factor,
  // floored at 0.25 and taken each frame as it comes (no attack or release).
  static void NoiseFloorOn(std::vector<uint8_t>& p6) {
    vx_test::Wr32(&p6, 648, PROVR_BEAM_A | PROVR_BEAM_A_THREE | PROVR_BEAM_B | PROVR_BEAM_B_NOISE);
    vx_test::Wr32(&p6, 652, 1 << 16);  // gain factor
    vx_test::Wr32(&p6, 664, 1 << 16);  // reference scale
    vx_test::Wr32(&p6, 668, 1 << 16);  // over-subtraction
    vx_test::Wr16(&p6, 706, 2);        // bins 2 .. 254
    vx_test::Wr16(&p6, 708, 255);
    vx_test::Wr16(&p6, 710, 40);  // learning frames
    vx_test::Wr16(&p6, 712, 4096);
    vx_test::Wr16(&p6, 714, 0);
    vx_test::Wr16(&p6, 716, 0);
  }
  // The gain path after the stage, block 6 values: the activity detector's
  // band-level detector on the band energy of bins 10 .. 160 (its floor
  // tracker over 4 x 8 frames with the usual bias factors, activity at 3x
  // the floor, 5 frames of hold) gates the noise tracking (unity scale, a
  // fast start of 20 frames, then 0.99), and the gain update (over-estimation
  // 1.0 in every band, no smoothing of the gain) divides by the noise.
  static void GainPathOn(std::vector<uint8_t>& p6) {
    vx_test::Wr32(&p6, 160, (1 << 9) | (1 << 21));  // gating on the band-level detector
    const int16_t tracker[7] = {31457, 27853, 4, 8, 25231, 19005, 17367};
    for (uint32_t k = 0; k < 7; ++k) vx_test::Wr16(&p6, 184 + 2 * k, tracker[k]);
    vx_test::Wr16(&p6, 276, 0);    // no smoothing of the band energy
    vx_test::Wr16(&p6, 280, 768);  // threshold, Q8
    vx_test::Wr16(&p6, 302, 5);    // hold frames
    vx_test::Wr16(&p6, 308, 10);   // band-energy bins
    vx_test::Wr16(&p6, 306, 160);
    vx_test::Wr32(&p6, 340, (1 << 6) | (1 << 12));  // noise tracking, gain update
    vx_test::Wr16(&p6, 356, 20);                    // fast-start frames
    for (uint32_t at : {366u, 368u}) vx_test::Wr16(&p6, at, 16384);
    for (uint32_t at : {370u, 372u}) vx_test::Wr16(&p6, at, 32440);
    vx_test::Wr16(&p6, 376, 8192);   // spectrum scale
    vx_test::Wr16(&p6, 378, 32767);  // the noise kept through activity
    for (uint32_t at : {412u, 414u, 416u}) vx_test::Wr16(&p6, at, 16384);
    vx_test::Wr16(&p6, 418, 16384);  // gains start at unity
    vx_test::Wr16(&p6, 428, 0);
    vx_test::Wr16(&p6, 432, 8192);
  }
  // The talker alone through a fresh instance with spatial processing off:
  // output 0.
  std::vector<int16_t> TalkerThroughTheFrame(const BeamScene& b) {
    SetUp();
    EXPECT_EQ(SetIo(b.rate, 3, 1, 3), 0);
    SetBlock2(0);
    EXPECT_EQ(Install(DataSize()), 0);
    return Run(b.rate, b.talker, {})[0];
  }
};

}  // namespace provr_test

#endif  // VOICE_PROVR_BEAM_SCENE_H_
