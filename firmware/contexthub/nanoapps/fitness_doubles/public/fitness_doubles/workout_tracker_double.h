/*
 * Calls on the tracker double are recorded in its log, and workout events travel the other way,
 * through Emit to the registered listener. The two paths meet in BeginWorkout, which can confirm
 * the workout by itself when confirm_on_begin is set; otherwise a test decides when an event is
 * sent. The telemetry double is separate and holds only counters and the last exercise type. None
 * of the recorded calls changes how the tracker double behaves later.
 */
#pragma once

// A stand-in of the workout tracker and its telemetry until the real ones
// land: calls are logged by slot; workout events are reported when a test
// emits them, as the tracker would decide them.

#include "fitness_doubles/call_log.h"
#include "workout_algos/interfaces/workout_tracker.h"

namespace fitness::doubles {

class WorkoutTrackerDouble : public tarvix::research::sensor_algorithms::WorkoutTrackingInterface {
 public:
  enum Slot : uint8_t {
    kAllowStartDetection,
    kPreventStartDetection,
    kBeginWorkout,
    kEndWorkout,
    kDebugDump,
    kHandleRecognizedActivityLowLatency,
    kHandleHeartRate,
    kHandleHeartRateUserConfig,
  };
  using WorkoutType = tarvix::research::sensor_algorithms::WorkoutType;

  void AllowStartDetection(WorkoutType workout, uint64_t now_ns, uint64_t latency_ms) override {
    log.Record(kAllowStartDetection, workout, double(now_ns), double(latency_ms));
  }
  void PreventStartDetection(WorkoutType workout) override {
    log.Record(kPreventStartDetection, workout);
  }
  void BeginWorkout(WorkoutType workout, uint64_t now_ns) override {
    log.Record(kBeginWorkout, workout, double(now_ns));
    // Recorded first, confirmed second: the listener runs inside this call, so the begin entry is
    // already in the log when it reacts. The event carries the same workout and time as the call,
    // and the caller gets control back only after the listener returns.
    if (confirm_on_begin) Emit(tarvix::research::sensor_algorithms::kConfirmed, workout, now_ns);
  }
  void EndWorkout(uint64_t now_ns) override { log.Record(kEndWorkout, double(now_ns)); }
  void DebugDump(tarvix::research::sensor_algorithms::DumpSink sink) override {
    log.Record(kDebugDump);
    // The fixed text lets a test see that the dump request reached the tracker and that its sink
    // was used.
    sink("workout tracker double\n");
  }
  void HandleRecognizedActivityLowLatency(
      const tarvix::research::sensor_algorithms::ActivityRecognitionLowLatencyData& data) override {
    log.Record(kHandleRecognizedActivityLowLatency, double(data.timestamp_ns), data.activity);
  }
  void HandleHeartRate(const tarvix::research::sensor_algorithms::HeartRateData& data) override {
    log.Record(kHandleHeartRate, double(data.timestamp_ns), data.bpm, data.confidence);
  }
  void HandleHeartRateUserConfig(uint32_t config) override {
    log.Record(kHandleHeartRateUserConfig, config);
  }
  void SetListener(tarvix::research::sensor_algorithms::WorkoutTrackerListener* listener) override {
    listener_ = listener;
  }

  void Emit(uint32_t event, uint8_t workout, uint64_t timestamp_ns) {
    // An event sent before SetListener is lost, also when it comes from confirm_on_begin.
    if (listener_ != nullptr) listener_->WorkoutEventCallback(event, workout, timestamp_ns);
  }

  // Confirms every workout it is told to begin (the image's stand-in).
  bool confirm_on_begin = false;
  CallLog log;

 private:
  tarvix::research::sensor_algorithms::WorkoutTrackerListener* listener_ = nullptr;
};

class WorkoutTelemetryDouble : public tarvix::research::sensor_algorithms::WorkoutTelemetryLogger {
 public:
  void LogWorkoutTelemetry() override { ++workout_logs; }
  void LogExerciseTrackingSegmentsReported(
      uint8_t telemetry_exercise_type,
      const tarvix::research::sensor_algorithms::WorkoutSegment&) override {
    // Only the exercise type of the latest segment survives; the segment itself is ignored. Check
    // segments before reading the type, since 0 is also its initial value.
    last_segment_exercise_type = telemetry_exercise_type;
    ++segments;
  }
  size_t workout_logs = 0;
  size_t segments = 0;
  uint8_t last_segment_exercise_type = 0;
};

}  // namespace fitness::doubles
