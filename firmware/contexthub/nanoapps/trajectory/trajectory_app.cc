#include "trajectory/trajectory_app.h"

#include "chre/util/singleton.h"
#include "fitness_common/app_ids.h"
#include "workout_algos/trajectory.h"

namespace chre::trajectory {
namespace {

using Manager = ::chre::Singleton<TrajectoryAppManager>;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kPermissionGnss = 2;

morvel::sensors::trajectory::TrajectoryProcessorImpl gProcessor;

}  // namespace

TrajectoryApp::TrajectoryApp(morvel::sensors::trajectory::TrajectoryProcessor& processor)
    : StaticNanoapp("TrajectoryApp", fitness::kTrajectoryAppId, kVersion, kPermissionGnss),
      processor_(processor) {}

bool TrajectoryApp::DoStart() {
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(processor_);
  Manager::get()->InitializeApp();
  return true;
}

void TrajectoryApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

TrajectoryAppManager* TrajectoryApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

TrajectoryApp& BuiltInTrajectoryApp() {
  static TrajectoryApp app(gProcessor);
  return app;
}

}  // namespace chre::trajectory
