/*
 * Connects the auto-pause manager to the nanoapp runtime: each start builds a singleton manager
 * over two algorithms held by reference, and events are passed on to it, so DoStart has to run
 * before DoHandleEvent.
 */
#include "autopause/autopause_app.h"

#include "chre/util/singleton.h"
#include "fitness_common/app_ids.h"
#include "workout_algos/autopause.h"

namespace chre {
namespace {

using Manager = ::chre::Singleton<autopause::AutopauseAppManager>;
constexpr uint32_t kVersion = 2;
constexpr uint32_t kPermissionGnss = 2;

morvel::sensors::autopause::AutopausePedestrianImpl gPedestrian(
    morvel::sensors::autopause::kDefaultPedestrianParams);
morvel::sensors::autopause::AutopauseNonPedestrianImpl gNonPedestrian;

}  // namespace

AutopauseApp::AutopauseApp(autopause::AutopauseAlgorithm& pedestrian,
                           autopause::AutopauseAlgorithm& non_pedestrian)
    : StaticNanoapp("AutopauseApp", fitness::kAutopauseAppId, kVersion, kPermissionGnss),
      pedestrian_(pedestrian),
      non_pedestrian_(non_pedestrian) {}

bool AutopauseApp::DoStart() {
  // A second start drops the old manager, so no active workout, timer id or pending pause carries
  // over.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(pedestrian_, non_pedestrian_);
  return Manager::get()->Initialize();
}

void AutopauseApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

// Null until the first start.
autopause::AutopauseAppManager* AutopauseApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

AutopauseApp& BuiltInAutopauseApp() {
  // Built on the first call, over the two algorithm objects above.
  static AutopauseApp app(gPedestrian, gNonPedestrian);
  return app;
}

}  // namespace chre
