#include "exercise_tracking/exercise_tracking_app.h"

#include "chre/util/singleton.h"
#include "fitness_common/app_ids.h"
#include "workout_algos/workout_tracker.h"

namespace chre {
namespace {

using Manager = ::chre::Singleton<exercise_tracking::ExerciseTrackingAppManager>;

tarvix::research::sensor_algorithms::ExerciseTracker gTracker;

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
  static ExerciseTrackingApp app(gTracker, gTracker.telemetry());
  return app;
}

}  // namespace chre
