// Auto-brightness, the high-brightness monitor and tilt-to-bright on port
// doubles and the virtual clock: curves, thresholds and the darkening
// debounce, the take-over rule, the leakage hold, threshold crossings, and
// the tilt-to-bright machine with its screen timeout.

#include <cmath>
#include <deque>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "test_clock.h"
#include "testing_ports.h"
#include "vek/mf_services/brightness/auto_brightness.h"
#include "vek/mf_services/brightness/high_brightness_monitor.h"
#include "vek/mf_services/brightness/tilt_to_bright.h"
#include "vek/mf_services/brightness/vud_sensor_ports.h"
#include "vek/sensors/als/lux_override.h"

namespace vek::mf_services::brightness {
namespace {

using auto_brightness::AutoBrightnessAlgorithmImpl;
using auto_brightness::AutoBrightnessEvent;
using auto_brightness::BrightnessCurve;
using auto_brightness::Result;
using testing::AdvanceMs;
using testing::FakeLightPort;
using testing::FakeTiltPort;
using testing::FakeTiltToWake;

// Fills the three parallel arrays of a configuration from one list of points, giving each AOD
// entry half the NBM brightness. There is no bounds check, so the list must fit the arrays. For
// kCurve below the AOD values come out as 5, 50 and 125.
BrightnessConfiguration Config(std::initializer_list<BrightnessCurveControlPoint> points) {
  BrightnessConfiguration config{};
  uint8_t i = 0;
  for (const BrightnessCurveControlPoint& p : points) {
    config.lux[i] = p.lux;
    config.nbm_brightness[i] = p.brightness;
    config.aod_brightness[i] = p.brightness / 2;
    ++i;
  }
  config.curve_len = i;
  return config;
}

const BrightnessConfiguration kCurve = Config({{0, 10}, {100, 100}, {1000, 250}});

// At a configured point the result is exact, and past the last point it stays at the last
// brightness, so 5000 lux gives 250.
TEST(BrightnessCurveTest, CubicCurveHitsItsPointsAndStaysBetweenNeighbours) {
  BrightnessCurve curve(BrightnessCurve::InterpolateMode::kCubicSpline);
  const BrightnessCurveControlPoint points[] = {{0, 10}, {100, 100}, {1000, 250}};
  ASSERT_TRUE(curve.ConfigureCurve(points, 3));
  EXPECT_EQ(curve.GetBrightness(100), 100.0f);
  EXPECT_EQ(curve.GetBrightness(5000), 250.0f);
  EXPECT_EQ(curve.GetBrightness(0), 10.0f);
  float previous = 10;
  // The sweep runs 1, 8, ... 99, 106 and so steps over 100 itself. That lets the strict comparison
  // below hold at every step: the brightness may pass 100 only once the lux has.
  for (float lux = 1; lux < 1000; lux += 7) {
    const float b = curve.GetBrightness(lux);
    EXPECT_GE(b, previous) << lux;
    EXPECT_LE(b, 250.0f) << lux;
    EXPECT_EQ(b > 100, lux > 100) << lux;
    previous = b;
  }
  // The same points again: "not changed", still valid.
  EXPECT_FALSE(curve.ConfigureCurve(points, 3));
  // ConfigureCurve returns false both for a rejected curve and for an unchanged one, so valid() is
  // what tells the two apart.
  EXPECT_TRUE(curve.valid());
}

// One curve object takes every bad input in turn, and it has to stay invalid after each of them.
// The first one fails because the brightness drops from 10 to 5 between its first two points.
TEST(BrightnessCurveTest, BadCurvesAreRejectedAndFallBackTo110) {
  pw::log_host::ScopedCapture log;
  BrightnessCurve curve(BrightnessCurve::InterpolateMode::kCubicSpline);
  const BrightnessCurveControlPoint falling[] = {{0, 10}, {100, 5}, {1000, 250}};
  EXPECT_FALSE(curve.ConfigureCurve(falling, 3));
  EXPECT_TRUE(log.Contains("Curve not strictly increasing"));
  EXPECT_EQ(curve.GetBrightness(50), 110.0f);
  const struct {
    BrightnessCurveControlPoint points[2];
    size_t count;
  } kBad[] = {
      {{{0, 10}, {10, 20}}, 1},   // too short
      {{{-1, 10}, {10, 20}}, 2},  // negative first lux
      {{{0, 0}, {10, 20}}, 2},    // zero first brightness
      {{{5, 10}, {5, 20}}, 2},    // lux not increasing
  };
  for (const auto& bad : kBad) {
    EXPECT_FALSE(curve.ConfigureCurve(bad.points, bad.count));
    EXPECT_FALSE(curve.valid());
  }
}

TEST(BrightnessCurveTest, LinearAndLogarithmicModes) {
  const BrightnessCurveControlPoint points[] = {{10, 10}, {1000, 1000}};
  BrightnessCurve linear(BrightnessCurve::InterpolateMode::kLinear);
  ASSERT_TRUE(linear.ConfigureCurve(points, 2));
  // 505 lies halfway between 10 and 1000, and 10 + 0.5 * 990 is 505 again, so the straight line
  // maps lux onto itself.
  EXPECT_FLOAT_EQ(linear.GetBrightness(505), 505);
  BrightnessCurve log(BrightnessCurve::InterpolateMode::kLogarithmic);
  ASSERT_TRUE(log.ConfigureCurve(points, 2));
  // On a logarithmic axis 100 is halfway between 10 and 1000. The expected 100 shows that
  // brightness is interpolated logarithmically too; a linear brightness over log lux would give
  // 505 here.
  EXPECT_NEAR(log.GetBrightness(100), 100, 0.01);
}

class AutoBrightnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartVirtualSteadyClock();
    ASSERT_EQ(algo_.Init(), pw::OkStatus());
  }
  // The curve is set before the algorithm starts. A failing ASSERT in this helper leaves only the
  // helper, not the test that called it.
  void Start(const BrightnessConfiguration& config = kCurve) {
    ASSERT_TRUE(algo_.SetBrightnessCurve(config, /*nbm_mode=*/true, /*aod_enabled=*/true));
    ASSERT_EQ(algo_.Start(), pw::OkStatus());
  }
  // Runs the events the algorithm scheduled, as the service thread would.
  void Pump() {
    while (!events_.empty()) {
      // The event is copied and removed before it is processed, because processing may push
      // further events onto the same queue. The loop goes on until those have run as well.
      const AutoBrightnessEvent event = events_.front();
      events_.pop_front();
      algo_.ProcessEvent(event, std::nullopt);
    }
  }
  void Lux(float lux) {
    port_.Lux(lux);
    Pump();
  }
  void Advance(uint64_t ms) {
    AdvanceMs(ms);
    Pump();
  }

  // The port, the queue and the result list are declared before algo_, which holds callbacks into
  // them. Members are destroyed in reverse order, so algo_ goes first and its callbacks never
  // outlive their targets.
  FakeLightPort port_;
  std::deque<AutoBrightnessEvent> events_;
  std::vector<Result> results_;
  AutoBrightnessAlgorithmImpl algo_{port_, [this](AutoBrightnessEvent e) { events_.push_back(e); },
                                    [this](const Result& r) { results_.push_back(r); }};
};

TEST_F(AutoBrightnessTest, ThresholdsWidenAroundTheLastAppliedLux) {
  Start();
  Advance(1000);
  Lux(50);
  ASSERT_EQ(results_.size(), 1u);
  // Around 50 lux the limits are 50 * 1.3 = 65 upwards and 50 * 0.65 = 32.5 downwards. A sample
  // between them, such as the 60 below, produces no result, while 70 does.
  EXPECT_FLOAT_EQ(algo_.thresholds().brightening(), 65.0f);
  EXPECT_FLOAT_EQ(algo_.thresholds().darkening(), 32.5f);
  Lux(60);
  EXPECT_EQ(results_.size(), 1u);
  Lux(70);
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_FLOAT_EQ(results_.back().lux, 70);
  // Comparing the value with its own rounding checks that results carry whole numbers, without
  // fixing the exact point on the curve.
  EXPECT_EQ(results_.back().brightness, std::round(results_.back().brightness));
  Lux(5000);
  EXPECT_EQ(results_.back().brightness, 250.0f);
  Lux(100);  // darker: after the debounce
  EXPECT_EQ(results_.back().brightness, 250.0f);
  Advance(4100);
  EXPECT_EQ(results_.back().brightness, 100.0f);
}

// The two waits bracket the debounce: nothing has been applied 3900 ms after the dark sample, and
// 4100 ms after it the result is there. The limit of 45.5 is 70 * 0.65.
TEST_F(AutoBrightnessTest, DarkeningWaitsForTheDebounceAndACrossingBackCancelsIt) {
  Start();
  Advance(1000);
  Lux(70);
  ASSERT_EQ(results_.size(), 1u);
  Lux(20);  // below 45.5
  Advance(3900);
  EXPECT_EQ(results_.size(), 1u);
  Advance(200);
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_FLOAT_EQ(results_.back().lux, 20);

  // After 20 lux was applied the lower limit is 20 * 0.65 = 13. Ten starts a new wait, and 18
  // arrives 2000 ms into it. The further 5000 ms without a result show that the wait was dropped
  // and not just restarted.
  Lux(10);  // below 13: pending again
  Advance(2000);
  Lux(18);  // back inside the thresholds
  Advance(5000);
  EXPECT_EQ(results_.size(), 2u);
}

// With two seconds configured, the result is missing after 1900 ms and present after 2100 ms, a
// point at which the default used in the test above would still be waiting.
TEST_F(AutoBrightnessTest, ConfiguredDebounceIsUsed) {
  algo_.set_darkening_debounce_ns(2'000'000'000);
  Start();
  Advance(1000);
  Lux(70);
  Lux(20);
  Advance(1900);
  EXPECT_EQ(results_.size(), 1u);
  Advance(200);
  EXPECT_EQ(results_.size(), 2u);
}

TEST_F(AutoBrightnessTest, FirstSampleAfterTakeOverOnlySetsThresholds) {
  Start();
  Advance(1000);  // the curve change is no longer recent
  algo_.ProcessEvent(AutoBrightnessEvent::kOnMcuTakeDisplayControlEvent, std::nullopt);
  Lux(300);
  EXPECT_TRUE(results_.empty());
  // The held sample of 300 lux still moves the limits, here to 300 * 1.2 = 360. The next sample of
  // 400 lies above that and is therefore applied at once.
  EXPECT_FLOAT_EQ(algo_.thresholds().brightening(), 360.0f);
  Lux(400);
  EXPECT_EQ(results_.size(), 1u);
}

// The counterpart of the test above: a palm-down with its time in the payload comes before the
// take-over, and a first sample 1500 ms later gives a result instead of only setting thresholds.
TEST_F(AutoBrightnessTest, PalmDownBeforeTakeOverLetsTheFirstSampleApply) {
  Start();
  Advance(1000);
  algo_.ProcessEvent(AutoBrightnessEvent::kOnPalmDownEvent,
                     auto_brightness::AutoBrightnessEventPayload{port_.NowNs()});
  algo_.ProcessEvent(AutoBrightnessEvent::kOnMcuTakeDisplayControlEvent, std::nullopt);
  Advance(1500);
  Lux(300);
  EXPECT_EQ(results_.size(), 1u);
}

TEST_F(AutoBrightnessTest, SamplesJustAfterADisplayChangeAreHeld) {
  Start();
  Advance(1000);
  algo_.OnDisplayStateChange(uint8_t{2}, std::nullopt, std::nullopt);
  Advance(1000);
  Lux(5);  // dim: held 3 s
  // By now 3900 ms have passed since the display change but only 2900 ms since the sample. That
  // there is still no result shows that the hold counts from the sample.
  Advance(2900);
  EXPECT_TRUE(results_.empty());
  Advance(200);
  ASSERT_EQ(results_.size(), 1u);

  algo_.OnDisplayStateChange(std::nullopt, uint8_t{40}, std::nullopt);
  Advance(100);
  Lux(200);  // bright: held 300 ms
  // The same bracket for the short hold: 250 ms after the sample nothing has come, and 350 ms
  // after it the second result is there.
  Advance(250);
  EXPECT_EQ(results_.size(), 1u);
  Advance(100);
  EXPECT_EQ(results_.size(), 2u);
  // Status and percentage were passed in separate calls with the other arguments empty, and each
  // reaches the port as its own entry.
  EXPECT_EQ(port_.display_info.front().status, 2);
  EXPECT_EQ(port_.display_info.back().percentage, 40);
}

// A rejected curve makes SetBrightnessCurve return false, but the algorithm can still be started
// and then answers samples with the fallback of 110.
TEST_F(AutoBrightnessTest, ARejectedCurveReportsTheFallback) {
  pw::log_host::ScopedCapture log;
  const BrightnessConfiguration falling = Config({{0, 10}, {100, 5}, {1000, 250}});
  EXPECT_FALSE(algo_.SetBrightnessCurve(falling, true, false));
  EXPECT_TRUE(log.Contains("Curve not strictly increasing"));
  ASSERT_EQ(algo_.Start(), pw::OkStatus());
  Lux(50);
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].brightness, 110.0f);
}

TEST_F(AutoBrightnessTest, ACurveChangeWhileRunningRecomputesAtOnce) {
  Start();
  Advance(1000);
  Lux(500);
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_TRUE(algo_.SetBrightnessCurve(Config({{0, 20}, {100, 120}, {1000, 300}}), true, true));
  // No sample and no Pump() come in between, so the second result is delivered from within
  // SetBrightnessCurve, using the 500 lux already known.
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_FLOAT_EQ(results_.back().lux, 500);
  EXPECT_GT(results_.back().brightness, results_.front().brightness);
}

TEST_F(AutoBrightnessTest, StopDropsAnOldSampleAfter30Seconds) {
  Start();
  Lux(50);
  ASSERT_EQ(algo_.Stop(), pw::OkStatus());
  EXPECT_EQ(algo_.GetLastProcessedLux(), 50.0f);
  // The clock is moved without pumping events, since the algorithm is stopped. The last lux
  // survives Stop() and is gone once the invalidation call finds it older than 30 seconds; 31
  // seconds is past that limit.
  AdvanceMs(31000);
  algo_.InvalidateLastAlsSampleIfNeeded();
  EXPECT_FALSE(algo_.GetLastProcessedLux().has_value());
}

// The larger of the held and the measured lux wins: 300 against 100 gives 300, and against 400
// gives 400. The synchronizer is a single shared instance, so the test clears it at the end and
// leaves nothing held for later tests.
TEST(AutoBrightnessSynchronizerTest, HoldsAHigherLuxForThreeSeconds) {
  testing::StartVirtualSteadyClock();
  auto& sync = auto_brightness::AutoBrightnessSynchronizer::Instance();
  sync.OverwriteAlsLux(300);
  EXPECT_EQ(sync.GetOverwrittenLux(100), 300.0f);
  EXPECT_EQ(sync.GetOverwrittenLux(400), 400.0f);
  AdvanceMs(3100);
  EXPECT_EQ(sync.GetOverwrittenLux(100), 100.0f);
  sync.OverwriteAlsLux(300);
  sync.ClearOverwrittenLux();
  EXPECT_EQ(sync.GetOverwrittenLux(100), 100.0f);

  // The light sensor's first report to the application processor asks the
  // synchronizer through its override source.
  SynchronizerLuxOverride source;
  sync.OverwriteAlsLux(300);
  EXPECT_EQ(sensors::als::GetOverwrittenLux(100, &source), 300.0f);
  sync.ClearOverwrittenLux();
  EXPECT_EQ(sensors::als::GetOverwrittenLux(100, &source), 100.0f);
}

TEST(HighBrightnessMonitorTest, ReportsCrossingsOnly) {
  FakeLightPort port;
  high_brightness_monitor::HighBrightnessMonitor monitor(port);
  std::vector<HighBrightnessMonitorEvents> events;
  ASSERT_EQ(monitor.Init([&](HighBrightnessMonitorEvents e) { events.push_back(e); }),
            pw::OkStatus());
  monitor.set_config({5000, {}, 1});
  ASSERT_EQ(monitor.Start(), pw::OkStatus());
  // Against a threshold of 5000, the first sample is below and reports nothing, 6000 reports a
  // crossing, 7000 repeats the same side, 3000 crosses back and 4999.9 stays below. Five samples
  // therefore give two events.
  for (float lux : {4000.0f, 6000.0f, 7000.0f, 3000.0f, 4999.9f}) port.Lux(lux);
  EXPECT_EQ(events,
            (std::vector<HighBrightnessMonitorEvents>{HighBrightnessMonitorEvents::kAtOrAbove,
                                                      HighBrightnessMonitorEvents::kBelow}));
  // A sample exactly on the threshold counts as at or above it.
  port.Lux(5000.0f);
  EXPECT_EQ(events.back(), HighBrightnessMonitorEvents::kAtOrAbove);
  ASSERT_EQ(monitor.Stop(), pw::OkStatus());
  EXPECT_FALSE(port.running());

  port.start_ok = false;
  EXPECT_EQ(monitor.Start(), pw::Status::Internal());
}

class TiltToBrightTest : public ::testing::Test {
 protected:
  using Event = tilt_to_bright::TtbEvent;
  using State = tilt_to_bright::TtbState;
  using Output = tilt_to_bright::TtbOutput;

  void SetUp() override {
    testing::StartVirtualSteadyClock();
    ASSERT_EQ(ttb_.Init(), pw::OkStatus());
  }
  void Send(Event event) { ttb_.OnTtbEventPayload({event, std::nullopt}); }
  // Timer events are queued and sent here after the clock has moved. Payloads from the tilt port
  // take another way: the third callback of ttb_ hands them straight to the state machine.
  void Advance(uint64_t ms) {
    AdvanceMs(ms);
    while (!events_.empty()) {
      const Event e = events_.front();
      events_.pop_front();
      Send(e);
    }
  }
  // Returns the outputs collected since the last call and empties the list, so each expectation
  // covers just the steps before it.
  std::vector<Output> Outputs() {
    std::vector<Output> out;
    for (const auto& o : outputs_) out.push_back(o.output);
    outputs_.clear();
    return out;
  }

  FakeTiltPort port_;
  FakeTiltToWake ttw_;
  std::deque<Event> events_;
  std::vector<tilt_to_bright::TtbOutputPayload> outputs_;
  tilt_to_bright::TiltToBrightImpl ttb_{
      port_, ttw_, [this](Event e) { events_.push_back(e); },
      [this](const tilt_to_bright::TtbEventPayload& p) { ttb_.OnTtbEventPayload(p); },
      [this](const tilt_to_bright::TtbOutputPayload& o) { outputs_.push_back(o); }};
};

// The timeout is bracketed as well: the screen is still bright 4900 ms after the gaze, and by 5100
// ms the end has been reported and the state is back to inactive.
TEST_F(TiltToBrightTest, GazeBrightensUntilTheScreenTimeout) {
  Send(Event::kEnable);
  Send(Event::kTakeDisplayControlModeOff);
  EXPECT_EQ(Outputs(), std::vector<Output>{Output::kMcuEnd});
  EXPECT_EQ(ttb_.state(), State::kMcuTtbInactive);
  EXPECT_TRUE(ttb_.subscribed());

  ttw_.gating = true;
  port_.Deliver({1234, 1});
  EXPECT_EQ(Outputs(), std::vector<Output>{Output::kBrighten});
  EXPECT_TRUE(ttb_.brightened());
  Advance(4900);
  EXPECT_TRUE(Outputs().empty());
  Advance(200);
  EXPECT_EQ(Outputs(), std::vector<Output>{Output::kMcuEnd});
  EXPECT_EQ(ttb_.state(), State::kMcuTtbInactive);
  EXPECT_FALSE(ttb_.brightened());

  // Not gating tilt events: the sensor's gaze is left to the AP.
  ttw_.gating = false;
  port_.Deliver({1, 1});
  EXPECT_TRUE(Outputs().empty());
}

TEST_F(TiltToBrightTest, HandBackWhileBrightenedEndsWithOutputTwo) {
  Send(Event::kEnable);
  Send(Event::kTakeDisplayControlModeOff);
  Outputs();
  Send(Event::kOnGaze);
  Send(Event::kYieldDisplayControl);
  // Giving back control while brightened does not end the gaze. The sensor stays subscribed until
  // the off-gaze arrives, and only then does the AP end output follow.
  EXPECT_EQ(ttb_.state(), State::kApTtbActive);
  EXPECT_TRUE(ttb_.subscribed());
  Send(Event::kOffGaze);
  EXPECT_EQ(Outputs(), (std::vector<Output>{Output::kBrighten, Output::kApEnd}));
  EXPECT_EQ(ttb_.state(), State::kApTtbStopped);
  EXPECT_FALSE(ttb_.subscribed());
}

TEST_F(TiltToBrightTest, TakeOverWithThePanelOnAndDisableWhileActive) {
  Send(Event::kEnable);
  Send(Event::kTakeDisplayControlModeOn);
  EXPECT_EQ(Outputs(), std::vector<Output>{Output::kMcuEnd});
  EXPECT_EQ(ttb_.state(), State::kMcuTtbActive);
  Send(Event::kDisable);
  // Disabling during an active phase takes effect late: state and subscription last until the
  // screen timeout, after which the machine is stopped rather than inactive.
  EXPECT_EQ(ttb_.state(), State::kMcuTtbActive);
  EXPECT_TRUE(ttb_.subscribed());
  Advance(5100);
  EXPECT_EQ(Outputs(), std::vector<Output>{Output::kMcuEnd});
  EXPECT_EQ(ttb_.state(), State::kMcuTtbStopped);
  EXPECT_FALSE(ttb_.subscribed());
}

}  // namespace
}  // namespace vek::mf_services::brightness
