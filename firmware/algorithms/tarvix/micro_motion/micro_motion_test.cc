/*
 * Checks the micro-motion feature path from raw accelerometer samples to the record handed to the
 * wellness library. Most tests push synthetic 25 Hz blocks straight into an Algorithm and inspect
 * the Feature its callback receives; the level and quantisation tables call the free functions
 * directly. The state machine tests put a StateMachine in front of the same Algorithm, with a fake
 * accelerometer that shows when the stream is started and stopped. The last tests cover the
 * wall-clock hand-off and the fatal checks.
 */
#include "tarvix/algorithms/mm/micro_motion.h"

#include <vector>

#include "chre/extensions/chrex.h"
#include "gtest/gtest.h"

// The sample utilities' inference entry (the runtime's extension): none runs
// here.
extern "C" bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }

namespace tarvix::algorithms::mm {
namespace {

using Sample = AlgorithmInterface::AccelSample;
using State = StateMachine::State;
using Signal = StateMachine::Signal;

constexpr uint64_t kPeriodNs = 40'000'000;  // 25 Hz

// The callback captures `this`, so a Fixture must stay where it was built: a copy or move would
// leave it writing to the old object. `features` comes before `algorithm` so that it outlives the
// callback that fills it.
struct Fixture {
  std::vector<Feature> features;
  Algorithm algorithm{[this](const Feature& f) { features.push_back(f); }};
  void AddBlock(uint64_t start_ns, int16_t x, int16_t y, int16_t z) {
    // Feeds exactly one block, so an algorithm that starts empty fires the callback once, on the
    // last sample.
    for (size_t i = 0; i < kSamplesPerFeature; ++i) {
      algorithm.AddAccelSample({start_ns + i * kPeriodNs, x, y, z});
    }
  }
};

TEST(MicroMotionAlgorithm, StillBlockGivesZeroLevelsAndTheQuantisedGravityVector) {
  Fixture f;
  f.AddBlock(5'000'000'000, 0, 0, 4096);  // 1 g is 4096 units
  ASSERT_EQ(f.features.size(), 1u);
  const Feature& feature = f.features[0];
  // The start is not zero, so a timestamp left at its default would fail here.
  EXPECT_EQ(feature.timestamp_ns, 5'000'000'000u);
  for (uint8_t level : feature.levels) EXPECT_EQ(level, 0);
  EXPECT_EQ(feature.mean_x, 0);
  EXPECT_EQ(feature.mean_y, 0);
  EXPECT_EQ(feature.mean_z, 52) << "4096 / 10000 * 127 = 52.02";
  EXPECT_EQ(f.algorithm.count(), 0u) << "the next block starts empty";
}

TEST(MicroMotionAlgorithm, LevelCountsTheThresholdsNotAboveTheRangeSum) {
  struct Case {
    uint32_t sum;
    uint8_t level;
  };
  // Pairs on both sides of a threshold pin the comparison as inclusive: 1079 gives 0, 1080 gives
  // 1. The last sum, 196605 = 3 * 65535, is the largest three 16-bit axes can produce and does not
  // fit in 16 bits.
  for (const Case& c : {Case{0, 0}, Case{1079, 0}, Case{1080, 1}, Case{1319, 1}, Case{1320, 2},
                        Case{64039, 14}, Case{64040, 15}, Case{196605, 15}}) {
    EXPECT_EQ(ActivityLevel(c.sum), c.level) << c.sum;
  }
}

TEST(MicroMotionAlgorithm, EachSecondsLevelComesFromItsOwn25SampleRanges) {
  Fixture f;
  for (size_t i = 0; i < kSamplesPerFeature; ++i) {
    const size_t second = i / kSamplesPerSecond;
    // One sample stands out per second, well inside it, so a range that leaked into a neighbouring
    // second would change that second's level.
    const bool peak = i % kSamplesPerSecond == 7;
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    if (second == 0 && peak) x = 1080;  // exactly the first threshold
    if (second == 1 && peak) {
      x = 32767;  // the full 16-bit range on every axis, above the last
      y = -32768;
      z = 32767;
    }
    if (second == 2 && peak) {
      x = 500;
      y = 500;
      z = -319;  // 1319 over three axes
    }
    // The opposite extremes follow the peak at once: each axis spans 32767 - (-32768) = 65535,
    // which overflows if the range is held in int16_t.
    if (second == 1 && i % kSamplesPerSecond == 8) {
      x = -32768;
      y = 32767;
      z = -32768;
    }
    f.algorithm.AddAccelSample({i * kPeriodNs, x, y, z});
  }
  ASSERT_EQ(f.features.size(), 1u);
  EXPECT_EQ(f.features[0].levels[0], 1);
  EXPECT_EQ(f.features[0].levels[1], 15);
  EXPECT_EQ(f.features[0].levels[2], 1);
  EXPECT_EQ(f.features[0].levels[3], 0);
}

TEST(MicroMotionAlgorithm, MeansSaturateAndRoundHalfAwayFromZero) {
  struct Case {
    int64_t mean;
    int8_t q;
  };
  // The scale is 127 / 10000, so 40 gives 0.508 and rounds to 1, while 39 gives 0.495 and rounds
  // to 0. The negative cases mirror the positive ones; 20000 and -32768 lie beyond the clamp.
  for (const Case& c :
       {Case{0, 0}, Case{10000, 127}, Case{20000, 127}, Case{-32768, -127}, Case{-10000, -127},
        Case{3937, 50}, Case{-3937, -50}, Case{40, 1}, Case{-40, -1}, Case{39, 0}}) {
    EXPECT_EQ(Quantize(c.mean), c.q) << c.mean;
  }
  Fixture f;
  f.AddBlock(0, 30000, -30000, -1);
  ASSERT_EQ(f.features.size(), 1u);
  EXPECT_EQ(f.features[0].mean_x, 127);
  EXPECT_EQ(f.features[0].mean_y, -127);
  EXPECT_EQ(f.features[0].mean_z, 0);
}

// Counts calls as well as tracking the running state, since a redundant Start or Stop would not
// show in `running` alone.
struct FakeAccel : AccelControl {
  void Start() override {
    ++starts;
    running = true;
  }
  void Stop() override {
    ++stops;
    running = false;
  }
  int starts = 0;
  int stops = 0;
  bool running = false;
};

TEST(MicroMotionStateMachine, TheAccelerometerRunsExactlyWhileProcessing) {
  Fixture f;
  FakeAccel accel;
  StateMachine sm(f.algorithm, accel);
  EXPECT_EQ(sm.state(), State::kDisabled);
  sm.Step(Signal::kRaiseRequest);  // remembered while disabled
  EXPECT_EQ(sm.state(), State::kDisabled);
  EXPECT_FALSE(accel.running);
  // A single Step passes through Idle and ends in Processing because the request is already
  // stored.
  sm.Step(Signal::kEnable);  // Idle's entry sees the request
  EXPECT_EQ(sm.state(), State::kProcessing);
  EXPECT_TRUE(accel.running);

  // Half a block, then the request drops: the accelerometer stops.
  for (size_t i = 0; i < kSamplesPerFeature / 2; ++i) {
    sm.ConsumeAccelSample({1'000'000'000 + i * kPeriodNs, 0, 0, 4096});
  }
  // Only a lower bound: the downsampler in front of the algorithm decides how many of these
  // samples are kept.
  EXPECT_GT(f.algorithm.count(), 0u);
  sm.Step(Signal::kDropRequest);
  EXPECT_EQ(sm.state(), State::kIdle);
  EXPECT_FALSE(accel.running);
  EXPECT_TRUE(f.features.empty());

  sm.Step(Signal::kRaiseRequest);  // a new entry restarts the block
  EXPECT_EQ(sm.state(), State::kProcessing);
  // Without the restart, samples from before the pause would share a block, and its first
  // timestamp, with samples taken after it.
  EXPECT_EQ(f.algorithm.count(), 0u);
  EXPECT_EQ(accel.starts, 2);

  sm.Step(Signal::kDisable);
  EXPECT_EQ(sm.state(), State::kDisabled);
  // One stop for the dropped request and one for disabling from Processing.
  EXPECT_EQ(accel.stops, 2);
  EXPECT_TRUE(sm.requested()) << "the request outlives disabling";
  // Signals are still tracked while disabled, so the enable that follows finds no request and
  // stays in Idle.
  sm.Step(Signal::kDropRequest);
  sm.Step(Signal::kEnable);
  EXPECT_EQ(sm.state(), State::kIdle);
  EXPECT_FALSE(accel.running);
}

TEST(MicroMotionStateMachine, A100HzStreamIsThinnedTo25Hz) {
  Fixture f;
  FakeAccel accel;
  StateMachine sm(f.algorithm, accel);
  sm.Step(Signal::kEnable);
  sm.Step(Signal::kRaiseRequest);
  // Keeping one in four of these 3008 samples gives 752, two more than a block needs, which leaves
  // room for the thinning to settle. A second feature would take 1500 kept samples.
  for (uint64_t i = 0; i < 4 * kSamplesPerFeature + 8; ++i) {
    sm.ConsumeAccelSample({1'000'000'000 + i * 10'000'000, 0, 0, 4096});
  }
  ASSERT_EQ(f.features.size(), 1u) << "750 of about 3000 samples kept";
}

TEST(MicroMotionAlgorithm, FeaturesReachTheWellnessLibraryOnItsWallClock) {
  // Logs each time it is asked to map and adds a fixed offset, so the test can check both the
  // argument passed in and the use made of the result.
  struct Sink : WellnessRecordSink {
    uint64_t ToWallClockMs(uint64_t sensor_ms) override {
      mapped.push_back(sensor_ms);
      return sensor_ms + 1'700'000'000'000;
    }
    void GenerateMicroMotionRecords(const Record& record) override { records.push_back(record); }
    std::vector<uint64_t> mapped;
    std::vector<Record> records;
  } sink;
  // The lambda refers to `sink`, which therefore has to be declared before the algorithm and
  // outlive it.
  Algorithm algorithm{[&sink](const Feature& f) { HandFeatureToWellness(f, sink); }};
  for (size_t i = 0; i < kSamplesPerFeature; ++i) {
    // One 2000 sample per second against zeros gives a range of 2000, which reaches the thresholds
    // 1080, 1320, 1560 and 1800 but not 2440: level 4. The constant y and z add nothing.
    const auto x = static_cast<int16_t>(i % kSamplesPerSecond == 0 ? 2000 : 0);
    algorithm.AddAccelSample({5'123'456'789 + i * kPeriodNs, x, -10000, 4096});
  }
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.mapped, std::vector<uint64_t>{5123}) << "sensor time in whole ms";
  // The 456'789 ns below the millisecond are dropped before the mapping and do not return in the
  // record.
  EXPECT_EQ(sink.records[0].timestamp_ns, (5123 + 1'700'000'000'000ull) * 1'000'000);
  for (uint8_t level : sink.records[0].levels) EXPECT_EQ(level, 4) << "a 2000 range";
  EXPECT_EQ(sink.records[0].mean_x, 1) << "2000 / 25 = 80 -> 1.016";
  EXPECT_EQ(sink.records[0].mean_y, -127);
  EXPECT_EQ(sink.records[0].mean_z, 52);
}

// EXPECT_DEATH runs its statement in a child process, so `sm` is unchanged here and every check
// starts from the same state.
TEST(MicroMotionDeathTest, ViolatedInvariantsAreFatal) {
  Fixture f;
  FakeAccel accel;
  StateMachine sm(f.algorithm, accel);
  EXPECT_DEATH(sm.Step(Signal::kEntry), "IsPrivateSignal");
  EXPECT_DEATH(sm.Step(Signal::kExit), "IsPrivateSignal");
  EXPECT_DEATH(sm.Step(static_cast<Signal>(9)), "Unknown signal: 9");
  // An empty callback is fatal at construction, not 750 samples later when the first feature is
  // ready.
  EXPECT_DEATH(Algorithm(nullptr), "feature_ready_callback_");
}

}  // namespace
}  // namespace tarvix::algorithms::mm
