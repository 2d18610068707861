#define PW_LOG_MODULE_NAME "TLM"

#include "morvel/sensors/telemetry_wrapper.h"

#include <atomic>
#include <string>

#include "pw_log/log.h"

namespace morvel::sensors {
namespace {

std::atomic<uint32_t> g_lost_atoms{0};

}  // namespace

void TelemetryWrapper::CountResult(bool sent) {
  if (!sent) g_lost_atoms.fetch_add(1, std::memory_order_relaxed);
}

uint32_t TelemetryWrapper::LostAtoms() { return g_lost_atoms.load(std::memory_order_relaxed); }

void TelemetryWrapper::LogFallDetected(int64_t time_ms, int32_t version, int32_t feedback_type,
                                       int32_t event, float threshold, float score) {
  constexpr int64_t kUnusedLong = -1;
  constexpr int32_t kUnusedInt = -1;
  Send(AtomId::kFallDetected, time_ms, kUnusedLong, kUnusedLong, kUnusedInt, kUnusedInt, version,
       feedback_type, event, threshold, score);
}

void TelemetryWrapper::LogFallDetectionConfigured(
    int64_t time_ms, int32_t version, float fall_score_threshold, float decision_threshold,
    float stillness_threshold, int32_t stabilization_ms, int32_t stillness_ms, int32_t kind) {
  Send(AtomId::kFallDetectionConfigured, time_ms, version, fall_score_threshold, decision_threshold,
       stillness_threshold, stabilization_ms, stillness_ms, kind);
}

void TelemetryWrapper::LogRaiseToTalkMotionDetected(int64_t field1, int64_t field2, int64_t field3,
                                                    int32_t field4, int32_t field5, int32_t field6,
                                                    float field7, float field8, int32_t field9,
                                                    int32_t field10) {
  Send(AtomId::kRaiseToTalkMotionDetected, field1, field2, field3, field4, field5, field6, field7,
       field8, field9, field10);
}

void TelemetryWrapper::LogWristStateChanged(int64_t field1, int32_t field2, float field3,
                                            int32_t field4) {
  Send(AtomId::kWristStateChanged, field1, field2, field3, field4);
}

void TelemetryWrapper::LogLlobCedaValueReported(const std::array<int32_t, 10>& fields1) {
  SendTuple(AtomId::kLlobCedaValueReported, std::tuple_cat(fields1));
}

void TelemetryWrapper::LogGlanceabilityStatusDurationAccumulatedPerStateReported(
    int32_t field1, int32_t field2, int32_t field3, int32_t field4, int64_t field5) {
  Send(AtomId::kGlanceabilityStatusDurationAccumulatedPerStateReported, field1, field2, field3,
       field4, field5);
}

void TelemetryWrapper::LogMisalignedChargerDetectionEventReported(
    const std::array<int32_t, 8>& fields1) {
  SendTuple(AtomId::kMisalignedChargerDetectionEventReported, std::tuple_cat(fields1));
}

void TelemetryWrapper::LogBarometerStatsReported(int64_t field1, int64_t field2, int32_t field3,
                                                 int32_t field4, int32_t field5, int32_t field6) {
  Send(AtomId::kBarometerStatsReported, field1, field2, field3, field4, field5, field6);
}

void TelemetryWrapper::LogAlsLuxLevelDistributionReported(const std::array<int32_t, 16>& fields1) {
  SendTuple(AtomId::kAlsLuxLevelDistributionReported, std::tuple_cat(fields1));
}

void TelemetryWrapper::LogAfeOperationStatsReported(int32_t field1, int32_t field2, float field3,
                                                    int32_t field4) {
  Send(AtomId::kAfeOperationStatsReported, field1, field2, field3, field4);
}

void TelemetryWrapper::LogVudSensorUsageReported(const std::array<int32_t, 7>& fields1) {
  SendTuple(AtomId::kVudSensorUsageReported, std::tuple_cat(fields1));
}

void TelemetryWrapper::LogVekVersionReported(std::string_view version) {
  PW_LOG_INFO("Atom VekVersionReported: %s", std::string(version).c_str());
  Send(AtomId::kVekVersionReported, version);
}

void TelemetryWrapper::LogVekWatchdogMaxPeriodUpdate(int32_t old_value, int32_t new_value) {
  PW_LOG_INFO("Atom VekWatchdogMaxPeriodUpdate: %d %d", static_cast<int>(old_value),
              static_cast<int>(new_value));
  Send(AtomId::kVekWatchdogMaxPeriodUpdate, old_value, new_value);
}

void TelemetryWrapper::LogM47McuStackUsageReported(std::string_view task_name, int32_t bytes) {
  PW_LOG_INFO("Atom M47McuStackUsageReported: %s %d", std::string(task_name).c_str(),
              static_cast<int>(bytes));
  Send(AtomId::kM47McuStackUsageReported, task_name, bytes);
}

void TelemetryWrapper::LogM47McuDeepSleepStatsReported(int32_t uptime_s, float deep_sleep_share) {
  PW_LOG_INFO("Atom M47McuDeepSleepStatsReported: %d %f", static_cast<int>(uptime_s),
              static_cast<double>(deep_sleep_share));
  Send(AtomId::kM47McuDeepSleepStatsReported, uptime_s, deep_sleep_share);
}

void TelemetryWrapper::LogM47McuMemoryUsageReported(int32_t uptime_s, int32_t high_watermark,
                                                    int32_t current) {
  PW_LOG_INFO("Atom M47McuMemoryUsageReported: %d %d %d", static_cast<int>(uptime_s),
              static_cast<int>(high_watermark), static_cast<int>(current));
  Send(AtomId::kM47McuMemoryUsageReported, uptime_s, high_watermark, current);
}

void TelemetryWrapper::LogM47McuErrorReported(int32_t field1, int32_t field2) {
  Send(AtomId::kM47McuErrorReported, field1, field2);
}

void TelemetryWrapper::LogRttStartLatency(int64_t latency, int64_t minimum, int64_t maximum) {
  Send(AtomId::kRttStartLatency, latency, minimum, maximum);
}

void TelemetryWrapper::LogDspHotwordStartLatency(int64_t latency, int64_t minimum,
                                                 int64_t maximum) {
  Send(AtomId::kDspHotwordStartLatency, latency, minimum, maximum);
}

void TelemetryWrapper::LogLocationServiceStatsReported(int32_t field1, int32_t field2,
                                                       int32_t field3, float field4, int32_t field5,
                                                       int32_t field6, float field7, float field8,
                                                       float field9, float field10, float field11,
                                                       const std::array<int32_t, 7>& fields12) {
  SendTuple(AtomId::kLocationServiceStatsReported,
            std::tuple_cat(std::make_tuple(field1, field2, field3, field4, field5, field6, field7,
                                           field8, field9, field10, field11),
                           fields12));
}

void TelemetryWrapper::LogSmartWakeUsageReported(int64_t field1, int32_t field2) {
  Send(AtomId::kSmartWakeUsageReported, field1, field2);
}

void TelemetryWrapper::LogSmartWakeErrorEvents(const std::array<int64_t, 4>& fields1) {
  SendTuple(AtomId::kSmartWakeErrorEvents, std::tuple_cat(fields1));
}

void TelemetryWrapper::LogAutoBedtimeModeUsageReported(const std::array<int32_t, 4>& fields1) {
  SendTuple(AtomId::kAutoBedtimeModeUsageReported, std::tuple_cat(fields1));
}

void TelemetryWrapper::LogAggregatedSleepInferenceResultsReported(
    const std::array<int32_t, 5>& fields1) {
  SendTuple(AtomId::kAggregatedSleepInferenceResultsReported, std::tuple_cat(fields1));
}

void TelemetryWrapper::LogWaterSubmersionStateTransitionCountsSinceLastReported(
    const std::array<int32_t, 5>& fields1) {
  SendTuple(AtomId::kWaterSubmersionStateTransitionCountsSinceLastReported,
            std::tuple_cat(fields1));
}

void TelemetryWrapper::LogExerciseTrackingSegmentsReported(const std::array<int32_t, 8>& fields1,
                                                           int64_t field2, int64_t field3,
                                                           int64_t field4, int32_t field5,
                                                           int32_t field6, int32_t field7) {
  SendTuple(
      AtomId::kExerciseTrackingSegmentsReported,
      std::tuple_cat(fields1, std::make_tuple(field2, field3, field4, field5, field6, field7)));
}

void TelemetryWrapper::LogAdvancedRunningOutputsCondensedReported(
    int32_t field1, float field2, float field3, const std::array<int32_t, 12>& fields4,
    float field5, float field6, const std::array<int32_t, 12>& fields7, float field8, float field9,
    const std::array<int32_t, 10>& fields10, float field11, float field12) {
  SendTuple(
      AtomId::kAdvancedRunningOutputsCondensedReported,
      std::tuple_cat(std::make_tuple(field1, field2, field3), fields4,
                     std::make_tuple(field5, field6), fields7, std::make_tuple(field8, field9),
                     fields10, std::make_tuple(field11, field12)));
}

void TelemetryWrapper::LogBqmActiveDuration(int64_t field1, int64_t field2) {
  Send(AtomId::kBqmActiveDuration, field1, field2);
}

void TelemetryWrapper::LogBqmSignalQuality(const std::array<int64_t, 5>& fields1) {
  SendTuple(AtomId::kBqmSignalQuality, std::tuple_cat(fields1));
}

void TelemetryWrapper::LogBqmInferenceDuration(const std::array<int64_t, 5>& fields1) {
  SendTuple(AtomId::kBqmInferenceDuration, std::tuple_cat(fields1));
}

void TelemetryWrapper::LogBqmAlgorithmErrorEvents(const std::array<int64_t, 17>& fields1) {
  SendTuple(AtomId::kBqmAlgorithmErrorEvents, std::tuple_cat(fields1));
}

void TelemetryWrapper::LogFalseInteractiveModeSinceLastReported(int64_t field1, int32_t field2) {
  Send(AtomId::kFalseInteractiveModeSinceLastReported, field1, field2);
}

void TelemetryWrapper::LogWorkoutDisplacementSensorReported(int32_t field1, int64_t field2,
                                                            int64_t field3, int32_t field4,
                                                            int32_t field5) {
  Send(AtomId::kWorkoutDisplacementSensorReported, field1, field2, field3, field4, field5);
}

void TelemetryWrapper::LogElevationEstimationStatsReported(
    int64_t time_ms, int64_t last_report_time_ms, const std::array<int32_t, 12>& counters) {
  SendTuple(AtomId::kElevationEstimationStatsReported,
            std::tuple_cat(std::make_tuple(time_ms, last_report_time_ms), counters));
}

}  // namespace morvel::sensors
