#pragma once

// Telemetry atoms of the firmware. AtomLogger sends one atom through the
// atom outlet the composition installed (the statistics service);
// TelemetryWrapper has one function per atom, with the atom's fixed id and
// its fields in order and with their types (32-bit integer, float, 64-bit
// integer, string). An atom that cannot be sent (no outlet yet, the service
// refused it) is lost: the wrapper counts it in LostAtoms(). Any thread but
// an interrupt handler.

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "vek/stats/atom_outlet.h"

namespace morvel::sensors {

// Sends one atom through the installed atom outlet; true when it was queued.
class AtomLogger {
 public:
  template <typename... Fields>
  static bool logAtom(uint32_t atom_id, const Fields&... fields) {
    vek::stats::AtomSink* outlet = vek::stats::AtomOutlet();
    if (outlet == nullptr) return false;
    return outlet->logAtom(atom_id, fields...).ok();
  }
};

// Atom ids of the application processor's statistics system.
enum class AtomId : uint32_t {
  kFallDetected = 100054,
  kFallDetectionConfigured = 100103,
  kRaiseToTalkMotionDetected = 100053,
  kWristStateChanged = 100056,
  kLlobCedaValueReported = 100264,
  kGlanceabilityStatusDurationAccumulatedPerStateReported = 100344,
  kMisalignedChargerDetectionEventReported = 100252,
  kBarometerStatsReported = 100096,
  kAlsLuxLevelDistributionReported = 100250,
  kAfeOperationStatsReported = 100162,
  kVudSensorUsageReported = 100107,
  kVekVersionReported = 100331,
  kVekWatchdogMaxPeriodUpdate = 100305,
  kM47McuStackUsageReported = 100102,
  kM47McuDeepSleepStatsReported = 100094,
  kM47McuMemoryUsageReported = 100093,
  kM47McuErrorReported = 100082,
  kRttStartLatency = 100333,
  kDspHotwordStartLatency = 100165,
  kLocationServiceStatsReported = 100345,
  kSmartWakeUsageReported = 100350,
  kSmartWakeErrorEvents = 100351,
  kAutoBedtimeModeUsageReported = 100230,
  kAggregatedSleepInferenceResultsReported = 100228,
  kWaterSubmersionStateTransitionCountsSinceLastReported = 100237,
  kExerciseTrackingSegmentsReported = 100204,
  kAdvancedRunningOutputsCondensedReported = 100241,
  kBqmActiveDuration = 100349,
  kBqmSignalQuality = 100347,
  kBqmInferenceDuration = 100348,
  kBqmAlgorithmErrorEvents = 100337,
  kFalseInteractiveModeSinceLastReported = 100253,
  kWorkoutDisplacementSensorReported = 100277,
  kElevationEstimationStatsReported = 100084,
};

class TelemetryWrapper {
 public:
  // Fields: time, four unused fields sent as −1, version, feedback type,
  // event, threshold, score.
  static void LogFallDetected(int64_t time_ms, int32_t version, int32_t feedback_type,
                              int32_t event, float threshold, float score);
  static void LogFallDetectionConfigured(int64_t time_ms, int32_t version,
                                         float fall_score_threshold, float decision_threshold,
                                         float stillness_threshold, int32_t stabilization_ms,
                                         int32_t stillness_ms, int32_t kind);
  static void LogRaiseToTalkMotionDetected(int64_t field1, int64_t field2, int64_t field3,
                                           int32_t field4, int32_t field5, int32_t field6,
                                           float field7, float field8, int32_t field9,
                                           int32_t field10);
  static void LogWristStateChanged(int64_t field1, int32_t field2, float field3, int32_t field4);
  static void LogLlobCedaValueReported(const std::array<int32_t, 10>& fields1);
  static void LogGlanceabilityStatusDurationAccumulatedPerStateReported(
      int32_t field1, int32_t field2, int32_t field3, int32_t field4, int64_t field5);
  static void LogMisalignedChargerDetectionEventReported(const std::array<int32_t, 8>& fields1);
  static void LogBarometerStatsReported(int64_t field1, int64_t field2, int32_t field3,
                                        int32_t field4, int32_t field5, int32_t field6);
  static void LogAlsLuxLevelDistributionReported(const std::array<int32_t, 16>& fields1);
  static void LogAfeOperationStatsReported(int32_t field1, int32_t field2, float field3,
                                           int32_t field4);
  static void LogVudSensorUsageReported(const std::array<int32_t, 7>& fields1);
  static void LogVekVersionReported(std::string_view version);
  static void LogVekWatchdogMaxPeriodUpdate(int32_t old_value, int32_t new_value);
  static void LogM47McuStackUsageReported(std::string_view task_name, int32_t bytes);
  static void LogM47McuDeepSleepStatsReported(int32_t uptime_s, float deep_sleep_share);
  static void LogM47McuMemoryUsageReported(int32_t uptime_s, int32_t high_watermark,
                                           int32_t current);
  static void LogM47McuErrorReported(int32_t field1, int32_t field2);
  static void LogRttStartLatency(int64_t latency, int64_t minimum, int64_t maximum);
  static void LogDspHotwordStartLatency(int64_t latency, int64_t minimum, int64_t maximum);
  static void LogLocationServiceStatsReported(int32_t field1, int32_t field2, int32_t field3,
                                              float field4, int32_t field5, int32_t field6,
                                              float field7, float field8, float field9,
                                              float field10, float field11,
                                              const std::array<int32_t, 7>& fields12);
  static void LogSmartWakeUsageReported(int64_t field1, int32_t field2);
  static void LogSmartWakeErrorEvents(const std::array<int64_t, 4>& fields1);
  static void LogAutoBedtimeModeUsageReported(const std::array<int32_t, 4>& fields1);
  static void LogAggregatedSleepInferenceResultsReported(const std::array<int32_t, 5>& fields1);
  static void LogWaterSubmersionStateTransitionCountsSinceLastReported(
      const std::array<int32_t, 5>& fields1);
  static void LogExerciseTrackingSegmentsReported(const std::array<int32_t, 8>& fields1,
                                                  int64_t field2, int64_t field3, int64_t field4,
                                                  int32_t field5, int32_t field6, int32_t field7);
  static void LogAdvancedRunningOutputsCondensedReported(
      int32_t field1, float field2, float field3, const std::array<int32_t, 12>& fields4,
      float field5, float field6, const std::array<int32_t, 12>& fields7, float field8,
      float field9, const std::array<int32_t, 10>& fields10, float field11, float field12);
  static void LogBqmActiveDuration(int64_t field1, int64_t field2);
  static void LogBqmSignalQuality(const std::array<int64_t, 5>& fields1);
  static void LogBqmInferenceDuration(const std::array<int64_t, 5>& fields1);
  static void LogBqmAlgorithmErrorEvents(const std::array<int64_t, 17>& fields1);
  static void LogFalseInteractiveModeSinceLastReported(int64_t field1, int32_t field2);
  static void LogWorkoutDisplacementSensorReported(int32_t field1, int64_t field2, int64_t field3,
                                                   int32_t field4, int32_t field5);
  static void LogElevationEstimationStatsReported(int64_t time_ms, int64_t last_report_time_ms,
                                                  const std::array<int32_t, 12>& counters);

  // Atoms the wrapper could not hand to the atom outlet.
  static uint32_t LostAtoms();

 private:
  template <typename... Fields>
  static void Send(AtomId id, const Fields&... fields) {
    CountResult(AtomLogger::logAtom(static_cast<uint32_t>(id), fields...));
  }
  template <typename Tuple>
  static void SendTuple(AtomId id, const Tuple& fields) {
    std::apply([id](const auto&... values) { Send(id, values...); }, fields);
  }
  static void CountResult(bool sent);
};

}  // namespace morvel::sensors
