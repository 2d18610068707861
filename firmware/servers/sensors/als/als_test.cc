// The ambient-light chain's logic: gain and step encodings, sampling
// control and the watchdog, lux and the filter, the registry loader, the
// lux-level telemetry and the reporter's change rule.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "als_test_registry.h"
#include "gtest/gtest.h"
#include "vek/sensors/als/lux.h"
#include "vek/sensors/als/registry_config.h"
#include "vek/sensors/als/sampling.h"
#include "vek/sensors/als/telemetry.h"
#include "vud/testing/vud_sensor_test_util.h"

namespace vek::sensors::als {
namespace {

using tcs3701::AlsColorRawSample;
using tcs3701::RegValue;
using tcs3701::WideRegValue;

// The board's tables with the registry's defaults.
struct BoardTables {
  std::array<NormalBrightnessRangeConfig, 5> normal{};
  std::array<BrightnessRangeConfig, 1> aod{};
  std::array<BrightnessRangeConfig, 1> hbm{};
  BoardTables() {
    const int32_t bounds[5] = {5, 128, 225, 350, 1028};
    const uint32_t itimes[5] = {3'500'000, 3'000'000, 2'500'000, 1'250'000, 200'000};
    const int32_t thresholds[5] = {2, 4, 8, 12, 12};
    for (size_t i = 0; i < 5; ++i) {
      normal[i].brightness = bounds[i];
      normal[i].itime_ns = itimes[i];
      normal[i].threshold_lux = thresholds[i];
      // Rows 0 and 1 filter by block minimum, rows 2 to 4 by block average. The bounds are
      // inclusive upper ends: brightness 5 selects row 0 and 6 selects row 1, while a brightness
      // past the last bound, such as 2000, still lands in row 4.
      normal[i].filtering_state = i < 2 ? kWindowMinimum : kWindowAverage;
    }
    aod[0] = {1028, kWindowAverage, 10'000'000};
    hbm[0] = {2056, kWindowAverage, 200'000};
  }
  // Built from the member arrays, so a fixture has to declare its BoardTables ahead of the
  // SamplingConfig it initializes with this call; members are constructed in declaration order.
  BrightnessConfigTables spans() { return {normal, aod, hbm}; }
};

// One step is 2780 ns and the code is the number of whole steps less one: 10000000 / 2780 gives
// 3597, hence 3596, and reading that back gives 3597 * 2780 = 9999660. A time under one step ends
// at code 0, and a full second saturates at the code of 182187300 ns, which is 65535 steps.
TEST(AlsEncodingTest, StepsGainsAndIdealGain) {
  EXPECT_EQ(WideRegValue::FromAlsNs(1'000), 0);
  EXPECT_EQ(WideRegValue::FromAlsNs(10'000'000), 3596);
  EXPECT_EQ(WideRegValue::FromAlsNs(1'000'000'000), WideRegValue::FromAlsNs(182'187'300));
  EXPECT_EQ(WideRegValue::ToAlsNs(3596), 9'999'660u);
  // AGAIN 13 read back counts as 12.
  EXPECT_EQ(RegValue::ToAgainExponent(13), RegValue::ToAgainExponent(12));
  EXPECT_EQ(RegValue::FromAgainExponent(-3), 1);
  EXPECT_EQ(RegValue::FromAgainExponent(14), 11);
  // ASTEP 999: full scale 1000. Above 80 %: one step down; below 30 %:
  // up until the doubled count reaches 30 % or the exponent 10.
  EXPECT_EQ(tcs3701::GetIdealLightGain(999, 9, 801), 8);
  // 800 is exactly 80 % and 300 exactly 30 % of full scale, and neither moves the gain: both
  // limits are strict.
  EXPECT_EQ(tcs3701::GetIdealLightGain(999, 9, 800), 9);
  EXPECT_EQ(tcs3701::GetIdealLightGain(999, 9, 300), 9);
  // 100 doubles to 200 and then to 400, the first value past 300, so the gain rises two steps from
  // 9 to 11. A count of 0 would double for ever, and the cap on the exponent ends its climb at 11.
  // The last case is the floor: a full count at gain 1 stays at 1.
  EXPECT_EQ(tcs3701::GetIdealLightGain(999, 9, 100), 11);
  EXPECT_EQ(tcs3701::GetIdealLightGain(999, 9, 0), 11);
  EXPECT_EQ(tcs3701::GetIdealLightGain(999, 1, 1000), 1);
}

// Drives a controller through display events and reads the outcome from config_. The members are
// declared in the order they depend on each other: config_ is built from tables_, and controller_
// from config_ and fixed_.
class ControlTest : public ::testing::Test {
 protected:
  BoardTables tables_;
  FixedConfig fixed_;
  SamplingConfig config_{tables_.spans()};
  SamplingController controller_{config_, fixed_};

  // Applies a display event in two steps, the update first and then the strategy that follows from
  // it. The result struct is dropped, so a test about parameters_changed or status_changed calls
  // ProcessDisplayUpdate itself.
  void Display(uint8_t status, uint16_t brightness) {
    DisplayUpdateProcessResult r;
    controller_.ProcessDisplayUpdate(status, brightness, r);
    controller_.UpdateSamplingStrategy();
  }
};

// The expected threshold is that of the row before the selected one: brightness 6 takes its time
// from row 1 but threshold 2 from row 0, and 200 takes 2.5 ms from row 2 but threshold 4 from row
// 1. Brightness 5 is in the first row and gets that row's own 2.
TEST_F(ControlTest, BrightnessSelectsIntegrationTimeAndFilter) {
  controller_.SetSamplingPeriodNs(20'000'000);
  const struct {
    uint16_t brightness;
    uint32_t itime;
    uint8_t filter;
    float threshold;
  } cases[] = {{5, 3'500'000, kWindowMinimum, 2},
               {6, 3'000'000, kWindowMinimum, 2},
               {200, 2'500'000, kWindowAverage, 4},
               {2000, 200'000, kWindowAverage, 12}};
  for (const auto& c : cases) {
    Display(kDisplayOn, c.brightness);
    EXPECT_EQ(config_.itime_ns, c.itime) << c.brightness;
    EXPECT_EQ(config_.filtering_state, c.filter) << c.brightness;
    EXPECT_EQ(config_.change_threshold_lux, c.threshold) << c.brightness;
  }
}

// With the display off there is no frame to follow: the frame period is 0, the timer samples, and
// the integration time comes from itime_off_ns instead of a table row.
TEST_F(ControlTest, DisplayOffAndFrameCountChooseTheTimer) {
  config_.itime_off_ns = 7'000'000;
  controller_.SetSamplingPeriodNs(20'000'000);
  Display(kDisplayOff, 100);
  EXPECT_EQ(config_.itime_ns, 7'000'000u);
  EXPECT_TRUE(config_.timer_sampling);
  EXPECT_EQ(controller_.GetFramePeriodNs(), 0u);
  // 20 ms at 180 Hz: 3.6 frames, vsync sampling.
  Display(kDisplayOn, 100);
  EXPECT_FALSE(config_.timer_sampling);
  // 1 s at 60 Hz (high brightness): 60 frames, the timer.
  controller_.SetSamplingPeriodNs(1'000'000'000);
  Display(kDisplayHbm, 100);
  EXPECT_TRUE(config_.timer_sampling);
  EXPECT_EQ(controller_.GetFramePeriodNs(), 16'666'666u);
  // A request of 1000 ns is raised to the minimum period rather than refused.
  controller_.SetSamplingPeriodNs(1'000);
  EXPECT_EQ(config_.sampling_period_ns, kMinSamplingPeriodNs);
}

// ShouldSkipSample counts down as it is asked, so a call uses up one skip: the change to always-on
// leaves two samples to discard, and the third call lets one through.
TEST_F(ControlTest, StatusChangesSkipSamples) {
  Display(kDisplayOn, 100);
  Display(kDisplayAod, 100);
  EXPECT_TRUE(controller_.ShouldSkipSample());
  EXPECT_TRUE(controller_.ShouldSkipSample());
  EXPECT_FALSE(controller_.ShouldSkipSample());
  // On, off, on: nothing skipped.
  Display(kDisplayOn, 100);
  // Drops any skips left by the change back to on, so that the assertion below measures the off
  // and on steps alone.
  controller_.ResetSkipSamples();
  Display(kDisplayOff, 100);
  Display(kDisplayOn, 100);
  EXPECT_FALSE(controller_.ShouldSkipSample());
  // A brightness change within the same entry changes nothing.
  DisplayUpdateProcessResult r;
  controller_.ProcessDisplayUpdate(kDisplayBrightnessOnly, 101, r);
  EXPECT_FALSE(r.parameters_changed);
  EXPECT_FALSE(r.status_changed);
  // 400 leaves the row bounded by 128 for the one bounded by 1028, so the integration time goes
  // from 3 ms to 0.2 ms and the change is reported.
  controller_.ProcessDisplayUpdate(kDisplayBrightnessOnly, 400, r);
  EXPECT_TRUE(r.parameters_changed);
}

// The period is one frame plus, for each of the two samples, the integration time, the delay and a
// frame. At 180 Hz a frame is 5555555 ns, so 3 ms and 2 ms give 5555555 + 2 * 10555555 = 26666665
// ns.
TEST_F(ControlTest, WatchdogPeriodIsCachedUntilTheDelayChanges) {
  Display(kDisplayOn, 100);
  controller_.SetEffectiveIntegrationTimeNs(3'000'000);
  controller_.SetEffectiveDelayNs(2'000'000);
  const uint64_t frame = 1'000'000'000ull / 180;
  EXPECT_EQ(controller_.GetWatchdogPeriodNs(2), frame + 2 * (5'000'000 + frame));
  // The new integration time alone leaves the cached period as it was. The delay change below
  // recomputes it with both new values: 5555555 + 2 * 7555555 = 20666665 ns.
  controller_.SetEffectiveIntegrationTimeNs(1'000'000);
  EXPECT_EQ(controller_.GetWatchdogPeriodNs(2), frame + 2 * (5'000'000 + frame));
  controller_.SetEffectiveDelayNs(1'000'000);
  EXPECT_EQ(controller_.GetWatchdogPeriodNs(2), frame + 2 * (2'000'000 + frame));
}

// A timer the test fires.
class FakeTimer : public WatchdogTimer {
 public:
  vud::VudErr Arm(uint64_t period_ns, pw::Function<void()> expiry) override {
    period = period_ns;
    expiry_ = std::move(expiry);
    ++arms;
    return vud::kErrNone;
  }
  void Cancel() override { expiry_ = nullptr; }
  bool armed() const { return static_cast<bool>(expiry_); }
  // The callback is moved out and the slot emptied before the call, because the watchdog may arm
  // the timer again from inside it; clearing the slot afterwards would wipe that new callback. The
  // timer must be armed, or an empty function is called.
  void Fire() {
    pw::Function<void()> f = std::move(expiry_);
    expiry_ = nullptr;
    f();
  }
  uint64_t period = 0;
  int arms = 0;

 private:
  pw::Function<void()> expiry_;
};

TEST(WatchdogTest, FiveBitesThenTwentySecondsOfRest) {
  FakeTimer timer;
  struct Bites {
    int restarts = 0;
    // Filled in once the watchdog exists, since the restart callback needs the very object it is
    // passed to. It has to be set before the first expiry.
    Watchdog* dog = nullptr;
  } bites;
  int& restarts = bites.restarts;
  Watchdog dog(
      true, [] { return uint64_t{40'000'000}; },
      [b = &bites] {
        ++b->restarts;
        return b->dog->Start();  // the restarted light arms it again
      });
  bites.dog = &dog;
  dog.SetTimer(&timer);
  ASSERT_EQ(dog.Start(), vud::kErrNone);
  for (int bite = 1; bite <= 4; ++bite) {
    ASSERT_TRUE(timer.armed());
    EXPECT_EQ(timer.period, 40'000'000u);
    timer.Fire();
    // The callback's own Start has armed the timer again, so the watchdog is back to running after
    // each of the first four bites.
    EXPECT_EQ(dog.state(), Watchdog::kRunning) << bite;
  }
  timer.Fire();  // the fifth
  // The fifth bite still runs the restart, but the timer is then left with the cooldown period
  // instead of the 40 ms one.
  EXPECT_EQ(restarts, 5);
  EXPECT_EQ(dog.state(), Watchdog::kCoolingDown);
  EXPECT_EQ(timer.period, kWatchdogCooldownNs);
  // An interrupt does not end the cooldown; the cooldown's end does.
  dog.Stop(false);
  EXPECT_EQ(dog.state(), Watchdog::kCoolingDown);
  timer.Fire();
  // The end of the cooldown restarts nothing, so the count stays at 5; it takes an explicit Start
  // to guard again.
  EXPECT_EQ(dog.state(), Watchdog::kArmed);
  EXPECT_EQ(restarts, 5);
  ASSERT_EQ(dog.Start(), vud::kErrNone);
  EXPECT_EQ(timer.period, 40'000'000u);
  // A sample in time zeroes the bites.
  timer.Fire();
  dog.Stop(true);
  EXPECT_EQ(dog.bite_count(), 0);
}

// A disabled watchdog reports success from Start, so callers need no special case for it.
TEST(WatchdogTest, DisabledNeverArms) {
  FakeTimer timer;
  Watchdog dog(
      false, [] { return uint64_t{1}; }, [] { return vud::kErrNone; });
  dog.SetTimer(&timer);
  EXPECT_EQ(dog.Start(), vud::kErrNone);
  EXPECT_FALSE(timer.armed());
}

// --- lux and the filter ------------------------------------------------------

class FakeSource : public SampleSource {
 public:
  uint8_t GetGain() override { return gain; }
  void GetGainRatioSet(GainRatioSet& out) override { out = ratios; }
  uint16_t GetSaturationThreshold() override { return astep; }
  // With no measured rate the record carries the nominal one, as slot 14 in
  // PublishedSampleCarriesTheRecord shows.
  float GetMeasuredVsyncFrequencyHz() override { return 0; }
  bool UpdateLightGain(const AlsColorRawSample&) override { return gain_changes; }
  uint8_t gain = 9;
  GainRatioSet ratios;
  // A channel count that reaches this value is treated as saturated.
  uint16_t astep = 1000;
  bool gain_changes = false;
};

// Puts the sample chain on top of the controller of ControlTest. The processor shares that
// controller, so a Display() call decides whether the next Process() calls are skipped.
class LuxTest : public ControlTest {
 protected:
  void SetUp() override {
    config_.c_coeff = 1.0f;
    config_.r_coeff = -0.711f;
    config_.g_coeff = 1.729f;
    config_.b_coeff = -1.999f;
    config_.lux_scale = 2.75235f;
    // Lux is divided by the integration time in milliseconds: 2.75235 / 1.25 = 2.20188, the factor
    // used in the formula test.
    config_.effective_itime_ns = 1'250'000;
    filter_.set_min_filt_size(6);
    filter_.set_avg_filt_size(10);
    processor_.SetDevice(&source_);
  }
  static AlsColorRawSample Raw(uint16_t c, uint16_t r, uint16_t g, uint16_t b) {
    AlsColorRawSample s;
    s.ch = {c, r, g, b, 0, 0};
    return s;
  }
  SampleProcessResult Process(const AlsColorRawSample& raw) {
    SampleProcessResult r;
    processor_.ProcessRawSample(raw, 1, r);
    return r;
  }

  FilterConfig filter_config_ = FilterConfig::FromFixed(fixed_);
  Filter filter_{filter_config_};
  LightCalculator calculator_{config_};
  FakeSource source_;
  SampleProcessor processor_{fixed_, config_, controller_, filter_, calculator_};
};

// The weighted sum is 500 - 71.1 + 345.8 - 99.95 = 674.75, which times 2.20188 is about 1485.7.
// The second case has a negative sum and is cut to 0. Default ratios leave the counts as they are;
// one half on all four channels halves the lux.
TEST_F(LuxTest, FormulaAtUnitGainAndClampAtZero) {
  const float expected = (500 - 0.711f * 100 + 1.729f * 200 - 1.999f * 50) * 2.20188f;
  EXPECT_NEAR(calculator_.CalculateLux(Raw(500, 100, 200, 50), {}), expected, 0.01f);
  EXPECT_EQ(calculator_.CalculateLux(Raw(0, 500, 0, 500), {}), 0.0f);
  GainRatioSet half;
  half.ratio = {0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_NEAR(calculator_.CalculateLux(Raw(500, 100, 200, 50), half), expected / 2, 0.01f);
}

// The first channel's 1000 reaches the fake's limit of 1000. Such a sample is marked low accuracy,
// stays out of the filter history and asks for another measurement.
TEST_F(LuxTest, SaturatedOrGainChangingSamplesAreNotPublished) {
  AlsColorRawSample sat = Raw(1000, 10, 10, 10);
  SampleProcessResult r = Process(sat);
  EXPECT_EQ(r.sample.accuracy, kAccuracyLow);
  EXPECT_FALSE(r.publish);
  EXPECT_TRUE(r.keep_sampling);
  EXPECT_EQ(filter_.history_count(), 0u);
  // 500 is well below saturation, so it is the gain change alone that holds the next sample back.
  source_.gain_changes = true;
  r = Process(Raw(500, 10, 10, 10));
  EXPECT_FALSE(r.publish);
  // Factory mode publishes it (with the board's bypass the slow lux is the
  // raw lux).
  config_.enable_factory_mode = true;
  fixed_.factory_filter_bypass = true;
  r = Process(sat);
  EXPECT_TRUE(r.publish);
  EXPECT_EQ(r.sample.values[12], r.unfiltered_lux);
}

// The record does not follow the raw channel order: channel 5 is in slot 5 but channel 4 is in
// slot 9, with the gain in slot 6.
TEST_F(LuxTest, PublishedSampleCarriesTheRecord) {
  config_.display_status = kDisplayOn;
  config_.timer_sampling = true;
  AlsColorRawSample raw = Raw(500, 100, 200, 50);
  raw.ch[4] = 600;
  raw.ch[5] = 300;
  const SampleProcessResult r = Process(raw);
  ASSERT_TRUE(r.publish);
  EXPECT_FALSE(r.keep_sampling);  // timer sampling: one valid sample, then stop
  EXPECT_EQ(r.sample.values[1], 500);
  EXPECT_EQ(r.sample.values[5], 300);
  EXPECT_EQ(r.sample.values[6], 9);
  EXPECT_EQ(r.sample.values[9], 600);
  EXPECT_EQ(r.sample.values[14], 180'000);
  EXPECT_EQ(r.sample.values[0], r.unfiltered_lux);  // first mean = the sample
  EXPECT_GT(r.sample.values[10], 0.0f);
  EXPECT_EQ(r.sample.values[11], 1.0f);
}

// The processor uses up the two skips queued by the status change. Without a device it skips as
// well, but then also stops the sampling.
TEST_F(LuxTest, SkipsAfterAStatusChange) {
  Display(kDisplayOn, 100);
  Display(kDisplayAod, 100);
  EXPECT_TRUE(Process(Raw(500, 1, 1, 1)).skipped);
  EXPECT_TRUE(Process(Raw(500, 1, 1, 1)).skipped);
  EXPECT_FALSE(Process(Raw(500, 1, 1, 1)).skipped);
  processor_.SetDevice(nullptr);
  const SampleProcessResult r = Process(Raw(500, 1, 1, 1));
  EXPECT_TRUE(r.skipped);
  EXPECT_FALSE(r.keep_sampling);
}

TEST_F(LuxTest, MeansOverTheirWindows) {
  Filter::FilterOutput out;
  // First sample 0: every mean is 0.001.
  filter_.Process({0.0f, kDisplayOn, kAccuracyValid}, out);
  EXPECT_FLOAT_EQ(out.lux, 0.001f);
  filter_.Reset();
  // Values 1..13: lux mean over 6, slow over 12 (always-on: 6 and 9).
  for (int v = 1; v <= 13; ++v) filter_.Process({float(v), kDisplayOn, kAccuracyValid}, out);
  // The newest six sum to 63, so the mean is 10.5; the slow mean covers 2 to 13, 90 / 12 = 7.5.
  EXPECT_FLOAT_EQ(out.lux, (8 + 9 + 10 + 11 + 12 + 13) / 6.0f);
  EXPECT_FLOAT_EQ(out.slow_lux, (2 + 13) * 12 / 2 / 12.0f);
  filter_.Process({14.0f, kDisplayAod, kAccuracyValid}, out);
  EXPECT_FLOAT_EQ(out.lux, (9 + 10 + 11 + 12 + 13 + 14) / 6.0f);
  // Always-on shortens the slow window to nine samples: 6 to 14 sum to 90, so the mean is 10. The
  // lux window stays at six.
  EXPECT_FLOAT_EQ(out.slow_lux, (6 + 14) * 9 / 2 / 9.0f);
  // Invalid input does not enter the history.
  filter_.Process({1000.0f, kDisplayOn, kAccuracyLow}, out);
  EXPECT_EQ(out.lux, 1000.0f);
  EXPECT_EQ(filter_.history_count(), kFilterHistoryLength);
}

// In minimum mode the first five samples of a block report low accuracy, and the sixth is valid
// and carries the smallest mean seen. Plain means of the values so far would be 30, 25, 20, 25 and
// 30, which makes 20 the result and not the raw low of 10.
TEST_F(LuxTest, BlockFilters) {
  Filter::FilterOutput out;
  filter_.SetFilteringState(kWindowMinimum);
  EXPECT_EQ(filter_.GetRequiredSampleCount(), 6);
  const float lux[6] = {30, 20, 10, 40, 50, 60};
  float smallest_mean = 1e9f;
  for (int i = 0; i < 6; ++i) {
    filter_.Process({lux[i], kDisplayOn, kAccuracyValid}, out);
    if (i < 5) {
      EXPECT_EQ(out.accuracy, kAccuracyLow) << i;
      smallest_mean = std::min(smallest_mean, out.lux);
    }
  }
  EXPECT_EQ(out.accuracy, kAccuracyValid);
  EXPECT_FLOAT_EQ(out.lux, smallest_mean);
  EXPECT_EQ(filter_.GetActiveFilterWindowSize(), 6);
  filter_.Reset();
  filter_.SetFilteringState(kWindowAverage);
  // With a block of one, a single sample completes it and is valid at once.
  filter_.set_avg_filt_size(1);
  filter_.Process({5.0f, kDisplayOn, kAccuracyValid}, out);
  EXPECT_EQ(out.accuracy, kAccuracyValid);
  EXPECT_EQ(out.lux, 5.0f);
}

// EXPECT_DEATH runs the statement in a child process and matches its error output, so the filter
// in this process is left as it was.
TEST_F(LuxTest, InvalidFilteringStateIsFatal) {
  EXPECT_DEATH(filter_.SetFilteringState(3), "Invalid filtering state 3");
}

// --- registry ----------------------------------------------------------------

class RegistryTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
  }
  void TearDown() override {
    // The node references go before Deinit, so that none outlives the registry; the base fixture
    // goes last, in reverse of SetUp.
    nodes_.clear();
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }
  // The returned pointer is good while nodes_ holds the reference, which is until TearDown. Nodes
  // are kept in creation order, and a test may index them.
  vud::VudRegistryNode* Node(const std::string& path, const Props& props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path.c_str(), &node), vud::kErrNone);
    for (const auto& [k, v] : props)
      EXPECT_EQ(node->SetProp(k.c_str(), v.c_str(), false), vud::kErrNone);
    nodes_.push_back(node);
    return node.get();
  }
  // Creates the bare device node, so it serves one load per test; a reload looks that node up and
  // calls the loader directly.
  vud::VudErr Load() {
    vud::VudRegistryNode* dev = Node("/dev/tcs3701/0", {});
    return loader_.LoadProperties(filter_, *dev);
  }

  BoardTables tables_;
  FixedConfig fixed_;
  SamplingConfig config_{tables_.spans()};
  FilterConfig filter_config_ = FilterConfig::FromFixed(fixed_);
  Filter filter_{filter_config_};
  RegistryConfigLoader loader_{"/fac_cal/dev/tcs3701/0", config_, fixed_};
  std::vector<refcount::reffed_ptr<vud::VudRegistryNode>> nodes_;
};

TEST_F(RegistryTest, DefaultsAndTheDerivedHighBrightnessDelay) {
  Node("/dev/tcs3701/0/light", LightDefaults());
  ASSERT_EQ(Load(), vud::kErrNone);  // no factory node: a warning only
  // The defaults have no key for this delay, so it is derived from the normal one: 2567164 +
  // 5555556, a 180 Hz frame rounded up, gives 8122720.
  EXPECT_EQ(config_.hbm_delay_ns, 8'122'720u);
  EXPECT_FALSE(config_.hbm_delay_from_registry);
  EXPECT_EQ(config_.itime_ns, 10'000'000u);
  EXPECT_FLOAT_EQ(config_.r_coeff, -0.711f);
  EXPECT_EQ(config_.min_filt_size, 6);
  EXPECT_EQ(config_.avg_filt_size, 10);
  EXPECT_TRUE(config_.rising_trigger);
  EXPECT_EQ(tables_.normal[3].itime_ns, 1'250'000u);
  EXPECT_EQ(tables_.normal[4].threshold_lux, 12);
  EXPECT_FLOAT_EQ(config_.gain_ratios[RegistryConfigLoader::GainRatioRow(fixed_, 12)][2], 0.125f);
  EXPECT_FLOAT_EQ(config_.gain_ratios[RegistryConfigLoader::GainRatioRow(fixed_, 4)][0], 32.0f);
  // The unit gain 9 has no row, hence -1, and the rows close up around it: gains 4 to 8 take 0 to
  // 4 and gain 10 takes 5.
  EXPECT_EQ(RegistryConfigLoader::GainRatioRow(fixed_, 9), -1);
  EXPECT_EQ(RegistryConfigLoader::GainRatioRow(fixed_, 10), 5);
}

TEST_F(RegistryTest, FactoryNodeOverridesUnlessGolden) {
  Node("/dev/tcs3701/0/light", LightDefaults());
  Node("/fac_cal/dev/tcs3701/0/light", {{"delay_ns", "3000000"}, {"lux_scale", "3.0"}});
  ASSERT_EQ(Load(), vud::kErrNone);
  EXPECT_EQ(config_.delay_ns, 3'000'000u);
  // Derived again from the factory delay: 3000000 + 5555556.
  EXPECT_EQ(config_.hbm_delay_ns, 8'555'556u);
  EXPECT_FLOAT_EQ(config_.lux_scale, 3.0f);
  // With "use_golden_cal" the factory node is not read.
  nodes_[0]->SetProp("use_golden_cal", "1", false);
  vud::VudRegistryNode* dev = nodes_.back().get();
  (void)dev;
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  ASSERT_EQ(vud::VudRegistryMgr::FindNodeByPath("/dev/tcs3701/0", &node), vud::kErrNone);
  ASSERT_EQ(loader_.LoadProperties(filter_, *node), vud::kErrNone);
  // Back to the light node's own value: a reload does not keep what the factory node had set
  // before.
  EXPECT_EQ(config_.delay_ns, 2'567'164u);
  EXPECT_EQ(config_.hbm_delay_ns, 8'122'720u);
}

TEST_F(RegistryTest, ExplicitHighBrightnessDelayStaysWithAFactoryDelay) {
  Props p = LightDefaults();
  p.push_back({"hbm_delay_ns", "9000000"});
  Node("/dev/tcs3701/0/light", p);
  Node("/fac_cal/dev/tcs3701/0/light", {{"delay_ns", "3000000"}});
  ASSERT_EQ(Load(), vud::kErrNone);
  // Derivation would give 8555556 here; the explicit key wins.
  EXPECT_EQ(config_.hbm_delay_ns, 9'000'000u);
}

TEST_F(RegistryTest, MissingRegularKeyKeepsThePreviousConfiguration) {
  Props p = LightDefaults();
  Node("/dev/tcs3701/0/light", p);
  ASSERT_EQ(Load(), vud::kErrNone);
  // A reload whose regular node lacks "c_gain_ratio_5" fails as a whole:
  // nothing read before the key (here a new lux scale and tables) applies.
  refcount::reffed_ptr<vud::VudRegistryNode> light;
  ASSERT_EQ(vud::VudRegistryMgr::FindNodeByPath("/dev/tcs3701/0/light", &light), vud::kErrNone);
  light->SetProp("lux_scale", "9.0", false);
  light->SetProp("brightness_itime_ns_table", "1 2 3 4 5", false);
  light->RemoveProp("c_gain_ratio_5");
  refcount::reffed_ptr<vud::VudRegistryNode> dev;
  ASSERT_EQ(vud::VudRegistryMgr::FindNodeByPath("/dev/tcs3701/0", &dev), vud::kErrNone);
  EXPECT_EQ(loader_.LoadProperties(filter_, *dev), vud::kErrNotFound);
  EXPECT_FLOAT_EQ(config_.lux_scale, 2.75235f);
  EXPECT_EQ(tables_.normal[0].itime_ns, 3'500'000u);
  // The same key missing from the factory node changes nothing.
  light->SetProp("c_gain_ratio_5", "16.0", false);
  Node("/fac_cal/dev/tcs3701/0/light", {{"r_gain_ratio_5", "15.0"}});
  ASSERT_EQ(loader_.LoadProperties(filter_, *dev), vud::kErrNone);
  const int row = RegistryConfigLoader::GainRatioRow(fixed_, 5);
  // The factory node gives just the r ratio of gain 5, so column 0, the c ratio, keeps 16.0 from
  // the regular node.
  EXPECT_FLOAT_EQ(config_.gain_ratios[row][0], 16.0f);
  EXPECT_FLOAT_EQ(config_.gain_ratios[row][1], 15.0f);
}

// --- telemetry and the reporter ----------------------------------------------

TEST(AlsTelemetryTest, Buckets) {
  const struct {
    float lux;
    size_t bucket;
  } cases[] = {{0.0f, 0},  {0.1f, 0},      {0.2f, 1},     {10.0f, 4},
               {10.5f, 5}, {10000.0f, 12}, {20000.0f, 13}};
  for (const auto& c : cases) EXPECT_EQ(Telemetry::Bucket(c.lux), c.bucket) << c.lux;
}

TEST(AlsTelemetryTest, AccountsOnlyOnBodyWhileSampling) {
  uint64_t now = 0;
  std::vector<std::array<int32_t, 16>> atoms;
  Telemetry t([&] { return now; }, [&](const std::array<int32_t, 16>& a) { atoms.push_back(a); });
  t.SetAodState(Telemetry::kOther);
  t.SetAlsSamplingStarted(true);
  now = 5'000'000'000;
  t.LogLuxSample(50);  // no off-body event yet
  EXPECT_FALSE(t.logging());
  t.OnBodyState(true);
  // This stretch belongs to the kOther row, since the state changes after the sample is logged. In
  // the atom, 899.6 s becomes 900 and the 0.4 s that follows becomes 0, yet the always-on row is
  // still sent.
  now += 899'600'000'000;  // 14 min 59.6 s
  t.LogLuxSample(50);
  t.SetAodState(Telemetry::kAod);
  now += 400'000'000;  // 0.4 s
  t.LogLuxSample(50);
  t.OnBodyState(false);
  now += 60'000'000'000;
  t.LogLuxSample(50);
  t.PushAtom();
  ASSERT_EQ(atoms.size(), 2u);
  EXPECT_EQ(atoms[0][1], 1);  // the always-on row first
  EXPECT_EQ(atoms[0][2 + Telemetry::Bucket(50)], 0);
  EXPECT_EQ(atoms[1][0], 1);
  EXPECT_EQ(atoms[1][1], 2);
  EXPECT_EQ(atoms[1][2 + Telemetry::Bucket(50)], 900);
  // Back on the body: the gap is not counted; rows were reset.
  t.OnBodyState(true);
  now += 1'000'000'000;
  t.LogLuxSample(50);
  atoms.clear();
  t.PushAtom();
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_EQ(atoms[0][2 + Telemetry::Bucket(50)], 1);
  atoms.clear();
  // The push before has emptied the rows and nothing was logged since, so no atom goes out.
  t.PushAtom();
  EXPECT_TRUE(atoms.empty());
}

// A state change tries the starter as long as the client is not running: two tries fail, the third
// succeeds, and later changes leave it alone.
TEST(AlsTelemetryTest, OffBodyClientStartIsRetriedAtEveryChange) {
  Telemetry t([] { return uint64_t{0}; }, [](const std::array<int32_t, 16>&) {});
  struct {
    int tries = 0;
    bool succeed = false;
  } start;
  int& tries = start.tries;
  bool& succeed = start.succeed;
  t.SetClientStarter([&start] {
    ++start.tries;
    return start.succeed;
  });
  t.SetAodState(Telemetry::kOther);
  t.SetAlsSamplingStarted(true);
  EXPECT_EQ(tries, 2);
  EXPECT_FALSE(t.client_started());
  succeed = true;
  t.OnBodyState(false);
  EXPECT_EQ(tries, 3);
  EXPECT_TRUE(t.client_started());
  t.SetAodState(Telemetry::kAod);
  t.SetAlsSamplingStarted(false);
  EXPECT_EQ(tries, 3);
  // Removing the starter also clears the started flag, and the change after it has to cope with no
  // starter to call.
  t.SetClientStarter(nullptr);
  EXPECT_FALSE(t.client_started());
  t.SetAlsSamplingStarted(true);
}

TEST(AlsReporterTest, ChangeRule) {
  auto values = [](float lux, float slow, float threshold) {
    std::array<float, kAlsValueCount> v{};
    v[0] = lux;
    v[12] = slow;
    v[13] = threshold;
    return v;
  };
  const auto last = values(10, 10, 2);
  // Lux moves by 3 and slow lux by 2.5, both past the threshold of 2 and the relative limit of
  // 0.1. In the next case slow lux moves by exactly 2, which is not enough.
  EXPECT_TRUE(IsLuxChangeEvent(values(13, 12.5f, 2).data(), 15, last.data(), 0.1f, 0.1f, false));
  EXPECT_FALSE(IsLuxChangeEvent(values(13, 12, 2).data(), 15, last.data(), 0.1f, 0.1f, false));
  // A drop to 0 is reported although the slow lux moved by a mere 0.1.
  EXPECT_TRUE(IsLuxChangeEvent(values(0, 9.9f, 2).data(), 15, last.data(), 0.1f, 0.1f, false));
  EXPECT_TRUE(IsLuxChangeEvent(values(5, 5, 2).data(), 15, last.data(), 0.1f, 0.1f, false));
  EXPECT_FALSE(IsLuxChangeEvent(values(5, 12, 2).data(), 15, last.data(), 0.1f, 0.1f, false));
  // Three values end before slot 12, so there is no slow lux to judge by and no event.
  EXPECT_FALSE(IsLuxChangeEvent(values(50, 50, 2).data(), 3, last.data(), 0.1f, 0.1f, false));
  EXPECT_TRUE(IsLuxChangeEvent(values(10, 10, 2).data(), 15, nullptr, 0.1f, 0.1f, false));
  EXPECT_TRUE(IsLuxChangeEvent(values(10, 10, 2).data(), 15, last.data(), 0.1f, 0.1f, true));
  // From 0: any change beyond the threshold counts as 100.
  const auto zero = values(0, 0, 2);
  EXPECT_TRUE(IsLuxChangeEvent(values(2.5f, 2.5f, 2).data(), 15, zero.data(), 0.1f, 0.1f, false));
}

TEST(AlsReporterTest, FirstReportTakesAHigherOverride) {
  struct Double : LuxOverrideSource {
    // Can raise the lux but not lower it; while the optional is empty the observed value comes
    // back unchanged.
    float OverwrittenLux(float observed) override {
      return lux.has_value() && *lux > observed ? *lux : observed;
    }
    std::optional<float> lux;
  } source;
  EXPECT_EQ(GetOverwrittenLux(10, nullptr), 10);
  EXPECT_EQ(GetOverwrittenLux(10, &source), 10);
  source.lux = 25;
  EXPECT_EQ(GetOverwrittenLux(10, &source), 25);
  EXPECT_EQ(GetOverwrittenLux(30, &source), 30);
}

TEST(AlsLogManagerTest, LowLightLoggedOnceUntilBrightAgain) {
  LogManager m;
  constexpr uint64_t kS = 1'000'000'000;
  int logs = 0;
  // The bool result adds 0 or 1. These 31 calls over 15 s of low light bring a single log.
  for (uint64_t t = 0; t <= 15 * kS; t += kS / 2) logs += m.ShouldLog(t, 5, kAccuracyValid);
  EXPECT_EQ(logs, 1);
  // Bright for 11 s with a valid sample, then low again: logged again.
  for (uint64_t t = 16 * kS; t <= 27 * kS; t += kS) logs += m.ShouldLog(t, 300, kAccuracyValid);
  for (uint64_t t = 28 * kS; t <= 39 * kS; t += kS) logs += m.ShouldLog(t, 5, kAccuracyValid);
  EXPECT_EQ(logs, 2);
}

}  // namespace
}  // namespace vek::sensors::als
