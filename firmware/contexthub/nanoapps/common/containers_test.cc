// Containers and sensor statistics shared by the nanoapps.

#include <cmath>
#include <limits>

#include "algorithms/common/latlngutils.h"
#include "algorithms/common/ring_buffer.h"
#include "gtest/gtest.h"
#include "nanoapps/common/sensor_stats_util.h"
#include "nanoapps/common/sliding_window_ptp.h"

namespace {

// Seven pushes into five slots overwrite 1 and 2, leaving 3 to 7 with the oldest value away from
// slot 0.
RingBuffer<float, 5> FilledOneToSeven() {
  RingBuffer<float, 5> buffer;
  for (int i = 1; i <= 7; ++i) buffer.PushBack(static_cast<float>(i));
  return buffer;
}

TEST(RingBufferTest, KeepsTheNewestValuesAcrossTheWrap) {
  const RingBuffer<float, 5> buffer = FilledOneToSeven();
  EXPECT_EQ(buffer.count(), 5u);
  float value = -1;
  // Index 0 counts from the oldest value, whereas offset 0 in the next read counts back from the
  // newest.
  ASSERT_TRUE(buffer.GetValueAtIndex(0, &value));
  EXPECT_EQ(value, 3);
  ASSERT_TRUE(buffer.GetLatestValueWithOffset(0, &value));
  EXPECT_EQ(value, 7);
  value = -1;
  EXPECT_FALSE(buffer.GetLatestValueWithOffset(5, &value));
  EXPECT_FALSE(buffer.GetValueAtIndex(5, &value));
  EXPECT_EQ(value, -1);  // untouched

  // Head is at slot 2: the newest four are slots 3, 4 then 0, 1.
  float latest[4] = {};
  // The result spans the wrap, so it has to be put together from two stretches of the storage.
  ASSERT_TRUE(buffer.GetLatestTimeOrderedValues(4, latest));
  EXPECT_EQ(std::vector<float>(latest, latest + 4), (std::vector<float>{4, 5, 6, 7}));
  float all[5] = {};
  ASSERT_TRUE(buffer.GetLatestTimeOrderedValues(5, all));
  EXPECT_EQ(std::vector<float>(all, all + 5), (std::vector<float>{3, 4, 5, 6, 7}));
}

TEST(RingBufferTest, TimeOrderedReadsOutsideTheCountWriteNothing) {
  RingBuffer<float, 5> buffer;
  buffer.PushBack(1);
  buffer.PushBack(2);
  float out[3] = {9, 9, 9};
  // Zero values and more values than are stored are both refused; the 9s show that nothing is
  // copied, not even the two values that exist.
  EXPECT_FALSE(buffer.GetLatestTimeOrderedValues(0, out));
  EXPECT_FALSE(buffer.GetLatestTimeOrderedValues(3, out));
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{9, 9, 9}));
}

TEST(RingBufferTest, UnsafeReadsClampAndIteratorsCompareByValidity) {
  RingBuffer<int, 4> empty;
  EXPECT_EQ(empty.UnsafeGetValueAtIndex(0), 0);  // slot 0's initial value

  RingBuffer<int, 4> buffer;
  for (int v : {10, 20, 30}) buffer.PushBack(v);
  // An index past the end is clamped to the newest value, here 30.
  EXPECT_EQ(buffer.UnsafeGetValueAtIndex(99), 30);

  using It = RingBuffer<int, 4>::iterator;
  EXPECT_EQ(It(&buffer, 3), It(&buffer, 3 + 7));  // two end positions
  EXPECT_NE(It(&buffer, -1), It(&buffer, 3));     // before the oldest vs past the newest
  // All positions before the oldest value compare equal, just as all end positions do.
  EXPECT_EQ(It(&buffer, -1), It(&buffer, -5));
  EXPECT_NE(It(&buffer, 0), It(&empty, 0));  // different buffers never compare equal
  EXPECT_NE(It(&buffer, 3), It(&empty, 3));

  std::vector<int> walked;
  for (int v : buffer) walked.push_back(v);
  EXPECT_EQ(walked, (std::vector<int>{10, 20, 30}));
}

TEST(RingBufferTest, TheLargestHistoryLivesWithoutHeap) {
  // Static storage keeps these roughly 28 kB off the stack. The size check leaves room for just
  // the values and two 32-bit counters, so there is no pointer to a heap block.
  static RingBuffer<float, 7125> history;
  static_assert(sizeof(history) == 7125 * sizeof(float) + 2 * sizeof(uint32_t));
  for (int i = 0; i < 7200; ++i) history.PushBack(static_cast<float>(i));
  float oldest = 0;
  ASSERT_TRUE(history.GetValueAtIndex(0, &oldest));
  // 7200 pushes into 7125 slots drop the first 75 values, 0 to 74.
  EXPECT_EQ(oldest, 75);
}

TEST(SlidingWindowPtpTest, AnswersOnlyWhenEveryBucketHasAValue) {
  SlidingWindowPtp<2> window;
  EXPECT_FALSE(window.Get().has_value());
  window.AddToCurrentBucket(1);
  window.AddToCurrentBucket(4);
  EXPECT_FALSE(window.Get().has_value());
  window.AdvanceBucket();
  window.AddToCurrentBucket(2);
  ASSERT_TRUE(window.Get().has_value());
  // The extremes are taken across both buckets: 4 and 1 from the first, 2 from the second, so 4 -
  // 1 = 3.
  EXPECT_EQ(*window.Get(), 3);
  window.AdvanceBucket();  // empties bucket 0
  EXPECT_FALSE(window.Get().has_value());

  window.AddToCurrentBucket(std::numeric_limits<float>::quiet_NaN());  // empty bucket takes it
  // Reset also discards the NaN, which would otherwise stay in the bucket as its value.
  window.Reset();
  window.AddToCurrentBucket(5);
  window.AddToCurrentBucket(std::numeric_limits<float>::quiet_NaN());  // kept: 5
  window.AdvanceBucket();
  window.AddToCurrentBucket(6);
  // 6 - 5 = 1; a NaN that had replaced the 5 would have made the result NaN.
  EXPECT_EQ(*window.Get(), 1);
}

// The elevation nanoapp's barometer tables.
constexpr int64_t kMs = 1'000'000;
// Each entry is the inclusive lower bound of its bucket, so an interval of 0 falls in the second
// bucket and only negative ones fall in the first.
constexpr int64_t kIntervalBounds[5] = {std::numeric_limits<int64_t>::min(), 0, 250 * kMs,
                                        1250 * kMs, 12500 * kMs};
constexpr int64_t kLatencyBounds[4] = {0, 2000 * kMs, 10000 * kMs, 100000 * kMs};

TEST(SensorStatsUtilTest, HistogramsExtremesAndAccuracy) {
  chre::common::SensorStatsUtil stats;
  stats.Start(1'000 * kMs, kIntervalBounds, kLatencyBounds, 0.0f,
              chre::common::SensorStatsUtil::kFlatLineOff);
  chre::common::SensorStatsUtil::Stats out;
  stats.GetStats(1'000 * kMs, &out);
  // Before any sample has arrived, both extremes read as 0.
  EXPECT_EQ(out.interval_max_ms, 0);
  EXPECT_EQ(out.interval_min_ms, 0);

  // The first sample has no predecessor and adds no interval, so four samples give three.
  stats.OnSample(2'000 * kMs, 1.0f);
  stats.OnSample(2'000 * kMs, 1.0f);  // a repeated timestamp: interval 0
  stats.OnSample(2'300 * kMs, 1.0f);  // 300 ms
  stats.OnSample(2'200 * kMs, 1.0f);  // -100 ms: the unbounded first bucket
  stats.OnEvent(4'000 * kMs, 2);      // 3 s after the start
  stats.OnEvent(4'500 * kMs, 9);      // 0.5 s
  stats.GetStats(5'000 * kMs, &out);
  EXPECT_EQ(std::vector<uint32_t>(out.interval_counts, out.interval_counts + 5),
            (std::vector<uint32_t>{1, 1, 1, 0, 0}));
  EXPECT_FLOAT_EQ(out.interval_max_ms, 300);
  EXPECT_FLOAT_EQ(out.interval_min_ms, -100);
  // The first event's latency runs from the start, the second's from the first event: 3000 ms
  // falls in the bucket from 2000 ms, and 500 ms in the one from 0.
  EXPECT_EQ(std::vector<uint32_t>(out.latency_counts, out.latency_counts + 4),
            (std::vector<uint32_t>{1, 1, 0, 0}));
  EXPECT_FLOAT_EQ(out.latency_max_ms, 3000);
  EXPECT_EQ(out.accuracy_counts[2], 1u);
  // The accuracy value 9 is outside the table and is counted in its last entry.
  EXPECT_EQ(out.accuracy_counts[5], 1u);
  EXPECT_FLOAT_EQ(out.duration_s, 4);
  EXPECT_FLOAT_EQ(out.time_since_last_event_s, 0.5f);
  EXPECT_EQ(out.flat_line_count, 0u);  // detection off
  EXPECT_EQ(out.enable_count, 1u);

  stats.Disable(6'000 * kMs);
  // If it were counted, this sample would add an interval of 4800 ms and raise the maximum above
  // 300.
  stats.OnSample(7'000 * kMs, 1.0f);  // ignored while disabled
  stats.GetStats(8'000 * kMs, &out);
  // The enabled time stops at Disable: 6 s - 1 s = 5 s, although the stats are read at 8 s.
  EXPECT_FLOAT_EQ(out.enabled_duration_s, 5);
  EXPECT_EQ(out.disable_count, 1u);
  EXPECT_FLOAT_EQ(out.interval_max_ms, 300);
}

TEST(SensorStatsUtilTest, CountsFlatRunsLongerThanTheMinimum) {
  chre::common::SensorStatsUtil stats;
  stats.Start(0, kIntervalBounds, kLatencyBounds, 0.5f, 1'000 * kMs);
  uint64_t t = 0;
  // A run of 4 samples over 3 s, broken by a jump; then a 2-sample run.
  for (float v : {10.0f, 10.1f, 9.9f, 10.2f, 20.0f, 20.1f, 30.0f}) {
    stats.OnSample(t, v);
    t += 1'000 * kMs;
  }
  chre::common::SensorStatsUtil::Stats out;
  stats.GetStats(t, &out);
  EXPECT_EQ(out.flat_line_count, 1u);
  EXPECT_FLOAT_EQ(out.flat_line_max_duration_s, 3);
}

TEST(LatLngUtilsTest, HaversineDistance) {
  using chre::nanoapps::common::latlngutils::CalculateDistanceM;
  EXPECT_EQ(CalculateDistanceM(473977000, 85449000, 473977000, 85449000), 0.0f);
  // Coordinates are in units of 1e-7 degrees, so 10000 is 0.001° of latitude, about 111.2 m.
  EXPECT_NEAR(CalculateDistanceM(0, 0, 10000, 0), 111.2f, 0.05f);
  // Half the circumference of the sphere. Near 20 million a float has steps of 2, hence the
  // tolerance of 2 m.
  EXPECT_NEAR(CalculateDistanceM(900000000, 0, -900000000, 0), 20015118.0f, 2.0f);  // pole to pole
}

}  // namespace
