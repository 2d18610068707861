// The location store: pairing by second, the eviction of the oldest second,
// the eight offload criteria at their limits, the statistics records and
// the arrival jitter of a stream, on a clock the test sets.

#include "vek/gnss/location_store.h"

#include "gtest/gtest.h"

namespace vek::gnss {
namespace {

using Store = LocationStore;
using Ticks = chrono::SteadyClock::duration;

chrono::SteadyClock::time_point fake_now{};
chrono::SteadyClock::time_point FakeClock() { return fake_now; }

chreGnssLocationEvent Fix(int64_t second, float accuracy_m, float altitude_m = 100.0f) {
  chreGnssLocationEvent event{};
  event.timestamp = static_cast<uint64_t>(second * 1000);
  event.latitude_deg_e7 = 473977000;
  event.longitude_deg_e7 = 85456000;
  event.accuracy = accuracy_m;
  event.altitude = altitude_m;
  return event;
}

struct PairSpec {
  float local_accuracy_m = 5.0f;
  float offload_accuracy_m = 5.0f;
  float offload_cn0_dbhz = 30.0f;
  Ticks offload_after_local{0};  // negative: the offload fix arrives first
};

// Feeds N complete seconds starting at `first`, each local fix arriving a
// second after the last, the offload fix shifted by the pair's offset.
class StoreFixture : public ::testing::Test {
 protected:
  void FeedSeconds(int64_t first, int count, const PairSpec& spec) {
    for (int i = 0; i < count; ++i) {
      const int64_t second = first + i;
      const auto local_arrival = chrono::SteadyClock::time_point(std::chrono::seconds(second + 10));
      fake_now = local_arrival;
      local_.OnLocationData(second * 1000);
      store_.UpdateLocalLocation(second, Fix(second, spec.local_accuracy_m), local_);
      store_.UpdateLocalMeasurement(second, 25.0f);
      fake_now = local_arrival + spec.offload_after_local;
      offload_.OnLocationData(second * 1000);
      store_.UpdateOffloadLocation(second, Fix(second, spec.offload_accuracy_m), offload_);
      store_.UpdateOffloadMeasurement(second, spec.offload_cn0_dbhz);
    }
  }

  GnssOffloadConfig config_;
  Store store_{config_};
  TimingStats local_{&FakeClock, "Local"};
  TimingStats offload_{&FakeClock, "Offload"};
};

TEST_F(StoreFixture, ASixthDistinctSecondDropsTheOldest) {
  for (int64_t second = 100; second < 106; ++second) store_.UpdateLocalMeasurement(second, 20.0f);
  ASSERT_EQ(store_.entries().size(), Store::kCapacity);
  EXPECT_EQ(store_.entries().front().utc_second, 101);
  EXPECT_EQ(store_.entries().back().utc_second, 105);
  // A second already held is updated in place.
  store_.UpdateOffloadMeasurement(103, 30.0f);
  EXPECT_EQ(store_.entries().size(), Store::kCapacity);
  EXPECT_EQ(store_.entries()[2].flags, Store::kLocalMeasurement | Store::kOffloadMeasurement);
}

TEST_F(StoreFixture, AnOlderSecondIsAppendedAtTheNewestEndAndBreaksContiguity) {
  FeedSeconds(200, 4, {});
  EXPECT_TRUE(store_.Evaluate(Store::EvaluationType::kStart));
  store_.UpdateOffloadMeasurement(150, 30.0f);
  EXPECT_EQ(store_.entries().back().utc_second, 150);
  EXPECT_FALSE(store_.Evaluate(Store::EvaluationType::kStart));
  EXPECT_EQ(store_.last_status(), 0xBFu);  // criterion 2 only
}

TEST_F(StoreFixture, CriteriaAtTheirLimits) {
  struct Case {
    const char* name;
    PairSpec spec;
    uint32_t status;
  };
  const Case cases[] = {
      {"all met", {}, 0xFF},
      {"mean offload C/N0 at the threshold", {.offload_cn0_dbhz = 20.0f}, 0xEF},
      {"latency -1000 ms", {.offload_after_local = -Ticks(32768)}, 0xFF},
      {"latency -1001 ms", {.offload_after_local = -Ticks(32801)}, 0xFE},
      {"latency +1000 ms", {.offload_after_local = Ticks(32768)}, 0xFF},
      {"local 3 m, offload 6 m", {.local_accuracy_m = 3.0f, .offload_accuracy_m = 6.0f}, 0xFD},
      {"local 3 m, offload 5.9 m", {.local_accuracy_m = 3.0f, .offload_accuracy_m = 5.9f}, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.Reset();
    local_.Reset();
    offload_.Reset();
    FeedSeconds(1000, 4, c.spec);
    EXPECT_EQ(store_.Evaluate(Store::EvaluationType::kStart), c.status == 0xFF);
    EXPECT_EQ(store_.last_status(), c.status);
  }
}

TEST_F(StoreFixture, ContinuationDoesNotCheckLatency) {
  FeedSeconds(1000, 4, {.offload_after_local = -Ticks(65536)});
  EXPECT_FALSE(store_.Evaluate(Store::EvaluationType::kStart));
  EXPECT_EQ(store_.last_start_status(), 0xFEu);
  EXPECT_TRUE(store_.Evaluate(Store::EvaluationType::kContinuation));
  // The start status is kept for the next log; a passed type goes back to 0.
  EXPECT_EQ(store_.last_start_status(), 0xFEu);
  EXPECT_EQ(store_.last_continuation_status(), 0u);
}

TEST_F(StoreFixture, FewerThanNEntriesFailEveryCriterionButContiguity) {
  FeedSeconds(1000, 3, {});
  EXPECT_FALSE(store_.Evaluate(Store::EvaluationType::kStart));
  EXPECT_EQ(store_.last_status(), 0x40u);
  store_.Reset();
  EXPECT_FALSE(store_.Evaluate(Store::EvaluationType::kStart));
  EXPECT_EQ(store_.last_status(), 0x00u);
}

TEST_F(StoreFixture, AnIncompleteSecondFailsMissingData) {
  FeedSeconds(1000, 3, {});
  store_.UpdateLocalLocation(1003, Fix(1003, 5.0f), local_);
  store_.UpdateOffloadLocation(1003, Fix(1003, 5.0f), offload_);
  store_.UpdateOffloadMeasurement(1003, 30.0f);  // no local C/N0
  EXPECT_FALSE(store_.Evaluate(Store::EvaluationType::kStart));
  EXPECT_EQ(store_.last_status() & 0x20u, 0u);
}

TEST_F(StoreFixture, DerivedValuesAndRecordsOfCompleteSeconds) {
  FeedSeconds(1000, 2, {.offload_after_local = Ticks(16384)});
  const Store::LocationStoreEntry& entry = store_.entries().front();
  EXPECT_EQ(entry.flags, Store::kComplete);
  EXPECT_EQ(entry.latency_ms, 500);
  EXPECT_FLOAT_EQ(entry.cn0_delta_dbhz, 5.0f);
  EXPECT_FLOAT_EQ(entry.horizontal_distance_m, 0.0f);
  EXPECT_EQ(store_.offload_cn0().count, 2u);
  EXPECT_EQ(store_.local_accuracy().count, 2u);
  EXPECT_FLOAT_EQ(store_.latency().mean, 500.0f);
  store_.Reset();
  EXPECT_TRUE(store_.entries().empty());
  EXPECT_EQ(store_.latency().count, 0u);
}

TEST(LocationTelemetryTest, MeanDeviationAndExtremes) {
  LocationTelemetry record;
  record.Update(4.0f);
  EXPECT_FLOAT_EQ(record.GetVariance(), 0.0f);
  record.Update(8.0f);
  record.Update(6.0f);
  EXPECT_EQ(record.count, 3u);
  EXPECT_FLOAT_EQ(record.mean, 6.0f);
  EXPECT_FLOAT_EQ(record.GetVariance(), 2.0f);  // sample standard deviation
  EXPECT_FLOAT_EQ(record.minimum, 4.0f);
  EXPECT_FLOAT_EQ(record.maximum, 8.0f);
}

TEST(TimingStatsTest, JitterIsTheArrivalGapLessTheEventGap) {
  TimingStats stats(&FakeClock, "Local");
  fake_now = chrono::SteadyClock::time_point(std::chrono::seconds(5));
  stats.OnLocationData(1000);
  EXPECT_EQ(stats.sample_count(), 0u);
  fake_now += Ticks(40960);  // 1250 ms
  stats.OnLocationData(2000);
  EXPECT_EQ(stats.sample_count(), 1u);
  EXPECT_EQ(stats.last_jitter_ms(), 250);
  EXPECT_EQ(stats.event_time_last(), fake_now.time_since_epoch().count());

  // After a reset the first sample gives no jitter and no count.
  stats.Reset();
  EXPECT_EQ(stats.event_time_last(), 0);
  fake_now += std::chrono::seconds(7);
  stats.OnLocationData(3000);
  EXPECT_EQ(stats.sample_count(), 1u);
  EXPECT_EQ(stats.last_jitter_ms(), 0);
}

}  // namespace
}  // namespace vek::gnss
