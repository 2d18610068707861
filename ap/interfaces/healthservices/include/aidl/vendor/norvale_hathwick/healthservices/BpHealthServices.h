#pragma once

// Client proxy of IHealthServices.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class BpHealthServices : public ndk::BpCInterface<IHealthServices> {
 public:
  explicit BpHealthServices(const ndk::SpAIBinder& binder);
  ~BpHealthServices() override;
  ndk::ScopedAStatus getSupportedGoals(std::vector<DataTypeGoal>* _aidl_return) override;
  ndk::ScopedAStatus getSupportedMetrics(std::vector<DataType>* _aidl_return) override;
  ndk::ScopedAStatus getAutoStartCapabilities(AutoStartCapabilities* _aidl_return) override;
  ndk::ScopedAStatus getAutoPauseAndResumeEnabledExerciseTypes(std::vector<ExerciseType>* _aidl_return) override;
  ndk::ScopedAStatus getAutoStopEnabledExerciseTypes(std::vector<ExerciseType>* _aidl_return) override;
  ndk::ScopedAStatus startAutomaticExerciseDetection(const std::vector<AutoStartConfig>& in_configs, const std::optional<AutoStartEvent>& in_event) override;
  ndk::ScopedAStatus stopAutomaticExerciseDetection(const std::vector<ExerciseType>& in_exerciseTypes) override;
  ndk::ScopedAStatus startTracking(const TrackingConfig& in_config, const std::vector<DataType>& in_dataTypes, const std::vector<DataTypeOffset>& in_offsets, bool in_paused) override;
  ndk::ScopedAStatus pauseTracking(const std::vector<DataType>& in_dataTypes) override;
  ndk::ScopedAStatus resumeTracking(const std::vector<DataType>& in_dataTypes) override;
  ndk::ScopedAStatus stopTracking(const std::vector<DataType>& in_dataTypes) override;
  ndk::ScopedAStatus flush(int32_t in_id, const std::vector<DataType>& in_dataTypes) override;
  ndk::ScopedAStatus updateTrackingConfig(const TrackingConfig& in_config, const std::vector<DataType>& in_dataTypes) override;
  ndk::ScopedAStatus resetDataTypeOffsets(const std::vector<DataTypeOffset>& in_offsets) override;
  ndk::ScopedAStatus addGoal(const DataTypeGoal& in_goal) override;
  ndk::ScopedAStatus removeGoal(const DataTypeGoal& in_goal) override;
  ndk::ScopedAStatus setDataListener(const std::shared_ptr<IHealthServicesCallback>& in_listener) override;
  ndk::ScopedAStatus setHeartRateAlertParams(const HrAlertParams& in_params) override;
  ndk::ScopedAStatus setProfile(float in_heightCm, float in_weightKg, int32_t in_age, Gender in_gender) override;
  ndk::ScopedAStatus setSwimmingPoolLength(int32_t in_lengthMeters) override;
  ndk::ScopedAStatus setGolfShotDetectionParams(const GolfShotDetectionParams& in_params) override;
  ndk::ScopedAStatus setOemCustomConfiguration(int32_t in_configurationType, const std::vector<uint8_t>& in_configuration) override;
  ndk::ScopedAStatus setTestMode(bool in_enabled) override;
  ndk::ScopedAStatus getSupportedMetricsMapping(std::vector<MetricsMapping>* _aidl_return) override;
  ndk::ScopedAStatus startTrackingWithAggregations(const TrackingConfig& in_config, const std::vector<DataType>& in_dataTypes, const std::vector<DataTypeOffset>& in_offsets, bool in_paused, const std::vector<AggregationConfigWithStartInfo>& in_aggregations) override;
  ndk::ScopedAStatus startNewAggregations(const std::vector<AggregationConfig>& in_aggregations) override;
  ndk::ScopedAStatus setSwimmingPoolLengthMeters(float in_lengthMeters) override;
  ndk::ScopedAStatus removeGoalById(int32_t in_id) override;
  ndk::ScopedAStatus scheduleAggregationTransition(const AggregationTransitionConfig& in_config) override;
  ndk::ScopedAStatus cancelScheduledAggregationTransition() override;
  ndk::ScopedAStatus getConnectedDevicesCapabilities(ConnectedDevicesCapabilities* _aidl_return) override;
  ndk::ScopedAStatus getAggregationCapabilities(AggregationCapabilities* _aidl_return) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
