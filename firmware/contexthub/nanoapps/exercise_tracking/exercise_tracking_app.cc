#include "exercise_tracking/exercise_tracking_app.h"

#include "chre/util/singleton.h"
#include "fitness_common/app_ids.h"
#include "fitness_doubles/workout_tracker_double.h"

namespace chre {
namespace {

using Manager = ::chre::Singleton<exercise_tracking::ExerciseTrackingAppManager>;

fitness::doubles::WorkoutTrackerDouble gTracker;
fitness::doubles::WorkoutTelemetryDouble gTelemetry;

}  // namespace

ExerciseTrackingApp::ExerciseTrackingApp(
    tarvix::research::sensor_algorithms::WorkoutTrackingInterface& tracker,
    tarvix::research::sensor_algorithms::WorkoutTelemetryLogger& telemetry)
    : StaticNanoapp("ExerciseTrackingApp", fitness::kExerciseTrackingAppId, 1, 0),
      tracker_(tracker),
      telemetry_(telemetry) {}

bool ExerciseTrackingApp::DoStart() {
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(tracker_, telemetry_);
  return Manager::get()->Initialize();
}

void ExerciseTrackingApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

exercise_tracking::ExerciseTrackingAppManager* ExerciseTrackingApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

ExerciseTrackingApp& BuiltInExerciseTrackingApp() {
  gTracker.confirm_on_begin = true;
  static ExerciseTrackingApp app(gTracker, gTelemetry);
  return app;
}

}  // namespace chre
