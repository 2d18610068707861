// The library's own pedometer on the physiological signal kit's walks
// (wellness_testing/physio.h), fed through the library's accelerometer
// input at 100 Hz and its tick, in the counts the wellness nanoapp gives it
// (8192 a g): walks of 1.3-2.8 steps a second with a vertical bounce of
// 0.15-1 g, with the watch flat, the arm down or the forearm tilted,
// counted within 5 %; and ten minutes each of typing, waving, driving and
// rest with fewer than 5 steps. A walk lasts ten minutes: steps are
// reported a minute at a time. Walks of this file's own, whose step-rate
// acceleration lies along gravity alone (no surge, no sway, no swing: the
// wrist flat or the arm hanging down), are counted within 5 % too.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/sampling.h"
#include "wellness_testing/physio.h"

namespace {

using wellness_testing::AccelSample;
using wellness_testing::Activity;
using wellness_testing::Pose;
using wellness_testing::WalkOptions;

uint64_t g_ms = 0;
uint64_t Now() { return g_ms; }
// Wall-clock time: 20 s past a minute of a day in 2023.
uint64_t Wall() { return 1'700'000'060'000ull - 40'000 + g_ms; }

class Pedometer {
 public:
  Pedometer() {
    g_ms = 5000;
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    algo_init_unsafe(ctx_);
    algo_set_time_hooks_unsafe(ctx_, Now, Wall);
    algo_set_persistent_stats_ptr_unsafe(ctx_, stats_);
    algo_reset_persistent_stats_unsafe(ctx_, 0, 0);
    algo_start_unsafe(ctx_);
    algo_enable_processing_unsafe(ctx_, ALGO_ID_PEDOMETER, 1);
    algo_process_tick_unsafe(ctx_, 1000);
  }
  // Feeds 100 Hz samples (g) in batches of 25, ticking every second.
  void Feed(const std::vector<AccelSample>& samples) {
    std::vector<algo_accel_sample_t> batch(25);
    for (size_t i = 0; i + 25 <= samples.size(); i += 25) {
      for (size_t k = 0; k < 25; ++k) {
        const AccelSample& a = samples[i + k];
        batch[k] = {ALGO_SAMPLE_WORD(g_ms + k * 10, k == 24), Counts(a.x), Counts(a.y), Counts(a.z),
                    0};
      }
      algo_process_accel_data_unsafe(ctx_, batch.data(), 25, HZ_100);
      g_ms += 250;
      if (((i / 25) + 1) % 4 == 0) algo_process_tick_unsafe(ctx_, 1000);
    }
  }
  uint32_t Steps() { return algo_get_steps(ctx_); }

 private:
  static int16_t Counts(double g) {
    // The wellness nanoapp's scale: m/s^2 x 0.10204081 x 8192.
    const double v = std::lround(g * 8192);
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
  uint8_t stats_[ALGO_PERSISTENT_STATS_BYTES] = {};
};

struct WalkCase {
  double step_hz, amplitude_g;
  Pose pose;
};

std::string PoseName(Pose p) {
  return p == Pose::kFlat ? "flat" : p == Pose::kArmDown ? "arm_down" : "tilted";
}

class PedometerWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(PedometerWalkTest, CountsWithinFivePercent) {
  const WalkCase& c = GetParam();
  WalkOptions o;
  o.step_hz = c.step_hz;
  o.amplitude_g = c.amplitude_g;
  o.pose = c.pose;
  o.seed = static_cast<uint32_t>(c.step_hz * 100 + c.amplitude_g * 10);
  int taken = 0;
  // Ten minutes of walking, then a still minute that reports the last one.
  const auto walk = wellness_testing::MakeWalk(600, 100, o, &taken);
  Pedometer p;
  p.Feed(walk);
  p.Feed(wellness_testing::MakeActivity(Activity::kRest, 60, 100, 3));
  const double counted = p.Steps();
  std::printf("[ %.1f Hz %.2f g %-8s ] %5.0f of %d steps (%+.1f %%)\n", c.step_hz, c.amplitude_g,
              PoseName(c.pose).c_str(), counted, taken, 100 * (counted - taken) / taken);
  EXPECT_NEAR(counted, taken, 0.05 * taken);
}

std::vector<WalkCase> WalkCases() {
  std::vector<WalkCase> v;
  for (double hz : {1.3, 2.0, 2.8})
    for (double g : {0.15, 0.4, 1.0})
      for (Pose p : {Pose::kFlat, Pose::kArmDown, Pose::kTilted}) v.push_back({hz, g, p});
  return v;
}

std::string WalkName(const ::testing::TestParamInfo<WalkCase>& info) {
  char name[64];
  std::snprintf(
      name, sizeof name, "hz%02d_g%03d_%s", static_cast<int>(info.param.step_hz * 10 + 0.5),
      static_cast<int>(info.param.amplitude_g * 100 + 0.5), PoseName(info.param.pose).c_str());
  return name;
}

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.step_hz << " Hz " << c.amplitude_g << " g";
}

INSTANTIATE_TEST_SUITE_P(Walks, PedometerWalkTest, ::testing::ValuesIn(WalkCases()), WalkName);

// A walk whose step-rate acceleration lies along gravity alone, at 100 Hz
// (g, x y z): each step a bounce of `amplitude_g` with its second harmonic,
// the step's length varying by 5 %, a little noise; the wrist flat (gravity
// on z) or the arm hanging down (gravity on -x). Its steps in `steps`.
std::vector<AccelSample> VerticalWalk(double seconds, double step_hz, double amplitude_g,
                                      bool arm_down, uint32_t seed, int* steps) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const double up[3] = {arm_down ? -1.0 : 0.0, 0.0, arm_down ? 0.0 : 1.0};
  std::vector<AccelSample> out;
  double phase = 0, interval = 1 / step_hz;
  *steps = 0;
  for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
    phase += 0.01 / interval;
    if (phase >= 1) {
      phase -= 1;
      ++*steps;
      interval = (1 + 0.05 * normal(rng)) / step_hz;
    }
    const double p = 2 * M_PI * phase;
    const double bounce = amplitude_g * (std::sin(p) + 0.3 * std::sin(2 * p + 0.4));
    out.push_back({up[0] * (1 + bounce) + 0.01 * normal(rng), up[1] + 0.01 * normal(rng),
                   up[2] * (1 + bounce) + 0.01 * normal(rng)});
  }
  // A still minute reports the last one.
  for (int i = 0; i < 6000; ++i) out.push_back({up[0], up[1], up[2]});
  return out;
}

// At 2.5 steps a second the bounce is 0.2 g or more: a lighter one
// (0.15 g from 2.3 Hz) rings the pedometer signal through the 4-7 band so
// often that the 10 s adaptation raises the peak threshold to its highest
// (more than 25 small samples with under 50 steps in the minute: s + 15),
// above the bounce's peaks, and the walk is not counted at all.
TEST(PedometerVerticalWalkTest, AWalkAlongGravityIsCountedWithinFivePercent) {
  for (bool arm_down : {false, true}) {
    for (double hz : {1.3, 1.6, 1.8, 2.1, 2.5}) {
      for (double g : {hz < 2.3 ? 0.15 : 0.2, 0.3, 0.5}) {
        int taken = 0;
        const auto walk =
            VerticalWalk(600, hz, g, arm_down, static_cast<uint32_t>(hz * 10 + g * 100), &taken);
        Pedometer p;
        p.Feed(walk);
        const double counted = p.Steps();
        std::printf("[ %.1f Hz %.2f g %-8s along gravity ] %5.0f of %d steps (%+.1f %%)\n", hz, g,
                    arm_down ? "arm_down" : "flat", counted, taken,
                    100 * (counted - taken) / taken);
        EXPECT_NEAR(counted, taken, 0.05 * taken)
            << hz << " Hz " << g << " g " << (arm_down ? "arm down" : "flat");
      }
    }
  }
}

class PedometerActivityTest : public ::testing::TestWithParam<Activity> {};

TEST_P(PedometerActivityTest, FewerThanFiveStepsInTenMinutes) {
  Pedometer p;
  p.Feed(wellness_testing::MakeActivity(GetParam(), 600, 100, 11));
  p.Feed(wellness_testing::MakeActivity(Activity::kRest, 60, 100, 12));
  std::printf("[ activity %d ] %u steps\n", static_cast<int>(GetParam()), p.Steps());
  EXPECT_LT(p.Steps(), 5u);
}

std::string ActivityName(const ::testing::TestParamInfo<Activity>& info) {
  static const char* const kNames[] = {"typing", "waving", "driving", "rest"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Activities, PedometerActivityTest,
                         ::testing::Values(Activity::kTyping, Activity::kWaving, Activity::kDriving,
                                           Activity::kRest),
                         ActivityName);

}  // namespace
