/*
 * Covers the two steps between sensor states or samples and the listener: availability changes are
 * filtered and converted, and data updates are collected into batches. The availability functions
 * return a change only if it differs from the last status remembered for that type.
 * DataUpdateBatch sends when 3000 updates are pending or one second after the first of them, with
 * virtual timers standing in for the clock, and one data type goes past the queue.
 */
#include "health_service/data_update_batch.h"

#include <gtest/gtest.h>

#include "recording_listener.h"
#include "virtual_timers.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using S = SensorDataType;

hs::DataUpdate Metric(hs::DataType type, int64_t time = 0) {
  hs::MetricData metric;
  metric.dataType = type;
  metric.elapsedTimeSinceBootNanos = time;
  return hs::DataUpdate::make<hs::DataUpdate::Tag::metricData>(metric);
}

// The last-status table is process-wide: each test uses types of its own.
TEST(Availability, RepeatsAreSuppressedUntilForgotten) {
  EXPECT_EQ(OnAvailabilityAvailable({S::kHeartRate}, 10).size(), 1u);
  EXPECT_TRUE(OnAvailabilityAvailable({S::kHeartRate}, 20).empty());
  // Heart rate moves from available to acquiring, which is a change, and speed is seen for the
  // first time, so both are returned, in the order asked.
  EXPECT_EQ(OnAvailabilityAcquiring({S::kHeartRate, S::kSpeed}, 30),
            (std::vector<Availability>{{S::kHeartRate, 30, Availability::Status::kAcquiring},
                                       {S::kSpeed, 30, Availability::Status::kAcquiring}}));
  EXPECT_EQ(OnAvailabilityAvailable({S::kPace}, 1).size(), 1u);
  // This wipes the remembered status, so the same "available" is reported once more.
  OnAvailabilityUnknown({S::kPace});
  EXPECT_EQ(OnAvailabilityAvailable({S::kPace}, 2).size(), 1u);
}

TEST(Availability, BuildUpdates) {
  using Status = hs::AvailabilityUpdate::DataTypeAvailability::DataTypeAvailabilityStatus;
  using LStatus = hs::AvailabilityUpdate::LocationAvailability::LocationAvailabilityStatus;
  // Seven entries go in and three come out, in their original order. Off-body is passed on for
  // heart rate but dropped for speed and location.
  std::vector<hs::AvailabilityUpdate> updates = BuildAvailabilityUpdates({
      {S::kSpeed, 1, Availability::Status::kOffBody},  // skipped
      {S::kHeartRate, 2, Availability::Status::kOffBody},
      {S::kLocation, 3, Availability::Status::kAvailable},
      {S::kLocation, 4, Availability::Status::kOffBody},               // skipped
      {S::kActivityRecognition, 5, Availability::Status::kAvailable},  // no data type
      {S::kSpeed, 6, Availability::Status::kUnknown},                  // skipped
      {S::kSpeed, 7, Availability::Status::kAcquiring},
  });
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0],
            hs::AvailabilityUpdate::make<hs::AvailabilityUpdate::Tag::dataTypeAvailability>(
                hs::AvailabilityUpdate::DataTypeAvailability{
                    hs::DataType::HEART_RATE_BPM, Status::UNAVAILABLE_DEVICE_OFF_BODY, 2}));
  // Location has its own kind of update, in which plain "available" becomes ACQUIRED_UNTETHERED.
  EXPECT_EQ(updates[1],
            hs::AvailabilityUpdate::make<hs::AvailabilityUpdate::Tag::locationAvailability>(
                hs::AvailabilityUpdate::LocationAvailability{LStatus::ACQUIRED_UNTETHERED, 3}));
  EXPECT_EQ(updates[2]
                .get<hs::AvailabilityUpdate::Tag::dataTypeAvailability>()
                .dataTypeAvailabilityStatus,
            Status::ACQUIRING);
}

struct BatchFixture : ::testing::Test {
  // The listener is declared last but is already created when the constructor body runs, so the
  // batch gets a valid pointer. timers must stay ahead of batch, which is built from it.
  BatchFixture() : batch(timers) { batch.SetDataListener(listener); }
  VirtualTimers timers;
  DataUpdateBatch batch;
  std::shared_ptr<RecordingListener> listener = ndk::SharedRefBase::make<RecordingListener>();
};

TEST_F(BatchFixture, SentAtThreeThousandOrOneSecondAfterTheFirst) {
  batch.OnDataUpdate(std::vector<hs::DataUpdate>(2999, Metric(hs::DataType::SPEED)));
  EXPECT_TRUE(listener->data.empty());
  EXPECT_TRUE(timers.armed(0));
  // The 3000th update sends the batch within this call and disarms the timer, so no second, empty
  // batch follows later.
  batch.OnDataUpdate({Metric(hs::DataType::SPEED)});
  ASSERT_EQ(listener->data.size(), 1u);
  EXPECT_EQ(listener->data[0].size(), 3000u);
  EXPECT_FALSE(timers.armed(0));

  batch.OnDataUpdate({Metric(hs::DataType::SPEED, 1)});
  timers.Advance(600000000);
  batch.OnDataUpdate({Metric(hs::DataType::SPEED, 2)});  // does not restart the timer
  // 600 000 000 + 399 999 999 is one nanosecond short of a second after the first update. Had the
  // second update restarted the timer, the batch would leave at 1.6 s instead.
  timers.Advance(399999999);
  EXPECT_EQ(listener->data.size(), 1u);
  timers.Advance(1);
  ASSERT_EQ(listener->data.size(), 2u);
  EXPECT_EQ(listener->data[1].size(), 2u);
  EXPECT_EQ(batch.pending(), 0u);
}

TEST_F(BatchFixture, OnlyDataBatchesAreTakenAndPpgGoesAtOnce) {
  std::vector<hs::DataUpdate> event_first = {
      hs::DataUpdate::make<hs::DataUpdate::Tag::healthEvent>(), Metric(hs::DataType::SPEED)};
  // The first element decides for the whole vector: it is a health event, so the speed metric
  // behind it is dropped too. The empty vector below has no first element and is ignored.
  batch.OnDataUpdate(event_first);
  batch.OnDataUpdate({});
  EXPECT_EQ(batch.pending(), 0u);

  batch.OnDataUpdate({Metric(hs::DataType::SPEED)});
  // This type is delivered by itself and does not flush the queue, so the listener can see it
  // before updates that were handed in earlier.
  batch.OnDataUpdate({Metric(static_cast<hs::DataType>(65548))});
  ASSERT_EQ(listener->data.size(), 1u);  // ahead of the pending update
  EXPECT_EQ(listener->data[0],
            (std::vector<hs::DataUpdate>{Metric(static_cast<hs::DataType>(65548))}));
  EXPECT_EQ(batch.pending(), 1u);

  batch.SetDataListener(nullptr);
  // Flushing without a listener empties the queue and does not keep the updates for a later one.
  // The fixture still owns the old listener, whose count shows that nothing more reached it.
  batch.Flush();  // lost without a listener
  EXPECT_EQ(batch.pending(), 0u);
  EXPECT_EQ(listener->data.size(), 1u);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
