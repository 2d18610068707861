#pragma once

// What the sensor clients report, in the service's own terms, and its
// conversion into the interface's data updates and achieved goals.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <aidl/vendor/norvale_hathwick/healthservices/AchievedGoal.h>
#include <aidl/vendor/norvale_hathwick/healthservices/DataUpdate.h>

#include "health_service/sensor_client_config.h"

namespace hsvq_hal::hr {
class HeartRateData;
}

namespace vendor::norvale_hathwick::healthservices::implementation {

struct SensorAutoPauseData {
  bool paused = false;
};
struct SleepDetectedEvent {
  bool detected = false;
};
struct HeartRateNotificationEvent {
  struct DataPoint {
    float heart_rate = 0.0f;
    uint8_t accuracy = 0;
    int64_t time_ns = 0;
  };
  uint8_t kind = 0;
  std::vector<DataPoint> data_points;
};
struct ThresholdEvent {
  int32_t goal_id = 0;
  int32_t comparison_type = 0;
  uint32_t threshold_value = 0;
  int32_t flags = 0;
};
struct SensorAutoStartData {
  uint8_t activity_kind = 0;
  uint32_t value = 0;
};

struct SensorEvent {
  SensorDataType sensor_data_type = SensorDataType::kUnsupported;
  std::optional<int32_t> aggregation_id;
  uint64_t time_stamp_ns = 0;
  int32_t accuracy = 0;
  std::variant<float, uint32_t, SensorAutoPauseData, SleepDetectedEvent, HeartRateNotificationEvent,
               std::vector<uint8_t>, ThresholdEvent, SensorAutoStartData, Stats<int32_t>,
               Stats<float>, hs::DataUpdate>
      value;
};

std::optional<hs::DataUpdate> MapSensorEventToMetricDataUpdate(const SensorEvent& event);
std::optional<hs::DataUpdate> MapSensorEventToStatsDataUpdate(const SensorEvent& event);

// A batch of metric and statistics events: an event that does not convert is
// dropped and counted in '*dropped' (when given); the others are delivered.
std::vector<hs::DataUpdate> MapSensorEventsToMetricsAndStatsDataUpdates(
    const std::vector<SensorEvent>& events, size_t* dropped = nullptr);
// These three are all or nothing: one unfit event empties the result.
std::vector<hs::DataUpdate> MapSensorEventsToAutoPauseDataUpdates(
    const std::vector<SensorEvent>& events);
std::vector<hs::DataUpdate> MapSensorEventsToAutoExerciseDataUpdates(
    const std::vector<SensorEvent>& events);
std::vector<hs::DataUpdate> MapSensorEventsToHealthEventDataUpdates(
    const std::vector<SensorEvent>& events);

std::vector<hs::MetricData> MapHeartRateNotificationEventToMetricDataType(
    const HeartRateNotificationEvent& event);
std::vector<hs::AchievedGoal> MapSensorEventToAchievedGoal(const SensorEvent& event);
int32_t GetSensorAccuracyFromHeartRateData(const hsvq_hal::hr::HeartRateData& data);

}  // namespace vendor::norvale_hathwick::healthservices::implementation
