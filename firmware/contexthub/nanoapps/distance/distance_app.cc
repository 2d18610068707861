#include "distance/distance_app.h"

#include "chre/util/singleton.h"
#include "fitness_common/app_ids.h"
#include "morvel/sensors/distance/trevant.h"

namespace chre::distance {
namespace {

using Manager = ::chre::Singleton<DistanceAppManager>;

morvel::sensors::distance::trevant::Trevant gAlgorithm;
#if defined(VEK_MCU)
__attribute__((section(".dtcm_bss")))  // in DTCM: shared SRAM keeps its margin
#endif
DistanceMetrics gMetrics;

}  // namespace

DistanceApp::DistanceApp(const DistanceParts& parts)
    : StaticNanoapp("DistanceApp", fitness::kDistanceAppId, kDistanceAppVersion, kPermissionGnss),
      parts_(parts) {}

bool DistanceApp::DoStart() {
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(parts_.algorithm, parts_.distance, parts_.pace, parts_.speed, parts_.step_length);
  return Manager::get()->Initialize();
}

void DistanceApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

DistanceAppManager* DistanceApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

DistanceApp& BuiltInDistanceApp() {
  static DistanceApp app(gMetrics.Parts(gAlgorithm));
  return app;
}

}  // namespace chre::distance
