/*
 * Wraps the exercise tracking manager as a nanoapp: it is given a workout tracker and a telemetry
 * logger, and events from the runtime enter through DoHandleEvent after DoStart.
 */
#pragma once

// The exercise tracking nanoapp's built-in registration
// ("ExerciseTrackingApp").

#include "chre/target_platform/static_nanoapp.h"
#include "exercise_tracking/exercise_tracking_app_manager.h"

namespace chre {

class ExerciseTrackingApp : public vek::chre::StaticNanoapp {
 public:
  // Both arguments are kept as references, so they must outlive the app.
  ExerciseTrackingApp(tarvix::research::sensor_algorithms::WorkoutTrackingInterface& tracker,
                      tarvix::research::sensor_algorithms::WorkoutTelemetryLogger& telemetry);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static exercise_tracking::ExerciseTrackingAppManager* manager();

 private:
  tarvix::research::sensor_algorithms::WorkoutTrackingInterface& tracker_;
  tarvix::research::sensor_algorithms::WorkoutTelemetryLogger& telemetry_;
};

ExerciseTrackingApp& BuiltInExerciseTrackingApp();

}  // namespace chre
