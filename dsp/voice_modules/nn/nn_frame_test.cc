// Frame processing: descriptors, the spectral path's delay, the outputs each
// module writes, the echo-cancelled copy and the level monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "nn_test_util.h"
#include "trfw/testing.h"
#include "voice/nn_detect.h"
#include "voice/sonvyre_lib_api.h"

namespace {

using nn_test::Bytes;
using nn_test::Lib;
using nn_test::PutHalf;
using nn_test::PutWord;
using nn_test::ReadFixture;

constexpr int16_t kFill = 0x1357;

// Deterministic band-limited noise at the given rate: a sum of tones below
// 7 kHz with random phases (so the test does not feed the chain's own
// generator).
std::vector<int16_t> Signal(uint32_t rate, size_t n, uint32_t seed, double amp = 6000) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> phase(0, 2 * M_PI);
  std::vector<double> x(n, 0);
  const double freqs[] = {310, 770, 1230, 2110, 3170, 4430, 5950, 6710};
  for (double fr : freqs) {
    const double ph = phase(gen);
    for (size_t i = 0; i < n; ++i) x[i] += std::sin(2 * M_PI * fr * i / rate + ph);
  }
  std::vector<int16_t> y(n);
  for (size_t i = 0; i < n; ++i) y[i] = static_cast<int16_t>(std::lround(amp / 3 * x[i]));
  return y;
}

// One instance driven frame by frame through its process operation with
// the adapter's descriptors.
struct Chain {
  Chain(uint32_t rate, uint32_t near, uint32_t far, uint32_t outs, uint32_t mode, uint32_t flags,
        bool monitor = false, const std::function<void(Lib&)>& before = nullptr)
      : rate(rate), near(near), outs(outs), n(rate / 50) {
    Bytes r3(12, 0);
    PutWord(r3, 0, flags);
    EXPECT_EQ(lib.Set(3, r3), 0);
    if (before) before(lib);
    if (monitor) {
      Bytes r(4, 0);
      PutHalf(r, 0, 1);
      PutHalf(r, 2, 3277);
      EXPECT_EQ(lib.Set(0x1028, r), 0);
    }
    EXPECT_EQ(lib.Protocol(rate, near, far, outs, mode), 0);
    for (auto& o : out) o.assign(n, kFill);
  }
  // Runs one frame of mic0 (and mic1, far) from `at`; the outputs collect.
  int32_t Frame(const std::vector<int16_t>* mics[2], const std::vector<int16_t>* far, size_t at,
                uint32_t out_size = 20, uint32_t in_size = 24) {
    for (uint32_t m = 0; m < near; ++m) {
      in[m].assign(mics[m]->begin() + static_cast<long>(at),
                   mics[m]->begin() + static_cast<long>(at + n));
    }
    if (far != nullptr) {
      in[2].assign(far->begin() + static_cast<long>(at), far->begin() + static_cast<long>(at + n));
    }
    for (auto& o : out) std::fill(o.begin(), o.end(), kFill);
    sonvyre_out_desc_t od{n, 2, out[0].data(), out[1].data(), out[2].data()};
    sonvyre_in_desc_t id{};
    id.samples = n;
    id.bytes_per_sample = 2;
    id.ptrs[0] = in[0].data();
    id.ptrs[1] = near > 1 ? in[1].data() : nullptr;
    id.ptrs[2] = far != nullptr ? in[2].data() : nullptr;
    // On a 64-bit host the descriptors hold wider pointers.
    const uint32_t grow = static_cast<uint32_t>(sizeof(void*) - 4);
    const int32_t r = nn_process(lib.handle(), &od, out_size + (out_size <= 20 ? 3 * grow : 0), &id,
                                 in_size + (in_size >= 23 ? 4 * grow : 0));
    for (int k = 0; k < 3; ++k) got[k].insert(got[k].end(), out[k].begin(), out[k].end());
    return r;
  }
  void Run(const std::vector<int16_t>& m0, const std::vector<int16_t>* m1,
           const std::vector<int16_t>* far) {
    const std::vector<int16_t>* mics[2] = {&m0, m1};
    for (size_t at = 0; at + n <= m0.size(); at += n) ASSERT_EQ(Frame(mics, far, at), 0);
  }
  uint32_t rate, near, outs, n;
  Lib lib;
  std::vector<int16_t> in[3];
  std::vector<int16_t> out[3];
  std::vector<int16_t> got[3];
};

// The SNR of `out` against `ref` delayed by `delay`, from `skip` on.
double Snr(const std::vector<int16_t>& ref, const std::vector<int16_t>& out, size_t delay,
           size_t skip) {
  double s = 0, e = 0;
  for (size_t i = std::max(skip, delay); i < out.size(); ++i) {
    const double r = ref[i - delay];
    s += r * r;
    e += (out[i] - r) * (out[i] - r);
  }
  return 10 * std::log10(s / std::max(e, 1e-9));
}

// A tone's fit in `out` from `skip` on: the least-squares sinusoid at
// `freq`, its RMS and the ratio of its energy to the rest (dB).
struct ToneFit {
  double rms;
  double snr;
};
ToneFit FitTone(const std::vector<int16_t>& out, double freq, double rate, size_t skip) {
  double ss = 0, cc = 0, sc = 0, sy = 0, cy = 0;
  for (size_t i = skip; i < out.size(); ++i) {
    const double s = std::sin(2 * M_PI * freq * i / rate), c = std::cos(2 * M_PI * freq * i / rate);
    ss += s * s;
    cc += c * c;
    sc += s * c;
    sy += s * out[i];
    cy += c * out[i];
  }
  const double det = ss * cc - sc * sc;
  const double a = (sy * cc - cy * sc) / det, b = (cy * ss - sy * sc) / det;
  double fit = 0, rest = 0;
  for (size_t i = skip; i < out.size(); ++i) {
    const double m =
        a * std::sin(2 * M_PI * freq * i / rate) + b * std::cos(2 * M_PI * freq * i / rate);
    fit += m * m;
    rest += (out[i] - m) * (out[i] - m);
  }
  const double n = static_cast<double>(out.size() - skip);
  return {std::sqrt(fit / n), 10 * std::log10(fit / std::max(rest, 1e-9))};
}

std::vector<int16_t> Tone(double freq, double rate, size_t n, double amp) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * freq * i / rate)));
  }
  return x;
}

bool AllFill(const std::vector<int16_t>& v) {
  return std::all_of(v.begin(), v.end(), [](int16_t x) { return x == kFill; });
}

TEST(NnFrameTest, DescriptorSizesAndAnUnlaidStateAreRefused) {
  Chain c(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL);
  const std::vector<int16_t> x = Signal(16000, 320, 1);
  const std::vector<int16_t>* mics[2] = {&x, nullptr};
  EXPECT_EQ(c.Frame(mics, nullptr, 0, 21, 24), 1);
  EXPECT_EQ(c.Frame(mics, nullptr, 0, 20, 23), 1);
  for (const auto& g : c.got) EXPECT_TRUE(AllFill(g));
  EXPECT_EQ(c.in[0], std::vector<int16_t>(x.begin(), x.end()));  // input untouched too
  Lib fresh;                                                     // no data memory yet
  sonvyre_out_desc_t od{320, 2, c.out[0].data(), nullptr, nullptr};
  sonvyre_in_desc_t id{320, 2, {c.in[0].data()}};
  EXPECT_EQ(nn_process(fresh.handle(), &od, sizeof(od), &id, sizeof(id)), 1);
  EXPECT_TRUE(AllFill(c.out[0]));
}

// The default image (spectral path only) is analysis and synthesis: output 0
// is the microphone one analysis hop (20 ms above 8 kHz, at the main band's
// rate, plus the band split's delay at 32 and 48 kHz) late. NN_NS (one
// output) writes only output 0, although the descriptor names three.
TEST(NnFrameTest, DefaultsDelayTheMicrophoneAndNnNsWritesOnlyOutputZero) {
  struct Case {
    uint32_t rate;
    size_t delay;
  };
  for (const Case k : {Case{8000, 160}, Case{16000, 320}, Case{48000, 960 + 288}}) {
    SCOPED_TRACE(k.rate);
    Chain c(k.rate, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL);
    const std::vector<int16_t> x = Signal(k.rate, k.rate / 2, 7);
    c.Run(x, nullptr, nullptr);
    EXPECT_GE(Snr(x, c.got[0], k.delay, k.rate / 10), 30.0);
    EXPECT_TRUE(AllFill(c.got[1]));
    EXPECT_TRUE(AllFill(c.got[2]));
  }
}

// At 32 kHz output 0 passes the fixed low-pass bank after the merge, whose
// phase is not a pure delay: tones are scored by their fit. 1 kHz comes
// through the main band, 12 kHz through the upper band and its FIFO.
TEST(NnFrameTest, ThirtyTwoKilohertzTonesReachOutputZero) {
  for (double freq : {1000.0, 12000.0}) {
    SCOPED_TRACE(freq);
    Chain c(32000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL);
    const std::vector<int16_t> x = Tone(freq, 32000, 16000, 8000);
    c.Run(x, nullptr, nullptr);
    const ToneFit fit = FitTone(c.got[0], freq, 32000, 3200);
    EXPECT_GE(fit.snr, 30.0);
    EXPECT_NEAR(20 * std::log10(fit.rms / (8000 / std::sqrt(2.0))), 0.0, 1.0);
  }
}

TEST(NnFrameTest, EchoCancelledPrimaryGoesToOutputTwoOutsideTheSynthesis) {
  Chain c(16000, 1, 1, 3, 2, NN_FEAT_SPECTRAL | NN_FEAT_LEC);
  const std::vector<int16_t> x = Signal(16000, 8000, 3);
  const std::vector<int16_t> far(x.size(), 0);
  c.Run(x, nullptr, &far);
  // A silent far end leaves the canceller's output at its input: output 2
  // is the microphone without the synthesis delay; output 0 carries it.
  EXPECT_GE(Snr(x, c.got[2], 0, 0), 40.0);
  EXPECT_GE(Snr(x, c.got[0], 320, 1600), 30.0);
  // ioMode beyond the outputs: no copy.
  Chain none(16000, 1, 1, 2, 2, NN_FEAT_SPECTRAL | NN_FEAT_LEC);
  none.Run(x, nullptr, &far);
  EXPECT_TRUE(AllFill(none.got[2]));
}

TEST(NnFrameTest, TwoMicrophonesTwoOutputsGiveEqualOutputs) {
  for (uint32_t flags : {NN_FEAT_SPECTRAL, 0u}) {
    SCOPED_TRACE(flags);
    Chain c(16000, 2, 1, 2, 0xFFFFFFFFu, flags);
    const std::vector<int16_t> a = Signal(16000, 6400, 11);
    const std::vector<int16_t> b = Signal(16000, 6400, 12, 2000);
    c.Run(a, &b, nullptr);
    EXPECT_EQ(c.got[0], c.got[1]);
    EXPECT_GE(Snr(a, c.got[0], flags != 0 ? 320 : 0, 1600), 30.0);
  }
}

// Without the spectral path the frame passes through unchanged at the main
// band's rates.
TEST(NnFrameTest, PassThroughKeepsTheFrame) {
  for (uint32_t rate : {8000u, 16000u}) {
    SCOPED_TRACE(rate);
    Chain c(rate, 1, 1, 1, 0xFFFFFFFFu, 0);
    const std::vector<int16_t> x = Signal(rate, rate / 5, 5);
    c.Run(x, nullptr, nullptr);
    EXPECT_EQ(c.got[0], x);
  }
}

double RmsDb(const std::vector<int16_t>& x, size_t from, size_t to) {
  double e = 0;
  for (size_t i = from; i < to; ++i) e += double(x[i]) * x[i];
  return 10 * std::log10(std::max(e / double(to - from), 1e-9));
}

double RmsDbOf(const std::vector<int16_t>& x, size_t from) {
  double e = 0;
  for (size_t i = from; i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
  return 10 * std::log10(e / static_cast<double>(x.size() - from));
}

// The network path on the pass-through's output: a constant mask of 0.5
// lowers output 0 by 6 dB; an accelerator whose runs fail leaves the hops
// unmasked (one hop of the network path's own framing late).
TEST(NnFrameTest, NetworkPathMaskAndFailedInference) {
  trfw::ResetAll();
  npx_util_handle_t* accel = npx_util_create(nullptr, 0);
  ASSERT_NE(accel, nullptr);
  npx_util_handle_t failing = *accel;
  failing.execute = [](void*, uint32_t, npx_util_io_desc_t*, uint32_t,
                       npx_util_handle_t*) -> int32_t { return -1; };
  const Bytes model = nn_test::MaskContainer(2, 8192, 2);
  const std::vector<int16_t> x = Signal(16000, 16000, 21);
  for (npx_util_handle_t* h : {accel, &failing}) {
    SCOPED_TRACE(h == accel ? "mask 0.5" : "failing runs");
    Chain c(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_NETWORK, false, [&](Lib& lib) {
      ASSERT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h))), 0);
      ASSERT_EQ(lib.Set(39, model), 0);
    });
    ASSERT_NE(c.lib.state().runner, nullptr);
    c.Run(x, nullptr, nullptr);
    const double drop = RmsDbOf(x, 3200) - RmsDbOf(c.got[0], 3200);
    if (h == accel) {
      EXPECT_NEAR(drop, 6.02, 0.5);
    } else {
      EXPECT_GE(Snr(x, c.got[0], 160, 3200), 30.0);
    }
  }
  npx_util_destroy(accel);
}

// The detector model on the primary microphone (record 42: mode-0
// thresholds and the attenuation from the detectors, hold 2 frames,
// attenuation switch 1). The accelerator fake's model scores 408 on every
// chunk, so output 0 is scaled by the floor (score >> 5 is below it): the
// default floor 1280 takes it 28.2 dB down, a floor of 16384 by 6.0 dB;
// the hold follows the score against the threshold.
TEST(NnFrameTest, DetectorScoreAttenuatesOutputZero) {
  struct Case {
    uint32_t threshold, floor;
    double drop_db;
    int32_t held;
  } cases[] = {{100, 0, 28.17, 1}, {1000, 16384, 6.02, 0}};
  const Bytes container = ReadFixture("kind2_detector.bin");
  const std::vector<int16_t> x = Signal(16000, 16000, 23);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.threshold);
    trfw::ResetAll();
    npx_util_handle_t* accel = npx_util_create(nullptr, 0);
    ASSERT_NE(accel, nullptr);
    auto detectors = [&](Lib& lib) {
      ASSERT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel))), 0);
      ASSERT_EQ(lib.Set(39, container), 0);
      Bytes r42(NN_REC42_SIZE, 0);
      PutWord(r42, 0, (1u << 2) | (1u << 6));
      PutWord(r42, 4, 2);
      PutWord(r42, 8, k.threshold);
      PutWord(r42, 12, k.threshold);
      PutWord(r42, 16, 1);
      PutWord(r42, 20, k.floor);
      ASSERT_EQ(lib.Set(42, r42), 0);
    };
    Chain plain(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL);
    Chain with(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL, false, detectors);
    ASSERT_EQ(with.lib.inst().config.detectorEnable, 1);
    plain.Run(x, nullptr, nullptr);
    with.Run(x, nullptr, nullptr);
    EXPECT_NEAR(RmsDbOf(plain.got[0], 3200) - RmsDbOf(with.got[0], 3200), k.drop_db, 0.1);
    const auto* det = static_cast<const NnDetectorState*>(with.lib.state().det);
    ASSERT_NE(det, nullptr);
    EXPECT_EQ(det->hold0.held, k.held);
    npx_util_destroy(accel);
  }
  trfw::ResetAll();
}

// Record 11 for the network path's own suppression: the estimator on
// (bit 14), with words 52 and 56 at 2000 and 5000.
Bytes NetworkEstimatorRecord() {
  Bytes r11(NN_REC11_SIZE, 0);
  PutWord(r11, 0, 1u << 14);
  PutWord(r11, 52, 2000);
  PutWord(r11, 56, 5000);
  return r11;
}

// The estimator (record 11) and the gain (record 13) of the network path's
// suppression as in the quality test.
Bytes TunedNetworkEstimatorRecord() {
  Bytes r11 = NetworkEstimatorRecord();
  const int16_t est[6] = {22938, 16, 96, 26214, 29491, 6144};
  for (uint32_t i = 0; i < 6; ++i) PutHalf(r11, 60 + 2 * i, est[i]);
  for (uint32_t i = 0; i < 3; ++i) PutWord(r11, 40 + 4 * i, 256);
  return r11;
}
Bytes NetworkGainRecord() {
  Bytes r13(NN_REC13_SIZE, 0);
  PutWord(r13, 0, 1u << 12);
  PutWord(r13, 4, 500);
  PutWord(r13, 8, 1000);
  PutWord(r13, 12, 4000);
  for (uint32_t i = 0; i < 3; ++i) PutHalf(r13, 16 + 2 * i, 29491);
  PutHalf(r13, 22, 16384);
  const int16_t gain[7] = {4, 1638, 32767, 3277, 8192, 16384, 8192};
  for (uint32_t i = 0; i < 7; ++i) PutHalf(r13, 36 + 2 * i, gain[i]);
  return r13;
}

// The network path's own suppression with a second output: output 1 is
// comfort noise at the noise estimate's level, not the input; output 0 is
// the suppressed input.
TEST(NnFrameTest, NetworkSuppressionGivesTheSecondOutputComfortNoise) {
  trfw::ResetAll();
  npx_util_handle_t* accel = npx_util_create(nullptr, 0);
  ASSERT_NE(accel, nullptr);
  const Bytes model = nn_test::MaskContainer(2, 16384, 2);
  Chain c(16000, 1, 1, 2, 0xFFFFFFFFu, NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK, false, [&](Lib& lib) {
    ASSERT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel))), 0);
    ASSERT_EQ(lib.Set(39, model), 0);
    ASSERT_EQ(lib.Set(11, TunedNetworkEstimatorRecord()), 0);
    ASSERT_EQ(lib.Set(13, NetworkGainRecord()), 0);
  });
  ASSERT_NE(c.lib.state().noiseEstimator, nullptr);
  std::mt19937 rng(9);
  std::normal_distribution<double> g(0, 2000);
  std::vector<int16_t> x(16000 * 3);
  for (auto& v : x) v = static_cast<int16_t>(std::lround(g(rng)));
  c.Run(x, nullptr, nullptr);
  const size_t from = 32000, to = 48000;
  const double in = RmsDb(x, from, to);
  const double comfort = RmsDb(c.got[1], from, to);
  std::printf("input %.1f dB, output 0 %.1f dB, comfort noise %.1f dB\n", in,
              RmsDb(c.got[0], from, to), comfort);
  double xy = 0, xx = 0, yy = 0;
  for (size_t d = 0; d <= 640; d += 160) {
    xy = xx = yy = 0;
    for (size_t i = from; i < to; ++i) {
      xy += double(x[i - d]) * c.got[1][i];
      xx += double(x[i - d]) * x[i - d];
      yy += double(c.got[1][i]) * c.got[1][i];
    }
    EXPECT_LT(std::fabs(xy) / std::sqrt(xx * yy), 0.1) << d;
  }
  EXPECT_NEAR(comfort, in, 3.0);  // measured 2.2 dB under
  EXPECT_LT(RmsDb(c.got[0], from, to), in - 6.0);
  npx_util_destroy(accel);
}

// The power of x[from, to) between f_lo and f_hi, in dB: Hann-windowed
// blocks of 10 ms, their DFT bins in the range summed.
double BandPowerDb(const std::vector<int16_t>& x, size_t from, size_t to, double rate, double f_lo,
                   double f_hi) {
  const size_t len = static_cast<size_t>(rate / 100);
  double sum = 0;
  for (size_t at = from; at + len <= to; at += len) {
    for (size_t k = static_cast<size_t>(f_lo / 100); k <= static_cast<size_t>(f_hi / 100); ++k) {
      double re = 0, im = 0;
      for (size_t i = 0; i < len; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / len);
        const double a = 2 * M_PI * static_cast<double>(k * i) / len;
        re += w * x[at + i] * std::cos(a);
        im -= w * x[at + i] * std::sin(a);
      }
      sum += re * re + im * im;
    }
  }
  return 10 * std::log10(std::max(sum, 1e-9));
}

// At 48 kHz the network path's suppression also takes the upper band (the
// residual above 8 kHz) down: by the energy of the main band's top fifth
// after its stages against before them. Without gain settings the gains
// are unity and the upper band passes as it came.
TEST(NnFrameTest, NetworkSuppressionAtFortyEightKilohertzLowersTheUpperBand) {
  std::mt19937 rng(48);
  std::normal_distribution<double> g(0, 2000);
  std::vector<int16_t> x(48000 * 3);
  for (auto& v : x) v = static_cast<int16_t>(std::lround(g(rng)));
  const size_t from = 48000 * 2, to = x.size();
  const double in_upper = BandPowerDb(x, from, to, 48000, 10000, 20000);
  const double in_main = BandPowerDb(x, from, to, 48000, 1000, 6000);
  for (const bool gains : {false, true}) {
    SCOPED_TRACE(gains ? "with gain settings" : "estimator only");
    trfw::ResetAll();
    npx_util_handle_t* accel = npx_util_create(nullptr, 0);
    ASSERT_NE(accel, nullptr);
    const Bytes model = nn_test::MaskContainer(2, 16384, 2);
    Chain c(48000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK, false, [&](Lib& lib) {
      ASSERT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel))), 0);
      ASSERT_EQ(lib.Set(39, model), 0);
      ASSERT_EQ(lib.Set(11, TunedNetworkEstimatorRecord()), 0);
      if (!gains) return;
      ASSERT_EQ(lib.Set(13, NetworkGainRecord()), 0);
    });
    c.Run(x, nullptr, nullptr);
    const double upper = BandPowerDb(c.got[0], from, to, 48000, 10000, 20000) - in_upper;
    const double main = BandPowerDb(c.got[0], from, to, 48000, 1000, 6000) - in_main;
    std::printf("%s: main band %+.1f dB, upper band %+.1f dB\n", gains ? "gains" : "unity", main,
                upper);
    if (gains) {
      EXPECT_LT(main, -6.0);
      EXPECT_LT(upper, -6.0);
      EXPECT_GT(upper, -30.0);  // lowered, not muted
    } else {
      EXPECT_NEAR(main, 0.0, 1.0);
      EXPECT_NEAR(upper, 0.0, 1.0);
    }
    npx_util_destroy(accel);
  }
  trfw::ResetAll();
}

// The network path's own suppression around a kind-2 model (estimator
// only, so the suppression gains stay at unity): the mix (record 58, or
// record 13 +50) blends the masked output with the suppressed spectrum that
// waited in its FIFO for the model's two hops of look-ahead, and a mask
// above unity is held to the suppression's gain. Output 0 stays a scaled
// copy of the input (a blend of misaligned spectra would not be).
TEST(NnFrameTest, NetworkSuppressionMixesTheDelayedSpectrumAndLimitsTheMask) {
  struct Case {
    int32_t mask;  // the model's constant mask, 16384 = 1
    int16_t mix;   // nnMix, Q15
    double gain;   // of output 0 against the input
    bool via13;    // the mix set as record 13 +50 rather than record 58
  };
  const Case cases[] = {{8192, 0, 0.5, false},
                        {8192, 16384, 0.75, false},
                        {8192, 16384, 0.75, true},
                        {8192, 32767, 1.0, false},
                        {32767, 0, 1.0, false}};
  const std::vector<int16_t> x = Signal(16000, 16000, 33, 4000);
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << t.mask << " mix " << t.mix << " " << t.via13);
    trfw::ResetAll();
    npx_util_handle_t* accel = npx_util_create(nullptr, 0);
    ASSERT_NE(accel, nullptr);
    const Bytes model = nn_test::MaskContainer(2, t.mask, 2);
    Chain c(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK, false, [&](Lib& lib) {
      ASSERT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel))), 0);
      ASSERT_EQ(lib.Set(39, model), 0);
      ASSERT_EQ(lib.Set(11, NetworkEstimatorRecord()), 0);
      Bytes r13(NN_REC13_SIZE, 0);
      if (t.via13) PutHalf(r13, 50, t.mix);
      ASSERT_EQ(lib.Set(13, r13), 0);
      if (!t.via13) {
        Bytes r58(NN_REC58_SIZE, 0);
        PutHalf(r58, 0, t.mix);
        ASSERT_EQ(lib.Set(58, r58), 0);
      }
    });
    ASSERT_NE(c.lib.state().noiseEstimator, nullptr);
    c.Run(x, nullptr, nullptr);
    std::vector<int16_t> ref(x.size());
    for (size_t i = 0; i < x.size(); ++i) ref[i] = static_cast<int16_t>(std::lround(t.gain * x[i]));
    // The path's framing (one hop) and the model's look-ahead (two hops).
    EXPECT_GE(Snr(ref, c.got[0], 480, 3200), 40.0);
    EXPECT_NEAR(RmsDbOf(x, 3200) - RmsDbOf(c.got[0], 3200), -20 * std::log10(t.gain), 0.5);
    npx_util_destroy(accel);
  }
}

// A kind-1 model's bounded mask of magnitude 10 tanh(1/4) (a gain of 0.5
// once decompressed, at a phase of 45 degrees) lowers output 0 by 6 dB.
TEST(NnFrameTest, KindOneBoundedMaskHalvesTheOutput) {
  trfw::ResetAll();
  npx_util_handle_t* accel = npx_util_create(nullptr, 0);
  ASSERT_NE(accel, nullptr);
  const auto part = static_cast<int32_t>(std::lround(10 * std::tanh(0.25) * 2048 / std::sqrt(2.0)));
  const Bytes model = nn_test::MaskContainer(1, part, 2);
  Chain c(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_NETWORK, false, [&](Lib& lib) {
    ASSERT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel))), 0);
    ASSERT_EQ(lib.Set(39, model), 0);
  });
  ASSERT_NE(c.lib.state().runner, nullptr);
  ASSERT_EQ(c.lib.state().runner->kind, 1u);
  // The container's 320 mask values cover the bins below 5 kHz.
  std::vector<int16_t> x(16000);
  for (double f : {770.0, 2110.0, 4430.0}) {
    const std::vector<int16_t> t = Tone(f, 16000, x.size(), 3000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>(x[i] + t[i]);
  }
  c.Run(x, nullptr, nullptr);
  EXPECT_NEAR(RmsDbOf(x, 3200) - RmsDbOf(c.got[0], 3200), 6.02, 0.5);
  npx_util_destroy(accel);
}

// Feature bit 2: the microphone high-pass (one 100 Hz section by default)
// takes a 40 Hz hum down and leaves 1 kHz as it was.
TEST(NnFrameTest, MicrophoneHighPassRemovesHum) {
  for (double freq : {40.0, 1000.0}) {
    SCOPED_TRACE(freq);
    Chain c(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_MIC_HPF);
    const std::vector<int16_t> x = Tone(freq, 16000, 16000, 8000);
    c.Run(x, nullptr, nullptr);
    const double drop = RmsDbOf(x, 8000) - RmsDbOf(c.got[0], 8000);
    if (freq < 100) {
      EXPECT_GT(drop, 6.0);
    } else {
      EXPECT_NEAR(drop, 0.0, 0.5);
    }
  }
}

// The frame energy is the mean square of the primary microphone's block with
// the scale 204 (1/160 in Q15, so a full-scale block reads 204 x 160 / 32768
// of full scale, not full scale), and sets the noise-suppression activity
// flag against record 9's threshold.
TEST(NnFrameTest, FrameEnergyUsesItsScaleAndSetsTheActivityFlag) {
  struct Case {
    int16_t amplitude;
    uint16_t active;
  };
  for (const Case& k : {Case{32767, 1}, Case{8192, 0}}) {
    SCOPED_TRACE(k.amplitude);
    Chain c(8000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN, false, [](Lib& lib) {
      Bytes r9(NN_REC9_SIZE, 0);
      PutWord(r9, 0, 1);            // the noise-level tracker on
      PutWord(r9, 4, 1000000000u);  // activity threshold, Q31
      ASSERT_EQ(lib.Set(9, r9), 0);
    });
    std::vector<int16_t> x(1600);
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = static_cast<int16_t>((i % 2) != 0 ? k.amplitude : -k.amplitude);
    }
    c.Run(x, nullptr, nullptr);
    const double want = 2.0 * k.amplitude * k.amplitude * 160 * 204 / 32768;
    EXPECT_NEAR(c.lib.state().frameEnergy, want, want * 1e-4);
    EXPECT_EQ(c.lib.state().nsActive, k.active);
  }
}

// Feature bit 25: the frame detectors (detector 1 on the tone sequence of
// its second pattern) raise the frame's detector flag around the pattern and
// not on the noise before it; the mask runner's bypass follows the flag.
TEST(NnFrameTest, FrameDetectorsRaiseTheFlagAndBypassTheMask) {
  trfw::ResetAll();
  npx_util_handle_t* accel = npx_util_create(nullptr, 0);
  ASSERT_NE(accel, nullptr);
  const Bytes model = nn_test::MaskContainer(2, 8192, 2);
  Chain c(8000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_FRAME_DET | NN_FEAT_NETWORK, false, [&](Lib& lib) {
    Bytes r50(NN_REC50_SIZE, 0);
    PutHalf(r50, 0, 2);      // detector 1: the tone-sequence pattern
    PutHalf(r50, 2, 6000);   // its threshold
    PutHalf(r50, 6, 32767);  // detector 2 never fires
    ASSERT_EQ(lib.Set(50, r50), 0);
    ASSERT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel))), 0);
    ASSERT_EQ(lib.Set(39, model), 0);
  });
  ASSERT_NE(c.lib.state().frameDetector[0], nullptr);
  ASSERT_NE(c.lib.state().runner, nullptr);
  // Noise, then eight 40-sample hops of 1000, 2000, 3000, 1500, 2500, 3500,
  // 1250 and 2750 Hz (at a 16 kHz sample clock) from sample 1600, then noise.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 300);
  std::vector<int16_t> x(20 * 160);
  const double tones[8] = {1000, 2000, 3000, 1500, 2500, 3500, 1250, 2750};
  for (size_t i = 0; i < x.size(); ++i) {
    double v = noise(rng);
    if (i >= 1600 && i < 1920) {
      const size_t n = i - 1600;
      v += 12000 * std::sin(2 * M_PI * tones[n / 40] * static_cast<double>(n) / 16000.0);
    }
    x[i] = static_cast<int16_t>(std::lround(v));
  }
  const std::vector<int16_t>* mics[2] = {&x, nullptr};
  std::vector<uint16_t> flags;
  std::vector<uint32_t> bypass;
  for (size_t at = 0; at + 160 <= x.size(); at += 160) {
    ASSERT_EQ(c.Frame(mics, nullptr, at), 0);
    flags.push_back(c.lib.state().detectorFlag);
    bypass.push_back(static_cast<const NnRunnerState2*>(c.lib.state().runner->state)->bypass);
  }
  for (size_t b = 0; b < 9; ++b) EXPECT_EQ(flags[b], 0) << b;
  EXPECT_EQ(*std::max_element(flags.begin() + 9, flags.begin() + 14), 1);
  EXPECT_EQ(flags.back(), 0);
  for (size_t b = 0; b < flags.size(); ++b) EXPECT_EQ(bypass[b], flags[b]) << b;
  npx_util_destroy(accel);
}

// Records 11 and 13 for the spectral suppressor: the noise update
// unscaled, the gain dividing by 4 x the noise magnitude, floor 0.05, half
// the old gain kept, offset 0.375.
void TuneSpectralSuppressor(Lib& lib) {
  Bytes r11(NN_REC11_SIZE, 0);
  PutHalf(r11, 70, 4096);
  ASSERT_EQ(lib.Set(11, r11), 0);
  Bytes r13(NN_REC13_SIZE, 0);
  PutWord(r13, 4, 500);
  PutWord(r13, 8, 1000);
  PutWord(r13, 12, 4000);
  for (uint32_t i = 0; i < 3; ++i) PutHalf(r13, 16 + 2 * i, 32767);
  PutHalf(r13, 38, 1638);
  PutHalf(r13, 44, 6144);
  PutHalf(r13, 46, 16384);
  PutHalf(r13, 48, 8192);
  ASSERT_EQ(lib.Set(13, r13), 0);
}

// The spectral path's suppressor: without its gain records every gain is
// unity (the output is the analysis and synthesis alone, sample for
// sample); tuned, it takes stationary noise down by more than 12 dB once
// the noise update has settled.
TEST(NnFrameTest, SpectralSuppressorIsUnityUntunedAndLowersNoiseTuned) {
  std::mt19937 rng(5);
  std::normal_distribution<double> g(0, 2000);
  std::vector<int16_t> x(16000 * 3);
  for (auto& v : x) v = static_cast<int16_t>(std::lround(g(rng)));
  Chain plain(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL);
  Chain untuned(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN);
  Chain tuned(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN, false,
              TuneSpectralSuppressor);
  ASSERT_NE(tuned.lib.state().nsState, nullptr);
  plain.Run(x, nullptr, nullptr);
  untuned.Run(x, nullptr, nullptr);
  tuned.Run(x, nullptr, nullptr);
  EXPECT_EQ(untuned.got[0], plain.got[0]);
  const double drop = RmsDb(x, 32000, 48000) - RmsDb(tuned.got[0], 32000, 48000);
  EXPECT_GT(drop, 12.0);
}

// The echo post-filter runs on the far reference: without one (bits 3 and
// 8 set, no far pointer) the spectrum keeps the suppressor's gains alone,
// sample for sample as without bit 8, even with the post-filter's records
// set to take most of the signal out.
TEST(NnFrameTest, EchoPostFilterWithoutFarReferenceKeepsTheSuppressorsGains) {
  auto tune = [](Lib& lib) {
    TuneSpectralSuppressor(lib);
    Bytes r1016;
    ASSERT_EQ(lib.Get(0x1017, &r1016, NN_REC1016_SIZE), 0);
    r1016.resize(NN_REC1016_SIZE);
    for (uint32_t i = 0; i < 32; ++i) PutHalf(r1016, 36 + 2 * i, 100);
    PutHalf(r1016, 100, 32767);
    PutHalf(r1016, 104, 32767);
    ASSERT_EQ(lib.Set(0x1016, r1016), 0);
  };
  const std::vector<int16_t> x = Signal(16000, 16000, 9);
  const uint32_t base = NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN;
  Chain without(16000, 1, 1, 1, 0xFFFFFFFFu, base, false, tune);
  Chain with(16000, 1, 1, 1, 0xFFFFFFFFu, base | NN_FEAT_POSTFILTER | NN_FEAT_COMFORT, false, tune);
  ASSERT_NE(with.lib.state().pfState, nullptr);
  without.Run(x, nullptr, nullptr);
  with.Run(x, nullptr, nullptr);
  EXPECT_EQ(with.got[0], without.got[0]);
}

// The EF spectral stage (record 15 switched on, the default table's
// dominant-peak test alone, peaks above a quarter of the largest, 2 bins
// apart, at most 20, frequencies in 1/128 bin) leaves the spectrum as it
// was, and its decision raises the frame's detector flag on a steady 1 kHz
// tone but not on white noise.
TEST(NnFrameTest, EfStageDominantPeakRaisesTheDetectorFlag) {
  auto stage = [](Lib& lib) {
    Bytes r15;
    ASSERT_EQ(lib.Get(16, &r15, NN_REC15_SIZE), 0);
    r15.resize(NN_REC15_SIZE);
    PutWord(r15, 0, 1);
    PutHalf(r15, 68, 8192);
    PutHalf(r15, 70, 2);
    PutHalf(r15, 72, 20);
    PutHalf(r15, 74, 128);
    ASSERT_EQ(lib.Set(15, r15), 0);
  };
  struct Case {
    const char* name;
    std::vector<int16_t> x;
    uint16_t flag;
  } cases[] = {{"tone", Tone(1000, 16000, 16000, 8000), 1}, {"noise", Signal(16000, 16000, 4), 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Chain plain(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL);
    Chain with(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL, false, stage);
    ASSERT_NE(with.lib.state().efSpectral, nullptr);
    plain.Run(k.x, nullptr, nullptr);
    with.Run(k.x, nullptr, nullptr);
    EXPECT_EQ(with.got[0], plain.got[0]);
    EXPECT_EQ(with.lib.state().detectorFlag, k.flag);
    EXPECT_EQ(plain.lib.state().detectorFlag, 0);
  }
}

// With feature bit 30, a frame whose frame detector fires leaves the
// suppressor's gains off (the fired frames come out louder than with the
// gains on; the noise before the burst, 2 s, lets the noise update settle),
// while the suppressor's state moves on as usual: two frames later
// (past the synthesis overlap) both chains give the same samples again.
TEST(NnFrameTest, FiringFrameDetectorLeavesTheSuppressionOff) {
  auto before = [](Lib& lib) {
    Bytes r50(NN_REC50_SIZE, 0);
    PutHalf(r50, 0, 2);      // detector 1: the tone-sequence pattern
    PutHalf(r50, 2, 6000);   // its threshold
    PutHalf(r50, 6, 32767);  // detector 2 never fires
    ASSERT_EQ(lib.Set(50, r50), 0);
    TuneSpectralSuppressor(lib);
  };
  const uint32_t base = NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN | NN_FEAT_FRAME_DET;
  Chain keeps(8000, 1, 1, 1, 0xFFFFFFFFu, base | NN_FEAT_DET_KEEPS, false, before);
  Chain gains(8000, 1, 1, 1, 0xFFFFFFFFu, base, false, before);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 300);
  std::vector<int16_t> x(120 * 160);
  const double tones[8] = {1000, 2000, 3000, 1500, 2500, 3500, 1250, 2750};
  for (size_t i = 0; i < x.size(); ++i) {
    double v = noise(rng);
    if (i >= 16000 && i < 16320) {
      const size_t n = i - 16000;
      v += 12000 * std::sin(2 * M_PI * tones[n / 40] * static_cast<double>(n) / 16000.0);
    }
    x[i] = static_cast<int16_t>(std::lround(v));
  }
  const std::vector<int16_t>* mics[2] = {&x, nullptr};
  std::vector<size_t> fired;
  for (size_t at = 0; at + 160 <= x.size(); at += 160) {
    ASSERT_EQ(keeps.Frame(mics, nullptr, at), 0);
    ASSERT_EQ(gains.Frame(mics, nullptr, at), 0);
    ASSERT_EQ(keeps.lib.state().detectorFlag, gains.lib.state().detectorFlag);
    if (keeps.lib.state().detectorFlag != 0) fired.push_back(at / 160);
  }
  ASSERT_FALSE(fired.empty());
  const size_t first = fired.front(), last = fired.back();
  ASSERT_LT(last + 3, x.size() / 160);
  auto frame = [](const std::vector<int16_t>& v, size_t f) {
    return std::vector<int16_t>(v.begin() + static_cast<long>(160 * f),
                                v.begin() + static_cast<long>(160 * (f + 1)));
  };
  for (size_t f = 0; f < first; ++f) EXPECT_EQ(frame(keeps.got[0], f), frame(gains.got[0], f)) << f;
  // Over the fired frames and the overlap into the next one: never quieter,
  // and at least 3 dB louder in one frame (the burst's tail in noise).
  double most = 0;
  for (size_t f = first; f < last + 2; ++f) {
    const double d =
        RmsDb(keeps.got[0], 160 * f, 160 * (f + 1)) - RmsDb(gains.got[0], 160 * f, 160 * (f + 1));
    EXPECT_GT(d, -0.05) << f;
    most = std::max(most, d);
  }
  EXPECT_GT(most, 3.0);
  for (size_t f = last + 2; f < x.size() / 160; ++f) {
    EXPECT_EQ(frame(keeps.got[0], f), frame(gains.got[0], f)) << f;
  }
}

// The output level control (record 0x1020) brings two inputs 20 dB apart to
// the same output level within 1 dB (its energy gain taken on the samples as
// such would turn the louder input into the quieter output).
TEST(NnFrameTest, OutputLevelControlEvensTheLevels) {
  std::vector<double> levels;
  for (double amp : {600.0, 6000.0}) {
    SCOPED_TRACE(amp);
    Chain c(16000, 1, 1, 1, 0xFFFFFFFFu, NN_FEAT_SPECTRAL, false, [](Lib& lib) {
      Bytes r(NN_REC1020_SIZE, 0);
      PutWord(r, 0, 1);       // on, its own activity decision
      PutWord(r, 4, 550);     // target energy, Q15
      PutWord(r, 12, 3277);   // peak weight
      PutWord(r, 16, 3277);   // valley weight
      PutWord(r, 20, 40000);  // ratio threshold above any ratio: always active
      PutWord(r, 24, 3277);   // rise
      PutWord(r, 28, 3277);   // fall
      ASSERT_EQ(lib.Set(0x1020, r), 0);
    });
    const std::vector<int16_t> x = Signal(16000, 48000, 3, amp);
    c.Run(x, nullptr, nullptr);
    levels.push_back(RmsDbOf(c.got[0], 32000));
  }
  EXPECT_NEAR(levels[0], levels[1], 1.0);
}

// The level-difference detector (record 46) swaps the primary microphone
// once the second one has been 12 dB louder for some frames: the
// pass-through's output 0 then carries microphone 1 and record 0x1030 shows
// the swap; equal microphones keep microphone 0.
TEST(NnFrameTest, LouderSecondMicrophoneBecomesThePrimary) {
  for (double second_db : {0.0, 12.0}) {
    SCOPED_TRACE(second_db);
    Chain c(16000, 2, 1, 1, 0xFFFFFFFFu, 0, true, [](Lib& lib) {
      Bytes r(52, 0);
      PutWord(r, 0, 1);  // on, with the selection tracker
      PutWord(r, 4, 0);  // no high-pass sections
      PutWord(r, 8, 200);
      PutWord(r, 12, 1000);  // energy floor
      PutWord(r, 16, 0x7FFFFFFF);
      PutHalf(r, 26, 16384);  // log-domain smoothing
      PutHalf(r, 28, 16384);  // difference smoothing
      PutHalf(r, 30, 2);      // dead band (d = dB / 2)
      PutHalf(r, 32, 1);      // return threshold
      PutHalf(r, 34, 1);      // steps
      PutHalf(r, 36, 1);
      PutHalf(r, 38, 20);  // position limit
      PutHalf(r, 40, 5);   // decision
      PutHalf(r, 42, 2);   // release
      ASSERT_EQ(lib.Set(46, r), 0);
    });
    ASSERT_NE(c.lib.state().ild, nullptr);
    const std::vector<int16_t> a = Signal(16000, 16000, 11, 2000);
    const std::vector<int16_t> other = Signal(16000, 16000, 12, 2000);
    std::vector<int16_t> b(a.size());
    const double g = std::pow(10.0, second_db / 20);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<int16_t>(std::lround(other[i] * g));
    c.Run(a, &b, nullptr);
    const std::vector<int16_t> tail_out(c.got[0].end() - 3200, c.got[0].end());
    const bool swapped = second_db > 0;
    const std::vector<int16_t>& want = swapped ? b : a;
    EXPECT_EQ(tail_out, std::vector<int16_t>(want.end() - 3200, want.end()));
    Bytes rec;
    ASSERT_EQ(c.lib.Get(0x1030, &rec), 0);
    EXPECT_EQ(nn_test::HalfAt(rec, 0), swapped ? 1 : 0);
  }
}

// The secondary microphone's echo-path flag on its echo-canceller path:
// raised once the canceller takes the echo on it down by more than 17 dB
// (ratio 656), and not raised while that microphone hears only a sound of
// its own, which no far-end filter can cancel. (The second flag follows the
// microphone's second-group path, which this one-group canceller does not
// lay out.)
TEST(NnFrameTest, EchoPathFlagsTellAnEchoOnTheSecondMicrophone) {
  std::mt19937 gen(21);
  std::normal_distribution<double> d(0, 2000);
  const size_t n = 16000 * 3;
  std::vector<int16_t> far(n), own(n);
  for (size_t i = 0; i < n; ++i) {
    far[i] = static_cast<int16_t>(std::lround(d(gen)));
    own[i] = static_cast<int16_t>(std::lround(d(gen) / 2));
  }
  // The echo: the far end 40 samples late, at half its level, and a weaker
  // second reflection.
  std::vector<int16_t> echo(n, 0);
  for (size_t i = 60; i < n; ++i) echo[i] = static_cast<int16_t>(far[i - 40] / 2 - far[i - 60] / 8);
  for (const bool echoing : {true, false}) {
    SCOPED_TRACE(echoing);
    Chain c(16000, 2, 1, 1, 0xFFFFFFFFu, NN_FEAT_LEC);
    c.Run(echo, echoing ? &echo : &own, &far);
    const NnProcState& st = c.lib.state();
    ASSERT_NE(st.lec, nullptr);
    EXPECT_EQ(st.echoFlag[0].flag, echoing ? 1 : 0);
    // The smoothed energies the flag compares: error under the microphone
    // by more than 17 dB with the echo, within a few dB of it without.
    const double drop = 10 * std::log10(static_cast<double>(st.echoFlag[0].first) /
                                        std::max(1, st.echoFlag[0].second));
    std::printf("secondary microphone %s: error %.1f dB under the microphone\n",
                echoing ? "with the echo" : "with its own sound", drop);
    if (echoing) {
      EXPECT_GT(drop, 17.0);
    } else {
      EXPECT_LT(drop, 6.0);
    }
  }
}

TEST(NnFrameTest, LevelMonitorFollowsTheInputAndOutputLevels) {
  Chain c(16000, 2, 1, 2, 0xFFFFFFFFu, NN_FEAT_SPECTRAL, true);
  const std::vector<int16_t> a(16000, 0);
  std::vector<int16_t> b(16000);
  for (size_t i = 0; i < b.size(); ++i) b[i] = (i % 2) ? 1000 : -1000;
  std::vector<int16_t> far = b;
  c.Run(b, &a, &far);
  Bytes rec;
  ASSERT_EQ(c.lib.Get(0x1030, &rec), 0);
  ASSERT_EQ(rec.size(), 28u);
  const double q16 = 65536.0;
  EXPECT_NEAR(nn_test::WordAt(rec, 4) / q16, 1000, 20);   // microphone 0
  EXPECT_EQ(nn_test::WordAt(rec, 8), 0u);                 // microphone 1 silent
  EXPECT_NEAR(nn_test::WordAt(rec, 12) / q16, 1000, 20);  // far channel 0
  double e = 0;
  const size_t tail = 3200;
  for (size_t i = c.got[0].size() - tail; i < c.got[0].size(); ++i) {
    e += static_cast<double>(c.got[0][i]) * c.got[0][i];
  }
  EXPECT_NEAR(nn_test::WordAt(rec, 24) / q16, std::sqrt(e / tail), 50);  // output 0
  EXPECT_EQ(nn_test::WordAt(rec, 16), nn_test::WordAt(rec, 24));         // output 1 = output 0
}

}  // namespace
