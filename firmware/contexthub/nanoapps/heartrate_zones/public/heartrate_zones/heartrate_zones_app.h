#pragma once

// The heart-rate zones nanoapp's built-in registration ("HeartrateZonesApp").

#include "chre/target_platform/static_nanoapp.h"
#include "heartrate_zones/heartrate_zones_app_manager.h"

namespace chre {

class HeartrateZonesApp : public vek::chre::StaticNanoapp {
 public:
  HeartrateZonesApp();
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager of the running nanoapp (null before the start).
  static heartrate_zones::HeartrateZonesAppManager* manager();
};

}  // namespace chre
