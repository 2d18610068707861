/*
 * Runs a HeartrateAppManager, held in a singleton, as a static nanoapp. DoStart builds it from the
 * stored config and dependencies, and DoHandleEvent passes events straight to it, so the start has
 * to come first.
 */
#include "heartrate/heartrate_app.h"

#include "chre/util/singleton.h"

namespace chre {
namespace {

using Manager = Singleton<heartrate::HeartrateAppManager>;

}  // namespace

heartrate::HeartrateAppManager::Config GetHeartRateConfig() { return {}; }

HeartrateApp::HeartrateApp(const heartrate::HeartrateAppManager::Dependencies& deps,
                           const heartrate::HeartrateAppManager::Config& config)
    : StaticNanoapp("HeartrateApp", heartrate::kHeartrateAppId, heartrate::kHeartrateAppVersion, 0),
      deps_(deps),
      config_(config) {}

bool HeartrateApp::DoStart() {
  // A restart drops the old manager first, so none of its state carries over.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(config_, deps_);
  return Manager::get()->Initialize();
}

void HeartrateApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

heartrate::HeartrateAppManager* HeartrateApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
