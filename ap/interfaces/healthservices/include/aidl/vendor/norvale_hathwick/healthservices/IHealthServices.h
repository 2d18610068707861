#pragma once

// The health-services interface: capabilities, exercise tracking, aggregations, flushes,
// goals, the user profile and configuration, and the one listener.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/AggregationCapabilities.h"
#include "aidl/vendor/norvale_hathwick/healthservices/AggregationConfigWithStartInfo.h"
#include "aidl/vendor/norvale_hathwick/healthservices/AggregationTransitionConfig.h"
#include "aidl/vendor/norvale_hathwick/healthservices/AutoStartCapabilities.h"
#include "aidl/vendor/norvale_hathwick/healthservices/AutoStartConfig.h"
#include "aidl/vendor/norvale_hathwick/healthservices/AutoStartEvent.h"
#include "aidl/vendor/norvale_hathwick/healthservices/ConnectedDevicesCapabilities.h"
#include "aidl/vendor/norvale_hathwick/healthservices/DataType.h"
#include "aidl/vendor/norvale_hathwick/healthservices/DataTypeGoal.h"
#include "aidl/vendor/norvale_hathwick/healthservices/DataTypeOffset.h"
#include "aidl/vendor/norvale_hathwick/healthservices/ExerciseType.h"
#include "aidl/vendor/norvale_hathwick/healthservices/Gender.h"
#include "aidl/vendor/norvale_hathwick/healthservices/GolfShotDetectionParams.h"
#include "aidl/vendor/norvale_hathwick/healthservices/HrAlertParams.h"
#include "aidl/vendor/norvale_hathwick/healthservices/IHealthServicesCallback.h"
#include "aidl/vendor/norvale_hathwick/healthservices/MetricsMapping.h"
#include "aidl/vendor/norvale_hathwick/healthservices/TrackingConfig.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class IHealthServices : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 4;
  static inline const std::string hash = "notfrozen";
  static constexpr transaction_code_t TRANSACTION_getSupportedGoals = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_getSupportedMetrics = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_getAutoStartCapabilities = FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_getAutoPauseAndResumeEnabledExerciseTypes = FIRST_CALL_TRANSACTION + 3;
  static constexpr transaction_code_t TRANSACTION_getAutoStopEnabledExerciseTypes = FIRST_CALL_TRANSACTION + 4;
  static constexpr transaction_code_t TRANSACTION_startAutomaticExerciseDetection = FIRST_CALL_TRANSACTION + 5;
  static constexpr transaction_code_t TRANSACTION_stopAutomaticExerciseDetection = FIRST_CALL_TRANSACTION + 6;
  static constexpr transaction_code_t TRANSACTION_startTracking = FIRST_CALL_TRANSACTION + 7;
  static constexpr transaction_code_t TRANSACTION_pauseTracking = FIRST_CALL_TRANSACTION + 8;
  static constexpr transaction_code_t TRANSACTION_resumeTracking = FIRST_CALL_TRANSACTION + 9;
  static constexpr transaction_code_t TRANSACTION_stopTracking = FIRST_CALL_TRANSACTION + 10;
  static constexpr transaction_code_t TRANSACTION_flush = FIRST_CALL_TRANSACTION + 11;
  static constexpr transaction_code_t TRANSACTION_updateTrackingConfig = FIRST_CALL_TRANSACTION + 12;
  static constexpr transaction_code_t TRANSACTION_resetDataTypeOffsets = FIRST_CALL_TRANSACTION + 13;
  static constexpr transaction_code_t TRANSACTION_addGoal = FIRST_CALL_TRANSACTION + 14;
  static constexpr transaction_code_t TRANSACTION_removeGoal = FIRST_CALL_TRANSACTION + 15;
  static constexpr transaction_code_t TRANSACTION_setDataListener = FIRST_CALL_TRANSACTION + 16;
  static constexpr transaction_code_t TRANSACTION_setHeartRateAlertParams = FIRST_CALL_TRANSACTION + 17;
  static constexpr transaction_code_t TRANSACTION_setProfile = FIRST_CALL_TRANSACTION + 18;
  static constexpr transaction_code_t TRANSACTION_setSwimmingPoolLength = FIRST_CALL_TRANSACTION + 19;
  static constexpr transaction_code_t TRANSACTION_setGolfShotDetectionParams = FIRST_CALL_TRANSACTION + 20;
  static constexpr transaction_code_t TRANSACTION_setOemCustomConfiguration = FIRST_CALL_TRANSACTION + 21;
  static constexpr transaction_code_t TRANSACTION_setTestMode = FIRST_CALL_TRANSACTION + 22;
  static constexpr transaction_code_t TRANSACTION_getSupportedMetricsMapping = FIRST_CALL_TRANSACTION + 23;
  static constexpr transaction_code_t TRANSACTION_startTrackingWithAggregations = FIRST_CALL_TRANSACTION + 24;
  static constexpr transaction_code_t TRANSACTION_startNewAggregations = FIRST_CALL_TRANSACTION + 25;
  static constexpr transaction_code_t TRANSACTION_setSwimmingPoolLengthMeters = FIRST_CALL_TRANSACTION + 26;
  static constexpr transaction_code_t TRANSACTION_removeGoalById = FIRST_CALL_TRANSACTION + 27;
  static constexpr transaction_code_t TRANSACTION_scheduleAggregationTransition = FIRST_CALL_TRANSACTION + 28;
  static constexpr transaction_code_t TRANSACTION_cancelScheduledAggregationTransition = FIRST_CALL_TRANSACTION + 29;
  static constexpr transaction_code_t TRANSACTION_getConnectedDevicesCapabilities = FIRST_CALL_TRANSACTION + 30;
  static constexpr transaction_code_t TRANSACTION_getAggregationCapabilities = FIRST_CALL_TRANSACTION + 31;

  IHealthServices();
  ~IHealthServices() override;
  static std::shared_ptr<IHealthServices> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel, const std::shared_ptr<IHealthServices>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel, std::shared_ptr<IHealthServices>* instance);

  virtual ndk::ScopedAStatus getSupportedGoals(std::vector<DataTypeGoal>* _aidl_return) = 0;
  virtual ndk::ScopedAStatus getSupportedMetrics(std::vector<DataType>* _aidl_return) = 0;
  virtual ndk::ScopedAStatus getAutoStartCapabilities(AutoStartCapabilities* _aidl_return) = 0;
  virtual ndk::ScopedAStatus getAutoPauseAndResumeEnabledExerciseTypes(std::vector<ExerciseType>* _aidl_return) = 0;
  virtual ndk::ScopedAStatus getAutoStopEnabledExerciseTypes(std::vector<ExerciseType>* _aidl_return) = 0;
  virtual ndk::ScopedAStatus startAutomaticExerciseDetection(const std::vector<AutoStartConfig>& in_configs, const std::optional<AutoStartEvent>& in_event) = 0;
  virtual ndk::ScopedAStatus stopAutomaticExerciseDetection(const std::vector<ExerciseType>& in_exerciseTypes) = 0;
  virtual ndk::ScopedAStatus startTracking(const TrackingConfig& in_config, const std::vector<DataType>& in_dataTypes, const std::vector<DataTypeOffset>& in_offsets, bool in_paused) = 0;
  virtual ndk::ScopedAStatus pauseTracking(const std::vector<DataType>& in_dataTypes) = 0;
  virtual ndk::ScopedAStatus resumeTracking(const std::vector<DataType>& in_dataTypes) = 0;
  virtual ndk::ScopedAStatus stopTracking(const std::vector<DataType>& in_dataTypes) = 0;
  virtual ndk::ScopedAStatus flush(int32_t in_id, const std::vector<DataType>& in_dataTypes) = 0;
  virtual ndk::ScopedAStatus updateTrackingConfig(const TrackingConfig& in_config, const std::vector<DataType>& in_dataTypes) = 0;
  virtual ndk::ScopedAStatus resetDataTypeOffsets(const std::vector<DataTypeOffset>& in_offsets) = 0;
  virtual ndk::ScopedAStatus addGoal(const DataTypeGoal& in_goal) = 0;
  virtual ndk::ScopedAStatus removeGoal(const DataTypeGoal& in_goal) = 0;
  virtual ndk::ScopedAStatus setDataListener(const std::shared_ptr<IHealthServicesCallback>& in_listener) = 0;
  virtual ndk::ScopedAStatus setHeartRateAlertParams(const HrAlertParams& in_params) = 0;
  virtual ndk::ScopedAStatus setProfile(float in_heightCm, float in_weightKg, int32_t in_age, Gender in_gender) = 0;
  virtual ndk::ScopedAStatus setSwimmingPoolLength(int32_t in_lengthMeters) = 0;
  virtual ndk::ScopedAStatus setGolfShotDetectionParams(const GolfShotDetectionParams& in_params) = 0;
  virtual ndk::ScopedAStatus setOemCustomConfiguration(int32_t in_configurationType, const std::vector<uint8_t>& in_configuration) = 0;
  virtual ndk::ScopedAStatus setTestMode(bool in_enabled) = 0;
  virtual ndk::ScopedAStatus getSupportedMetricsMapping(std::vector<MetricsMapping>* _aidl_return) = 0;
  virtual ndk::ScopedAStatus startTrackingWithAggregations(const TrackingConfig& in_config, const std::vector<DataType>& in_dataTypes, const std::vector<DataTypeOffset>& in_offsets, bool in_paused, const std::vector<AggregationConfigWithStartInfo>& in_aggregations) = 0;
  virtual ndk::ScopedAStatus startNewAggregations(const std::vector<AggregationConfig>& in_aggregations) = 0;
  virtual ndk::ScopedAStatus setSwimmingPoolLengthMeters(float in_lengthMeters) = 0;
  virtual ndk::ScopedAStatus removeGoalById(int32_t in_id) = 0;
  virtual ndk::ScopedAStatus scheduleAggregationTransition(const AggregationTransitionConfig& in_config) = 0;
  virtual ndk::ScopedAStatus cancelScheduledAggregationTransition() = 0;
  virtual ndk::ScopedAStatus getConnectedDevicesCapabilities(ConnectedDevicesCapabilities* _aidl_return) = 0;
  virtual ndk::ScopedAStatus getAggregationCapabilities(AggregationCapabilities* _aidl_return) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) = 0;
};

class BnHealthServices : public ndk::BnCInterface<IHealthServices> {
 public:
  BnHealthServices();
  ~BnHealthServices() override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
