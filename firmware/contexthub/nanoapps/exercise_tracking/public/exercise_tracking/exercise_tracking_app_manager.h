#pragma once

// The exercise tracking nanoapp: feeds the workout tracker with low-latency
// activity predictions and heart rate, obeys the health HAL's auto-start
// configuration and workout commands (host endpoint 0x9026), and reports
// the tracker's automatic workout events to the HAL and, as event 0x8300,
// to subscribing nanoapps. This system supplies no displacement tracker, so
// displacement messages are answered as unsupported. Runs on the nanoapp's
// event thread only.

#include <cstdint>

#include "event_manager/event_manager.h"
#include "workout_algos/interfaces/workout_tracker.h"

namespace chre::exercise_tracking {

namespace sa = tarvix::research::sensor_algorithms;

// Host exercise type to workout type (kWorkoutNone when none).
sa::WorkoutType ExerciseTypeToWorkout(uint8_t exercise);
uint8_t WorkoutToExerciseType(uint8_t workout);
uint8_t WorkoutToTelemetryExerciseType(uint8_t workout);
const char* WorkoutName(uint8_t workout);
const char* WorkoutEventName(uint32_t event);

class ExerciseTrackingAppManager : public sa::WorkoutTrackerListener {
 public:
  static constexpr uint64_t kTelemetryPeriodNs = 3'600'000'000'000;  // one hour
  static constexpr uint64_t kHeartRateIntervalNs = 1'000'000'000;
  static constexpr uint32_t kHalMessageType = 0;
  static constexpr uint32_t kDisplacementMessageType = 0x8064;

  ExerciseTrackingAppManager(sa::WorkoutTrackingInterface& tracker,
                             sa::WorkoutTelemetryLogger& telemetry);

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  void WorkoutEventCallback(uint32_t event, uint8_t workout, uint64_t timestamp_ns) override;
  void TelemetryLoggingCallback(const sa::WorkoutSegment& segment) override;

  uint64_t hal_request_id() const { return hal_request_id_; }
  bool workout_active() const { return workout_active_; }
  uint8_t current_workout() const { return current_workout_; }
  const activity_wear::EventManager& event_manager() const { return event_manager_; }

 private:
  void HandleHostMessage(const void* data);
  void HandleHalMessage(const uint8_t* bytes, size_t size);
  void HandleActivityPrediction(const void* data);
  void HandleHeartRate(const void* data);
  void SetTestMode(bool enable);
  void SendHalHostMessage(uint32_t event, uint8_t workout, uint64_t timestamp_ns);

  sa::WorkoutTrackingInterface& tracker_;
  sa::WorkoutTelemetryLogger& telemetry_;
  uint64_t hal_request_id_ = 0;
  bool verbose_ = false;
  uint64_t next_telemetry_ns_ = 0;
  uint8_t current_workout_ = sa::kWorkoutNone;
  bool workout_active_ = false;
  uint32_t heart_rate_handle_ = 0;
  sa::HeartRateData latest_heart_rate_{};
  activity_wear::EventManager event_manager_;
};

}  // namespace chre::exercise_tracking
