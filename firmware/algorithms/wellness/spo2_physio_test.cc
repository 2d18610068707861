// The SpO2 engine on the physiological signal model
// (wellness_testing/physio.h): a pulse with jitter, breathing and wander on
// red, infrared and the third LED, whose ratio of ratios follows a
// blood-oxygen truth through the engine's own calibration. The first valid
// minute comes within the time the engine's confidence model needs, and
// afterwards every valid minute stays within 2 points of the truth on a
// drop from 97 to 85 % and back, behind it by no more than the engine's
// five-minute averages (alpha 2/301, a time constant of about 150 s) allow.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/spo2.h"
#include "wellness_testing/physio.h"

namespace {

using wellness_testing::MakeOxygen;
using wellness_testing::OxygenOptions;
using wellness_testing::OxygenSecond;

struct Minute {
  uint32_t time_s;
  double spo2;
  bool valid;
};

void OnMinute(void* ctx, const spo2_minute_record_t* r) {
  auto* out = static_cast<std::vector<Minute>*>(ctx);
  out->push_back({r->time_s, 50.0 + (r->code & 0x1FF) / 10.0, (r->flags & 1) != 0});
}

// The engine's regression for a clean, still pulse (perfect correlations,
// the amplitude slope of the LEDs' levels): the R that reads a given SpO2.
wellness_testing::Calibration EngineCalibration(const OxygenOptions& o) {
  return [dc_red = o.dc[0], dc_ir = o.dc[1]](double r) {
    const float f[7] = {static_cast<float>(r),
                        static_cast<float>(r * r),
                        static_cast<float>(r * r * r),
                        1.0f,
                        1.0f,
                        static_cast<float>(dc_ir / (r * dc_red)),
                        1.0f};
    return static_cast<double>(spo2_regression(98.49f, f));
  };
}

std::vector<Minute> Session(const std::vector<OxygenSecond>& trace) {
  auto ctx = std::make_unique<spo2_context_t>();
  txalg_spo2_init(ctx.get());
  std::vector<Minute> minutes;
  txalg_spo2_register_minute_callback(ctx.get(), OnMinute, &minutes);
  txalg_spo2_process_state_change(ctx.get(), 1);
  for (size_t s = 0; s < trace.size(); ++s) {
    spo2_batch_t b;
    std::memset(&b, 0, sizeof b);
    b.accel_count = b.ppg_count = 25;
    for (int i = 0; i < 25; ++i) {
      const uint64_t ms = 1000000 + 1000ull * s + 40ull * i;
      b.ppg[i].time_ms = ms;
      for (int c = 0; c < 3; ++c) b.ppg[i].ppg[c] = trace[s].ppg[i][c];
      b.accel[i].time_ms = ms + 5;
      b.accel[i].x = static_cast<int16_t>((i % 3) - 1);
      b.accel[i].z = 4096;
    }
    txalg_spo2_process_unsynchronized_data(ctx.get(), &b, 0);
  }
  txalg_spo2_process_state_change(ctx.get(), 0);
  return minutes;
}

// Mean truth over [from, to) seconds of the trace.
double Truth(const std::vector<OxygenSecond>& trace, int from, int to) {
  double sum = 0;
  int n = 0;
  for (int s = std::max(0, from); s < to && s < static_cast<int>(trace.size()); ++s, ++n)
    sum += trace[s].truth_spo2;
  return n ? sum / n : 0;
}

// Reached on this model: the first valid minute is minute 19-21 at a
// perfusion index of 2-4 %; the worst lag of a valid minute is 140 s.
constexpr int kFirstValidMinute = 21;
constexpr double kWithinPoints = 2.0;
constexpr int kLagSeconds = 150;

class Spo2StartTest : public ::testing::TestWithParam<double> {};

TEST_P(Spo2StartTest, FirstValidMinuteComesEarly) {
  OxygenOptions o;
  o.perfusion = GetParam();
  o.calibration = EngineCalibration(o);
  const auto trace = MakeOxygen(30 * 60, o);
  const auto minutes = Session(trace);
  int first = -1;
  for (size_t i = 0; i < minutes.size(); ++i) {
    if (minutes[i].valid) {
      first = static_cast<int>(i);
      break;
    }
  }
  std::printf("[ perfusion %.1f %% ] first valid minute %d\n", 100 * o.perfusion, first);
  ASSERT_GE(first, 0);
  // The engine's confidence model grows with the minutes it has averaged.
  EXPECT_LE(first, kFirstValidMinute);
}

INSTANTIATE_TEST_SUITE_P(Perfusion, Spo2StartTest, ::testing::Values(0.02, 0.03, 0.04));

// 97 % for 12 minutes, down to 85 % over 2 minutes, 8 minutes there, back
// to 97 % over 2 minutes and 10 minutes there.
double DropProfile(double t) {
  const double m = t / 60;
  if (m < 12) return 97;
  if (m < 14) return 97 - 6 * (m - 12);
  if (m < 22) return 85;
  if (m < 24) return 85 + 6 * (m - 22);
  return 97;
}

TEST(Spo2DropTest, EveryValidMinuteFollowsTheDropAndTheRecovery) {
  OxygenOptions o;
  o.perfusion = 0.03;
  o.spo2 = DropProfile;
  o.calibration = EngineCalibration(o);
  const auto trace = MakeOxygen(34 * 60, o);
  const auto minutes = Session(trace);
  ASSERT_GE(minutes.size(), 30u);
  int first = -1, bad = 0, valid = 0, worst_lag = 0;
  double worst = 0;
  for (size_t i = 0; i < minutes.size(); ++i) {
    if (!minutes[i].valid) continue;
    if (first < 0) first = static_cast<int>(i);
    ++valid;
    const int start = static_cast<int>(i) * 60;
    // The smallest lag (in 10 s steps) at which the minute matches the truth.
    double best = 1e9;
    int lag = 0;
    for (int l = 0; l <= 300; l += 10) {
      const double e = std::abs(minutes[i].spo2 - Truth(trace, start - l, start + 60 - l));
      if (e < best - 1e-9) {
        best = e;
        lag = l;
      }
      if (e <= kWithinPoints) {
        lag = l;
        break;
      }
    }
    const double at_zero = std::abs(minutes[i].spo2 - Truth(trace, start, start + 60));
    if (at_zero > worst) worst = at_zero;
    if (lag > worst_lag) worst_lag = lag;
    if (best > kWithinPoints || lag > kLagSeconds) ++bad;
  }
  std::printf("[ drop ] first valid %d, %d valid, %d off, worst %.1f points, worst lag %d s\n",
              first, valid, bad, worst, worst_lag);
  EXPECT_EQ(bad, 0);
}

}  // namespace
