// The telemetry collector on its own and as the manager tells it.

#include <array>

#include "display_offload/render_session_manager/offload_telemetry.h"
#include "display_offload/render_session_manager/render_session_manager.h"
#include "display_offload/render_session_manager/testing_render_session.h"
#include "gtest/gtest.h"
#include "pw_allocator/first_fit.h"

namespace display_offload::render_session_manager {
namespace {

// Each test gets a fresh collector on its own fixed heap. The members are declared in order of
// dependence, so the collector is destroyed before the allocator and the bytes it draws on.
class TelemetryTest : public ::testing::Test {
 protected:
  std::array<std::byte, 16 * 1024> heap_{};
  pw::allocator::FirstFitAllocator allocator_{pw::ByteSpan(heap_)};
  OffloadTelemetryCollector collector_{allocator_};
};

// Bucket 0 takes durations under 1000 at either width, and wider buckets start from there: with
// width 2000, 2999 gives 1 + 1999 / 2000 = 1 and 3000 gives 1 + 2000 / 2000 = 2. Long durations,
// even INT64_MAX, stop at bucket 25.
TEST_F(TelemetryTest, HistogramBuckets) {
  struct Case {
    int64_t duration;
    int64_t width;
    size_t bucket;
  };
  for (const Case& c :
       {Case{0, 1000, 0}, Case{999, 1000, 0}, Case{1000, 1000, 1}, Case{999, 2000, 0},
        Case{1000, 2000, 1}, Case{2999, 2000, 1}, Case{3000, 2000, 2}, Case{1'000'000, 1000, 25},
        Case{INT64_MAX, 2000, 25}}) {
    std::array<int, SessionHistograms::kBuckets> histogram{};
    OffloadTelemetryCollector::updateSessionHistogram(histogram, c.duration, c.width);
    EXPECT_EQ(histogram[c.bucket], 1) << c.duration << " / " << c.width;
  }
  std::array<int, SessionHistograms::kBuckets> histogram{};
  // A negative duration is not counted at all, not even in bucket 0.
  OffloadTelemetryCollector::updateSessionHistogram(histogram, -1, 1000);
  for (int count : histogram) EXPECT_EQ(count, 0);
}

TEST_F(TelemetryTest, SelectionGivesHistogramsToAtMostFive) {
  // The repeated 3 makes one record, so eight ids give seven sessions. The first five distinct ids
  // get histograms and 6 comes too late.
  const int32_t ids[] = {1, 2, 3, 3, 4, 5, 6, 7};
  collector_.onSelectionChanged(ids);
  ASSERT_EQ(collector_.sessions().size(), 7u);
  EXPECT_NE(collector_.find(5)->histograms, nullptr);
  EXPECT_EQ(collector_.find(6)->histograms, nullptr);
  // Deselecting 1 to 5 frees their histograms for 6. The record of 1 remains and can still be
  // found.
  const int32_t fewer[] = {6};
  collector_.onSelectionChanged(fewer);
  EXPECT_EQ(collector_.find(1)->histograms, nullptr);
  EXPECT_NE(collector_.find(6)->histograms, nullptr);
  EXPECT_FALSE(collector_.find(1)->selected);
}

TEST_F(TelemetryTest, MessagesFeedCountersAndHistograms) {
  const int32_t ids[] = {4};
  collector_.onSelectionChanged(ids);
  SessionTelemetrySender sender(collector_, 4);
  sender.sendTelemetry({6, 0, {1, 2, 3, 10, 20, 30}});
  // Of the six values, the first three replace the current ones and the last three only raise the
  // peaks: after 10 and then 5 the first peak stays 10, while 20 and then 50 gives 50.
  sender.sendTelemetry({6, 0, {4, 5, 6, 5, 50, 5}});
  // 2500 lands in bucket 1, as 1 + 1500 / 2000, and leaves the current values as they were.
  sender.sendTelemetry({3, 2500, {}});
  const SessionStatsData& record = *collector_.find(4);
  EXPECT_EQ(record.current[0], 4);
  EXPECT_EQ(record.peak[0], 10);
  EXPECT_EQ(record.peak[1], 50);
  EXPECT_EQ(record.histograms->histograms[0][1], 1);  // type 3, width 2000
  // Untracked sessions are ignored.
  collector_.onOffloadSessionTelemetry(99, {5, 0, {1}});
  EXPECT_EQ(collector_.find(99), nullptr);
}

// Goes through the manager alone, to show that it forwards each event to the collector. The record
// outlives the session: after reset it is still found, but no longer active.
TEST_F(TelemetryTest, ManagerReportsCreationDestructionAndSelection) {
  testing::TestingRenderSessionFactory factory(allocator_);
  RenderSessionManager manager(&collector_);
  ASSERT_TRUE(manager.addRenderSessionFactory(factory).ok());
  RenderSessionParams params;
  params.renderer_type = RendererType::kTesting;
  params.id = 8;
  manager.requestRenderSession(std::move(params));
  ASSERT_NE(collector_.find(8), nullptr);
  EXPECT_TRUE(collector_.find(8)->active);
  const int32_t ids[] = {8};
  manager.setSelectedRenderSessions(ids);
  EXPECT_NE(collector_.find(8)->histograms, nullptr);
  EXPECT_TRUE(manager.reset().ok());
  EXPECT_FALSE(collector_.find(8)->active);
}

}  // namespace
}  // namespace display_offload::render_session_manager
