/*
 * Converts sensor events into the update structures of the health services interface. Each
 * converter checks the event's type and which alternative its value variant holds, and yields
 * nothing if they don't fit. Failure is handled in two ways: the metric and stats batch drops
 * single events and counts them, while the auto-pause, auto-exercise and health-event batches
 * return an empty vector as soon as one event doesn't fit. The functions keep no state between
 * calls, and batch results follow the input order.
 */
#include "health_service/sensor_event.h"

#include <cstdio>

#include "hsvq_hal_hr.pb.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using Tag = hs::DataUpdate::Tag;

// Gives the signed nanosecond time used for the event-level timestamps below; samples inside a
// heart rate notification carry their own time instead.
int64_t TimeOf(const SensorEvent& event) { return static_cast<int64_t>(event.time_stamp_ns); }

}  // namespace

// Returns nullopt if the type isn't a metric type, has no HAL counterpart, or the value holds an
// alternative other than the three handled here.
std::optional<hs::DataUpdate> MapSensorEventToMetricDataUpdate(const SensorEvent& event) {
  if (!IsMetricDataType(event.sensor_data_type)) return std::nullopt;
  std::optional<hs::DataType> type = MapSensorDataTypeToHalDataType(event.sensor_data_type);
  if (!type) return std::nullopt;
  hs::MetricData metric;
  metric.dataType = *type;
  metric.elapsedTimeSinceBootNanos = TimeOf(event);
  metric.accuracy = event.accuracy;
  // A missing aggregation id is sent as -1, so a receiver can't tell it from an explicit -1.
  metric.aggregationId = event.aggregation_id.value_or(-1);
  if (const auto* u = std::get_if<uint32_t>(&event.value)) {
    // The cast keeps the 32 bits, so counts up to 2147483647 are unchanged and larger ones come
    // out negative.
    metric.value.set<hs::MetricValue::Tag::intValue>(static_cast<int32_t>(*u));
  } else if (const auto* f = std::get_if<float>(&event.value)) {
    metric.value.set<hs::MetricValue::Tag::floatValue>(*f);
  } else if (const auto* b = std::get_if<std::vector<uint8_t>>(&event.value)) {
    metric.value.set<hs::MetricValue::Tag::byteValue>(*b);
  } else {
    return std::nullopt;
  }
  return hs::DataUpdate::make<Tag::metricData>(std::move(metric));
}

// Counterpart of the metric conversion for minimum, maximum and average triples. Unlike there, the
// event's accuracy isn't carried over.
std::optional<hs::DataUpdate> MapSensorEventToStatsDataUpdate(const SensorEvent& event) {
  if (!IsStatsSensorDataType(event.sensor_data_type)) return std::nullopt;
  std::optional<hs::DataType> type = MapSensorDataTypeToHalDataType(event.sensor_data_type);
  if (!type) return std::nullopt;
  hs::StatsData stats;
  stats.dataType = *type;
  stats.elapsedTimeSinceBootNanos = TimeOf(event);
  stats.aggregationId = event.aggregation_id.value_or(-1);
  if (const auto* i = std::get_if<Stats<int32_t>>(&event.value)) {
    // The braces fill the struct by position, so minimum, maximum, average must match its field
    // order; the float branch relies on the same order.
    stats.value.set<hs::StatsValue::Tag::intStatsValue>(
        hs::StatsValue::IntStatsValue{i->minimum, i->maximum, i->average});
  } else if (const auto* f = std::get_if<Stats<float>>(&event.value)) {
    stats.value.set<hs::StatsValue::Tag::floatStatsValue>(
        hs::StatsValue::FloatStatsValue{f->minimum, f->maximum, f->average});
  } else {
    return std::nullopt;
  }
  return hs::DataUpdate::make<Tag::statsData>(std::move(stats));
}

// One bad event doesn't cost the others: with five events of which two can't be converted, the
// result has three updates and *dropped is 2. The result can therefore be shorter than the input,
// and its indexes needn't line up with it.
std::vector<hs::DataUpdate> MapSensorEventsToMetricsAndStatsDataUpdates(
    const std::vector<SensorEvent>& events, size_t* dropped) {
  std::vector<hs::DataUpdate> result;
  // Each event gives at most one update, so this capacity is enough for the whole loop.
  result.reserve(events.size());
  size_t bad = 0;
  for (const SensorEvent& event : events) {
    std::optional<hs::DataUpdate> update = IsStatsSensorDataType(event.sensor_data_type)
                                               ? MapSensorEventToStatsDataUpdate(event)
                                               : MapSensorEventToMetricDataUpdate(event);
    if (update) {
      result.push_back(std::move(*update));
    } else {
      ++bad;
      // The number printed is the index of the variant's active alternative, not the reading
      // itself; it shows which value kind didn't suit the type.
      std::fprintf(stderr, "health_service: dropped an unconvertible %s event (value %zu)\n",
                   SensorDataTypeName(event.sensor_data_type).c_str(), event.value.index());
    }
  }
  // The count is assigned, not added, so a caller summing over several batches must do so itself.
  // Null means the caller doesn't want it.
  if (dropped != nullptr) *dropped = bad;
  return result;
}

// All or nothing: type and value must both fit for every event. An empty result thus means either
// no input or a rejected batch.
std::vector<hs::DataUpdate> MapSensorEventsToAutoPauseDataUpdates(
    const std::vector<SensorEvent>& events) {
  std::vector<hs::DataUpdate> result;
  for (const SensorEvent& event : events) {
    const auto* data = std::get_if<SensorAutoPauseData>(&event.value);
    if (event.sensor_data_type != SensorDataType::kAutoPause || data == nullptr) return {};
    // The last field separates the sources of an auto-exercise event: 0 here for pause, 1 for stop
    // and 2 for start. The second field is 1 when paused and 0 otherwise.
    result.push_back(hs::DataUpdate::make<Tag::autoExerciseEvent>(
        hs::AutoExerciseEvent{TimeOf(event), data->paused ? 1 : 0, 0, 0}));
  }
  return result;
}

// Start and stop events may be mixed in one batch, but a single misfit discards updates already
// built: a valid stop followed by a start of kind 5 returns nothing.
std::vector<hs::DataUpdate> MapSensorEventsToAutoExerciseDataUpdates(
    const std::vector<SensorEvent>& events) {
  std::vector<hs::DataUpdate> result;
  for (const SensorEvent& event : events) {
    if (event.sensor_data_type == SensorDataType::kAutoStart) {
      const auto* data = std::get_if<SensorAutoStartData>(&event.value);
      if (data == nullptr) return {};
      // Kinds 1, 3, 2 become 0, 1, 2; a kind without a mapping empties the batch.
      int8_t kind;
      // Every path that leaves this switch has set kind, because the default returns; a new case
      // must set it too.
      switch (data->activity_kind) {
        case 1:
          kind = 0;
          break;
        case 3:
          kind = 1;
          break;
        case 2:
          kind = 2;
          break;
        default:
          return {};
      }
      result.push_back(hs::DataUpdate::make<Tag::autoExerciseEvent>(
          hs::AutoExerciseEvent{TimeOf(event), static_cast<int32_t>(data->value), kind, 2}));
    } else if (event.sensor_data_type == SensorDataType::kAutoStop) {
      // A stop is recognised by type alone; its value isn't looked at.
      result.push_back(hs::DataUpdate::make<Tag::autoExerciseEvent>(
          hs::AutoExerciseEvent{TimeOf(event), 0, 0, 1}));
    } else {
      return {};
    }
  }
  return result;
}

// Event codes are 1 and 2 for sleep not detected and detected, 3 and 4 for a heart rate
// notification of kind zero and nonzero. Only the heart rate ones carry samples.
std::vector<hs::DataUpdate> MapSensorEventsToHealthEventDataUpdates(
    const std::vector<SensorEvent>& events) {
  std::vector<hs::DataUpdate> result;
  for (const SensorEvent& event : events) {
    const auto* hr = std::get_if<HeartRateNotificationEvent>(&event.value);
    const auto* sleep = std::get_if<SleepDetectedEvent>(&event.value);
    if (event.sensor_data_type == SensorDataType::kHeartRateNotification && hr != nullptr) {
      result.push_back(hs::DataUpdate::make<Tag::healthEvent>(
          hs::HealthEvent{TimeOf(event), hr->kind != 0 ? 4 : 3,
                          MapHeartRateNotificationEventToMetricDataType(*hr)}));
    } else if (event.sensor_data_type == SensorDataType::kSleep && sleep != nullptr) {
      result.push_back(hs::DataUpdate::make<Tag::healthEvent>(
          hs::HealthEvent{TimeOf(event), sleep->detected ? 2 : 1, {}}));
    } else {
      return {};
    }
  }
  return result;
}

// Makes one heart rate metric per data point, in order, with the point's own time and accuracy. No
// points give an empty vector, and aggregationId keeps its default.
std::vector<hs::MetricData> MapHeartRateNotificationEventToMetricDataType(
    const HeartRateNotificationEvent& event) {
  std::vector<hs::MetricData> result;
  for (const auto& point : event.data_points) {
    hs::MetricData metric;
    metric.dataType = hs::DataType::HEART_RATE_BPM;
    metric.elapsedTimeSinceBootNanos = point.time_ns;
    metric.value.set<hs::MetricValue::Tag::floatValue>(point.heart_rate);
    metric.accuracy = point.accuracy;
    result.push_back(std::move(metric));
  }
  return result;
}

// Returns one goal or none. The mapped HAL type is only tested for existence and isn't part of the
// result; nonzero flags also give an empty vector.
std::vector<hs::AchievedGoal> MapSensorEventToAchievedGoal(const SensorEvent& event) {
  const auto* threshold = std::get_if<ThresholdEvent>(&event.value);
  if (!MapSensorDataTypeToHalDataType(event.sensor_data_type) || threshold == nullptr ||
      threshold->flags != 0) {
    return {};
  }
  hs::AchievedGoal goal;
  goal.goal.id = threshold->goal_id;
  goal.goal.optionalSegmentId = 0;
  goal.elapsedTimeSinceBootNanos = TimeOf(event);
  return {goal};
}

int32_t GetSensorAccuracyFromHeartRateData(const hsvq_hal::hr::HeartRateData& data) {
  int32_t confidence = static_cast<int32_t>(data.accuracy());
  // Must come before the switch, where confidence 0 would fall to the default: 0 bpm with
  // confidence 0 gives 1, but 72 bpm with confidence 0 gives 0. Confidences 1 to 4 move up by one
  // whatever the bpm, so 0 bpm with confidence 3 gives 4.
  if (data.bpm() == 0.0f && confidence == 0) return 1;
  switch (confidence) {
    case 1:
      return 2;
    case 2:
      return 3;
    case 3:
      return 4;
    case 4:
      return 5;
    default:
      return 0;
  }
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
