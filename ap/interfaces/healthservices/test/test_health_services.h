/*
 * Stands in for a health service by recording what it is told and handing back what it holds.
 * Methods end in HS_CALL, which notes the method's name and returns OK; a few first copy arguments
 * into public fields, or copy a field into the result. Those fields are the whole link between a
 * test and the service: the test presets the ones that feed a query, and reads the others after
 * the call that fills them. Arguments are stored as they come, with no check on their content.
 */
#pragma once

// A health-services implementation for the interface's tests: it answers
// every call OK, remembers the last call's name, and answers queries from
// fields the test fills in.

#include <aidl/vendor/norvale_hathwick/healthservices/BnHealthServices.h>

#include <string>
#include <vector>

namespace aidl::vendor::norvale_hathwick::healthservices {

class TestHealthServices : public BnHealthServices {
 public:
  // Holds just the latest name, so a test that makes two calls must read it in between. It is
  // empty until the first call.
  std::string last_call;
  // Has two roles: a test presets it as the answer of getSupportedMetrics, and startTracking
  // overwrites it with the types it is given. After startTracking with one type,
  // getSupportedMetrics therefore lists that one type.
  std::vector<DataType> data_types;
  std::vector<MetricsMapping> mapping;
  // Shares ownership of the callback, which stays alive at least until setDataListener stores
  // another one or null, or this object is destroyed.
  std::shared_ptr<IHealthServicesCallback> listener;
  TrackingConfig tracking;
  std::vector<DataTypeOffset> offsets;
  std::vector<AggregationConfigWithStartInfo> aggregations;

// Expands to two statements, the second a return, so it has to end a method body and cannot be the
// unbraced body of an if. The # operator turns the argument into text: HS_CALL(flush) stores
// "flush".
#define HS_CALL(name) \
  last_call = #name;  \
  return ndk::ScopedAStatus::ok()

  // The result pointer is left untouched, as in the other queries that do not name it. Through
  // binder the caller then gets a default value, here an empty list.
  ndk::ScopedAStatus getSupportedGoals(std::vector<DataTypeGoal>*) override {
    HS_CALL(getSupportedGoals);
  }
  ndk::ScopedAStatus getSupportedMetrics(std::vector<DataType>* r) override {
    *r = data_types;
    HS_CALL(getSupportedMetrics);
  }
  ndk::ScopedAStatus getAutoStartCapabilities(AutoStartCapabilities*) override {
    HS_CALL(getAutoStartCapabilities);
  }
  ndk::ScopedAStatus getAutoPauseAndResumeEnabledExerciseTypes(
      std::vector<ExerciseType>*) override {
    HS_CALL(getAutoPauseAndResumeEnabledExerciseTypes);
  }
  ndk::ScopedAStatus getAutoStopEnabledExerciseTypes(std::vector<ExerciseType>*) override {
    HS_CALL(getAutoStopEnabledExerciseTypes);
  }
  ndk::ScopedAStatus startAutomaticExerciseDetection(
      const std::vector<AutoStartConfig>&, const std::optional<AutoStartEvent>&) override {
    HS_CALL(startAutomaticExerciseDetection);
  }
  ndk::ScopedAStatus stopAutomaticExerciseDetection(const std::vector<ExerciseType>&) override {
    HS_CALL(stopAutomaticExerciseDetection);
  }
  // Keeps three of the four arguments and drops the bool. Each call replaces what the previous one
  // stored.
  ndk::ScopedAStatus startTracking(const TrackingConfig& c, const std::vector<DataType>& t,
                                   const std::vector<DataTypeOffset>& o, bool) override {
    tracking = c;
    data_types = t;
    offsets = o;
    HS_CALL(startTracking);
  }
  ndk::ScopedAStatus pauseTracking(const std::vector<DataType>&) override {
    HS_CALL(pauseTracking);
  }
  ndk::ScopedAStatus resumeTracking(const std::vector<DataType>&) override {
    HS_CALL(resumeTracking);
  }
  ndk::ScopedAStatus stopTracking(const std::vector<DataType>&) override { HS_CALL(stopTracking); }
  ndk::ScopedAStatus flush(int32_t, const std::vector<DataType>&) override { HS_CALL(flush); }
  ndk::ScopedAStatus updateTrackingConfig(const TrackingConfig&,
                                          const std::vector<DataType>&) override {
    HS_CALL(updateTrackingConfig);
  }
  ndk::ScopedAStatus resetDataTypeOffsets(const std::vector<DataTypeOffset>&) override {
    HS_CALL(resetDataTypeOffsets);
  }
  ndk::ScopedAStatus addGoal(const DataTypeGoal&) override { HS_CALL(addGoal); }
  ndk::ScopedAStatus removeGoal(const DataTypeGoal&) override { HS_CALL(removeGoal); }
  ndk::ScopedAStatus setDataListener(const std::shared_ptr<IHealthServicesCallback>& l) override {
    listener = l;
    HS_CALL(setDataListener);
  }
  ndk::ScopedAStatus setHeartRateAlertParams(const HrAlertParams&) override {
    HS_CALL(setHeartRateAlertParams);
  }
  ndk::ScopedAStatus setProfile(float, float, int32_t, Gender) override { HS_CALL(setProfile); }
  ndk::ScopedAStatus setSwimmingPoolLength(int32_t) override { HS_CALL(setSwimmingPoolLength); }
  ndk::ScopedAStatus setGolfShotDetectionParams(const GolfShotDetectionParams&) override {
    HS_CALL(setGolfShotDetectionParams);
  }
  ndk::ScopedAStatus setOemCustomConfiguration(int32_t, const std::vector<uint8_t>&) override {
    HS_CALL(setOemCustomConfiguration);
  }
  ndk::ScopedAStatus setTestMode(bool) override { HS_CALL(setTestMode); }
  ndk::ScopedAStatus getSupportedMetricsMapping(std::vector<MetricsMapping>* r) override {
    *r = mapping;
    HS_CALL(getSupportedMetricsMapping);
  }
  // Stores the aggregations alone; tracking, data_types and offsets keep what startTracking or the
  // test put there.
  ndk::ScopedAStatus startTrackingWithAggregations(
      const TrackingConfig&, const std::vector<DataType>&, const std::vector<DataTypeOffset>&, bool,
      const std::vector<AggregationConfigWithStartInfo>& a) override {
    aggregations = a;
    HS_CALL(startTrackingWithAggregations);
  }
  ndk::ScopedAStatus startNewAggregations(const std::vector<AggregationConfig>&) override {
    HS_CALL(startNewAggregations);
  }
  ndk::ScopedAStatus setSwimmingPoolLengthMeters(float) override {
    HS_CALL(setSwimmingPoolLengthMeters);
  }
  ndk::ScopedAStatus removeGoalById(int32_t) override { HS_CALL(removeGoalById); }
  ndk::ScopedAStatus scheduleAggregationTransition(const AggregationTransitionConfig&) override {
    HS_CALL(scheduleAggregationTransition);
  }
  ndk::ScopedAStatus cancelScheduledAggregationTransition() override {
    HS_CALL(cancelScheduledAggregationTransition);
  }
  ndk::ScopedAStatus getConnectedDevicesCapabilities(ConnectedDevicesCapabilities*) override {
    HS_CALL(getConnectedDevicesCapabilities);
  }
  ndk::ScopedAStatus getAggregationCapabilities(AggregationCapabilities*) override {
    HS_CALL(getAggregationCapabilities);
  }
#undef HS_CALL
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
