#include "zandrel/algorithms/shared/stats_queue/stats_queue.h"

#include "gtest/gtest.h"

namespace zandrel::algorithms::shared::stats_queue {
namespace {

using MinQueue = StatsQueue<float, 3, TrackMin::kOn, TrackMax::kOff, TrackMean::kOff>;
using AllQueue = StatsQueue<float, 3, TrackMin::kOn, TrackMax::kOn, TrackMean::kOn>;

TEST(StatsQueueTest, MinimumIsRescannedOnlyAfterItLeavesTheWindow) {
  MinQueue q;
  for (float v : {3.0f, 1.0f, 2.0f, 5.0f}) q.push_overwrite(v);  // 3 leaves, not the minimum
  EXPECT_EQ(q.get_min(), 1.0f);
  q.push_overwrite(6.0f);  // the 1 leaves: the cache is dropped
  EXPECT_EQ(q.get_min(), 2.0f);
  q.push_overwrite(7.0f);  // 2, 6, 7 → 6, 7
  q.push_overwrite(0.5f);
  EXPECT_EQ(q.get_min(), 0.5f);
}

TEST(StatsQueueTest, DroppedCacheIsNotSeededByASmallerPushButTheRescanFindsIt) {
  AllQueue q;
  for (float v : {1.0f, 4.0f, 9.0f}) q.push_overwrite(v);
  q.push_overwrite(-2.0f);  // 1 leaves: minimum cache dropped
  q.push_overwrite(8.0f);   // 4 leaves
  EXPECT_EQ(q.get_min(), -2.0f);
  EXPECT_EQ(q.get_max(), 9.0f);
  q.push_overwrite(3.0f);  // 9 leaves: maximum cache dropped
  EXPECT_EQ(q.get_max(), 8.0f);
}

TEST(StatsQueueTest, FirstPushIsBothExtremesAndTheSumFollowsTheWindow) {
  AllQueue q;
  q.push_overwrite(4.0f);
  EXPECT_EQ(q.get_min(), 4.0f);
  EXPECT_EQ(q.get_max(), 4.0f);
  for (float v : {1.5f, 2.25f, 10.0f, 20.0f, 30.0f}) q.push_overwrite(v);
  EXPECT_NEAR(q.sum(), 60.0f, 1e-5f);
  EXPECT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0], 10.0f);
}

TEST(StatsQueueTest, EmptyWindowHasNoExtremes) {
  AllQueue q;
  EXPECT_FALSE(q.get_min().has_value());
  EXPECT_FALSE(q.get_max().has_value());
}

}  // namespace
}  // namespace zandrel::algorithms::shared::stats_queue
