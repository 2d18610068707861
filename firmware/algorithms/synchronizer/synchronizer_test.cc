// Pairing, waiting for a bracket, the gap limit and rejected samples.

#include "synchronizer/synchronizer.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"

// The container assertions' handler, which the image takes from its crash
// handler.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  // Printing and aborting makes a failed container assertion end the test run instead of letting
  // it continue.
  std::fprintf(stderr, "%s:%d: %s\n", file, line, expression);
  std::abort();
}

namespace synchronizer {
namespace {

using online_calibration::SensorData;
using online_calibration::SensorType;

constexpr uint64_t kMs = 1'000'000;

// Takes milliseconds to keep the test times readable; the stored timestamp is in nanoseconds.
SensorData Sample(SensorType type, uint64_t ms, float x, float y = 0, float z = 0) {
  SensorData sample;
  sample.timestamp_nanos = ms * kMs;
  sample.data[0] = x;
  sample.data[1] = y;
  sample.data[2] = z;
  sample.type = type;
  return sample;
}

struct Paired {
  uint64_t base_ms;
  float x;
};

// Empties the output queue, oldest pair first, and checks for each pair that both halves carry the
// same time. Only x of the interpolated half is kept.
std::vector<Paired> Drain(Synchronizer& sync) {
  std::vector<Paired> pairs;
  SensorData base, interpolated;
  while (sync.ConsumeSynchronizedMeasurementQueues(base, interpolated)) {
    EXPECT_EQ(base.timestamp_nanos, interpolated.timestamp_nanos);
    pairs.push_back({base.timestamp_nanos / kMs, interpolated.data[0]});
  }
  return pairs;
}

// Defaults: base gyroscope, interpolated accelerometer.
constexpr SensorType kBase = SensorType::kGyroscope;
constexpr SensorType kOther = SensorType::kAccelerometer;

TEST(SynchronizerTest, InterpolatesBetweenBracketingSamplesAndWaitsForALaterOne) {
  Synchronizer sync;
  for (uint64_t ms : {10, 20, 30}) sync.AddMeasurement(Sample(kBase, ms, 1));
  // A lower bracket alone is not enough: the three base samples stay queued.
  sync.AddMeasurement(Sample(kOther, 5, 0, 0, 100));
  EXPECT_TRUE(Drain(sync).empty());
  sync.AddMeasurement(Sample(kOther, 25, 20, 40, 200));

  SensorData base, interpolated;
  ASSERT_TRUE(sync.ConsumeSynchronizedMeasurementQueues(base, interpolated));
  EXPECT_EQ(base.timestamp_nanos, 10 * kMs);
  EXPECT_EQ(interpolated.type, kOther);
  // The base time of 10 ms lies a quarter of the way from 5 to 25 ms, so x is 0 + 20 / 4 = 5, y is
  // 40 / 4 = 10 and z is 100 + 100 / 4 = 125.
  EXPECT_FLOAT_EQ(interpolated.data[0], 5);
  EXPECT_FLOAT_EQ(interpolated.data[1], 10);
  EXPECT_FLOAT_EQ(interpolated.data[2], 125);
  const std::vector<Paired> rest = Drain(sync);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].base_ms, 20u);
  // 20 ms is three quarters of the way from 5 to 25 ms, giving 0.75 * 20 = 15.
  EXPECT_FLOAT_EQ(rest[0].x, 15);
  EXPECT_EQ(sync.pending_base(), 1u);  // 30 ms waits

  sync.AddMeasurement(Sample(kOther, 35, 30));
  const std::vector<Paired> last = Drain(sync);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].base_ms, 30u);
  // Halfway between 20 at 25 ms and 30 at 35 ms.
  EXPECT_FLOAT_EQ(last[0].x, 25);
}

TEST(SynchronizerTest, SamplesFartherApartThanTheGapLimitBracketNothing) {
  Synchronizer sync(10 * kMs);
  sync.AddMeasurement(Sample(kOther, 0, 0));
  sync.AddMeasurement(Sample(kBase, 25, 1));
  sync.AddMeasurement(Sample(kOther, 50, 50));
  EXPECT_TRUE(Drain(sync).empty());
  // The 50 ms gap exceeds the 10 ms limit, so the 0 ms sample is discarded. The base sample at 25
  // ms is then older than the remaining one at 50 ms and stays in its queue unpaired.
  EXPECT_EQ(sync.pending_base(), 1u);
  EXPECT_EQ(sync.pending_interpolation(), 1u);  // the 0 ms sample is gone

  // Without the limit the same samples pair.
  Synchronizer unlimited;
  unlimited.AddMeasurement(Sample(kOther, 0, 0));
  unlimited.AddMeasurement(Sample(kBase, 25, 1));
  unlimited.AddMeasurement(Sample(kOther, 50, 50));
  const std::vector<Paired> pairs = Drain(unlimited);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_FLOAT_EQ(pairs[0].x, 25);
}

// An exact match needs no second sample, so the pair is ready as soon as the base sample arrives.
TEST(SynchronizerTest, ASampleAtTheBaseTimeIsTakenAsItIsEvenAlone) {
  Synchronizer sync;
  sync.AddMeasurement(Sample(kOther, 10, 7, 8, 9));
  sync.AddMeasurement(Sample(kBase, 10, 1));
  SensorData base, interpolated;
  ASSERT_TRUE(sync.ConsumeSynchronizedMeasurementQueues(base, interpolated));
  EXPECT_FLOAT_EQ(interpolated.data[0], 7);
  EXPECT_FLOAT_EQ(interpolated.data[2], 9);
}

TEST(SynchronizerTest, RepeatedTimestampsAndThirdTypesAreRejected) {
  Synchronizer sync;
  sync.AddMeasurement(Sample(kOther, 0, 0));
  sync.AddMeasurement(Sample(kOther, 0, 99));  // repeated
  sync.AddMeasurement(Sample(kBase, 10, 1));
  sync.AddMeasurement(Sample(kBase, 10, 2));  // repeated
  sync.AddMeasurement(Sample(kBase, 5, 2));   // older
  sync.AddMeasurement(Sample(SensorType::kMagnetometer, 10, 3));
  EXPECT_EQ(sync.pending_base(), 1u);
  EXPECT_EQ(sync.pending_interpolation(), 1u);
  sync.AddMeasurement(Sample(kOther, 20, 20));
  const std::vector<Paired> pairs = Drain(sync);
  ASSERT_EQ(pairs.size(), 1u);
  // Halfway between 0 and 20. Had the repeated sample with 99 replaced the first one, the result
  // would be 59.5.
  EXPECT_FLOAT_EQ(pairs[0].x, 10);
}

TEST(SynchronizerTest, OneValueSensorsInterpolateXOnly) {
  Synchronizer sync;
  ASSERT_TRUE(sync.SetDataToInterpolateSensorType(SensorType::kTemperature));
  // y and z are 5 in both temperature samples, so the zeros expected below show that these axes
  // are cleared rather than copied or interpolated.
  sync.AddMeasurement(Sample(SensorType::kTemperature, 0, 10, 5, 5));
  sync.AddMeasurement(Sample(kBase, 5, 1));
  sync.AddMeasurement(Sample(SensorType::kTemperature, 10, 20, 5, 5));
  SensorData base, interpolated;
  ASSERT_TRUE(sync.ConsumeSynchronizedMeasurementQueues(base, interpolated));
  EXPECT_FLOAT_EQ(interpolated.data[0], 15);
  EXPECT_EQ(interpolated.data[1], 0);
  EXPECT_EQ(interpolated.data[2], 0);
}

TEST(SynchronizerTest, TypesMustDifferAndBeDefined) {
  Synchronizer sync;
  EXPECT_FALSE(sync.SetSyncBaseDataSensorType(SensorType::kAccelerometer));
  EXPECT_FALSE(sync.SetSyncBaseDataSensorType(SensorType::kUndefined));
  EXPECT_FALSE(sync.SetDataToInterpolateSensorType(SensorType::kGyroscope));
  // The order matters: the gyroscope is free for the other role only after the base has moved to
  // the magnetometer.
  EXPECT_TRUE(sync.SetSyncBaseDataSensorType(SensorType::kMagnetometer));
  EXPECT_TRUE(sync.SetDataToInterpolateSensorType(SensorType::kGyroscope));
}

TEST(SynchronizerTest, AtMostTenPairsWaitAndResetEmptiesEverything) {
  Synchronizer sync;
  for (uint64_t ms = 1; ms <= 12; ++ms) sync.AddMeasurement(Sample(kBase, ms * 10, 1));
  sync.AddMeasurement(Sample(kOther, 0, 0));
  // This one sample completes the bracket for all twelve base samples, 10 to 120 ms, in a single
  // pass. The first ten pairs fill the output, so the last one kept is at 100 ms.
  sync.AddMeasurement(Sample(kOther, 200, 200));
  const std::vector<Paired> pairs = Drain(sync);
  ASSERT_EQ(pairs.size(), Synchronizer::kOutputCapacity);
  EXPECT_EQ(pairs.back().base_ms, 100u);
  EXPECT_EQ(sync.pending_base(), 0u);  // the last two pairs were lost

  // Later than the newest sample of the other sensor, so it waits and gives the reset something to
  // clear in both input queues.
  sync.AddMeasurement(Sample(kBase, 300, 1));
  sync.ResetQueues();
  EXPECT_EQ(sync.pending_base(), 0u);
  EXPECT_EQ(sync.pending_interpolation(), 0u);
}

TEST(SynchronizerTest, AFullInputQueueDropsItsOldestSample) {
  Synchronizer sync;
  // Adds 235 samples at 100 to 334 ms; with room for 230, those from 105 ms on remain.
  for (uint64_t i = 0; i < Synchronizer::kInputCapacity + 5; ++i) {
    sync.AddMeasurement(Sample(kBase, 100 + i, 1));
  }
  EXPECT_EQ(sync.pending_base(), Synchronizer::kInputCapacity);
  // Matches the oldest surviving base sample exactly, so the pair's time reveals where the queue
  // now starts.
  sync.AddMeasurement(Sample(kOther, 105, 5));
  SensorData base, interpolated;
  ASSERT_TRUE(sync.ConsumeSynchronizedMeasurementQueues(base, interpolated));
  EXPECT_EQ(base.timestamp_nanos, 105 * kMs);  // 100..104 were dropped
}

}  // namespace
}  // namespace synchronizer
