/*
 * Connects the nanoapp's start and event callbacks to one HeartrateZonesAppManager held in a
 * singleton, which DoStart must create before DoHandleEvent runs.
 */
#include "heartrate_zones/heartrate_zones_app.h"

#include "chre/util/singleton.h"

namespace chre {
namespace {

using Manager = Singleton<heartrate_zones::HeartrateZonesAppManager>;

}  // namespace

HeartrateZonesApp::HeartrateZonesApp()
    : StaticNanoapp("HeartrateZonesApp", heartrate_zones::kHeartrateZonesAppId,
                    heartrate_zones::kHeartrateZonesAppVersion, 0) {}

bool HeartrateZonesApp::DoStart() {
  // A second start discards the old manager, so counts and zone bounds from the previous run do
  // not carry over.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init();
  return Manager::get()->InitializeApp();
}

void HeartrateZonesApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

heartrate_zones::HeartrateZonesAppManager* HeartrateZonesApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
