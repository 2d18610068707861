// The front end's model of the wearer: the light each LED step reads on the
// red (pin 2) and infrared (pin 3) LEDs follows the physiological state.
// The red/infrared ratio of ratios measured from the words is the one the
// SpO2 engine's calibration reads as the state's SpO2; the beats come at
// the heart rate; breathing shows at its rate on the baseline, and an
// apnoea takes it away; a stopped pulse leaves the light steady; the
// room's light reaches the ambient steps; the ECG beats with the pulse.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"
#include "sim_devices/sim_afe4510.h"

// The wellness library's asserts (the image's runtime has its own).
extern "C" [[noreturn]] void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace vek::device::palvine::host {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kS = 1'000'000'000;
constexpr double kRateHz = 25.0;

struct Traces {
  std::vector<double> red, ir;
  std::vector<double> ambient;
};

// Two phases at 25 Hz: red (pin 2, drive `red`) and infrared (pin 3, drive
// `ir`), each with an ambient step before its LED step, the words read off
// the FIFO every second for `seconds` (the LED steps less their ambient).
Traces Play(Afe4510Model& model, double seconds, uint32_t red = 0x30, uint32_t ir = 0x60) {
  model.SetRegister(0, 0xC1, 32768);  // 819.2 kHz / 32768 = 25 Hz
  model.SetRegister(0, 0x88, 1);      // two phases
  model.SetRegister(1, 0x20, 0x000202);
  model.SetRegister(1, 0x21, red);
  model.SetRegister(1, 0x26, 1u << 5);  // ambient before the LED
  model.SetRegister(1, 0x28, 0x000404);
  model.SetRegister(1, 0x29, ir);
  model.SetRegister(1, 0x2E, 1u << 5);  // ambient before the LED
  model.SetRegister(0, 0x01, 1u << 6);
  model.SetRegister(0, 0x23, 0);
  // The timing engine starts on its register write (through the bus).
  const uint8_t start[] = {0x1D, 0xC0, 0x00, 0x00};
  model.Transfer(start, nullptr, sizeof start, true);
  Traces out;
  const uint64_t t0 = model.now_ns();
  for (int s = 1; s <= static_cast<int>(seconds); ++s) {
    model.AdvanceTo(t0 + static_cast<uint64_t>(s) * kS);
    while (model.fifo_words() >= 4) {
      uint32_t v[4];
      for (uint32_t& word : v) {
        uint8_t tx[4] = {0xFF, 0, 0, 0}, rx[4] = {};
        model.Transfer(tx, rx, sizeof tx, true);
        word = (uint32_t{rx[1]} << 16 | uint32_t{rx[2]} << 8 | rx[3]) & 0x7FFFFF;
      }
      out.red.push_back(v[1] - static_cast<double>(v[0]));
      out.ambient.push_back(v[2]);
      out.ir.push_back(v[3] - static_cast<double>(v[2]));
    }
  }
  return out;
}

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

double Sd(const std::vector<double>& v) {
  const double m = Mean(v);
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return v.empty() ? 0 : std::sqrt(s / static_cast<double>(v.size()));
}

// The amplitude of the `hz` component of `v` (25 Hz samples).
double Amplitude(const std::vector<double>& v, double hz) {
  const double m = Mean(v);
  double c = 0, s = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double a = 2 * kPi * hz * static_cast<double>(i) / kRateHz;
    c += (v[i] - m) * std::cos(a);
    s += (v[i] - m) * std::sin(a);
  }
  return 2 * std::hypot(c, s) / static_cast<double>(v.size());
}

// Beats: the light's dips (less its mean over the second around them, a
// minimum below the sd, the lowest within 0.25 s either side).
int Dips(const std::vector<double>& raw) {
  const int n = static_cast<int>(raw.size());
  std::vector<double> v(raw.size(), 0.0);
  for (int i = 12; i + 12 < n; ++i) {
    double s = 0;
    for (int k = i - 12; k <= i + 12; ++k) s += raw[k];
    v[i] = raw[i] - s / 25;
  }
  const double m = 0, sd = Sd(v);
  int dips = 0;
  const int w = 6;
  for (int i = 12 + w; i + 12 + w < n; ++i) {
    bool lowest = v[i] < m - sd;
    for (int k = i - w; lowest && k <= i + w; ++k) lowest = k == i || v[k] > v[i];
    dips += lowest ? 1 : 0;
  }
  return dips;
}

TEST(AfePhysiologyTest, TheRedInfraredRatioReadsBackAsTheStatedSpo2) {
  for (const double spo2 : {99.0, 95.0, 90.0, 85.0, 80.0}) {
    Afe4510Model model;
    model.SetSpo2Calibration(EngineSpo2Calibration);
    model.SetPhysiology([spo2](uint64_t) {
      Afe4510Model::Physiology p;
      p.heart_rate_bpm = 66;
      p.spo2_percent = spo2;
      p.perfusion_index = 0.03;
      return p;
    });
    const Traces t = Play(model, 30);
    ASSERT_GT(t.red.size(), 600u);
    const double dc_red = Mean(t.red), dc_ir = Mean(t.ir);
    const double r = (Sd(t.red) / dc_red) / (Sd(t.ir) / dc_ir);
    // The engine's calibration for a clean pulse, with the measured levels.
    EXPECT_NEAR(EngineSpo2Calibration(r, dc_ir / dc_red), spo2, 0.3) << "R " << r;
    // The infrared pulse's depth follows the perfusion index.
    EXPECT_GT(Sd(t.ir) / dc_ir, 0.3 * 0.03);
    EXPECT_LT(Sd(t.ir) / dc_ir, 1.0 * 0.03);
  }
}

TEST(AfePhysiologyTest, BeatsComeAtTheHeartRateAndBreathingSwingsTheBaseline) {
  Afe4510Model model;
  model.SetPhysiology([](uint64_t) {
    Afe4510Model::Physiology p;
    p.heart_rate_bpm = 60;
    p.hrv_ms = 40;
    p.breathing_rate_bpm = 12;
    p.breathing_depth = 0.02;
    return p;
  });
  const Traces t = Play(model, 61);
  EXPECT_NEAR(Dips(t.ir), 59, 2);  // a second at each end is left out
  // 0.2 Hz: the breath on the level (2 % of it), nothing at 0.35 Hz.
  const double dc = Mean(t.ir);
  EXPECT_NEAR(Amplitude(t.ir, 0.2) / dc, 0.02, 0.005);
  EXPECT_LT(Amplitude(t.ir, 0.35) / dc, 0.002);
}

TEST(AfePhysiologyTest, AnApnoeaTakesTheBreathOffTheBaseline) {
  Afe4510Model model;
  model.SetPhysiology([](uint64_t) {
    Afe4510Model::Physiology p;
    p.breathing_rate_bpm = 0;  // no breath, whatever its depth
    p.breathing_depth = 0.02;
    return p;
  });
  const Traces t = Play(model, 61);
  const double dc = Mean(t.ir);
  EXPECT_LT(Amplitude(t.ir, 0.2) / dc, 0.002);
}

TEST(AfePhysiologyTest, AStoppedPulseLeavesTheLightSteady) {
  Afe4510Model model;
  model.SetPhysiology([](uint64_t time_ns) {
    Afe4510Model::Physiology p;
    p.breathing_rate_bpm = 12;
    p.breathing_depth = 0.02;
    // 30 s in the pulse stops: the breath goes on, but without the
    // blood's flow it no longer shows.
    if (time_ns >= 30 * kS) p.pulse = false;
    return p;
  });
  const Traces t = Play(model, 60);
  ASSERT_GT(t.ir.size(), 1400u);
  const std::vector<double> before(t.ir.begin() + 50, t.ir.begin() + 700);
  const std::vector<double> after(t.ir.begin() + 800, t.ir.end());
  EXPECT_GT(Sd(before) / Mean(before), 0.005);
  EXPECT_LT(Sd(after) / Mean(after), 1e-4);
}

// The R waves of the ECG trace over `seconds` of 2 ms frames (codes over
// half the R wave's), their times (s).
std::vector<double> RWaves(Afe4510Model& model, double seconds) {
  model.SetRegister(0, 0xC1, 1638);  // 2 ms on the optical clock
  model.SetRegister(0, 0x88, 0);
  model.SetRegister(1, 0x20, 0x000202);
  model.SetRegister(1, 0x21, 0x30);
  model.SetRegister(0, 0x01, 1u << 6);
  const uint8_t start[] = {0x1D, 0xC0, 0x00, 0x00};
  model.Transfer(start, nullptr, sizeof start, true);
  std::vector<double> waves;
  bool high = false;
  const uint64_t t0 = model.now_ns();
  for (uint64_t t = t0; t < t0 + static_cast<uint64_t>(seconds * kS); t += 2'000'000) {
    model.AdvanceTo(t);
    const bool now_high = model.EcgCodeAt(t) > 20000;
    if (now_high && !high) waves.push_back(static_cast<double>(t - t0) / kS);
    high = now_high;
    uint8_t tx[4] = {0xFF, 0, 0, 0}, rx[4] = {};
    while (model.fifo_words() > 0) model.Transfer(tx, rx, sizeof tx, true);
  }
  return waves;
}

TEST(AfePhysiologyTest, TheEcgBeatsWithThePulseAndStopsWithIt) {
  Afe4510Model model;
  model.SetPhysiology([](uint64_t time_ns) {
    Afe4510Model::Physiology p;
    p.heart_rate_bpm = time_ns < 20 * kS ? 60 : 90;
    p.hrv_ms = 50;
    p.breathing_rate_bpm = 15;
    if (time_ns >= 40 * kS) p.pulse = false;
    return p;
  });
  const std::vector<double> waves = RWaves(model, 50);
  auto count = [&waves](double from, double to) {
    return std::count_if(waves.begin(), waves.end(), [&](double t) { return t >= from && t < to; });
  };
  EXPECT_NEAR(count(0, 20), 20, 1);
  EXPECT_NEAR(count(20, 40), 30, 1);
  EXPECT_EQ(count(40.5, 50), 0);
  // The RR intervals swing with the breath, by most of +/- 50 ms (the
  // swing is averaged over each beat).
  double lo = 10, hi = 0;
  for (size_t i = 1; i < waves.size() && waves[i] < 20; ++i) {
    lo = std::min(lo, waves[i] - waves[i - 1]);
    hi = std::max(hi, waves[i] - waves[i - 1]);
  }
  EXPECT_GT(hi - lo, 0.05);
  EXPECT_LT(hi - lo, 0.11);
}

TEST(AfePhysiologyTest, TheRoomsLightReachesTheAmbientSteps) {
  Afe4510Model model;
  Afe4510Model::Optics optics;
  optics.ambient_counts = 2000;
  model.SetOptics(optics);
  model.SetPhysiology([](uint64_t time_ns) {
    Afe4510Model::Physiology p;
    p.ambient_scale = time_ns < 5 * kS ? 1.0 : 4.0;
    return p;
  });
  const Traces t = Play(model, 10);
  ASSERT_GT(t.ambient.size(), 200u);
  EXPECT_EQ(t.ambient.front(), 2000);
  EXPECT_EQ(t.ambient.back(), 8000);
}

TEST(AfePhysiologyTest, TheCalibrationIsInvertedOverItsReach) {
  // Spot values of the curve and the clamping at its ends.
  const Afe4510Model::Spo2Calibration curve = EngineSpo2Calibration;
  EXPECT_NEAR(Afe4510Model::RatioForSpo2(curve, 97.97, 1.0), 0.5, 0.01);
  EXPECT_DOUBLE_EQ(Afe4510Model::RatioForSpo2(curve, 120.0, 1.0), 0.2);
  EXPECT_DOUBLE_EQ(Afe4510Model::RatioForSpo2(curve, 10.0, 1.0), 1.6);
  EXPECT_EQ(Afe4510Model::WavelengthOfPin(1), Afe4510Model::Wavelength::kGreen);
  EXPECT_EQ(Afe4510Model::WavelengthOfPin(2), Afe4510Model::Wavelength::kRed);
  EXPECT_EQ(Afe4510Model::WavelengthOfPin(3), Afe4510Model::Wavelength::kInfrared);
}

}  // namespace
}  // namespace vek::device::palvine::host
