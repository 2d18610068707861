#include "vek/mf_services/uidata/data_bindings.h"

#include <cstring>
#include <string>
#include <vector>

#include "display_offload/render_session_manager/render_session.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace vek::mf_services::uidata {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1000 * kMs;

// The AP's elapsed realtime as the test sets it (empty: not synchronised).
std::optional<int64_t> g_now;
std::optional<int64_t> TestClock() { return g_now; }

class BindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000 * kSecond;
    old_sink_ = pw::log_host::SetSink(
        [this](const pw::log_host::Entry& e) { logs_.emplace_back(e.message); });
  }
  void TearDown() override { pw::log_host::SetSink(old_sink_); }

  void Advance(int64_t ns) { *g_now += ns; }
  size_t Logged(const std::string& text) const {
    size_t n = 0;
    for (const auto& line : logs_) n += line.find(text) != std::string::npos;
    return n;
  }
  // The property of `key` in a fresh snapshot (type 0 when absent).
  lumet::Property Get(uint16_t key) {
    snapshot_ = bindings_.GetSnapshot();
    lumet::Property p;
    if (!BindingResolver(snapshot_).getProperty(key, &p)) p.type = 0;
    return p;
  }
  float GetFloat(uint16_t key) {
    lumet::Property p = Get(key);
    EXPECT_EQ(p.type, lumet::Property::kFloat) << key;
    float f;
    uint32_t bits = static_cast<uint32_t>(p.value);
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  void State(bool segment, uint8_t state, int64_t elapsed_ns) {
    StateData data{state, static_cast<uint64_t>(*g_now), static_cast<uint64_t>(elapsed_ns)};
    if (segment) {
      bindings_.OnSensorSample(SegmentStateSample{data});
    } else {
      bindings_.OnSensorSample(WorkoutStateSample{data});
    }
  }
  void Steps(MetricScope scope, uint32_t steps) {
    bindings_.OnSensorSample(StepCounterSample{scope, {static_cast<uint64_t>(*g_now), steps}});
  }

  DataBindings bindings_{&TestClock};
  DataBindingSnapshot snapshot_;
  std::vector<std::string> logs_;
  pw::log_host::Sink old_sink_;
};

TEST_F(BindingsTest, WorkoutSampleWithoutAWorkoutWarnsOnceEvery30sAndIsStored) {
  Steps(MetricScope::kWorkout, 120);
  EXPECT_EQ(Logged("Received WORKOUT sample without an active workout state"), 1u);
  EXPECT_EQ(Get(11).type, lumet::Property::kU32);
  EXPECT_EQ(Get(11).value, 120u);
  Advance(29 * kSecond);
  Steps(MetricScope::kWorkout, 130);
  EXPECT_EQ(Logged("Received WORKOUT sample"), 1u);
  Advance(2 * kSecond);
  Steps(MetricScope::kWorkout, 140);
  EXPECT_EQ(Logged("Received WORKOUT sample"), 2u);
  // No warning without a synchronised clock.
  bindings_.ResetWorkoutMetrics();
  g_now.reset();
  Steps(MetricScope::kWorkout, 150);
  EXPECT_EQ(Logged("Received WORKOUT sample"), 2u);
}

TEST_F(BindingsTest, WorkoutElapsedTimeFollowsStartStopAndResume) {
  Steps(MetricScope::kDay, 5000);
  bindings_.OnSensorSample(HeartRateSample{{0, 3, 60}});
  Steps(MetricScope::kWorkout, 10);
  State(false, kStateStart, 0);
  // A start empties the workout's values but keeps the day's and the heart rate.
  EXPECT_EQ(Get(11).type, 0u);
  EXPECT_EQ(Get(5).value, 5000u);
  EXPECT_EQ(Get(3).value, 60u);
  Advance(90 * kSecond);
  State(false, kStateStop, 90 * kSecond);
  EXPECT_EQ(Get(17).type, lumet::Property::kU64);
  EXPECT_EQ(Get(17).value, 90000u);
  Advance(60 * kSecond);
  EXPECT_EQ(Get(17).value, 90000u);  // stays at the stop value
  State(false, kStateResume, 90 * kSecond);
  Advance(10 * kSecond);
  EXPECT_EQ(Get(17).value, 100000u);
  EXPECT_TRUE(Logged("Workout resumed, timestamp_ms=") == 1u);
  // The segment follows its own samples.
  State(true, kStateStart, 0);
  Advance(5 * kSecond);
  EXPECT_EQ(Get(40).value, 5000u);
}

TEST_F(BindingsTest, ScopesAnAlternativeDoesNotKeepChangeNothing) {
  bindings_.OnSensorSample(PaceSample{MetricScope::kDay, {1, 300000.0f, 310000.0f}});
  bindings_.OnSensorSample(HrZonesSample{MetricScope::kSegment, {1, {1, 2, 3, 4, 5}}});
  bindings_.OnSensorSample(PaceSample{static_cast<MetricScope>(7), {1, 1.0f, 1.0f}});
  for (uint16_t key : {20, 21, 42, 32}) EXPECT_EQ(Get(key).type, 0u) << key;
  bindings_.OnSensorSample(PaceSample{MetricScope::kSegment, {1, 300000.0f, 310000.0f}});
  EXPECT_FLOAT_EQ(GetFloat(42), 310000.0f);
}

TEST_F(BindingsTest, HeartRateAccuracyDecidesTheLastKnownGoodValue) {
  bindings_.OnSensorSample(HeartRateSample{{1, 3, 80}});
  EXPECT_EQ(Get(25).value, 80u);
  bindings_.OnSensorSample(HeartRateSample{{2, 1, 75}});
  EXPECT_EQ(Get(3).value, 75u);
  EXPECT_EQ(Get(25).value, 0u);
  bindings_.OnSensorSample(HeartRateSample{{3, 2, 70}});
  EXPECT_EQ(Get(25).value, 0u);  // accuracy 2 leaves it
  bindings_.OnSensorSample(HeartRateSample{{4, 3, 72}});
  EXPECT_EQ(Get(3).value, 72u);
  EXPECT_EQ(Get(25).value, 72u);
  EXPECT_EQ(Get(22).value, 3u);
}

TEST_F(BindingsTest, TiltFactorRampsOver300ms) {
  EXPECT_FLOAT_EQ(GetFloat(28), 0.0f);
  bindings_.OnTiltToBright(0);
  Advance(150 * kMs);
  EXPECT_FLOAT_EQ(GetFloat(28), 0.5f);
  EXPECT_EQ(Get(27).value, 1u);
  // A second brightening while tilted does not restart the ramp.
  bindings_.OnTiltToBright(0);
  Advance(150 * kMs);
  EXPECT_FLOAT_EQ(GetFloat(28), 1.0f);
  Advance(1000 * kMs);
  EXPECT_FLOAT_EQ(GetFloat(28), 1.0f);
  // The end of an MCU-side brightening ramps down; output 2 drops it at once.
  bindings_.OnTiltToBright(1);
  Advance(75 * kMs);
  EXPECT_FLOAT_EQ(GetFloat(28), 0.75f);
  bindings_.OnTiltToBright(0);
  bindings_.OnTiltToBright(2);
  EXPECT_FLOAT_EQ(GetFloat(28), 0.0f);
  bindings_.OnTiltToBright(0);
  bindings_.OnMcuTakeDisplayControl();
  EXPECT_EQ(Get(27).value, 0u);
  EXPECT_FLOAT_EQ(GetFloat(28), 0.0f);
}

TEST_F(BindingsTest, TimeOfDayAndUnixTime) {
  // Keys that need the time are absent before any reference.
  EXPECT_EQ(Get(0).type, 0u);
  EXPECT_EQ(Get(37).type, 0u);
  bindings_.SetDurationSinceLastMidnight(((1 * 60 + 2) * 60 + 3) * 1000 + 4);
  const uint64_t expected[][2] = {{0, 1}, {1, 2}, {2, 3}, {29, 4}};
  for (const auto& [key, value] : expected) {
    EXPECT_EQ(Get(static_cast<uint16_t>(key)).type, lumet::Property::kU16);
    EXPECT_EQ(Get(static_cast<uint16_t>(key)).value, value) << key;
  }
  // The day wraps at midnight.
  bindings_.SetDurationSinceLastMidnight(86'399'999);
  Advance(2 * kMs);
  EXPECT_EQ(Get(29).value, 1u);
  EXPECT_EQ(Get(0).value, 0u);
  bindings_.SetUnixTime(1'700'000'000'000);
  EXPECT_EQ(Get(38).type, lumet::Property::kI64);
  EXPECT_EQ(Get(38).value, 1'700'000'000'000u + 1'000'002u);
  EXPECT_EQ(Get(37).value, 1'700'001'000u);
  // Without a synchronised clock the reference is kept, the values are absent.
  g_now.reset();
  bindings_.SetDurationSinceLastMidnight(5);
  EXPECT_EQ(Logged("SetDurationSinceLastMidnight: now is invalid"), 1u);
  EXPECT_EQ(Get(0).type, 0u);
  EXPECT_FLOAT_EQ(GetFloat(28), 0.0f);
}

TEST_F(BindingsTest, PropertyLookupBounds) {
  snapshot_ = bindings_.GetSnapshot();
  BindingResolver resolver(snapshot_);
  lumet::Property p{99, 1234};
  EXPECT_FALSE(resolver.getProperty(75, &p));
  EXPECT_FALSE(resolver.getProperty(0xffff, &p));
  EXPECT_FALSE(resolver.getProperty(3, &p));
  EXPECT_EQ(p.type, 99u);
  EXPECT_EQ(p.value, 1234u);
  for (uint16_t key : {25, 27, 28}) EXPECT_TRUE(resolver.getProperty(key, &p)) << key;
}

TEST_F(BindingsTest, HealthPayloadFillsPresentEntriesOnly) {
  bindings_.OnSensorSample(HeartRateSample{{72 * kMs, 3, 72}});
  Steps(MetricScope::kDay, 4321);
  bindings_.OnSensorSample(StepsPerMinuteSample{MetricScope::kWorkout, {5 * kMs, 160, 150}});
  const auto payload = bindings_.GetRsmHealthDataPayload();
  ASSERT_TRUE(payload.entries[0].has_value());
  float bpm;
  std::memcpy(&bpm, &payload.entries[0]->value, sizeof bpm);
  EXPECT_FLOAT_EQ(bpm, 72.0f);
  EXPECT_EQ(payload.entries[0]->timestamp_ms, 72);
  EXPECT_EQ(payload.entries[1]->value, 3u);
  EXPECT_EQ(payload.entries[2]->value, 4321u);
  float spm;
  std::memcpy(&spm, &payload.entries[25]->value, sizeof spm);
  EXPECT_FLOAT_EQ(spm, 160.0f);
  EXPECT_FALSE(payload.entries[3].has_value());
  EXPECT_FALSE(payload.entries[23].has_value());
  for (size_t i = 43; i < payload.entries.size(); ++i) EXPECT_FALSE(payload.entries[i].has_value());
  EXPECT_EQ(payload.record_count, 0u);
}

}  // namespace
}  // namespace vek::mf_services::uidata
