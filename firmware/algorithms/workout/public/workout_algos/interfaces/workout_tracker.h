#pragma once

// The workout tracker as the exercise tracking nanoapp drives it (operations
// in the interface's order), what it reports, and the workout telemetry.
// All on the nanoapp's event thread.

#include <cstddef>
#include <cstdint>

namespace tarvix::research::sensor_algorithms {

enum WorkoutType : uint8_t {
  kRunning = 0,
  kWalking = 1,
  kRunningTreadmill = 2,
  kBiking = 3,
  kBikingStationary = 4,
  kRowing = 5,
  kElliptical = 6,
  kWorkoutNone = 11,
};

enum WorkoutEvent : uint32_t {
  kDetected = 0,
  kConfirmed = 1,
  kCancelled = 2,
  kAutostop = 3,
};

// The payload of event 0x8300 (16 bytes).
struct WorkoutEventData {
  uint32_t event;
  uint8_t workout_type;
  uint64_t host_timestamp_ns;
};
static_assert(sizeof(WorkoutEventData) == 16 && offsetof(WorkoutEventData, workout_type) == 4 &&
                  offsetof(WorkoutEventData, host_timestamp_ns) == 8,
              "event 0x8300 payload");

struct HeartRateData {
  uint64_t timestamp_ns;
  float bpm;
  uint8_t confidence;
};

struct ActivityRecognitionLowLatencyData {
  uint64_t timestamp_ns;
  uint8_t activity;  // RecognizedActivity of the algorithm
};

// A completed workout segment for telemetry.
struct WorkoutSegment {
  WorkoutType workout;
  uint64_t start_ns;
  uint64_t end_ns;
};

using DumpSink = void (*)(const char* format, ...);

class WorkoutTrackerListener {
 public:
  virtual ~WorkoutTrackerListener() = default;
  virtual void WorkoutEventCallback(uint32_t event, uint8_t workout, uint64_t timestamp_ns) = 0;
  virtual void TelemetryLoggingCallback(const WorkoutSegment& segment) = 0;
};

class WorkoutTrackingInterface {
 public:
  virtual ~WorkoutTrackingInterface() = default;
  virtual void AllowStartDetection(WorkoutType workout, uint64_t now_ns, uint64_t latency_ms) = 0;
  virtual void PreventStartDetection(WorkoutType workout) = 0;
  virtual void BeginWorkout(WorkoutType workout, uint64_t now_ns) = 0;
  virtual void EndWorkout(uint64_t now_ns) = 0;
  virtual void DebugDump(DumpSink sink) = 0;
  virtual void HandleRecognizedActivityLowLatency(
      const ActivityRecognitionLowLatencyData& data) = 0;
  virtual void HandleHeartRate(const HeartRateData& data) = 0;
  virtual void HandleHeartRateUserConfig(uint32_t config) = 0;
  virtual void SetListener(WorkoutTrackerListener* listener) = 0;
};

class WorkoutTelemetryLogger {
 public:
  virtual ~WorkoutTelemetryLogger() = default;
  virtual void LogWorkoutTelemetry() = 0;
  virtual void LogExerciseTrackingSegmentsReported(uint8_t telemetry_exercise_type,
                                                   const WorkoutSegment& segment) = 0;
};

}  // namespace tarvix::research::sensor_algorithms
