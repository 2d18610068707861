#pragma once

// What the service asks of the sensor clients manager, which drives the
// health nanoapps. The manager itself lives with the nanoapp clients; the
// service sees it through this interface. Each bool answer is true when every
// client concerned accepted.

#include <cstdint>
#include <optional>
#include <vector>

#include <aidl/vendor/norvale_hathwick/healthservices/MetricsMapping.h>

#include "health_service/goals.h"
#include "health_service/sensor_client_config.h"
#include "health_service/sensor_data_type.h"

namespace hsvq_hal {
class UserProfile;
namespace tarvix {
class Request_HeartRateNotificationParameters;
}
}  // namespace hsvq_hal
namespace hmo::msg {
class Profile;
class HeartRateAlertConfiguration;
}  // namespace hmo::msg

namespace vendor::norvale_hathwick::healthservices::implementation {

class SensorClientsManager {
 public:
  virtual ~SensorClientsManager() = default;
  virtual std::vector<SensorDataType> BuildSupportedDataTypesForDevice() = 0;
  virtual std::vector<::aidl::vendor::norvale_hathwick::healthservices::MetricsMapping>
  GetMetricsMapping() = 0;
  virtual bool DumpDebugInfo(int fd, const char** args, uint32_t count) = 0;
  virtual bool SetSwimmingPoolLength(float meters) = 0;
  virtual bool SetOemCustomConfiguration(int32_t type, const std::vector<uint8_t>& bytes) = 0;
  virtual bool SetUserProfile(const hsvq_hal::UserProfile& profile) = 0;
  virtual bool SetUserProfile(const hmo::msg::Profile& profile) = 0;
  virtual bool SetLowHeartRateAlertParams(
      const hsvq_hal::tarvix::Request_HeartRateNotificationParameters& params) = 0;
  virtual bool SetElevatedHeartRateAlertParams(
      const hsvq_hal::tarvix::Request_HeartRateNotificationParameters& params) = 0;
  virtual bool SetHeartRateAlertParams(const hmo::msg::HeartRateAlertConfiguration& params) = 0;

  // Goals.
  virtual bool AddGoal(const GoalConfig& goal) = 0;
  virtual bool RemoveGoal(int32_t id) = 0;
  virtual bool RemoveGoalsOfDataTypes(const std::vector<SensorDataType>& types) = 0;
  virtual bool AddSegmentTransitionGoal(const GoalConfig& goal) = 0;
  virtual bool RemoveSegmentTransitionGoal() = 0;
  virtual bool SetBodyResponseNotification(const GoalConfig& goal) = 0;
  virtual bool RemoveBodyResponseNotification() = 0;
  virtual bool HasBodyResponseNotificationGoal(int32_t id) = 0;
  // Removal of a goal by its contents: the clients keep goals by id only, so
  // this always refuses.
  virtual bool RemoveGoal(const GoalConfig&) { return false; }
  virtual bool ConfigAutoStartDetection(const std::vector<ArAutoStartConfiguration>& configs) = 0;

  // Tracking and aggregations.
  virtual bool StartTracking(const SensorClientConfig& config, uint64_t now_ms,
                             uint64_t duration_offset, bool paused) = 0;
  virtual bool PauseTracking(const std::vector<SensorDataType>& types, uint64_t now_ms) = 0;
  virtual bool ResumeTracking(const std::vector<SensorDataType>& types, uint64_t now_ms) = 0;
  virtual bool StopTracking(const std::vector<SensorDataType>& types) = 0;
  virtual bool UpdateTracking(const SensorClientConfig& config) = 0;
  virtual bool UpdateOffsets(const std::vector<SensorDataOffset>& offsets,
                             uint64_t duration_offset) = 0;
  virtual bool SetAggregations(const std::vector<SensorClientConfig>& configs,
                               const std::optional<SensorClientConfig>& tracking) = 0;
  virtual bool PauseAggregation(const std::vector<SensorDataType>& types, uint64_t now_ms) = 0;
  virtual bool StopAggregation(const std::vector<SensorDataType>& types) = 0;
  virtual bool StartAggregation(const std::vector<SensorClientConfig>& configs,
                                const std::vector<SensorDataType>& types,
                                uint64_t window_start_ns) = 0;
  virtual std::vector<SensorDataType> GetAllTrackedDataTypes() = 0;
  virtual std::vector<SensorDataType> GetTrackedWorkoutDataTypes() = 0;

  // Flushes: each client reports its flushed types through
  // SensorClientCallback::OnFlushCompleted when its nanoapp acknowledges;
  // AbortFlush has the clients with a flush outstanding report them at once.
  virtual bool Flush(const std::vector<SensorDataType>& types) = 0;
  virtual void AbortFlush() = 0;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
