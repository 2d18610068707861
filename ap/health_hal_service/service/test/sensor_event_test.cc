#include "health_service/sensor_event.h"

#include <gtest/gtest.h>

#include "hsvq_hal_hr.pb.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using S = SensorDataType;
using Tag = hs::DataUpdate::Tag;

SensorEvent Event(S type, decltype(SensorEvent::value) value, uint64_t time = 7) {
  SensorEvent event;
  event.sensor_data_type = type;
  event.time_stamp_ns = time;
  event.accuracy = 3;
  event.value = std::move(value);
  return event;
}

TEST(SensorEventConversions, MetricsAndStatsInOrder) {
  SensorEvent heart = Event(S::kHeartRate, 72.0f);
  heart.aggregation_id = 4;
  std::vector<hs::DataUpdate> updates = MapSensorEventsToMetricsAndStatsDataUpdates(
      {heart, Event(S::kHeartRateStats, Stats<float>{60.0f, 90.0f, 72.0f})});
  ASSERT_EQ(updates.size(), 2u);
  ASSERT_EQ(updates[0].getTag(), Tag::metricData);
  const hs::MetricData& metric = updates[0].get<Tag::metricData>();
  EXPECT_EQ(metric.dataType, hs::DataType::HEART_RATE_BPM);
  EXPECT_EQ(metric.value, hs::MetricValue::make<hs::MetricValue::Tag::floatValue>(72.0f));
  EXPECT_EQ(metric.accuracy, 3);
  EXPECT_EQ(metric.aggregationId, 4);
  ASSERT_EQ(updates[1].getTag(), Tag::statsData);
  EXPECT_EQ(updates[1].get<Tag::statsData>().value.get<hs::StatsValue::Tag::floatStatsValue>(),
            (hs::StatsValue::FloatStatsValue{60.0f, 90.0f, 72.0f}));
  EXPECT_EQ(updates[1].get<Tag::statsData>().aggregationId, -1);
}

TEST(SensorEventConversions, OneBadEventIsDroppedAndCountedNotTheBatch) {
  size_t dropped = 0;
  std::vector<hs::DataUpdate> updates = MapSensorEventsToMetricsAndStatsDataUpdates(
      {Event(S::kHeartRate, Stats<int32_t>{}), Event(S::kSpeed, uint32_t{5}),
       Event(S::kSleep, SleepDetectedEvent{true})},
      &dropped);
  EXPECT_EQ(dropped, 2u);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].get<Tag::metricData>().value,
            hs::MetricValue::make<hs::MetricValue::Tag::intValue>(5));
}

TEST(SensorEventConversions, AutoExerciseEvents) {
  std::vector<hs::DataUpdate> pauses =
      MapSensorEventsToAutoPauseDataUpdates({Event(S::kAutoPause, SensorAutoPauseData{true}),
                                             Event(S::kAutoPause, SensorAutoPauseData{false})});
  ASSERT_EQ(pauses.size(), 2u);
  EXPECT_EQ(pauses[0].get<Tag::autoExerciseEvent>(), (hs::AutoExerciseEvent{7, 1, 0, 0}));
  EXPECT_EQ(pauses[1].get<Tag::autoExerciseEvent>(), (hs::AutoExerciseEvent{7, 0, 0, 0}));
  EXPECT_TRUE(MapSensorEventsToAutoPauseDataUpdates(
                  {Event(S::kAutoPause, SensorAutoPauseData{}), Event(S::kAutoStop, 0.0f)})
                  .empty());

  std::vector<hs::DataUpdate> starts = MapSensorEventsToAutoExerciseDataUpdates(
      {Event(S::kAutoStart, SensorAutoStartData{3, 99}), Event(S::kAutoStop, 0.0f)});
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].get<Tag::autoExerciseEvent>(), (hs::AutoExerciseEvent{7, 99, 1, 2}));
  EXPECT_EQ(starts[1].get<Tag::autoExerciseEvent>(), (hs::AutoExerciseEvent{7, 0, 0, 1}));
  EXPECT_TRUE(
      MapSensorEventsToAutoExerciseDataUpdates({Event(S::kAutoStart, SensorAutoStartData{0, 1})})
          .empty());
}

TEST(SensorEventConversions, HealthEventsAndGoals) {
  HeartRateNotificationEvent notification{1, {{120.0f, 2, 100}, {125.0f, 3, 200}}};
  std::vector<hs::DataUpdate> events =
      MapSensorEventsToHealthEventDataUpdates({Event(S::kHeartRateNotification, notification),
                                               Event(S::kSleep, SleepDetectedEvent{false})});
  ASSERT_EQ(events.size(), 2u);
  const hs::HealthEvent& hr = events[0].get<Tag::healthEvent>();
  EXPECT_EQ(hr.healthEventType, 4);
  ASSERT_EQ(hr.metrics.size(), 2u);
  EXPECT_EQ(hr.metrics[1].elapsedTimeSinceBootNanos, 200);
  EXPECT_EQ(hr.metrics[1].accuracy, 3);
  EXPECT_EQ(events[1].get<Tag::healthEvent>().healthEventType, 1);

  std::vector<hs::AchievedGoal> goals =
      MapSensorEventToAchievedGoal(Event(S::kStepCounterWorkout, ThresholdEvent{12, 1, 500, 0}));
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(goals[0].goal.id, 12);
  EXPECT_EQ(goals[0].elapsedTimeSinceBootNanos, 7);
  EXPECT_TRUE(
      MapSensorEventToAchievedGoal(Event(S::kStepCounterWorkout, ThresholdEvent{12, 1, 500, 1}))
          .empty());
}

TEST(SensorEventConversions, HeartRateAccuracy) {
  struct Case {
    float bpm;
    int accuracy;
    int32_t expected;
  };
  for (const Case& c : {Case{72.0f, 0, 0}, Case{0.0f, 0, 1}, Case{0.0f, 1, 2}, Case{72.0f, 4, 5}}) {
    hsvq_hal::hr::HeartRateData data;
    data.set_bpm(c.bpm);
    data.set_accuracy(static_cast<hsvq_hal::hr::HeartRateData::Accuracy>(c.accuracy));
    EXPECT_EQ(GetSensorAccuracyFromHeartRateData(data), c.expected) << c.bpm << " " << c.accuracy;
  }
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
